#pragma once

// The BioStar 2 event stream: a WebSocket (ws://HOST:PORT/wsapi, or wss:// over TLS) on which the
// server pushes every event as it happens, one `Event` object a frame. The client opens it with
// the text frame "bs-session-id=" + the session id of a login; the server starts pushing once
// `POST /api/events/start` is called with the same session (BioStarClient::startEvents).
//
// TLS is trusted as by the HTTP transport (TransportOptions): with a pinned key, the server's key
// alone, checked right after the TLS handshake, before any byte of the upgrade request is sent;
// without one, the certificate chain (the system store or `ca_file`) and the host name.
//
// Bounded: the connection (name lookup, TCP, TLS, upgrade) within the connect timeout, a frame
// at most `max_frame_bytes`, a silent stream dropped after `idle_timeout` (pings are sent at half
// of it, so a live server that pushes nothing keeps the stream), and a stop token that ends any
// wait at once with "Cancelled". The session id never appears in an error message.
//
// The socket library (Boost.Beast) stays inside event_stream.cpp.

#include "core/base/time.h"
#include "core/biostar/http_transport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillmere {

struct EventStreamOptions {
    std::string url; // ws://HOST:PORT/PATH or wss://HOST:PORT/PATH
    TransportOptions transport;
    std::size_t max_frame_bytes = std::size_t{1} << 20;
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
};

// The stream's URL for an API base URL: "https://host:port/api/" -> "wss://host:port/wsapi"
// ("http" -> "ws"). Empty for a URL that is neither http nor https.
std::string eventStreamUrl(std::string_view api_url);

// What a frame says of the event it holds: its device ("device_id.id"), its date-time
// ("datetime") and its type ("event_type_id.code"); each is empty when the event does not say it
// in a readable form.
struct StreamedEvent {
    std::string device_id;
    std::optional<Moment> when;
    std::optional<std::int32_t> event_type;
};
// The event of a frame that holds one (a JSON object that holds an "Event" object); nullopt
// for any other frame.
std::optional<StreamedEvent> streamedEvent(std::string_view frame);

class EventStream {
public:
    explicit EventStream(EventStreamOptions options);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Connects, upgrades to a WebSocket and sends "bs-session-id=" + `session_id`. Raises Error:
    // a URL that is not ws or wss, no connection, TLS refused, a timeout, or an upgrade the server
    // declines (refused() is then true: "The server refused the event stream: HTTP 404").
    void open(const std::string& session_id, const std::stop_token& stop);
    // Waits for the next frame and returns its text. Raises Error when the stream closes ("The
    // server closed the event stream: REASON") or drops, or a frame is larger than the limit.
    std::string next(const std::stop_token& stop);
    // Whether the last open() failed because the server answered the upgrade with a refusal.
    bool refused() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmere
