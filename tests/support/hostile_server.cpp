/*
 * Builds JSON replies in the shape of an event search and runs an HTTP server on the loopback
 * address that answers with whatever a test's handler returns. Each routed request goes through
 * Impl::serve, which counts the call, copies the handler, runs it and turns its HostileReply into
 * a response. One mutex guards the handlers, the counts and the stopping flag, which the test's
 * thread and the server's threads share. The constructor returns once the server is running; the
 * destructor ends pending delays and streams before it joins the thread.
 */
#include "hostile_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillmere::testing {

// Returns a member without outer braces, so the caller supplies them. Both texts go in unescaped
// and must already be valid inside a JSON string.
std::string envelope(const std::string& code, const std::string& message) {
    return "\"Response\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}";
}

std::string eventReply(const std::string& rows) {
    return "{\"EventCollection\":{\"rows\":[" + rows + "]}," + envelope() + "}";
}

// The numbers are written as JSON strings, and `id` also serves as the row's index and hint.
std::string eventRow(long long id, const std::string& datetime, int user) {
    const std::string u = std::to_string(user);
    return "{\"id\":\"" + std::to_string(id) + "\",\"server_datetime\":\"" + datetime +
           "\",\"datetime\":\"" + datetime + "\",\"index\":\"" + std::to_string(id) +
           "\",\"user_id\":{\"user_id\":\"" + u + "\",\"name\":\"User " + u +
           "\"},\"user_group_id\":{\"id\":\"1\",\"name\":\"Staff\"},\"device_id\":{\"id\":\"1\","
           "\"name\":\"Hostile\"},\"event_type_id\":{\"code\":\"4865\"},\"is_dst\":\"0\","
           "\"timezone\":{\"half\":\"0\",\"hour\":\"0\",\"negative\":\"0\"},\"hint\":\"" +
           std::to_string(id) + "\",\"tna_key\":\"1\"}";
}

// `users` must not be 0, as it divides. With `first` 100 and 50 users, the row at i = 51 has id
// 151 and user 1.
std::string pageOfOneMoment(long long first, const std::string& datetime, int users) {
    std::string rows;
    rows.reserve(5000 * 420);
    for (long long i = 0; i < 5000; ++i) {
        if (i > 0) {
            rows += ',';
        }
        rows += eventRow(first + i, datetime, static_cast<int>(i % users));
    }
    return eventReply(rows);
}

struct HostileServer::Impl {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, HostileHandler> handlers;
    std::map<std::string, int> calls;

    void serve(const std::string& path, const httplib::Request& req, httplib::Response& res) {
        HostileHandler handler;
        int call = 0;
        {
            // The handler is copied so that it runs without the lock: slow handlers do not hold up
            // other calls, and one may itself use on() or calls() without deadlock. The count
            // rises before the lookup, so calls answered with 404 count too.
            std::lock_guard lock(mutex);
            call = ++calls[path];
            auto it = handlers.find(path);
            if (it != handlers.end()) {
                handler = it->second;
            }
        }
        if (!handler) {
            res.status = 404;
            std::string body = "{";
            body.append(envelope("404", "Not found")).append("}");
            res.set_content(body, "application/json");
            return;
        }
        HostileReply reply = handler(call, req.body);
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // Waiting releases the mutex, so other calls go on meanwhile. The predicate also
            // catches a stop that came before the wait began; the reply is then left unfilled.
            if (stopped.wait_for(lock, reply.delay, [this] { return stopping; })) {
                return;
            }
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            res.set_header(name, value);
        }
        if (!reply.content_encoding.empty()) {
            res.set_header("Content-Encoding", reply.content_encoding);
        }
        // The body forms are tried in order: a shared body wins over a stream, and a stream over
        // the plain body.
        if (reply.shared_body) {
            res.set_content_provider(
                reply.shared_body->size(), "application/json; charset=utf-8",
                [text = reply.shared_body](std::size_t offset, std::size_t length,
                                           httplib::DataSink& sink) {
                    // Writes at most 1 MiB at a time; the library calls again with the next
                    // offset. A body of 2.5 MiB leaves in writes of 1, 1 and 0.5 MiB.
                    return sink.write(text->data() + offset, std::min(length, std::size_t{1} << 20));
                });
            return;
        }
        if (reply.stream_bytes > 0) {
            // Held by pointer because the lambda's own copies are const, while the count must last
            // from one call to the next.
            auto sent = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider(
                "application/json; charset=utf-8",
                [this, reply, sent](std::size_t, httplib::DataSink& sink) {
                    // Only whole chunks are sent, so the total can pass the limit: 10 bytes asked
                    // with a chunk of 4 sends 12. `chunk` must not be empty, or the count would
                    // never grow.
                    if (*sent >= reply.stream_bytes || isStopping()) {
                        sink.done();
                        return true;
                    }
                    *sent += reply.chunk.size();
                    return sink.write(reply.chunk.data(), reply.chunk.size());
                });
            return;
        }
        res.set_content(reply.body, "application/json; charset=utf-8");
    }

    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

