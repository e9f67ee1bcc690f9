#pragma once

// bs2sim: a BioStar 2 server on loopback, for tests, the demo and the benchmarks.
//
//     bs2sim::Server server(bs2sim::generateSite({.seed = 7, .devices = 4}));
//     const int port = server.start({.https = true});  // 0 picks a free port
//     client.login(server.apiUrl(), "admin", "admin", /*pin=*/server.pin());
//     server.setFault("events/search=status:503");        // the next searches fail
//     server.stop();                                      // also done by the destructor
//
// Endpoints under /api/: POST login, POST logout, GET devices, GET devices/{id}/config,
// PUT devices/{id}, GET event_types, POST events/search, POST events/export; users (GET, POST
// and DELETE users, GET and PUT users/{id}, POST v2/users/search, GET setting/custom_fields),
// cards (GET and POST cards, GET cards/wiegand_formats), user groups (GET and POST user_groups,
// POST v2/user_groups/search) and doors (POST v2/doors/search, POST doors/open); GET
// /download/{file} serves an export. With `control` on, /control/... changes faults at run time
// (see README.md). Replies are "application/json; charset=utf-8" ("application/json;charset=UTF-8"
// for the versioned profiles), compressed only with ServerOptions::compress.

#include "faults.h"
#include "server_version.h"
#include "site.h"
#include "site_generator.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::bs2sim {

// Enough workers for three report runs of 16 connections each at once, with room for logins and
// the devices tab.
inline constexpr int kDefaultThreads = 64;

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 0; // 0: a free port
    bool https = false;
    std::string cert_file{}; // PEM certificate (chain) and key; both empty: generate at start
    std::string key_file{};
    std::string login_id = "admin";
    std::string password = "admin";
    std::chrono::milliseconds session_idle = std::chrono::minutes(60);
    // The clock the sessions' idle time is measured on; empty: the steady clock. A test moves
    // its own clock instead of sleeping.
    std::function<std::chrono::steady_clock::time_point()> session_clock{};
    bool control = false;          // serve /control/... (faults, sessions, recorded requests)
    int threads = kDefaultThreads; // each open keep-alive connection holds one
    // The server version whose reply shapes are served (server_version.h).
    ServerVersion version = ServerVersion::Current;
    // One line per request ("POST /api/events/search 200 3 ms"); never bodies or headers.
    std::function<void(const std::string&)> log{};
    // New punches per minute as real time passes (LivePunches seeded with `live_seed`), one
    // every 60 / rate seconds from the start; 0: none.
    double live_rate = 0;
    uint64_t live_seed = 1;
    // Compress the replies of /api/ and /download/ in gzip or deflate, as the request's
    // Accept-Encoding prefers (compression.h); off: every reply goes as it is, whatever the
    // request accepts.
    bool compress = false;
    // Serve the event stream (WebSocket, GET /wsapi) on a port of its own, `stream_port` (0: a
    // free one), over TLS with `https`; POST /api/events/start starts a session's push.
    bool stream = false;
    int stream_port = 0;
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path; // "/api/events/search" (decoded)
    std::string body; // exactly as received
    int status = 0;   // the HTTP status answered (0: the connection was dropped)
    // The request headers (name, value), sorted by name, for client tests. A header sent with an
    // empty value is missing: the HTTP library drops it.
    std::vector<std::pair<std::string, std::string>> headers;
    // The request target exactly as sent: the path and the query, not decoded
    // ("/api/cards?offset=200&limit=200").
    std::string target{};
    // The content coding of the reply ("gzip", "deflate"); empty when it went as it is.
    std::string coding{};
    // The client's port: requests with the same one came over the same connection.
    int remote_port = 0;
};

class Server {
public:
    explicit Server(Site site);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts serving on its own threads; returns the port. Throws quillmere::Error.
    int start(const ServerOptions& options = {});
    // Stops serving and closes every connection. Safe to call twice.
    void stop();

    int port() const;
    std::string host() const;   // "127.0.0.1" (an IPv6 address in brackets)
    std::string url() const;    // "http://127.0.0.1:PORT" or "https://…"
    std::string apiUrl() const; // url() + "/api/"
    // "ws://127.0.0.1:PORT/wsapi" (wss:// with HTTPS) of the event stream; empty without one.
    std::string streamUrl() const;
    // Event streams open with a known session.
    size_t streams() const;
    // HTTPS only: the certificate served and "sha256//<base64>" of its public key.
    std::string certificatePem() const;
    std::string pin() const;

    void setFault(const std::string& endpoint, const Fault& fault);
    void setFault(std::string_view assignment); // "events/search=status:503"; "X=" clears X
    void clearFaults();
    // The calls a "hold" fault keeps waiting now; releaseHeld() lets them (and those still to
    // come to that fault) answer.
    size_t heldCalls() const;
    void releaseHeld();

    void expireSessions();
    size_t sessionCount() const;

    std::vector<RecordedRequest> requests() const; // oldest first, at most the last 1000
    void clearRequests();

    // Reads or changes the site while the server runs (after a change the indexes are rebuilt).
    void readSite(const std::function<void(const Site&)>& read) const;
    void withSite(const std::function<void(Site&)>& change);

    // Stores the events as new ones (in one change of the site): each gets the next id, a server
    // time one second after its date-time and a hint. Returns them as stored.
    std::vector<Event> addEvents(std::vector<Event> events);
    // Adds the next live punch (see ServerOptions::live_seed) at `at_ms`; nullopt when the site
    // has no device to punch on.
    std::optional<Event> addLivePunch(int64_t at_ms);
    // Punches the live generator made so far (the live rate, addLivePunch, /control/punch
    // without a body).
    size_t livePunches() const;
    // The site without locking: only while no request runs (before start, after stop).
    const Site& site() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmere::bs2sim
