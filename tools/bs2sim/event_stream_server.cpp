// The simulator's event stream on Boost.Beast: every connection lives on the server's one
// io_context thread, so the list of streams and each stream's queue of frames need no lock.

#include "event_stream_server.h"

#include "core/base/error.h"
#include "replies.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

namespace quillmere::bs2sim {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The session id is whatever follows this prefix: "bs-session-id=abc" names session "abc".
constexpr std::string_view kSessionFrame = "bs-session-id=";

// A stream as the server's list holds it.
struct Peer {
    // Plain TCP and TLS connections are different template instantiations; this common base lets
    // one list hold both.
    virtual ~Peer() = default;
    virtual void send(const std::shared_ptr<const std::string>& frame) = 0;
    virtual void drop() = 0;
    std::string session; // empty until the session frame named a known one
};

} // namespace

// Two groups of members: started, open_sessions and their condition variable are shared between
// the callers' threads and the io thread under started_mutex, while the acceptor and peers belong
// to the io thread once it runs. Connections still held by unfinished handlers are destroyed with
// the io context, and their destructor uses started_mutex and open_sessions, so those must stay
// declared above it as well.
struct EventStreamServer::Impl {
    explicit Impl(EventStreamHooks h) : hooks(std::move(h)) {}

    EventStreamHooks hooks;
    // Declared before the io context: a connection that ends with it still counts itself out.
    std::atomic<std::size_t> known{0};
    mutable std::mutex started_mutex;
    // Ids are added by startSession() and stay for the life of the server, so a stream that opens
    // after its session was started gets frames at once.
    std::set<std::string> started;
    // A multiset because one session may have several streams: each adds its own entry, and
    // closing one leaves the others counted.
    std::multiset<std::string> open_sessions; // of the streams whose session frame was read
    std::condition_variable session_opened;

    asio::io_context ioc;
    std::optional<asio::ssl::context> tls;
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    // Weak, so the list keeps no connection alive: the handlers of its pending operations do that.
    // push() sweeps out the expired entries.
    std::vector<std::weak_ptr<Peer>> peers; // the io thread's only

    bool sessionStarted(const std::string& session) const {
        std::lock_guard lock(started_mutex);
        return started.contains(session);
    }

    void accept();
};

namespace {

// One client, from handshake to close: run(), readRequest(), onRequest(), readSession(),
// onSession(), then a read loop beside a write queue. Each asynchronous step captures a shared_ptr
// to the connection, so the object lives as long as an operation is pending and is destroyed when
// the last handler lets go.
template <typename Stream>
class Connection : public Peer, public std::enable_shared_from_this<Connection<Stream>> {
public:
    // The pack is empty for plain TCP and holds the TLS context for a TlsStream, which needs it as
    // a second constructor argument.
    template <typename... Args>
    Connection(EventStreamServer::Impl& server, tcp::socket socket, Args&... tls)
        : server_(server), ws_(std::move(socket), tls...) {}
    // Undoes what onSession() registered. An empty session means the client did not get that far,
    // so there is nothing to count out.
    ~Connection() override {
        if (!session.empty()) {
            --server_.known;
            std::lock_guard lock(server_.started_mutex);
            // Erases through the iterator to remove a single entry; erasing by key would also drop
            // the entries of the session's other streams.
            if (const auto open = server_.open_sessions.find(session);
                open != server_.open_sessions.end()) {
                server_.open_sessions.erase(open);
            }
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run() {
        // One deadline for the TLS handshake and the HTTP request together, so a client that
        // connects and stays silent does not hold the connection open. onRequest() lifts it for an
        // accepted upgrade.
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            ws_.next_layer().async_handshake(
                asio::ssl::stream_base::server,
                [self = this->shared_from_this()](const beast::error_code& ec) {
                    if (!ec) {
                        self->readRequest();
                    }
                });
        } else {
            readRequest();
        }
    }

    // Runs on the io thread. The first frame starts a write; frames that arrive during it wait in
    // the queue, and the write's handler takes them in order.
    void send(const std::shared_ptr<const std::string>& frame) override {
        // A client that stops reading is dropped rather than queued for without end.
        if (queue_.size() >= kMaxQueuedFrames) {
            drop();
            return;
        }
        queue_.push_back(frame);
        if (!writing_) {
            writeNext();
        }
    }

    // Closes the socket without a WebSocket close frame. Pending operations then finish with an
    // error, and their handlers release the connection. Errors are ignored because the socket may
    // already be closed.
    void drop() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    void readRequest() {
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = this->shared_from_this()](const beast::error_code& ec,
                                                           std::size_t) {
                             if (!ec) {
                                 self->onRequest();
                             }
                         });
    }

