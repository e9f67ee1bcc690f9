// The event stream's WebSocket client, on Boost.Beast: every operation is asynchronous on the
// stream's own io_context, run on the calling thread until it completes, its deadline passes or
// a stop is asked for (which cancels the socket's operations at once).

#include "core/biostar/event_stream.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/tls_pin.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <optional>
#include <utility>

namespace quillmere {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The parts of a stream URL as open() uses them: host and port go to the name lookup, host also to
// the TLS name checks, authority and target to the upgrade request.
struct StreamUrl {
    bool secure = false;
    std::string authority; // "host:port" as written, for the Host header
    std::string host;      // without the brackets of an IPv6 address
    std::string port;
    std::string target; // "/wsapi"
};

StreamUrl parseStreamUrl(std::string_view url) {
    StreamUrl parsed;
    if (url.starts_with("wss://")) {
        parsed.secure = true;
        url.remove_prefix(6);
    } else if (url.starts_with("ws://")) {
        url.remove_prefix(5);
    } else {
        throw Error(ErrorKind::input,
                    "The event stream's URL is not ws:// or wss://: " + std::string(url));
    }
    // Without a slash, find() gives npos, which min() turns into the URL's length: the whole rest
    // is then the authority and the target becomes "/".
    const std::size_t slash = std::min(url.find('/'), url.size());
    std::string_view authority = url.substr(0, slash);
    parsed.target = slash < url.size() ? std::string(url.substr(slash)) : "/";
    parsed.authority = std::string(authority);
    std::string_view port;
    // An IPv6 address has colons of its own, so the port is looked for only after the closing
    // bracket. For "[::1]:8443" the bracket is at 4, and substr(1, 3) is "::1".
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            throw Error(ErrorKind::input,
                        "The event stream's URL has no closing bracket: " + parsed.authority);
        }
        parsed.host = std::string(authority.substr(1, close - 1));
        std::string_view rest = authority.substr(close + 1);
        if (rest.starts_with(':')) {
            port = rest.substr(1);
        }
    } else {
        // With no colon, rfind() gives npos, and substr(0, npos) takes the whole authority as the
        // host.
        const std::size_t colon = authority.rfind(':');
        parsed.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (parsed.host.empty()) {
        throw Error(ErrorKind::input, "The event stream's URL names no host");
    }
    parsed.port = port.empty() ? (parsed.secure ? "443" : "80") : std::string(port);
    return parsed;
}

// The error_code overload reports a failed parse instead of throwing, so a host name is simply a
// "no".
bool isAddress(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

} // namespace

std::string eventStreamUrl(std::string_view api_url) {
    std::string scheme;
    if (api_url.starts_with("https://")) {
        scheme = "wss://";
        api_url.remove_prefix(8);
    } else if (api_url.starts_with("http://")) {
        scheme = "ws://";
        api_url.remove_prefix(7);
    } else {
        return {};
    }
    return scheme + std::string(api_url.substr(0, api_url.find('/'))) + "/wsapi";
}

