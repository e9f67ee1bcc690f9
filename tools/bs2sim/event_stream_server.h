#pragma once

// The simulator's event stream: a WebSocket server (Boost.Beast, one thread) on a port of its
// own. A client upgrades GET /wsapi, sends the text frame "bs-session-id=" + a session id of a
// login (an unknown one is closed with "Unknown session"), and once that session called
// POST /api/events/start every event the site gets is pushed to it as {"Event":{…}}, a frame
// each. Beast's headers stay in event_stream_server.cpp.

#include "faults.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::bs2sim {

struct EventStreamHooks {
    // Whether a session id is one of a login (and touches it, as a request would).
    std::function<bool(const std::string& session_id)> valid_session;
    // The fault of an endpoint ("wsapi" for an upgrade, "wsapi/frames" for each frame pushed).
    std::function<std::optional<Fault>(const std::string& endpoint)> fault;
    // Records an upgrade as a request (the status answered; 0: dropped).
    std::function<void(int status)> record;
    std::function<void(const std::string&)> log;
};

struct EventStreamTls {
    std::string certificate_pem; // or the files, when the PEM texts are empty
    std::string private_key_pem;
    std::string cert_file;
    std::string key_file;
};

class EventStreamServer {
public:
    explicit EventStreamServer(EventStreamHooks hooks);
    ~EventStreamServer();
    EventStreamServer(const EventStreamServer&) = delete;
    EventStreamServer& operator=(const EventStreamServer&) = delete;

    // Listens on `bind`:`port` (0: a free port), over TLS when `tls` is given; returns the port.
    // Throws quillmere::Error.
    int start(const std::string& bind, int port, const std::optional<EventStreamTls>& tls);
    // Closes every stream and stops. Safe to call twice.
    void stop();

    // The session's streams get the events from now on.
    void startSession(const std::string& session_id);
    // Sends the frame to every stream whose session started.
    void push(std::string frame);
    // Streams open with a known session.
    std::size_t streams() const;

    struct Impl; // the connections of event_stream_server.cpp use it

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmere::bs2sim