    void onRequest() {
        // Taken once per upgrade request, before the path is looked at, so requests to a wrong
        // path count for "after" and "times" too.
        const std::optional<Fault> fault = server_.hooks.fault("wsapi");
        if (fault && fault->drop) {
            server_.hooks.record(0);
            drop();
            return;
        }
        int status = 0;
        if (request_.target() != "/wsapi") {
            status = 404;
        } else if (!websocket::is_upgrade(request_)) {
            status = 426;
        }
        // An injected status overrides the one found above: with "status:503" a request for a
        // wrong path gets 503 rather than 404.
        if (fault && fault->status != 0) {
            status = fault->status;
        }
        if (status != 0) {
            respond(status);
            return;
        }
        server_.hooks.record(101);
        // The WebSocket layer brings its own idle and handshake timeouts, set on the next line.
        // Left in force, the 30-second deadline from run() would cut a healthy stream.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(64 * 1024);
        ws_.async_accept(request_, [self = this->shared_from_this()](const beast::error_code& ec) {
            if (!ec) {
                self->readSession();
            }
        });
    }

    void respond(int status) {
        server_.hooks.record(status);
        // Held by a shared_ptr that the handler captures, because the asynchronous write refers to
        // the message until it completes.
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(status), request_.version());
        response->set(http::field::content_type, "application/json; charset=utf-8");
        response->body() = envelopeReply(std::to_string(status),
                                         status == 404 ? "Not found." : "Injected fault");
        response->keep_alive(false);
        response->prepare_payload();
        http::async_write(ws_.next_layer(), *response,
                          [self = this->shared_from_this(), response](const beast::error_code&,
                                                                      std::size_t) {
                              self->drop();
                          });
    }

    void readSession() {
        ws_.async_read(buffer_, [self = this->shared_from_this()](const beast::error_code& ec,
                                                                  std::size_t) {
            if (!ec) {
                self->onSession();
            }
        });
    }

    void onSession() {
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        // The order matters: valid_session also touches the login, so it is asked only for a text
        // frame with the right prefix.
        if (!ws_.got_text() || !text.starts_with(kSessionFrame) ||
            !server_.hooks.valid_session(text.substr(kSessionFrame.size()))) {
            // The handler does nothing, but its captured pointer keeps the connection alive until
            // the closing handshake ends.
            ws_.async_close(
                websocket::close_reason(websocket::close_code::policy_error, "Unknown session"),
                [self = this->shared_from_this()](const beast::error_code&) {});
            return;
        }
        session = text.substr(kSessionFrame.size());
        ++server_.known;
        // The stream joins peers before its session shows up in open_sessions. startSession()
        // waits for the latter, so a push() made after a successful wait finds the stream in the
        // list.
        server_.peers.push_back(this->weak_from_this());
        {
            std::lock_guard lock(server_.started_mutex);
            server_.open_sessions.insert(session);
        }
        // Wakes every waiter, since several startSession() calls may be waiting for different
        // sessions.
        server_.session_opened.notify_all();
        if (server_.hooks.log) {
            server_.hooks.log("WS /wsapi session opened");
        }
        readOn();
    }

    // Frames from the client are read and left (pings are answered by the library).
    void readOn() {
        // A read must stay pending even though the content is discarded: Beast handles pings and
        // close frames inside reads. An error ends the loop and gives up its hold on the
        // connection.
        ws_.async_read(buffer_, [self = this->shared_from_this()](const beast::error_code& ec,
                                                                  std::size_t) {
            self->buffer_.consume(self->buffer_.size());
            if (!ec) {
                self->readOn();
            }
        });
    }

    // Beast allows one write at a time on a stream, which writing_ enforces. The frame stays at
    // the front of the queue until the handler runs, so its text outlives the write.
    void writeNext() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(asio::buffer(*queue_.front()),
                        [self = this->shared_from_this()](const beast::error_code& ec,
                                                          std::size_t) {
                            self->queue_.pop_front();
                            self->writing_ = false;
                            if (ec) {
                                self->queue_.clear();
                                return;
                            }
                            if (!self->queue_.empty()) {
                                self->writeNext();
                            }
                        });
    }

    EventStreamServer::Impl& server_;
    websocket::stream<Stream> ws_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    static constexpr std::size_t kMaxQueuedFrames = 10000;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool writing_ = false;
};

} // namespace

// Keeps one accept pending by calling itself from the handler. A failed accept is skipped and the
// next one started, unless the acceptor was closed, which is how stop() ends the chain.
void EventStreamServer::Impl::accept() {
    acceptor->async_accept([this](const beast::error_code& ec,
                                                          tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) {
                return;
            }
        } else if (tls) {
            std::make_shared<Connection<TlsStream>>(*this, std::move(socket), *tls)->run();
        } else {
            std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(socket))->run();
        }
        accept();
    });
}

