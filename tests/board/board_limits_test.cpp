// The board's server against clients that misbehave on the wire, in this process so its
// deadlines can be short: a header or a body that never ends is cut off without an answer, and
// an event stream whose reader stops reading is dropped instead of buffered.

#include "../settings/temp_config.h"
#include "board/board_api.h"
#include "board/board_server.h"
#include "board/tls_identity.h"
#include "core/settings/registry.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <optional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillmere::board {
namespace {

// A TLS connection written byte by byte, as a slow or hostile client does.
class RawClient {
public:
    RawClient(std::uint16_t port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        timeval wait{60, 0}; // a broken server fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        context_ = SSL_CTX_new(TLS_client_method());
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        connected_ = connected_ && SSL_connect(ssl_) == 1;
    }
    ~RawClient() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& text) { SSL_write(ssl_, text.data(), static_cast<int>(text.size())); }
    // Everything read until the server closes the connection; nullopt when the server still
    // held it open a minute later.
    std::optional<std::string> readToClose() {
        std::string all;
        char buffer[4096];
        int got = 0;
        errno = 0;
        while ((got = SSL_read(ssl_, buffer, sizeof buffer)) > 0) {
            all.append(buffer, static_cast<std::size_t>(got));
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        return all;
    }
    // Reads until `text` came.
    bool readUntil(const std::string& text) {
        std::string all;
        char buffer[4096];
        int got = 0;
        while (all.find(text) == std::string::npos &&
               (got = SSL_read(ssl_, buffer, sizeof buffer)) > 0) {
            all.append(buffer, static_cast<std::size_t>(got));
        }
        return all.find(text) != std::string::npos;
    }

private:
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

class BoardLimits : public ::testing::Test {
protected:
    BoardLimits()
        : musters(musterFilePath()), wardens(boardFilePath()),
          api(state, musters, musters_mutex, wardens, sessions, limiter, "token", [] {}) {
        const TlsIdentity identity =
            selfSignedIdentity(settingsFilePath().parent_path(), {"127.0.0.1"});
        options.address = "127.0.0.1";
        options.port = 0;
        options.certificate_pem = identity.certificate_pem;
        options.key_pem = identity.key_pem;
        options.header_deadline = std::chrono::milliseconds(300);
        options.body_deadline = std::chrono::milliseconds(300);
        options.write_deadline = std::chrono::milliseconds(500);
        options.max_pending_bytes = 256 * 1024;
        // The sessions below are this account's: the board serves only accounts that exist.
        wardens.add("ona", WardenRole::Warden, "ona's long password", kOnaCreated);
    }

    static constexpr const char* kOnaCreated = "2027-01-01 08:00:00";

    // Waits (at most a minute) until the server holds no connection.
    bool allClosed(BoardServer& server) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (server.counts().connections > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return server.counts().connections == 0;
    }

    testing::TempConfigDir config;
    MusterStore musters;
    std::mutex musters_mutex;
    WardenStore wardens;
    BoardState state;
    SessionTable sessions{std::chrono::hours(1)};
    LoginLimiter limiter{5, std::chrono::minutes(15)};
    BoardApi api;
    BoardServerOptions options;
};

TEST_F(BoardLimits, AHeaderOrABodyThatNeverEndsIsCutOffWithoutAnAnswer) {
    BoardServer server(api, options);
    const std::string id = sessions.open({"ona", WardenRole::Warden, kOnaCreated});
    const std::string token = sessions.issueCsrf(id);
    struct Case {
        const char* what;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"a header without its end", "GET /healthz HTTP/1.1\r\nHost: board\r\n"},
        {"a body shorter than it said",
         "POST /api/muster/start HTTP/1.1\r\nHost: board\r\nCookie: qm_session=" + id +
             "\r\nX-CSRF-Token: " + token + "\r\nContent-Length: 100\r\n\r\n{}"},
    };
    for (const Case& c : cases) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected()) << c.what;
        client.send(c.sent);
        EXPECT_EQ(client.readToClose(), std::optional<std::string>("")) << c.what;
    }
    EXPECT_TRUE(allClosed(server));
    EXPECT_FALSE(musters.openMuster());
    // The token was never used: the request was not answered.
    EXPECT_TRUE(sessions.takeCsrf(id, token));
}

TEST_F(BoardLimits, AHeaderTooLargeIsRefused) {
    BoardServer server(api, options);
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send("GET /healthz HTTP/1.1\r\nHost: board\r\nX-Filler: " + std::string(9000, 'a') +
                "\r\n\r\n");
    const std::string answer = client.readToClose().value_or("");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_F(BoardLimits, AnEventStreamWhoseReaderStopsReadingIsDropped) {
    BoardServer server(api, options);
    const std::string id = sessions.open({"ona", WardenRole::Warden, kOnaCreated});
    RawClient reader(server.port(), 4096);
    ASSERT_TRUE(reader.connected());
    reader.send("GET /api/events HTTP/1.1\r\nHost: board\r\nCookie: qm_session=" + id +
                "\r\n\r\n");
    ASSERT_TRUE(reader.readUntil("event: board\ndata: "));
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    ASSERT_EQ(server.counts().event_streams, 1u);
    // Boards far larger than what the reader's socket takes, until the server gives up on it.
    const std::string big = "{\"people\":\"" + std::string(200 * 1024, 'x') + "\"}";
    while (server.counts().dropped_streams == 0 && std::chrono::steady_clock::now() < until) {
        server.broadcast(big);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server.counts().dropped_streams, 1u);
    EXPECT_TRUE(allClosed(server));
    EXPECT_EQ(server.counts().event_streams, 0u);
}

} // namespace
} // namespace quillmere::board
