#pragma once

// The board's HTTPS server (Boost.Beast over OpenSSL): TLS always; each request read whole
// within its deadlines (the header, then the body), its header and body bounded, then answered
// by the BoardApi; at most `max_connections` at once; the event streams fed each change of the
// board, a stream whose reader falls behind dropped. Its threads run until stop() or until it
// goes.

#include "board/board_api.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillmere::board {

struct BoardServerOptions {
    std::string address = "0.0.0.0";
    std::uint16_t port = 8443; // 0: any free port (port() says which)
    std::string certificate_pem;
    std::string key_pem;
    std::size_t max_connections = 256;
    std::chrono::milliseconds handshake_deadline{std::chrono::seconds(10)};
    std::chrono::milliseconds header_deadline{std::chrono::seconds(10)};
    std::chrono::milliseconds body_deadline{std::chrono::seconds(10)};
    // An event stream's write that takes longer drops the stream.
    std::chrono::milliseconds write_deadline{std::chrono::seconds(20)};
    // The most an event stream may have waiting to be written.
    std::size_t max_pending_bytes = std::size_t{4} << 20;
    std::chrono::milliseconds heartbeat{std::chrono::seconds(15)};
    // Boards are pushed at most this often: the changes that come closer together go out as
    // one, the newest board, when the wait is over. Each push writes the whole board to every
    // stream, so this bounds the bytes sent whatever the rate of punches.
    std::chrono::milliseconds push_interval{250};
    int threads = 3;
};

// What a monitor or a test reads of the server.
struct BoardServerCounts {
    std::size_t connections = 0;   // open now
    std::size_t event_streams = 0; // open now
    std::size_t refused = 0;       // connections closed at once: too many
    std::size_t dropped_streams = 0;
};

class BoardServer {
public:
    // Listens at once; raises Error when the address cannot be bound or the certificate and key
    // are not a pair.
    BoardServer(BoardApi& api, const BoardServerOptions& options);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    std::uint16_t port() const;
    // Sends the board's JSON to every open event stream (at most every push_interval; a newer
    // board waiting replaces an older one).
    void broadcast(const std::string& board_json);
    BoardServerCounts counts() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmere::board