// An event that lacks one of the three fields still gives a result, with that field left empty.
// Only a frame without an "Event" object, or an exception anywhere on the way, gives nullopt.
std::optional<StreamedEvent> streamedEvent(std::string_view frame) {
    try {
        const JsonDocument doc = JsonDocument::parse(frame);
        if (!doc.isObject()) {
            return std::nullopt;
        }
        const std::optional<JsonValue> event = doc.find("Event");
        if (!event || !event->isObject()) {
            return std::nullopt;
        }
        StreamedEvent seen;
        // The id may arrive as a JSON string or as a number; both end up as text. Other JSON types
        // leave device_id empty.
        if (const std::optional<JsonValue> device = event->findPath("device_id.id");
            device && (device->isString() || device->isNumber())) {
            seen.device_id = device->str();
        }
        if (const std::optional<JsonValue> when = event->find("datetime");
            when && when->isString()) {
            seen.when = tryParseIso8601(when->text());
        }
        if (const std::optional<JsonValue> type = event->findPath("event_type_id.code");
            type && (type->isString() || type->isNumber())) {
            seen.event_type = tryToInt32(type->str());
        }
        return seen;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What an open stream holds. Members are destroyed in reverse order, so the sockets go before the
// TLS context and the io_context they were built on; keep that order when adding a field. At most
// one of `plain` and `secure` is set, chosen by the URL's scheme.
struct EventStream::Impl {
    using Plain = websocket::stream<beast::tcp_stream>;
    using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    EventStreamOptions options;
    asio::io_context ioc;
    std::optional<asio::ssl::context> tls; // outlives `secure`
    std::unique_ptr<Plain> plain;
    std::unique_ptr<Secure> secure;
    beast::flat_buffer buffer;
    // Cleared at the start of each open() and set only when the server declines the upgrade, so
    // other failures leave it false.
    bool refused = false;

    explicit Impl(EventStreamOptions o) : options(std::move(o)) {}

    // The TCP layer under the WebSocket (and TLS) layers. One of the two streams must exist, since
    // `secure` is dereferenced whenever `plain` is null.
    beast::tcp_stream& tcp() {
        return plain ? beast::get_lowest_layer(*plain) : beast::get_lowest_layer(*secure);
    }
    void cancelSocket() {
        if (plain || secure) {
            beast::error_code ignored;
            tcp().socket().cancel(ignored);
        }
    }
    // The two stream types have no common base, so the visitor is a generic lambda, compiled once
    // for each. As for tcp(), one of them must exist.
    template <typename Visit> void withSocket(Visit visit) {
        if (plain) {
            visit(*plain);
        } else {
            visit(*secure);
        }
    }

    // Runs the operations until `done`: a stop, or the deadline when given, cancels them first
    // (`timed_out` then says it was the deadline).
    template <typename Cancel>
    void await(const bool& done, const std::stop_token& stop,
               std::optional<Clock::time_point> deadline,
               Cancel cancel, bool& timed_out) {
        // The callback runs on whichever thread asks for the stop, so it only posts the cancel;
        // the cancel itself runs inside the loop below, on the thread that uses the socket. With a
        // stop already requested, it is posted right here and the loop picks it up.
        std::stop_callback on_stop(stop, [this, cancel] { asio::post(ioc, cancel); });
        // An io_context that ran out of work in an earlier wait stays stopped, and would run
        // nothing more without this.
        ioc.restart();
        bool cancelled = false;
        while (!done) {
            // After a timeout the loop goes on without a deadline until the cancelled operation's
            // handler has run: that handler writes to the caller's `ec` and `done` by reference,
            // so the caller must not leave before it.
            if (deadline && !cancelled) {
                // One operation may take several handlers, so a return of 1 just means another
                // turn. The deadline counts as missed only if nothing ran, the operation is
                // unfinished and the time has really passed.
                if (ioc.run_one_until(*deadline) == 0 && !done && Clock::now() >= *deadline) {
                    timed_out = true;
                    cancelled = true;
                    cancel();
                }
            } else if (ioc.run_one() == 0) {
                break;
            }
        }
        // A stop wins even over an operation that completed, so callers get past await() only if
        // no stop had been requested by this point.
        if (stop.stop_requested()) {
            // A cancel posted by the stop may still wait in the queue: nothing runs here again.
            throw Error(ErrorKind::cancelled, "Cancelled");
        }
    }
};

EventStream::EventStream(EventStreamOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

EventStream::~EventStream() = default;

bool EventStream::refused() const {
    return impl_->refused;
}

void EventStream::open(const std::string& session_id, const std::stop_token& stop) {
    Impl& m = *impl_;
    // Each open() starts afresh: the old stream is dropped before the TLS context is replaced, and
    // text left from an earlier frame is discarded.
    m.refused = false;
    m.plain.reset();
    m.secure.reset();
    m.buffer.clear();
    const StreamUrl url = parseStreamUrl(m.options.url);
    const TransportOptions& trust = m.options.transport;
    const auto limit = trust.connect_timeout;
    // One deadline for all the steps, not one for each: if the name lookup takes 3 s of a 10 s
    // limit, connect, TLS, upgrade and the session frame share the other 7.
    const Clock::time_point deadline = Clock::now() + limit;
    bool timed_out = false;
    // Turns a step's error into an Error. The order matters: a stop and a timeout both cancel the
    // operation, so its own code would only say that it was aborted.
    auto check = [&](const beast::error_code& ec, const char* step) {
        if (!ec) {
            return;
        }
        if (stop.stop_requested()) {
            throw Error(ErrorKind::cancelled, "Cancelled");
        }
        if (timed_out) {
            throw Error(ErrorKind::network, "The event stream could not be opened within " +
                                                std::to_string(limit.count() / 1000) + " s (" +
                                                step + ")");
        }
        // As for the transport: a TLS handshake that fails leaves the server unproven.
        const bool tls = std::string_view(step) == "TLS";
        throw Error(tls ? ErrorKind::authentication : ErrorKind::network,
                    std::string("The event stream cannot be opened (") + step +
                        "): " + ec.message());
    };
    try {
        tcp::resolver resolver(m.ioc);
        tcp::resolver::results_type found;
        beast::error_code ec;
        bool done = false;
        resolver.async_resolve(url.host, url.port,
                               [&](const beast::error_code& e, tcp::resolver::results_type r) {
                                   ec = e;
                                   found = std::move(r);
                                   done = true;
                               });
        m.await(done, stop, deadline, [&resolver] { resolver.cancel(); }, timed_out);
        check(ec, "name lookup");

        if (url.secure) {
            m.tls.emplace(asio::ssl::context::tls_client);
            if (trust.pinned_public_key.empty()) {
                m.tls->set_verify_mode(asio::ssl::verify_peer);
                if (trust.ca_file.empty()) {
                    m.tls->set_default_verify_paths();
                } else {
                    m.tls->load_verify_file(trust.ca_file);
                }
            } else {
                // Trusted by its key alone, checked after the handshake.
                m.tls->set_verify_mode(asio::ssl::verify_none);
            }
            m.secure = std::make_unique<Impl::Secure>(m.ioc, *m.tls);
            // Verifying the chain alone would accept a valid certificate issued for another host;
            // this ties it to the host of the URL.
            if (trust.pinned_public_key.empty()) {
                m.secure->next_layer().set_verify_callback(
                    asio::ssl::host_name_verification(url.host));
            }
            // The server name tells a server with several certificates which to present, so it
            // must be set before the handshake. The TLS extension carries DNS names only, so an
            // address is left out.
            if (!isAddress(url.host)) {
                // SSL_set_tlsext_host_name, whose macro casts in the old style.
                SSL_ctrl(m.secure->next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                         TLSEXT_NAMETYPE_host_name, const_cast<char*>(url.host.c_str()));
            }
        } else {
            m.plain = std::make_unique<Impl::Plain>(m.ioc);
        }
        auto cancel = [&m] { m.cancelSocket(); };

        // Must be reset before every operation: with `done` still true from the last one, await()
        // would return at once while the new operation is pending.
        done = false;
        m.tcp().async_connect(found, [&](const beast::error_code& e, const tcp::endpoint&) {
            ec = e;
            done = true;
        });
        m.await(done, stop, deadline, cancel, timed_out);
        check(ec, "connect");

        if (m.secure) {
            done = false;
            m.secure->next_layer().async_handshake(asio::ssl::stream_base::client,
                                                   [&](const beast::error_code& e) {
                                                       ec = e;
                                                       done = true;
                                                   });
            m.await(done, stop, deadline, cancel, timed_out);
            check(ec, "TLS");
            if (!trust.pinned_public_key.empty()) {
                // The get1 call hands over a reference of its own, which the unique_ptr releases,
                // also when one of the throws below is taken.
                const std::unique_ptr<X509, X509Free> cert(
                    SSL_get1_peer_certificate(m.secure->next_layer().native_handle()));
                if (!cert) {
                    throw Error(ErrorKind::authentication,
                                "The event stream's server presented no certificate");
                }
                const std::string pin = publicKeyPin(cert.get());
                if (!pinListed(trust.pinned_public_key, pin)) {
                    throw Error(ErrorKind::authentication,
                                "The event stream cannot be opened (TLS): the server's public "
                                "key does not match the pinned key");
                }
            }
        }

        websocket::response_type response;
        done = false;
        m.withSocket([&](auto& ws) {
            // The same limit bounds Beast's handshake, then the idle timeout takes over for the
            // open stream; `true` turns on the keep-alive pings. next() has no deadline of its own
            // and relies on this.
            ws.set_option(websocket::stream_base::timeout{limit, m.options.idle_timeout, true});
            ws.read_message_max(m.options.max_frame_bytes);
            ws.async_handshake(response, url.authority, url.target,
                               [&](const beast::error_code& e) {
                                   ec = e;
                                   done = true;
                               });
        });
        m.await(done, stop, deadline, cancel, timed_out);
        // Looked at before check(), which would report it as a network error. `response` holds the
        // server's answer even when it declines, hence the status in the message.
        if (ec == websocket::error::upgrade_declined) {
            m.refused = true;
            throw Error(ErrorKind::serverRefused, "The server refused the event stream: HTTP " +
                                                      std::to_string(response.result_int()));
        }
        check(ec, "upgrade");

        std::string frame = "bs-session-id=" + session_id;
        done = false;
        m.withSocket([&](auto& ws) {
            ws.text(true);
            // asio::buffer only refers to `frame`, so the string must stay alive and unchanged
            // until await() returns; it is overwritten only after that.
            ws.async_write(asio::buffer(frame), [&](const beast::error_code& e, std::size_t) {
                ec = e;
                done = true;
            });
        });
        m.await(done, stop, deadline, cancel, timed_out);
        std::fill(frame.begin(), frame.end(), '\0');
        check(ec, "session");
    } catch (const boost::system::system_error& e) {
        throw Error(ErrorKind::network,
                    std::string("The event stream cannot be opened: ") + e.code().message());
    }
}

// Reads one whole message into the shared buffer and returns a copy of it, so the text stays valid
// after the next call. open() must have created a stream first.
std::string EventStream::next(const std::stop_token& stop) {
    Impl& m = *impl_;
    if (!m.plain && !m.secure) {
        throw Error(ErrorKind::internal, "The event stream is not open");
    }
    m.buffer.clear();
    beast::error_code ec;
    bool done = false;
    bool timed_out = false;
    m.withSocket([&](auto& ws) {
        ws.async_read(m.buffer, [&](const beast::error_code& e, std::size_t) {
            ec = e;
            done = true;
        });
    });
    m.await(done, stop, std::nullopt, [&m] { m.cancelSocket(); }, timed_out);
    if (!ec) {
        return beast::buffers_to_string(m.buffer.data());
    }
    // await() has already looked for a stop; this catches one that came just after, so that a read
    // that failed meanwhile is still reported as cancelled.
    if (stop.stop_requested()) {
        throw Error(ErrorKind::cancelled, "Cancelled");
    }
    if (ec == websocket::error::closed) {
        std::string reason;
        m.withSocket([&](auto& ws) { reason = std::string(ws.reason().reason.c_str()); });
        throw Error(ErrorKind::network,
                    "The server closed the event stream" + (reason.empty() ? "" : ": " + reason));
    }
    if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
        throw Error(ErrorKind::limit, "A frame of the event stream is larger than the limit of " +
                                          std::to_string(m.options.max_frame_bytes) + " bytes");
    }
    // Raised by the stream's own idle timeout, set in open(). The default of 30000 ms reads as "30
    // s".
    if (ec == beast::error::timeout) {
        throw Error(ErrorKind::network, "The event stream went silent for " +
                                            std::to_string(m.options.idle_timeout.count() / 1000) +
                                            " s");
    }
    throw Error(ErrorKind::network, "The event stream dropped: " + ec.message());
}

} // namespace quillmere
