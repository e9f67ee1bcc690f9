/*
 * Runs a simulated BioStar 2 server over HTTP or HTTPS, answering from a site held in memory. API
 * routes are wrapped by endpoint(), which takes a configured fault, checks the session, runs the
 * handler, then encodes, records and logs the reply; control routes bypass that wrapper. Request
 * handlers read the site under a shared lock and change it under an exclusive one, and the
 * prepared event texts are replaced under that same exclusive lock. start() prepares profile, TLS,
 * event stream and routes before it binds and listens, and stop() first wakes the waiting calls,
 * then joins the threads.
 */
#include "server.h"

#include "compression.h"
#include "core/base/error.h"
#include "core/base/time.h"
#include "event_search.h"
#include "event_stream_server.h"
#include "replies.h"
#include "tls_identity.h"
#include "user_endpoints.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <dirent.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <shared_mutex>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

namespace quillmere::bs2sim {

namespace {

// endpoint() compares a reply's Content-Type with this text to tell the API's JSON from HTML or
// CSV, so JSON replies have to use exactly this constant.
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr size_t kMaxRecorded = 1000;

using Clock = std::chrono::steady_clock;

void reply(httplib::Response& res, int status, std::string body) {
    res.status = status;
    res.body = std::move(body); // set_content would copy a multi-megabyte page
    res.set_header("Content-Type", kJson);
}

// The HTTP library compresses text replies of its own accord when the request accepts it; the
// simulator alone decides (ServerOptions::compress), so the library is not told what the request
// accepts once the reply is made. The library hands the handlers its own (non-const) request.
void answerAsItIs(const httplib::Request& req) {
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
}

// The HTTP status and the code in the envelope are separate values, and both come from the error.
void replyError(httplib::Response& res, const QueryError& error) {
    reply(res, error.status, envelopeReply(error.code, error.what()));
}

// The port of a socket address; -1 for a family other than IPv4 and IPv6.
int portOf(const sockaddr_storage& address) {
    // Ports are stored in network byte order, so ntohs is needed before comparing them with
    // ordinary integers.
    if (address.ss_family == AF_INET) {
        return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port));
    }
    if (address.ss_family == AF_INET6) {
        return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port));
    }
    return -1;
}

// Calls visit(fd) for every socket of this process bound to `local_port`. cpp-httplib keeps its
// sockets to itself; the process's descriptor table is the way in.
template <typename Visit> void forEachSocketOnPort(int local_port, Visit visit) {
    // If the descriptor table cannot be opened nothing is visited, and the callers simply have no
    // effect.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        // The entries "." and ".." become 0 through atoi and fall out at fd > 2 together with the
        // standard streams. The descriptor that reads the directory is skipped as well.
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage local{};
        socklen_t local_len = sizeof local;
        if (fd > 2 && fd != dirfd(dir) &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
            portOf(local) == local_port) {
            visit(fd);
        }
    }
    closedir(dir);
}

// Shuts the connected sockets whose local port is `local_port` (and whose peer port is
// `remote_port`, when given), so that the server's threads see them closed at once.
void shutdownConnections(int local_port, int remote_port = -1) {
    // The listening socket has no peer, so getpeername fails for it and it stays open. Connections
    // are shut down but not closed: the descriptors belong to the library, and closing them here
    // could hit a reused number later.
    forEachSocketOnPort(local_port, [remote_port](int fd) {
        sockaddr_storage peer{};
        socklen_t peer_len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
            (remote_port < 0 || portOf(peer) == remote_port)) {
            ::shutdown(fd, SHUT_RDWR);
        }
    });
}

// Lets the listening socket on `port` queue as many connections as the system allows: the
// library listens with a backlog of 5, so a burst of clients that connect at once (three report
// runs of 16 connections) would see connections dropped and retried.
void widenBacklog(int port) {
    // Accepted connections have the same local port as the listening socket, so SO_ACCEPTCONN is
    // what tells them apart.
    forEachSocketOnPort(port, [](int fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
            ::listen(fd, SOMAXCONN); // a second listen() only changes the backlog
        }
    });
}

// Turns 16 random bytes into 32 hex digits, high half first: the byte 0x3f becomes "3f". Without
// random bytes it throws, so no predictable id is handed out.
std::string newSessionId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw Error(ErrorKind::internal, "bs2sim: no random bytes for a session id");
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 15]);
    }
    return id;
}

// The header wins over the cookie. An empty result means that the request names no session.
std::string sessionOf(const httplib::Request& req) {
    std::string id = req.get_header_value("bs-session-id");
    if (!id.empty()) {
        return id;
    }
    const std::string cookies = req.get_header_value("Cookie");
    const std::string_view name = "bs-session-id=";
    size_t pos = 0;
    while ((pos = cookies.find(name, pos)) != std::string::npos) {
        // The name must begin a cookie, not end a longer one. In "xbs-session-id=1;
        // bs-session-id=ab" the first hit follows an "x" and is passed over, and the second gives
        // "ab".
        if (pos == 0 || cookies[pos - 1] == ' ' || cookies[pos - 1] == ';') {
            const size_t start = pos + name.size();
            // For the last cookie find returns npos. The length npos - start is still larger than
            // what is left, so substr takes the text up to its end.
            return cookies.substr(start, cookies.find(';', start) - start);
        }
        pos += name.size();
    }
    return {};
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles quotes inside:
// a"b becomes "a""b".
std::string csvCell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (char c : text) {
        out.push_back(c);
        if (c == '"') {
            out.push_back('"');
        }
    }
    out.push_back('"');
    return out;
}

} // namespace

struct Server::Impl {
    // The renderer keeps a reference to the site member, so site must stay declared before
    // renderer. This first renderer uses the default profile; start() replaces it.
    explicit Impl(Site s) : site(std::move(s)), renderer(std::make_unique<EventRenderer>(site)) {}

    // ---- state -------------------------------------------------------------------------------
    ServerOptions options;
    // Set by start() from the chosen version and read without a lock by the request threads, so it
    // must not change while the server runs.
    ReplyProfile profile;
    Site site;
    std::unique_ptr<EventRenderer> renderer;
    // Guards both site and renderer, because the renderer's texts must match the site they are
    // used with. It is not recursive: code holding it must not call readSite() or withSite() on
    // the same server.
    mutable std::shared_mutex site_mutex;

    mutable std::mutex session_mutex;
    // Session id to the time of its last valid use.
    std::unordered_map<std::string, Clock::time_point> sessions;

    FaultTable faults;

    mutable std::mutex record_mutex;
    std::deque<RecordedRequest> recorded;

    std::mutex export_mutex;
    // Finished exports by file name. A download leaves its entry in place, so a file can be
    // fetched again.
    std::map<std::string, std::string> exports;
    int export_count = 0;

    // Also the mark of a running server: start() refuses when it is set and stop() returns at once
    // when it is null.
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::unique_ptr<EventStreamServer> stream;
    int stream_port = 0;
    int port = 0;
    // Keeps the certificate for certificatePem(). Its private key is wiped in start() once the TLS
    // contexts have been set up.
    TlsIdentity identity;
    std::string pin;

