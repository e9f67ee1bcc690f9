// The only file of the board that includes Boost.Beast (compiled at -O1, as the event stream's
// client is): everything else sees board_server.h.

#include "board/board_server.h"

#include "core/base/error.h"

#include <atomic>
#include <utility>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillmere::board {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Runs the board's HTTPS listener and its live event streams on a small pool of threads. An
// accepted socket becomes a Connection on its own strand, which loops through header, body,
// BoardApi answer and write until an error or a request without keep-alive ends it. An answer
// marked as an event stream leaves that loop: the Connection joins the shared list and from then
// on only writes. A broadcast passes one pacing strand, then each listed Connection's strand, so
// queues and flags need no lock, while the counts are atomic and the list has a mutex.
constexpr std::size_t kMaxHeaderBytes = std::size_t{8} * 1024;

struct Shared;

class Connection;

// What every connection reaches: the api, the options, the counts and the open streams.
struct Shared {
    // Held by reference, so the BoardApi has to outlive the server; the options are copied.
    BoardApi& api;
    BoardServerOptions options;
    ssl::context tls{ssl::context::tls_server};
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> refused{0};
    std::atomic<std::size_t> dropped{0};
    std::mutex streams_mutex;
    // Weak, so the list keeps no finished connection alive; expired entries are swept when a
    // stream opens or a board is sent.
    std::vector<std::weak_ptr<Connection>> streams;

    Shared(BoardApi& board_api, const BoardServerOptions& board_options)
        : api(board_api), options(board_options) {}
};

// Gives the reason phrase alone, "OK" for 200; the caller adds the version and the code.
std::string statusLine(int status) {
    return std::string(http::obsolete_reason(static_cast<http::status>(status)));
}

// Each pending operation's handler holds a shared_ptr to its Connection, so the object lives while
// something is outstanding and goes once the last handler returns without starting more.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Shared& shared)
        : shared_(shared), stream_(std::move(socket), shared.tls),
          heartbeat_(stream_.get_executor()) {
        boost::system::error_code ignored;
        const tcp::endpoint peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(ignored);
        address_ = peer.address().to_string(ignored);
        ++shared_.connections;
    }
    // The count falls here and not in close(), so a closed connection keeps its place under
    // max_connections until its last handler lets go.
    ~Connection() { --shared_.connections; }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Cannot be part of the constructor: shared_from_this() works only once a shared_ptr owns the
    // object.
    void start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->handshake(); });
    }

    // Queues one event (on the connection's strand); a reader that has too much waiting is
    // dropped.
    void push(std::shared_ptr<const std::string> event) {
        // Posted because the caller is on another strand, and pending_ belongs to this one.
        asio::post(stream_.get_executor(), [self = shared_from_this(), event = std::move(event)] {
            self->queue(event, true);
        });
    }

    bool streaming() const { return streaming_.load(); }

private:
    void handshake() {
        beast::get_lowest_layer(stream_).expires_after(shared_.options.handshake_deadline);
        stream_.async_handshake(ssl::stream_base::server,
                                [self = shared_from_this()](const beast::error_code& error) {
                                    // A failed handshake starts nothing further: the handler's
                                    // reference goes, and the destructor closes the socket.
                                    if (!error) {
                                        self->readHeader();
                                    }
                                });
    }

    void readHeader() {
        // A Beast parser serves one message, so each request gets a new one; buffer_ stays, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        parser_->body_limit(kMaxBodyBytes);
        // On a kept-alive connection this deadline also limits the idle wait for the next request.
        beast::get_lowest_layer(stream_).expires_after(shared_.options.header_deadline);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                self->onHeader(error);
            });
    }

    void onHeader(const beast::error_code& error) {
        // A Content-Length above the limit fails here already, before any body is read; a chunked
        // body shows its size only in onBody().
        if (error == http::error::body_limit) {
            return refuse(413, "Request body too large");
        }
        if (error == http::error::header_limit) {
            return refuse(431, "Request header too large");
        }
        if (error) {
            // These are ordinary ends, such as a client leaving between two requests, so nobody is
            // left to answer; other errors mean bytes that do not parse and get a 400.
            if (error != http::error::end_of_stream && error != beast::error::timeout &&
                error != asio::error::eof && error != ssl::error::stream_truncated) {
                return refuse(400, "Bad request");
            }
            return close();
        }
        // A request without a body, such as a plain GET, is complete after its header.
        if (parser_->is_done()) {
            return answer();
        }
        beast::get_lowest_layer(stream_).expires_after(shared_.options.body_deadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](const beast::error_code& read_error,
                                                     std::size_t) { self->onBody(read_error); });
    }

    void onBody(const beast::error_code& error) {
        if (error == http::error::body_limit) {
            return refuse(413, "Request body too large");
        }
        if (error) {
            return close(); // a timeout or a reset: nothing was done
        }
        answer();
    }

    // An answer to a request that cannot be read, then the connection closed.
    void refuse(int status, const std::string& message) {
        // The message enters the JSON unescaped, so it must hold no quotes or backslashes, as the
        // literals passed here do.
        HttpAnswer answer;
        answer.status = status;
        answer.content_type = "application/json; charset=utf-8";
        answer.body = "{\"error\":\"" + message + "\"}";
        write(answer, false);
    }

    void answer() {
        const auto& request = parser_->get();
        HttpQuery query;
        query.method = std::string(request.method_string());
        query.target = std::string(request.target());
        query.cookie = std::string(request[http::field::cookie]);
        query.csrf = std::string(request["X-CSRF-Token"]);
        query.authorization = std::string(request[http::field::authorization]);
        query.body = request.body();
        query.address = address_;
        const bool keep_alive = request.keep_alive();
        HttpAnswer answer;
        try {
            // Runs on the server's own thread, so a slow answer occupies one of options.threads
            // until it returns.
            answer = shared_.api.answer(query);
        } catch (const std::exception& error) {
            // The cause goes to stderr and the client sees a fixed text. The request was read
            // whole, so the connection can still be kept.
            std::cerr << "Board: " << error.what() << "\n";
            answer = HttpAnswer{500, "application/json; charset=utf-8",
                                "{\"error\":\"The board could not do it\"}", {}, false, {}};
        }
        if (answer.event_stream) {
            return openStream(answer);
        }
        if (query.method == "HEAD") {
            answer.body.clear();
        }
        write(answer, keep_alive);
    }

    void write(const HttpAnswer& answer, bool keep_alive) {
        // Shared with the handler because async_write reads the message until it completes, long
        // after this method has returned.
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), 11);
        response->set(http::field::content_type, answer.content_type);
        response->set("X-Content-Type-Options", "nosniff");
        response->set("Strict-Transport-Security", "max-age=31536000");
        for (const auto& [name, value] : answer.headers) {
            // insert() and not set(), so two headers of one name, such as two Set-Cookie lines,
            // both go out.
            response->insert(name, value);
        }
        response->body() = answer.body;
        response->keep_alive(keep_alive);
        // Derives Content-Length from the body, so it has to follow the assignment of the body.
        response->prepare_payload();
        beast::get_lowest_layer(stream_).expires_after(shared_.options.write_deadline);
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response,
                           keep_alive](const beast::error_code& error, std::size_t) {
                              if (error || !keep_alive) {
                                  return self->close();
                              }
                              self->readHeader();
                          });
    }

    void openStream(const HttpAnswer& answer) {
        // Written by hand without a Content-Length, since the stream has no end; the head travels
        // in the same write as the first event.
        std::string head = "HTTP/1.1 200 " + statusLine(200) + "\r\n";
        head += "Content-Type: text/event-stream\r\nX-Content-Type-Options: nosniff\r\n";
        for (const auto& [name, value] : answer.headers) {
            head.append(name).append(": ").append(value).append("\r\n");
        }
        head += "Connection: keep-alive\r\n\r\n";
        streaming_ = true;
        // Needed before the first queue(), which asks streamAllowed() about this session.
        stream_session_ = answer.stream_session;
        {
            std::lock_guard lock(shared_.streams_mutex);
            std::erase_if(shared_.streams, [](const auto& weak) { return weak.expired(); });
            // Listed before the opening event is queued, yet no board overtakes it: push() posts
            // to this strand, which is busy here.
            shared_.streams.push_back(weak_from_this());
        }
        queue(std::make_shared<const std::string>(head + answer.body));
        beat();
    }

    // A stream has no read pending, so a reader who left shows only when a write fails; the
    // heartbeat makes such writes happen while the board is quiet. The text is a server-sent event
    // comment, which clients ignore.
    void beat() {
        heartbeat_.expires_after(shared_.options.heartbeat);
        heartbeat_.async_wait([self = shared_from_this()](const beast::error_code& error) {
            if (error || self->closed_) {
                return;
            }
            self->queue(std::make_shared<const std::string>(": keep-alive\n\n"));
            self->beat();
        });
    }

    // A board waiting behind the one being written is replaced by a newer one: each board is
    // whole, so a reader never needs the boards in between.
    void queue(std::shared_ptr<const std::string> event, bool board = false) {
        if (closed_) {
            return;
        }
        // Heartbeats pass here too, so the stream of an ended session closes at the next beat,
        // even if no board changes.
        if (!shared_.api.streamAllowed(stream_session_)) {
            return close(); // logged out or expired: no more boards
        }
        // The front entry is being written and must stay, hence the size above 1. With board A in
        // flight and B waiting, C replaces B; with only A there, C is appended. A heartbeat at the
        // back stops the replacement, and both boards are sent.
        if (board && pending_.size() > 1 && pending_.back().board) {
            pending_bytes_ -= pending_.back().text->size();
            pending_.pop_back();
        }
        pending_bytes_ += event->size();
        pending_.push_back(Pending{std::move(event), board});
        // The entry in flight counts until its write ends: under the default 4 MiB, 3 MiB in
        // flight and 2 MiB waiting make 5 MiB, and the stream is dropped.
        if (pending_bytes_ > shared_.options.max_pending_bytes) {
            ++shared_.dropped;
            return close();
        }
        if (!writing_) {
            writeNext();
        }
    }

    void writeNext() {
        if (pending_.empty() || closed_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // The handler's copy keeps the text alive while it is written, even if close() clears
        // pending_ meanwhile.
        std::shared_ptr<const std::string> next = pending_.front().text;
        // Renewed for each write, as the previous deadline may have run out while the stream was
        // idle.
        beast::get_lowest_layer(stream_).expires_after(shared_.options.write_deadline);
        asio::async_write(stream_, asio::buffer(*next),
                          [self = shared_from_this(), next](const beast::error_code& error,
                                                            std::size_t) {
                              if (error) {
                                  // Only a reader too slow for the deadline counts as dropped; a
                                  // reset connection does not.
                                  if (error == beast::error::timeout) {
                                      ++self->shared_.dropped;
                                  }
                                  return self->close();
                              }
                              self->pending_bytes_ -= next->size();
                              self->pending_.pop_front();
                              self->writeNext();
                          });
    }

    // Can be called repeatedly. Closing the socket and cancelling the timer makes the outstanding
    // handlers finish, which releases the last references.
    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        streaming_ = false;
        pending_.clear();
        heartbeat_.cancel();
        beast::get_lowest_layer(stream_).close();
    }

    Shared& shared_;
    beast::ssl_stream<beast::tcp_stream> stream_;
    asio::steady_timer heartbeat_;
    // Capped at one largest header plus one largest body, 8 + 16 = 24 KiB.
    beast::flat_buffer buffer_{kMaxHeaderBytes + kMaxBodyBytes};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string address_;
    std::string stream_session_;
    struct Pending {
        std::shared_ptr<const std::string> text;
        bool board = false;
    };
    std::deque<Pending> pending_;
    std::size_t pending_bytes_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    // Atomic because counts() reads it from outside the strand.
    std::atomic<bool> streaming_{false};
};

} // namespace