EventStreamServer::EventStreamServer(EventStreamHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(hooks))) {}

EventStreamServer::~EventStreamServer() {
    stop();
}

int EventStreamServer::start(const std::string& bind, int port,
                             const std::optional<EventStreamTls>& tls) {
    Impl& m = *impl_;
    try {
        // PEM texts win over the files when both are given. A certificate that does not load ends
        // in the catch below, like an address that cannot be bound.
        if (tls) {
            m.tls.emplace(asio::ssl::context::tls_server);
            if (!tls->certificate_pem.empty()) {
                m.tls->use_certificate_chain(asio::buffer(tls->certificate_pem));
                m.tls->use_private_key(asio::buffer(tls->private_key_pem),
                                       asio::ssl::context::pem);
            } else {
                m.tls->use_certificate_chain_file(tls->cert_file);
                m.tls->use_private_key_file(tls->key_file, asio::ssl::context::pem);
            }
        }
        const tcp::endpoint endpoint(asio::ip::make_address(bind),
                                     static_cast<unsigned short>(port));
        m.acceptor.emplace(m.ioc);
        m.acceptor->open(endpoint.protocol());
        // Lets a restart bind the same fixed port while connections of the previous run linger in
        // TIME_WAIT.
        m.acceptor->set_option(asio::socket_base::reuse_address(true));
        m.acceptor->bind(endpoint);
        m.acceptor->listen(asio::socket_base::max_listen_connections);
    } catch (const boost::system::system_error& e) {
        throw Error(ErrorKind::network,
                    "bs2sim: cannot serve the event stream on " + bind + ": " + e.what());
    }
    // Read back from the socket, since port 0 lets the system choose one.
    const int bound = m.acceptor->local_endpoint().port();
    // Must come before the thread starts: run() returns as soon as there is no work, and the
    // pending accept is that work.
    m.accept();
    m.thread = std::thread([&m] { m.ioc.run(); });
    return bound;
}

void EventStreamServer::stop() {
    Impl& m = *impl_;
    // Covers a server that was not started or is already stopped, so the destructor can call this
    // after an explicit stop().
    if (!m.thread.joinable()) {
        return;
    }
    // Posted rather than done here, because the acceptor, the sockets and peers belong to the io
    // thread. The join below waits until this has run.
    asio::post(m.ioc, [&m] {
        beast::error_code ignored;
        m.acceptor->close(ignored);
        for (const auto& weak : m.peers) {
            if (const auto peer = weak.lock()) {
                peer->drop();
            }
        }
        m.peers.clear();
        m.ioc.stop();
    });
    m.thread.join();
}

void EventStreamServer::startSession(const std::string& session_id) {
    std::unique_lock lock(impl_->started_mutex);
    // Marked as started before the wait, so a timeout loses nothing but the guarantee: a stream
    // that opens later still gets the frames pushed from then on. The wait releases the mutex,
    // which onSession() needs to register the stream.
    impl_->started.insert(session_id);
    // A client sends its session frame and then calls events/start, but this server may not
    // have read the frame yet: the start answers once the session's stream is known (or after
    // a while without one), so no event pushed after it misses that stream.
    impl_->session_opened.wait_for(lock, std::chrono::seconds(2), [&] {
        return impl_->open_sessions.contains(session_id);
    });
}

void EventStreamServer::push(std::string frame) {
    Impl& m = *impl_;
    auto shared = std::make_shared<const std::string>(std::move(frame));
    // Callable from any thread: the loop over peers runs on the io thread, in the order of the
    // posts. The frame's text is shared by the streams, not copied for each.
    asio::post(m.ioc, [&m, shared] {
        std::erase_if(m.peers, [](const std::weak_ptr<Peer>& weak) { return weak.expired(); });
        for (const auto& weak : m.peers) {
            const auto peer = weak.lock();
            if (!peer || !m.sessionStarted(peer->session)) {
                continue;
            }
            // Asked once per stream and frame, so with two started streams "drop,times:1" closes
            // the first and the second still gets the frame. Only drop has an effect here; with
            // another fault the frame is sent as usual.
            const std::optional<Fault> fault = m.hooks.fault("wsapi/frames");
            if (fault && fault->drop) {
                peer->drop();
            } else {
                peer->send(shared);
            }
        }
    });
}

std::size_t EventStreamServer::streams() const {
    return impl_->known.load();
}

} // namespace quillmere::bs2sim