    // Guards stopping, held_calls and released. Delayed calls, held calls and the live thread wait
    // on the one condition variable with different conditions, so changes have to be announced
    // with notify_all.
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stopping = false;
    size_t held_calls = 0; // calls a "hold" fault keeps waiting
    bool released = false; // releaseHeld() came

    // Live punches: the generator, how many were added, and the thread of the live rate.
    std::mutex live_mutex;
    std::unique_ptr<LivePunches> live;
    size_t live_count = 0;
    std::thread live_thread;

    // Adds live punches at the live rate until the server stops: the k-th falls k * 60 / rate
    // seconds after the start, at the current time in whole seconds.
    void runLiveRate(Server& owner) {
        using namespace std::chrono;
        // A rate of 30 gives a period of 2 s. The rate must be above zero, which start() checks
        // before it creates this thread.
        const auto period = duration<double>(60.0 / options.live_rate);
        const auto begin = steady_clock::now();
        for (long k = 1;; ++k) {
            // Counted from the start and not from the previous punch, so the time spent adding
            // punches does not add up to a drift.
            const auto due = begin + duration_cast<steady_clock::duration>(period * k);
            {
                // The lock covers only the wait. Adding a punch takes other locks and must not
                // keep stop() from setting its flag.
                std::unique_lock lock(stop_mutex);
                if (stop_cv.wait_until(lock, due, [this] { return stopping; })) {
                    return;
                }
            }
            const int64_t now_ms =
                duration_cast<seconds>(system_clock::now().time_since_epoch()).count() * 1000;
            owner.addLivePunch(now_ms);
        }
    }

    // ---- sessions ----------------------------------------------------------------------------
    bool validSession(const httplib::Request& req) {
        const std::string id = sessionOf(req);
        return !id.empty() && validSessionId(id);
    }

    void endSession(const httplib::Request& req) {
        std::lock_guard lock(session_mutex);
        // Erasing an id that is unknown or empty changes nothing, so this needs no check first.
        sessions.erase(sessionOf(req));
    }

    // ---- routing -----------------------------------------------------------------------------
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Wraps an endpoint: records the call, applies its fault, checks the session.
    httplib::Server::Handler endpoint(std::string pattern, bool needs_session, Handler handler) {
        return [this, pattern = std::move(pattern), needs_session,
                handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            const auto started = Clock::now();
            const std::string path =
                req.path.rfind("/api/", 0) == 0 ? req.path.substr(5) : req.path;
            const auto fault = faults.take(path, pattern);
            int status = serve(req, res, fault, needs_session, handler);
            // Only the API's own JSON gets the profile's content type. The old header is erased
            // first because set_header adds an entry and would leave two.
            if (profile.content_type != kJson && res.get_header_value("Content-Type") == kJson) {
                res.headers.erase("Content-Type");
                res.set_header("Content-Type", std::string(profile.content_type));
            }
            // The order matters: encoding reads Accept-Encoding, recording copies the request
            // headers and needs the coding, and only then may answerAsItIs() erase that header. A
            // status of 0 stands for a dropped call, which has nothing to encode.
            const ContentCoding coding = status != 0 ? encode(req, res) : ContentCoding::Identity;
            record(req, status, coding);
            answerAsItIs(req);
            if (options.log) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)
                        .count();
                options.log(req.method + " " + req.path + " " +
                            (status ? std::to_string(status) : std::string("dropped")) + " " +
                            std::to_string(ms) + " ms");
            }
        };
    }

    // Applies the fault in a fixed order: waits first, then dropping, expiry and replaced replies,
    // and only then the session check and the handler. The last two faults rework the finished
    // body. Returns the HTTP status, or 0 when the connection was cut.
    int serve(const httplib::Request& req, httplib::Response& res,
              const std::optional<Fault>& fault, bool needs_session, const Handler& handler) {
        if (fault && fault->delay_ms > 0) {
            // Waiting on the condition variable instead of sleeping lets stop() end a long delay
            // early. releaseHeld() wakes it too, but the condition sends it back to wait.
            std::unique_lock lock(stop_mutex);
            stop_cv.wait_for(lock, std::chrono::milliseconds(fault->delay_ms),
                             [this] { return stopping; });
        }
        if (fault && fault->hold) {
            std::unique_lock lock(stop_mutex);
            // Counted under the same lock as the wait, so heldCalls() sees exactly the calls that
            // are inside it. The call goes on through the other faults after its release.
            ++held_calls;
            stop_cv.wait(lock, [this] { return stopping || released; });
            --held_calls;
        }
        if (fault && fault->drop) {
            // A TLS request gives access to its socket. A plain one does not, so its connection is
            // found by the pair of local and remote port.
            if (req.ssl) {
                ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
            } else {
                shutdownConnections(req.local_port, req.remote_port);
            }
            res.status = 500;
            return 0;
        }
        // Runs before the session check, so for an endpoint that needs a session this very call is
        // answered with 401.
        if (fault && fault->expire) {
            endSession(req);
        }
        if (fault && fault->not_json) {
            res.status = fault->status ? fault->status : 200;
            res.set_content("<html><head><title>Service Unavailable</title></head><body><h1>"
                            "Service Unavailable</h1></body></html>",
                            "text/html; charset=utf-8");
            return res.status;
        }
        // A truncated fault is kept out of here even when it has a status, because it needs the
        // real reply to cut. A status of 503 without a code gives the code "503"; a code without a
        // status is sent with HTTP 200.
        if (fault && fault->replacesReply() && !fault->truncated) {
            const std::string code =
                !fault->code.empty() ? fault->code : std::to_string(fault->status);
            const std::string message = !fault->message.empty() ? fault->message : "Injected fault";
            reply(res, fault->status ? fault->status : 200, envelopeReply(code, message));
            return res.status;
        }
        // The handler runs only with a valid session, and the check itself renews the session's
        // idle time.
        if (needs_session && !validSession(req)) {
            reply(res, 401, envelopeReply("10", "Login required."));
        } else {
            try {
                handler(req, res);
            } catch (const QueryError& error) {
                replyError(res, error);
            }
        }
        // Comes before the truncation, so a fault with both settings changes the total in the
        // complete body and then cuts it.
        if (fault && !fault->total.empty()) {
            replaceTotal(res.body, fault->total);
        }
        if (fault && fault->truncated) {
            // Keeps the first half, so 1001 bytes become 500. Encoding happens later in
            // endpoint(), which means a compressed reply unpacks correctly to a cut JSON text.
            res.body.resize(res.body.size() / 2);
            if (fault->status) {
                res.status = fault->status;
            }
        }
        return res.status;
    }

    // With `compress`, the reply's body in the coding the request prefers; the coding used.
    ContentCoding encode(const httplib::Request& req, httplib::Response& res) const {
        if (!options.compress) {
            return ContentCoding::Identity;
        }
        // Set even when the reply stays uncompressed, because the choice depended on the request
        // header in that case as well.
        res.set_header("Vary", "Accept-Encoding");
        const ContentCoding coding = chooseCoding(req.get_header_value("Accept-Encoding"));
        if (coding == ContentCoding::Identity || res.body.empty()) {
            return ContentCoding::Identity;
        }
        // The body and its Content-Encoding header have to change together, or the client would
        // misread the bytes.
        res.body = compressBody(res.body, coding);
        res.set_header("Content-Encoding", std::string(codingName(coding)));
        return coding;
    }

    void record(const httplib::Request& req, int status, ContentCoding coding) {
        // Handlers run on several worker threads, so the list is changed under its own lock.
        // Beyond 1000 entries the oldest one goes, which keeps the newest calls.
        std::lock_guard lock(record_mutex);
        recorded.push_back({req.method,
                            req.path,
                            req.body,
                            status,
                            {req.headers.begin(), req.headers.end()},
                            req.target,
                            std::string(codingName(coding)),
                            req.remote_port});
        if (recorded.size() > kMaxRecorded) {
            recorded.pop_front();
        }
    }

    // Stream connections do not pass through endpoint(), so the stream server reports them through
    // a hook. They share the list and its limit with the other calls.
    void recordStream(int status) {
        std::lock_guard lock(record_mutex);
        recorded.push_back({"GET", "/wsapi", "", status, {}, "/wsapi"});
        if (recorded.size() > kMaxRecorded) {
            recorded.pop_front();
        }
    }

    // Login and the idle check must both take their time from here; mixing the replaceable clock
    // with the steady clock would make the differences meaningless.
    Clock::time_point sessionNow() const {
        return options.session_clock ? options.session_clock() : Clock::now();
    }

    bool validSessionId(const std::string& id) {
        std::lock_guard lock(session_mutex);
        auto it = sessions.find(id);
        if (it == sessions.end()) {
            return false;
        }
        const auto now = sessionNow();
        // The limit itself is still valid: with 60 s of allowed idle time, a session last used
        // exactly 60 s ago passes. An expired entry is removed only when its id is presented
        // again.
        if (now - it->second > options.session_idle) {
            sessions.erase(it);
            return false;
        }
        // Each valid use restarts the idle time, so a session in steady use does not expire by
        // age.
        it->second = now;
        return true;
    }

    // Sends the events to the event streams, as the event search writes their rows.
    void pushEvents(const std::vector<Event>& events) {
        if (!stream) {
            return;
        }
        // The frames are written under the shared lock and pushed after it is released, so the
        // stream server's work does not hold up changes to the site.
        std::vector<std::string> frames;
        {
            std::shared_lock lock(site_mutex);
            for (const Event& event : events) {
                std::string frame = "{\"Event\":";
                renderer->appendRow(frame, event);
                frame.push_back('}');
                frames.push_back(std::move(frame));
            }
        }
        for (std::string& frame : frames) {
            stream->push(std::move(frame));
        }
    }

    // ---- endpoints ---------------------------------------------------------------------------
    void login(const httplib::Request& req, httplib::Response& res) {
        const JsonDocument doc = parseBody(req.body);
        auto user = doc.root().find("User");
        auto login_id = user ? user->find("login_id") : std::nullopt;
        auto password = user ? user->find("password") : std::nullopt;
        const auto login_text = login_id ? scalarText(*login_id) : std::nullopt;
        const auto password_text = password ? scalarText(*password) : std::nullopt;
        // A missing or non-scalar login id or password is a malformed body, which is kept apart
        // from the wrong credentials handled next.
        if (!login_text || !password_text) {
            throw malformedBody();
        }
        // Wrong credentials are answered with HTTP 400 and code 101, not with the 401 that a
        // missing session gets.
        if (*login_text != options.login_id || *password_text != options.password) {
            reply(res, 400,
                  envelopeReply("101", "Failed to login for invalid username or password"));
            return;
        }
        const std::string id = newSessionId();
        {
            std::lock_guard lock(session_mutex);
            sessions[id] = sessionNow();
        }
        // The id is sent as a header and as a cookie, and sessionOf() accepts either one. The
        // cookie is marked Secure only under HTTPS, since a client would not return it over plain
        // HTTP.
        res.set_header("bs-session-id", id);
        res.set_header("Set-Cookie", "bs-session-id=" + id + "; Path=/; HttpOnly" +
                                         (options.https ? "; Secure" : ""));
        std::string out = "{\"User\":{";
        appendMember(out, "user_id", "1");
        out.push_back(',');
        appendMember(out, "name", "Administrator");
        out.push_back(',');
        appendMember(out, "login_id", options.login_id);
        out.append(",\"user_group_id\":{\"id\":\"1\",\"name\":\"All Users\"},"
                   "\"permission\":{\"id\":\"1\",\"name\":\"Administrator\"}},");
        appendEnvelope(out, "0", "Success");
        out.push_back('}');
        reply(res, 200, std::move(out));
    }

    void logout(const httplib::Request& req, httplib::Response& res) {
        endSession(req);
        reply(res, 200, envelopeReply("0", "Success"));
    }

    void devices(httplib::Response& res) {
        std::shared_lock lock(site_mutex);
        reply(res, 200, deviceListReply(site.devices, profile));
    }

    static void deviceNotFound(httplib::Response& res) {
        reply(res, 400, envelopeReply("404", "Device not found."));
    }

    void deviceConfig(const httplib::Request& req, httplib::Response& res) {
        std::shared_lock lock(site_mutex);
        // The first capture of the route's pattern is the device id from the path. findDevice
        // gives a position in site.devices, negative when there is no such device.
        const int d = site.findDevice(req.matches[1].str());
        if (d < 0) {
            deviceNotFound(res);
            return;
        }
        reply(res, 200, deviceReply(site.devices[d], profile));
    }

    // Stores the T&A part of a device update: {"Device":{"tna":{mode, fixed_code, required,
    // tna_keys:[{label, enabled?, icon?}]}}}. A key beyond the device's keys is added.
    void updateDevice(const httplib::Request& req, httplib::Response& res) {
        const JsonDocument doc = parseBody(req.body);
        auto device = doc.root().find("Device");
        if (!device || !device->isObject()) {
            throw malformedBody();
        }
        std::unique_lock lock(site_mutex);
        const int d = site.findDevice(req.matches[1].str());
        if (d < 0) {
            deviceNotFound(res);
            return;
        }
        // The changes go into a copy that is stored at the very end, so a malformed member found
        // halfway leaves the device as it was.
        Device updated = site.devices[d];
        if (auto tna = device->find("tna")) {
            updated.has_tna = true;
            // Separates an absent member, which keeps the old value, from one that is present but
            // not a scalar, which rejects the whole update.
            auto text = [&](std::string_view key) -> std::optional<std::string> {
                auto value = tna->find(key);
                if (!value) {
                    return std::nullopt;
                }
                auto t = scalarText(*value);
                if (!t) {
                    throw malformedBody();
                }
                return std::string(*t);
            };
            if (auto mode = text("mode")) {
                updated.tna_mode = *mode;
            }
            if (auto fixed = text("fixed_code")) {
                updated.tna_fixed_code = *fixed;
            }
            if (auto required = text("required")) {
                updated.tna_required = *required == "true" || *required == "1";
            }
            if (auto keys = tna->find("tna_keys")) {
                if (!keys->isArray()) {
                    throw malformedBody();
                }
                size_t k = 0;
                for (const JsonValue item : keys->elements()) {
                    // Keys are matched by position. With two stored keys and three in the body,
                    // the third is appended as a disabled key and then filled from its item.
                    // Stored keys beyond the body's list stay unchanged.
                    if (k >= updated.tna_keys.size()) {
                        updated.tna_keys.push_back({false, "", "0"});
                    }
                    TnaKey& key = updated.tna_keys[k++];
                    for (const char* name : {"label", "enabled", "icon"}) {
                        auto value = item.find(name);
                        if (!value) {
                            continue;
                        }
                        auto t = scalarText(*value);
                        if (!t) {
                            throw malformedBody();
                        }
                        if (std::string_view(name) == "label") {
                            key.label = *t;
                            // Without "enabled", a label that is not empty switches the key on,
                            // while an empty one leaves the state alone. With "enabled" present,
                            // that value alone decides.
                            if (!item.find("enabled")) {
                                key.enabled = key.enabled || !t->empty();
                            }
                        } else if (std::string_view(name) == "enabled") {
                            key.enabled = *t == "true" || *t == "1";
                        } else {
                            key.icon = *t;
                        }
                    }
                }
            }
        }
        // The event renderer need not be rebuilt here: its device texts hold the id, name, time
        // zone and door, and none of those change in this method.
        site.devices[d] = std::move(updated);
        reply(res, 200, envelopeReply("0", "Success"));
    }

    // Answers from the site under the shared lock.
    template <typename Make> void fromSite(httplib::Response& res, Make make) {
        std::string body;
        {
            // The body is made completely under the lock and sent after it is released. The cast
            // keeps the callback from changing the site while other readers are inside.
            std::shared_lock lock(site_mutex);
            body = make(static_cast<const Site&>(site));
        }
        reply(res, 200, std::move(body));
    }

    // Changes the site under the exclusive lock. Event rows carry user names: after a change of
    // users they are written afresh.
    template <typename Change>
    void changeSite(httplib::Response& res, bool users_change, Change change) {
        // The renderer is replaced before the lock is released, so no search can pair new users
        // with old row texts. An exception from change skips that step, so a change that throws
        // must do so before it touches the users.
        std::string body;
        {
            std::unique_lock lock(site_mutex);
            body = change(site);
            if (users_change) {
                renderer = std::make_unique<EventRenderer>(site, profile);
            }
        }
        reply(res, 200, std::move(body));
    }

    // Connects the people, card, group and door routes to free functions that take the site and
    // return the body. The choice between fromSite() and changeSite() decides the lock, so a
    // function that writes must go through changeSite(). Its flag has to be true when user data
    // shown in event rows can change.
    void addPeopleRoutes(httplib::Server& s) {
        using Req = httplib::Request;
        using Res = httplib::Response;
        s.Get("/api/users", endpoint("users", true, [this](const Req& q, Res& r) {
                  fromSite(r, [&](const Site& held) { return listUsers(held, q.params); });
              }));
        s.Post("/api/users", endpoint("users", true, [this](const Req& q, Res& r) {
                   changeSite(r, true, [&](Site& held) { return createUser(held, q.body); });
               }));
        s.Delete("/api/users", endpoint("users", true, [this](const Req& q, Res& r) {
                     changeSite(r, true, [&](Site& held) { return deleteUsers(held, q.params); });
                 }));
        s.Get(R"(/api/users/([^/]+))", endpoint("users/*", true, [this](const Req& q, Res& r) {
                  fromSite(r,
                           [&](const Site& held) { return userDetail(held, q.matches[1].str()); });
              }));
        s.Put(R"(/api/users/([^/]+))", endpoint("users/*", true, [this](const Req& q, Res& r) {
                  changeSite(r, true, [&](Site& held) {
                      return updateUser(held, q.matches[1].str(), q.body);
                  });
              }));
        s.Post("/api/v2/users/search",
               endpoint("v2/users/search", true, [this](const Req& q, Res& r) {
                   fromSite(r, [&](const Site& held) { return searchUsers(held, q.body); });
               }));
        s.Get("/api/setting/custom_fields",
              endpoint("setting/custom_fields", true, [this](const Req&, Res& r) {
                  fromSite(r, [](const Site& held) { return customFields(held); });
              }));
        s.Get("/api/cards", endpoint("cards", true, [this](const Req& q, Res& r) {
                  fromSite(r, [&](const Site& held) { return listCards(held, q.params); });
              }));
        s.Post("/api/cards", endpoint("cards", true, [this](const Req& q, Res& r) {
                   changeSite(r, false, [&](Site& held) { return createCards(held, q.body); });
               }));
        s.Get("/api/cards/wiegand_formats",
              endpoint("cards/wiegand_formats", true, [this](const Req&, Res& r) {
                  fromSite(r, [](const Site& held) { return wiegandFormats(held); });
              }));
        s.Get("/api/user_groups", endpoint("user_groups", true, [this](const Req&, Res& r) {
                  fromSite(r, [](const Site& held) { return listUserGroups(held); });
              }));
        s.Post("/api/user_groups", endpoint("user_groups", true, [this](const Req& q, Res& r) {
                   changeSite(r, false, [&](Site& held) { return createUserGroup(held, q.body); });
               }));
        s.Post("/api/v2/user_groups/search",
               endpoint("v2/user_groups/search", true, [this](const Req& q, Res& r) {
                   fromSite(r, [&](const Site& held) { return searchUserGroups(held, q.body); });
               }));
        s.Post("/api/v2/doors/search",
               endpoint("v2/doors/search", true, [this](const Req& q, Res& r) {
                   fromSite(r, [&](const Site& held) { return searchDoors(held, q.body); });
               }));
        s.Post("/api/doors/open", endpoint("doors/open", true, [this](const Req& q, Res& r) {
                   changeSite(r, false, [&](Site& held) { return openDoors(held, q.body); });
               }));
    }

    void eventTypes(httplib::Response& res) {
        std::shared_lock lock(site_mutex);
        reply(res, 200, eventTypesReply(site.event_types));
    }

    void search(const httplib::Request& req, httplib::Response& res) {
        // Held from parsing to rendering: the query is resolved against the site, and the
        // positions found are valid only while the site stays the same.
        std::shared_lock lock(site_mutex);
        const SearchQuery query = parseSearchQuery(req.body, site);
        reply(res, 200, renderer->reply(runSearch(query, site)));
    }

    // The text of one export cell. An unknown column gives an empty cell, so the cells of a row
    // still line up with the header. The caller must hold the site lock.
    std::string csvValue(const std::string& column, const Event& e) const {
        const Device& device = site.devices[e.device];
        const User* user = e.user >= 0 ? &site.users[e.user] : nullptr;
        if (column == "datetime") {
            return serverTime(e.datetime_ms);
        }
        if (column == "server_datetime") {
            if (!profile.server_offset_minutes) {
                return serverTime(e.server_datetime_ms);
            }
            std::string wall;
            appendServerWallTime(wall, e.server_datetime_ms, *profile.server_offset_minutes);
            return wall;
        }
        if (column == "id") {
            return std::to_string(e.id);
        }
        if (column == "door_id.name") {
            return device.door_name;
        }
        if (column == "door_id" || column == "door_id.id") {
            return device.door_id;
        }
        if (column == "device_id.id" || column == "device_id") {
            return device.id;
        }
        if (column == "device_id.name") {
            return device.name;
        }
        if (column == "user_group_id" || column == "user_group_id.name") {
            return user && user->group >= 0 ? site.groups[user->group].name : "";
        }
        if (column == "user_id") {
            return user ? user->name + "(" + user->user_id + ")" : "";
        }
        if (column == "user_id.user_id") {
            return user ? user->user_id : "";
        }
        if (column == "user_id.name") {
            return user ? user->name : "";
        }
        if (column == "event_type_id" || column == "event_type_id.name") {
            // An event code without a known type is shown as its number, so the cell is not left
            // empty.
            const EventType* type = site.findEventType(e.type_code);
            return type ? type->name : std::to_string(e.type_code);
        }
        if (column == "event_type_id.code") {
            return std::to_string(e.type_code);
        }
        if (column == "tna_key") {
            if (e.tna_key <= 0) {
                return "";
            }
            // Key numbers start at 1 and the list at 0: key 3 shows the label of tna_keys[2], or
            // "3" when that key is not listed or has no label. Zero and negative numbers give an
            // empty cell above.
            const size_t k = static_cast<size_t>(e.tna_key) - 1;
            return k < device.tna_keys.size() && !device.tna_keys[k].label.empty()
                       ? device.tna_keys[k].label
                       : std::to_string(e.tna_key);
        }
        return "";
    }

    void exportEvents(const httplib::Request& req, httplib::Response& res) {
        std::string csv;
        {
            std::shared_lock lock(site_mutex);
            const SearchQuery query = parseSearchQuery(req.body, site);
            // The headers replace the column names only when there is one for each column; with
            // any other count the column names themselves form the first line.
            const auto& names =
                query.headers.size() == query.columns.size() ? query.headers : query.columns;
            for (size_t i = 0; i < names.size(); ++i) {
                csv += i ? "," : "";
                csv += csvCell(names[i]);
            }
            csv += "\r\n";
            for (uint32_t pos : runSearch(query, site)) {
                for (size_t i = 0; i < query.columns.size(); ++i) {
                    csv += i ? "," : "";
                    csv += csvCell(csvValue(query.columns[i], site.events[pos]));
                }
                csv += "\r\n";
            }
        }
        std::string name;
        {
            // Taken after the site lock has been released, so storing a large export does not
            // block the site. Counting and storing under one lock gives each export its own name:
            // Event_1.csv, then Event_2.csv.
            std::lock_guard lock(export_mutex);
            name = "Event_" + std::to_string(++export_count) + ".csv";
            exports[name] = std::move(csv);
        }
        std::string out = "{\"File\":{";
        // The address is relative, and the name uses only characters that the download route's
        // pattern accepts.
        appendMember(out, "uri", "download/" + name);
        out.append("},");
        appendEnvelope(out, "0", "Success");
        out.push_back('}');
        reply(res, 200, std::move(out));
    }

    void download(const httplib::Request& req, httplib::Response& res) {
        // The lock is held while the text is copied into the response, so the entry cannot change
        // underneath.
        std::lock_guard lock(export_mutex);
        auto it = exports.find(req.matches[1].str());
        if (it == exports.end()) {
            reply(res, 404, envelopeReply("404", "File not found."));
            return;
        }
        res.status = 200;
        res.set_content(it->second, "text/csv; charset=utf-8");
    }

    // ---- control -----------------------------------------------------------------------------
    void addControl(httplib::Server& s, Server& owner) {
        // The control routes are registered without endpoint(), so they need no session, take no
        // faults and do not appear among the recorded requests.
        s.Post("/control/fault", [&owner](const httplib::Request& req, httplib::Response& res) {
            try {
                owner.setFault(req.body);
                res.set_content("ok\n", "text/plain");
            } catch (const Error& error) {
                res.status = 400;
                res.set_content(std::string(error.what()) + "\n", "text/plain");
            }
        });
        s.Delete("/control/faults", [&owner](const httplib::Request&, httplib::Response& res) {
            owner.clearFaults();
            res.set_content("ok\n", "text/plain");
        });
        // The held calls, and those still to come to a "hold" fault, answer.
        s.Post("/control/release_held", [&owner](const httplib::Request&, httplib::Response& res) {
            owner.releaseHeld();
            res.set_content("ok\n", "text/plain");
        });
        s.Post("/control/expire_sessions",
               [&owner](const httplib::Request&, httplib::Response& res) {
                   owner.expireSessions();
                   res.set_content("ok\n", "text/plain");
               });
        s.Get("/control/requests", [&owner](const httplib::Request&, httplib::Response& res) {
            std::string out = "[";
            bool first = true;
            // Works on the copy that requests() returns, so the record lock is not held while the
            // text is built.
            for (const auto& r : owner.requests()) {
                out += first ? "{" : ",{";
                first = false;
                appendMember(out, "method", r.method);
                out.push_back(',');
                appendMember(out, "path", r.path);
                out.push_back(',');
                // The login body carries the password: it is not handed out.
                appendMember(out, "body", r.path == "/api/login" ? "(hidden)" : r.body);
                // The status is a bare number here, unlike in the API's replies, and 0 marks a
                // call whose connection was dropped.
                out += ",\"status\":" + std::to_string(r.status) + "}";
            }
            out += "]";
            reply(res, 200, std::move(out));
        });
        s.Delete("/control/requests", [&owner](const httplib::Request&, httplib::Response& res) {
            owner.clearRequests();
            res.set_content("ok\n", "text/plain");
        });
        s.Post("/control/punch", [&owner](const httplib::Request& req, httplib::Response& res) {
            try {
                // Catches std::exception and not only Error, because std::stoi throws standard
                // exceptions for numbers it cannot read; these too are answered with 400.
                controlPunch(owner, req, res);
            } catch (const std::exception& error) {
                res.status = 400;
                res.set_content(std::string(error.what()) + "\n", "text/plain");
            }
        });
    }

    // POST /control/punch: one punch now, the next live one or the one the body describes.
    static void controlPunch(Server& owner, const httplib::Request& req, httplib::Response& res) {
        using namespace std::chrono;
        int64_t at_ms =
            duration_cast<seconds>(system_clock::now().time_since_epoch()).count() * 1000;
        std::optional<Event> event;
        // A body that is empty or only white space asks for the next live punch. Without a
        // suitable device and user there is none, and that is reported as an error.
        if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) {
            event = owner.addLivePunch(at_ms);
            if (!event) {
                throw Error(ErrorKind::input,
                            "the site has no device with a key map and no user to punch");
            }
        } else {
            const JsonDocument doc = parseBody(req.body);
            const JsonValue root = doc.root();
            // Gives nothing both for a missing member and for one that is not a scalar, so the two
            // cases are treated alike below.
            auto text = [&](const char* name) -> std::optional<std::string> {
                auto member = root.find(name);
                const auto value = member ? scalarText(*member) : std::nullopt;
                return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
            };
            if (const auto when = text("datetime")) {
                const auto parsed = parseIsoMs(*when);
                if (!parsed) {
                    throw Error(ErrorKind::input,
                                "\"datetime\" is not an ISO 8601 date-time: " + *when);
                }
                at_ms = *parsed;
            }
            Event punch;
            punch.datetime_ms = at_ms;
            const auto device_id = text("device_id");
            const auto user_id = text("user_id");
            if (!device_id || !user_id) {
                throw Error(ErrorKind::input, "a punch names its \"device_id\" and \"user_id\"");
            }
            // Looks up both positions under one lock, so they belong to the same state of the
            // site. A negative position means that the id is unknown.
            owner.readSite([&](const Site& site) {
                punch.device = site.findDevice(*device_id);
                punch.user = site.findUser(*user_id);
            });
            if (punch.device < 0 || punch.user < 0) {
                throw Error(ErrorKind::input,
                            "no device " + *device_id + " or no user " + *user_id);
            }
            // The event type used when the body names none; "event_type_id" replaces it.
            punch.type_code = 4865;
            if (const auto code = text("event_type_id")) {
                punch.type_code = std::stoi(*code);
            }
            if (const auto key = text("tna_key")) {
                punch.tna_key = static_cast<int16_t>(std::stoi(*key));
            }
            // addEvents() assigns the id and sends the event to the streams. Taking its result
            // puts the final id into the answer.
            event = owner.addEvents({punch}).front();
        }
        std::string out = "{";
        appendMember(out, "id", std::to_string(event->id));
        out.push_back(',');
        appendMember(out, "datetime", formatUtc(Moment(milliseconds(event->datetime_ms))));
        out.push_back(',');
        owner.readSite([&](const Site& site) {
            appendMember(out, "device_id", site.devices[static_cast<size_t>(event->device)].id);
            out.push_back(',');
            appendMember(out, "user_id", site.users[static_cast<size_t>(event->user)].user_id);
        });
        // A punch without a key holds a negative number inside and is reported as 0.
        out += ",\"tna_key\":" + std::to_string(event->tna_key < 0 ? 0 : event->tna_key) + "}";
        reply(res, 200, std::move(out));
    }

    void addRoutes(httplib::Server& s) {
        using Req = httplib::Request;
        using Res = httplib::Response;
        // Login and download are the routes that ask for no session. Logout asks for one, so a
        // second logout with the same id is answered with 401.
        s.Post("/api/login",
               endpoint("login", false, [this](const Req& q, Res& r) { login(q, r); }));
        s.Post("/api/logout",
               endpoint("logout", true, [this](const Req& q, Res& r) { logout(q, r); }));
        s.Get("/api/devices",
              endpoint("devices", true, [this](const Req&, Res& r) { devices(r); }));
        s.Get(R"(/api/devices/([^/]+)/config)",
              endpoint("devices/*/config", true,
                       [this](const Req& q, Res& r) { deviceConfig(q, r); }));
        // The capture stops at a slash, so a path with a further part such as /config does not
        // match this route.
        s.Put(R"(/api/devices/([^/]+))",
              endpoint("devices/*", true, [this](const Req& q, Res& r) { updateDevice(q, r); }));
        s.Get("/api/event_types",
              endpoint("event_types", true, [this](const Req&, Res& r) { eventTypes(r); }));
        s.Post("/api/events/search",
               endpoint("events/search", true, [this](const Req& q, Res& r) { search(q, r); }));
        s.Post("/api/events/export", endpoint("events/export", true, [this](const Req& q, Res& r) {
                   exportEvents(q, r);
               }));
        // The route exists only when a stream server has been made, so start() must create the
        // stream before it calls this method. Otherwise the path is answered as not found.
        if (stream) {
            s.Post("/api/events/start",
                   endpoint("events/start", true, [this](const Req& q, Res& r) {
                       stream->startSession(sessionOf(q));
                       reply(r, 200, envelopeReply("0", "Success"));
                   }));
        }
        addPeopleRoutes(s);
        s.Get(R"(/download/([A-Za-z0-9_.]+))",
              endpoint("download", false, [this](const Req& q, Res& r) { download(q, r); }));
        s.set_error_handler(httplib::Server::HandlerWithResponse([](const Req& req, Res& res) {
            answerAsItIs(req);
            // The library calls this for error statuses in general. Replies that already have a
            // body, such as a 401 envelope or an injected HTML page, pass through; only an empty
            // one, as for an unknown path, gets the envelope.
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            reply(res, res.status, envelopeReply(std::to_string(res.status), "Not found."));
            return httplib::Server::HandlerResponse::Handled;
        }));
    }
};

Server::Server(Site site) : impl_(std::make_unique<Impl>(std::move(site))) {}

Server::~Server() {
    // A std::thread destroyed while it can still be joined ends the process, so a running server
    // has to be stopped before its members go.
    stop();
}

// Returns the port in use, which matters when the options ask for port 0. impl.http is set only
// after binding and cleared again when listening fails, so after the errors thrown here the server
// counts as not running.
int Server::start(const ServerOptions& options) {
    if (impl_->http) {
        throw Error(ErrorKind::internal, "bs2sim: the server is already running");
    }
    // A client that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    Impl& impl = *impl_;
    impl.options = options;
    impl.profile = replyProfile(options.version);
    // The numbering changes ids in the site, and no lock is taken because the request threads do
    // not exist yet. The renderer is built after it, with the final profile.
    if (impl.profile.ids_per_month) {
        impl.site.numberEventsByMonth();
    }
    impl.renderer = std::make_unique<EventRenderer>(impl.site, impl.profile);
    {
        std::lock_guard lock(impl.stop_mutex);
        // A previous stop() leaves the flag set. If it stayed so, delays and holds would end at
        // once and the live thread would stop before its first punch.
        impl.stopping = false;
    }
    std::unique_ptr<httplib::Server> http;
    std::optional<EventStreamTls> stream_tls;
    if (options.https) {
        // True when exactly one of the two files is given. With neither, an identity is generated
        // below.
        if (options.cert_file.empty() != options.key_file.empty()) {
            throw Error(ErrorKind::input, "bs2sim: give both a certificate and a key, or neither");
        }
        std::string cert_pem;
        if (options.cert_file.empty()) {
            impl.identity = generateTlsIdentity();
            cert_pem = impl.identity.certificate_pem;
        } else {
            std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(options.cert_file.c_str(), "rb"),
                                                       &std::fclose);
            if (!file) {
                throw Error(ErrorKind::store,
                            "bs2sim: cannot read the certificate " + options.cert_file);
            }
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) {
                cert_pem.append(buf, n);
            }
            // Only the certificate is kept. The key is not read into this object; the TLS context
            // loads it from its file.
            impl.identity = {cert_pem, ""};
        }
        impl.pin = publicKeyPin(cert_pem);
        // The server's constructor runs this at once, so capturing options by reference is fine. A
        // false result shows up later as is_valid() being false.
        auto setup = [&impl, &options](SSL_CTX& ctx) {
            if (options.cert_file.empty()) {
                BIO* cert_bio =
                    BIO_new_mem_buf(impl.identity.certificate_pem.data(),
                                    static_cast<int>(impl.identity.certificate_pem.size()));
                BIO* key_bio =
                    BIO_new_mem_buf(impl.identity.private_key_pem.data(),
                                    static_cast<int>(impl.identity.private_key_pem.size()));
                X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
                EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
                // The context takes its own references to the certificate and the key, so both are
                // freed below whether or not this succeeds. The free functions accept null, which
                // covers a failed parse.
                const bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 &&
                                SSL_CTX_use_PrivateKey(&ctx, key) == 1;
                X509_free(cert);
                EVP_PKEY_free(key);
                BIO_free(cert_bio);
                BIO_free(key_bio);
                return ok && SSL_CTX_check_private_key(&ctx) == 1;
            }
            // Loads the whole chain, so intermediate certificates in the file are sent to clients.
            // The last check makes sure that the key belongs to the certificate.
            return SSL_CTX_use_certificate_chain_file(&ctx, options.cert_file.c_str()) == 1 &&
                   SSL_CTX_use_PrivateKey_file(&ctx, options.key_file.c_str(), SSL_FILETYPE_PEM) ==
                       1 &&
                   SSL_CTX_check_private_key(&ctx) == 1;
        };
        http = std::make_unique<httplib::SSLServer>(setup);
        if (options.stream) {
            // The stream server gets its own copy of the identity or the file names. It has to be
            // filled before the key is wiped below.
            stream_tls.emplace();
            if (options.cert_file.empty()) {
                stream_tls->certificate_pem = impl.identity.certificate_pem;
                stream_tls->private_key_pem = impl.identity.private_key_pem;
            } else {
                stream_tls->cert_file = options.cert_file;
                stream_tls->key_file = options.key_file;
            }
        }
        // The private key stays in the TLS contexts only.
        OPENSSL_cleanse(impl.identity.private_key_pem.data(), impl.identity.private_key_pem.size());
        impl.identity.private_key_pem.clear();
    } else {
        http = std::make_unique<httplib::Server>();
        impl.identity = {};
        impl.pin.clear();
    }
    if (!http->is_valid()) {
        throw Error(ErrorKind::input, "bs2sim: the certificate or the key cannot be used");
    }
    // An option of 0 or 1 still gives 2 workers. A keep-alive connection occupies its worker, so
    // with a single one an idle client would block the others until its timeout.
    const int threads = std::max(2, options.threads);
    http->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    http->set_tcp_nodelay(true);
    // The library closes a kept connection after this many requests; the high number lets long
    // client runs stay on one connection.
    http->set_keep_alive_max_count(1000000);
    // A keep-alive connection holds its worker while it waits for the next request: an idle one
    // gives the worker back after 5 s, so clients that keep connections open do not starve others.
    http->set_keep_alive_timeout(5);
    // A request that announces no body (no Content-Length, not chunked) has none: the library
    // would otherwise wait for the connection to close before it routes a POST, PUT or DELETE.
    http->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // The control endpoints answer as they are (the API's replies are handled by endpoint()).
        if (req.path.rfind("/control/", 0) == 0) {
            answerAsItIs(req);
        }
        if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
             req.method == "DELETE") &&
            !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            // The library hands the handler its own (non-const) request.
            const_cast<httplib::Request&>(req).set_header("Content-Length", "0");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http->set_read_timeout(30);
    // 64 MiB, which is 67,108,864 bytes. The library refuses a larger body before a handler sees
    // it.
    http->set_payload_max_length(64 * 1024 * 1024);
    impl.stream.reset();
    impl.stream_port = 0;
    if (options.stream) {
        EventStreamHooks hooks;
        // Stream clients use the same session table as the API, so a session accepted here also
        // has its idle time renewed.
        hooks.valid_session = [&impl](const std::string& id) { return impl.validSessionId(id); };
        hooks.fault = [&impl](const std::string& endpoint) {
            // The stream has no wildcard pattern, so its endpoint name serves as both path and
            // pattern in the fault lookup.
            return impl.faults.take(endpoint, endpoint);
        };
        hooks.record = [&impl](int status) { impl.recordStream(status); };
        hooks.log = options.log;
        impl.stream = std::make_unique<EventStreamServer>(std::move(hooks));
        // The copied private key is wiped on both ways out: in the handler when starting fails,
        // and after it when the stream runs.
        try {
            impl.stream_port = impl.stream->start(options.bind, options.stream_port, stream_tls);
        } catch (...) {
            if (stream_tls) {
                OPENSSL_cleanse(stream_tls->private_key_pem.data(),
                                stream_tls->private_key_pem.size());
            }
            impl.stream.reset();
            throw;
        }
        if (stream_tls) {
            OPENSSL_cleanse(stream_tls->private_key_pem.data(), stream_tls->private_key_pem.size());
        }
    }
    // Routes must be complete before listening begins, since the worker threads read them without
    // a lock.
    impl.addRoutes(*http);
    if (options.control) {
        impl.addControl(*http, *this);
    }
    int port = options.port;
    // Port 0 lets the system pick a free one. The chosen number is needed for the URLs and for
    // finding the server's sockets.
    if (port == 0) {
        port = http->bind_to_any_port(options.bind);
        if (port <= 0) {
            throw Error(ErrorKind::network, "bs2sim: cannot listen on " + options.bind);
        }
    } else if (!http->bind_to_port(options.bind, port)) {
        throw Error(ErrorKind::network,
                    "bs2sim: cannot listen on " + options.bind + ":" + std::to_string(port));
    }
    // Has to follow the binding, because the library starts listening there and only a listening
    // socket is picked out.
    widenBacklog(port);
    impl.port = port;
    impl.http = std::move(http);
    // Tells a server that is still starting from one that has already given up. It is shared with
    // the thread, which goes on using it after start() has returned.
    auto listening = std::make_shared<std::atomic<bool>>(true);
    impl.thread = std::thread([&impl, listening] {
        impl.http->listen_after_bind();
        *listening = false;
    });
    // stop() only works on a running server: wait until the accept loop has begun.
    while (!impl.http->is_running() && *listening) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The accept loop ended before the server was running. The thread is joined before http is
    // reset, because it was using that object.
    if (!*listening) {
        impl.thread.join();
        impl.http.reset();
        throw Error(ErrorKind::network,
                    "bs2sim: cannot serve on " + options.bind + ":" + std::to_string(port));
    }
    // Started last, so the stream is ready when the first punch is pushed. A rate of zero or less
    // means no live punches.
    if (options.live_rate > 0) {
        impl.live_thread = std::thread([this] { impl_->runLiveRate(*this); });
    }
    return port;
}

// Does nothing on a server that is not running, so a second call, or the destructor after a call,
// is harmless. The site stays as it is; the sessions and recorded requests are kept too.
void Server::stop() {
    Impl& impl = *impl_;
    if (!impl.http) {
        return;
    }
    {
        // Set under the mutex so that a thread between testing its condition and going to sleep
        // cannot miss the wake-up. Held or delayed calls would otherwise keep their workers busy
        // and block the join below.
        std::lock_guard lock(impl.stop_mutex);
        impl.stopping = true;
    }
    impl.stop_cv.notify_all();
    // Joined before the stream is destroyed, because this thread pushes its punches to it.
    if (impl.live_thread.joinable()) {
        impl.live_thread.join();
    }
    if (impl.stream) {
        impl.stream->stop();
        impl.stream.reset();
    }
    impl.http->stop();
    // Idle keep-alive connections would hold the worker threads until they time out.
    shutdownConnections(impl.port);
    // The thread runs listen_after_bind() on impl.http, so it has to end before that object is
    // destroyed.
    if (impl.thread.joinable()) {
        impl.thread.join();
    }
    impl.http.reset();
}

int Server::port() const {
    // Keeps the last port after stop(), and is 0 before the first successful start.
    return impl_->port;
}

std::string Server::host() const {
    const std::string& bind = impl_->options.bind;
    if (bind.empty() || bind == "0.0.0.0") {
        return "127.0.0.1";
    }
    if (bind == "::") {
        return "[::1]";
    }
    return bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
}