// The order of members matters: shared is declared before io, so it is destroyed after it, and
// connections released with io's leftover handlers can still lower the count in their destructor.
struct BoardServer::Impl {
    Shared shared;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    std::once_flag stopped;
    // The pushes' pace, kept on a strand of its own.
    asio::strand<asio::io_context::executor_type> pushes{asio::make_strand(io)};
    asio::steady_timer push_timer{pushes};
    std::chrono::steady_clock::time_point last_push{};
    std::shared_ptr<const std::string> waiting;

    Impl(BoardApi& api, const BoardServerOptions& options) : shared(api, options) {}

    void sendToAll(const std::shared_ptr<const std::string>& event) {
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard lock(shared.streams_mutex);
            std::erase_if(shared.streams, [](const auto& weak) { return weak.expired(); });
            for (const auto& weak : shared.streams) {
                if (auto connection = weak.lock()) {
                    open.push_back(std::move(connection));
                }
            }
        }
        // Done after the lock is released, from strong references, so opening streams and counts()
        // wait only for the copying of the list.
        for (const auto& connection : open) {
            connection->push(event);
        }
    }

    // On the pushes' strand: now, or the newest board when the wait since the last push ends.
    void pace(std::shared_ptr<const std::string> event) {
        const auto now = std::chrono::steady_clock::now();
        // The test of `waiting` keeps the order: when the timer is due but its handler has not
        // run, a newer board must not go out ahead of the older one.
        if (!waiting && now - last_push >= shared.options.push_interval) {
            last_push = now;
            sendToAll(event);
            return;
        }
        // Read before `waiting` is overwritten. With 250 ms and a push at 0, a board at 100 arms
        // the timer for 250, one at 200 only replaces the text, and at 250 the board of 200 goes
        // out.
        const bool armed = waiting != nullptr;
        waiting = std::move(event);
        if (armed) {
            return;
        }
        push_timer.expires_at(last_push + shared.options.push_interval);
        push_timer.async_wait([this](const beast::error_code& error) {
            if (error) {
                return;
            }
            last_push = std::chrono::steady_clock::now();
            // Emptying `waiting` lets the next board go at once or arm the timer again.
            sendToAll(std::exchange(waiting, nullptr));
        });
    }

    void accept() {
        // The new socket gets a strand of its own, which its stream, timer and handlers then
        // share.
        acceptor.async_accept(asio::make_strand(io), [this](const beast::error_code& error,
                                                            tcp::socket socket) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (!error) {
                // One accept is pending at a time, so no other accept can raise the count between
                // this test and the new Connection. With the default, the 257th is closed before
                // any TLS work.
                if (shared.connections.load() >= shared.options.max_connections) {
                    ++shared.refused;
                    boost::system::error_code ignored;
                    socket.close(ignored);
                } else {
                    boost::system::error_code ignored;
                    socket.set_option(tcp::no_delay(true), ignored);
                    std::make_shared<Connection>(std::move(socket), shared)->start();
                }
            }
            accept();
        });
    }
};