HostileServer::HostileServer() : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    // No lock is needed here, since the server's thread has not started yet. "events/search" gets
    // no default handler and answers 404 until a test sets one.
    impl.handlers["login"] = [](int, const std::string&) {
        return HostileReply{200, "{\"User\":{\"user_id\":\"1\"}," + envelope() + "}"};
    };
    impl.handlers["devices"] = [](int, const std::string&) {
        return HostileReply{200,
                            "{\"DeviceCollection\":{\"total\":\"1\",\"rows\":[{\"id\":\"1\","
                            "\"name\":\"Hostile\",\"device_type_id\":{\"id\":\"8\",\"name\":"
                            "\"BioStation 2\"},\"status\":\"1\"}]}," +
                                envelope() + "}"};
    };
    impl.http.set_tcp_nodelay(true);
    // A client that keeps its connection open holds a worker only this long once stopped.
    impl.http.set_keep_alive_timeout(1);
    impl.http.Post("/api/login", [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.serve("login", req, res);
        // Taken only after serve() returns, because serve() locks the same mutex. The first login
        // gets "hostile-session-1".
        std::lock_guard lock(impl.mutex);
        res.set_header("bs-session-id", "hostile-session-" + std::to_string(impl.calls["login"]));
    });
    impl.http.Get("/api/devices", [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.serve("devices", req, res);
    });
    impl.http.Post("/api/events/search",
                   [&impl](const httplib::Request& req, httplib::Response& res) {
                       impl.serve("events/search", req, res);
                   });
    // Binding before the thread starts makes the port known to apiUrl() at once, and a failure
    // throws while there is no thread to join.
    impl.port = impl.http.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) {
        throw std::runtime_error("the hostile server cannot listen on 127.0.0.1");
    }
    impl.thread = std::thread([&impl] { impl.http.listen_after_bind(); });
    // Waits for the listening loop, so that a test can connect straight away and the destructor's
    // stop() finds a running server.
    while (!impl.http.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HostileServer::~HostileServer() {
    {
        // The flag is set before the notification and before stop(), so delayed replies wake and
        // streams end instead of holding up the join. The join must finish before impl_ is
        // destroyed, as the routes refer to it.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->http.stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

// A call already being served keeps the handler it copied. Only the three paths routed in the
// constructor ever reach a handler.
void HostileServer::on(const std::string& path, HostileHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[path] = std::move(handler);
}

std::string HostileServer::apiUrl() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/api/";
}

int HostileServer::port() const {
    return impl_->port;
}

int HostileServer::calls(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    // Looks up without inserting, so a path never called gives 0. Calls still waiting out their
    // delay are included.
    auto it = impl_->calls.find(path);
    return it == impl_->calls.end() ? 0 : it->second;
}

} // namespace quillmere::testing