std::string Server::url() const {
    return std::string(impl_->options.https ? "https" : "http") + "://" + host() + ":" +
           std::to_string(impl_->port);
}

std::string Server::apiUrl() const {
    return url() + "/api/";
}

// Empty when no stream server runs. The stream listens on its own port, so this address differs
// from url() in more than the scheme.
std::string Server::streamUrl() const {
    if (!impl_->stream) {
        return {};
    }
    return std::string(impl_->options.https ? "wss" : "ws") + "://" + host() + ":" +
           std::to_string(impl_->stream_port) + "/wsapi";
}

size_t Server::streams() const {
    return impl_->stream ? impl_->stream->streams() : 0;
}

std::string Server::certificatePem() const {
    return impl_->identity.certificate_pem;
}

std::string Server::pin() const {
    return impl_->pin;
}

// The release flag is cleared before the fault is stored. In the other order a call could take the
// new hold and pass straight through on an old release.
void Server::setFault(const std::string& endpoint, const Fault& fault) {
    if (fault.hold) {
        std::lock_guard lock(impl_->stop_mutex);
        impl_->released = false; // a new hold holds until released again
    }
    impl_->faults.set(endpoint, fault);
}

void Server::setFault(std::string_view assignment) {
    // An assignment that parses to an endpoint without a fault removes the one set for that
    // endpoint.
    auto [endpoint, fault] = parseFaultAssignment(assignment);
    if (fault) {
        setFault(endpoint, *fault);
    } else {
        impl_->faults.clear(endpoint);
    }
}

