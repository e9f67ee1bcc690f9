#pragma once

// A BioStar 2 server that misbehaves on purpose, for the tests of the client and the report run:
// each endpoint answers what the test's handler says (any status, body, length, delay), with a
// login and a device list that work unless a handler replaces them. HTTP on 127.0.0.1, a random
// port.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testing {

// One answer of the server.
struct HostileReply {
    HostileReply() = default;
    HostileReply(int status_, std::string body_) : status(status_), body(std::move(body_)) {}

    int status = 200;
    std::string body;
    // Sent in chunks without a Content-Length, `chunk` repeated until `stream_bytes` were sent
    // (instead of `body`): a reply as long as the test wants, never held whole by the server.
    std::size_t stream_bytes = 0;
    std::string chunk;
    // Sent with its Content-Length instead of `body`, without copying it (a large page).
    std::shared_ptr<const std::string> shared_body;
    // Sent as Content-Encoding: the body (or shared body) is already in that coding.
    std::string content_encoding;
    // Sent besides the content type ("Location", a header of megabytes, ...).
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before answering (ends at once when the server stops).
    std::chrono::milliseconds delay{0};
};

// What the server knows of the call: its number on that endpoint (1 for the first) and its
// request body.
using HostileHandler = std::function<HostileReply(int call, const std::string& body)>;

// The envelope "Response": {"code", "message"} of a reply, as a member ready to join an object.
std::string envelope(const std::string& code = "0", const std::string& message = "Success");
// The rows of an event search reply, {"EventCollection":{"rows":[...]},"Response":...}.
std::string eventReply(const std::string& rows);
// One event row of device "1", user `user`, T&A key 1, at `datetime` ("2026-03-01T08:00:00.00Z").
std::string eventRow(long long id, const std::string& datetime, int user = 1);
// A full event search reply: 5,000 events from id `first` on, all at `datetime`, of users 0 to
// `users` - 1 in turn.
std::string pageOfOneMoment(long long first, const std::string& datetime, int users = 50);

class HostileServer {
public:
    // The device list served by default: one device, id "1", named "Hostile".
    static constexpr const char* kDeviceId = "1";
    static constexpr const char* kDeviceName = "Hostile";
    static constexpr const char* kLoginId = "admin";
    static constexpr const char* kPassword = "secret";

    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // `path` after /api/ ("events/search", "devices", "login"); set before the calls come.
    void on(const std::string& path, HostileHandler handler);

    std::string apiUrl() const;
    int port() const;
    // Calls received on `path` so far.
    int calls(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmere::testing