BoardServer::BoardServer(BoardApi& api, const BoardServerOptions& options)
    : impl_(std::make_unique<Impl>(api, options)) {
    Shared& shared = impl_->shared;
    try {
        // Leaves TLS 1.2 and newer.
        shared.tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                               ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                               ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        // The certificate goes first: OpenSSL checks a key against the matching certificate
        // already loaded.
        shared.tls.use_certificate_chain(asio::buffer(options.certificate_pem));
        shared.tls.use_private_key(asio::buffer(options.key_pem), ssl::context::pem);
    } catch (const boost::system::system_error& error) {
        throw Error(ErrorKind::input,
                    std::string("Board: the certificate and key cannot be used: ") + error.what());
    }
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(options.address), options.port);
        impl_->acceptor.open(endpoint.protocol());
        // Lets a restarted board bind while old connections of the port linger in TIME_WAIT.
        impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
        impl_->acceptor.bind(endpoint);
        impl_->acceptor.listen(asio::socket_base::max_listen_connections);
    } catch (const boost::system::system_error& error) {
        throw Error(ErrorKind::network, "Board: cannot listen on " + options.address + ":" +
                                            std::to_string(options.port) + ": " +
                                            error.code().message());
    }
    // Must precede the threads: io.run() returns at once when no work is pending.
    impl_->accept();
    for (int i = 0; i < std::max(1, options.threads); ++i) {
        impl_->threads.emplace_back([this] { impl_->io.run(); });
    }
}

BoardServer::~BoardServer() {
    try {
        // The threads use impl_, so they are joined before it goes; destroying a joinable
        // std::thread would end the program.
        stop();
    } catch (const std::exception& error) {
        // Only a thread that cannot be joined: nothing is left to do but say so.
        std::cerr << "Board: " << error.what() << "\n";
    }
}

void BoardServer::stop() {
    // Later calls, such as the destructor's after an explicit stop(), do nothing. Not to be called
    // from a handler of this server, whose thread would then join itself.
    std::call_once(impl_->stopped, [this] {
        asio::post(impl_->io, [this] {
            boost::system::error_code ignored;
            impl_->acceptor.close(ignored);
        });
        impl_->io.stop();
        for (std::thread& thread : impl_->threads) {
            thread.join();
        }
    });
}

std::uint16_t BoardServer::port() const {
    boost::system::error_code ignored;
    // Gives the port the system picked when the option was 0, and 0 if the acceptor has no
    // endpoint.
    return impl_->acceptor.local_endpoint(ignored).port();
}

void BoardServer::broadcast(const std::string& board_json) {
    // Formatted once on the caller's thread; the streams share this one string.
    auto event = std::make_shared<const std::string>(boardEvent(board_json));
    asio::post(impl_->pushes, [this, event = std::move(event)]() mutable {
        impl_->pace(std::move(event));
    });
}

BoardServerCounts BoardServer::counts() const {
    BoardServerCounts counts;
    counts.connections = impl_->shared.connections.load();
    counts.refused = impl_->shared.refused.load();
    counts.dropped_streams = impl_->shared.dropped.load();
    std::lock_guard lock(impl_->shared.streams_mutex);
    for (const auto& weak : impl_->shared.streams) {
        // A closed connection can stay listed while a handler holds it, so the flag decides and
        // not the list.
        if (auto connection = weak.lock(); connection && connection->streaming()) {
            ++counts.event_streams;
        }
    }
    return counts;
}

} // namespace quillmere::board