void Server::clearFaults() {
    // Calls already held took their fault earlier and go on waiting; releaseHeld() or stop() lets
    // them go.
    impl_->faults.clearAll();
}

size_t Server::heldCalls() const {
    std::lock_guard lock(impl_->stop_mutex);
    return impl_->held_calls;
}

void Server::releaseHeld() {
    {
        std::lock_guard lock(impl_->stop_mutex);
        // Stays set, so later calls to a hold fault pass as well, until a new hold is set.
        impl_->released = true;
    }
    impl_->stop_cv.notify_all();
}

void Server::expireSessions() {
    std::lock_guard lock(impl_->session_mutex);
    impl_->sessions.clear();
}

// Includes sessions past their idle limit whose ids have not been presented since, because
// validSessionId() is where they are removed.
size_t Server::sessionCount() const {
    std::lock_guard lock(impl_->session_mutex);
    return impl_->sessions.size();
}

// Returns a copy, oldest call first, so the caller can read it while new calls are recorded.
std::vector<RecordedRequest> Server::requests() const {
    std::lock_guard lock(impl_->record_mutex);
    return {impl_->recorded.begin(), impl_->recorded.end()};
}

void Server::clearRequests() {
    std::lock_guard lock(impl_->record_mutex);
    impl_->recorded.clear();
}

// The callback runs under the shared lock. It must not keep the reference afterwards or call a
// method that changes the site.
void Server::readSite(const std::function<void(const Site&)>& read) const {
    std::shared_lock lock(impl_->site_mutex);
    read(impl_->site);
}

void Server::withSite(const std::function<void(Site&)>& change) {
    std::unique_lock lock(impl_->site_mutex);
    change(impl_->site);
    // After a change the site's numbering or index is brought up to date first and the renderer is
    // built last, because its texts come from the finished lists. All of it happens under the
    // exclusive lock.
    if (impl_->profile.ids_per_month) {
        impl_->site.numberEventsByMonth();
    } else {
        impl_->site.index();
    }
    impl_->renderer = std::make_unique<EventRenderer>(impl_->site, impl_->profile);
}

// Stores the events with new ids, sends them to the streams and returns them as stored. Their
// device and user must already be valid positions in the site.
std::vector<Event> Server::addEvents(std::vector<Event> events) {
    withSite([&](Site& site) {
        int64_t id = 0;
        // Looks through all events for the largest id, so the result does not depend on their
        // order. In a site without events the first new id is 1.
        for (const Event& stored : site.events) {
            id = std::max(id, stored.id);
        }
        for (Event& event : events) {
            event.id = ++id;
            if (event.server_datetime_ms == 0) {
                event.server_datetime_ms = event.datetime_ms + 1000; // stored at once
            }
            // Puts the time in seconds before nine digits for the id: 1,700,000,000,000 ms with id
            // 42 gives 1700000000000000042. An id of a billion or more would run into the seconds.
            event.hint = static_cast<uint64_t>(event.datetime_ms / 1000) * 1000000000ULL +
                         static_cast<uint64_t>(event.id);
            site.events.push_back(event);
        }
    });
    if (impl_->profile.ids_per_month) {
        // The month's numbering gave the new events other ids: read them back.
        readSite([&](const Site& site) {
            // Positions and ids may have changed, so each event is found again by its times,
            // device and user. The search runs from the end of the list and stops at the first
            // match.
            for (Event& event : events) {
                for (auto it = site.events.rbegin(); it != site.events.rend(); ++it) {
                    if (it->datetime_ms == event.datetime_ms && it->device == event.device &&
                        it->user == event.user && it->server_datetime_ms ==
                                                       event.server_datetime_ms) {
                        event.id = it->id;
                        break;
                    }
                }
            }
        });
    }
    // Comes after the ids are final and the site lock is free. pushEvents() takes that lock
    // itself, and the rows need a renderer that matches the changed site.
    impl_->pushEvents(events);
    return events;
}

std::optional<Event> Server::addLivePunch(int64_t at_ms) {
    std::optional<Event> event;
    {
        // Guards the generator and the counter, because the live thread and control requests can
        // both ask for a punch. It is released before addEvents() takes the site lock exclusively.
        std::lock_guard lock(impl_->live_mutex);
        if (!impl_->live) {
            // Made at the first punch and then kept for the life of this object, so a later
            // start() with another seed does not replace it.
            impl_->live = std::make_unique<LivePunches>(impl_->options.live_seed);
        }
        readSite([&](const Site& site) { event = impl_->live->next(site, at_ms); });
        // The site offers nothing to punch with; the counter stays as it was and nothing is
        // stored.
        if (!event) {
            return std::nullopt;
        }
        ++impl_->live_count;
    }
    return addEvents({*event}).front();
}

size_t Server::livePunches() const {
    std::lock_guard lock(impl_->live_mutex);
    return impl_->live_count;
}

const Site& Server::site() const {
    // Hands out the reference without a lock, so it is for times when no other thread changes the
    // site. Use readSite() while requests or live punches may be running.
    return impl_->site;
}

} // namespace quillmere::bs2sim
