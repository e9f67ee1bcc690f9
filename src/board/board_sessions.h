#pragma once

// The board's logins: sessions with an expiry, each with its one-use CSRF tokens, and the limit
// on failed logins per account and per address. Held in memory: a restart of the board asks
// the wardens to log in again, and nothing of a session lies in a file.

#include "board/warden_store.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quillmere::board {

using BoardClock = std::chrono::steady_clock;

// A random id of 32 bytes from libsodium, 43 characters of URL-safe base64.
std::string randomToken();

struct SessionInfo {
    std::string account;
    WardenRole role = WardenRole::Viewer;
    // When the account was made: an account removed and made again under the same name is
    // another account, and none of the old one's sessions or lists are its.
    std::string created{};
};

class SessionTable {
public:
    // `now` gives the time (the steady clock unless a test gives its own).
    explicit SessionTable(std::chrono::seconds lifetime,
                          std::function<BoardClock::time_point()> now = BoardClock::now);

    std::chrono::seconds lifetime() const { return lifetime_; }

    // A new session's id.
    std::string open(const SessionInfo& info);
    // The session of `id` while it has not expired.
    std::optional<SessionInfo> find(const std::string& id);
    void close(const std::string& id);
    // A fresh CSRF token of the session; empty when there is no such session. A session keeps
    // its last 16 tokens (tabs of the same phone each hold one).
    std::string issueCsrf(const std::string& id);
    // True, once, for a token the session issued and has not taken yet.
    bool takeCsrf(const std::string& id, const std::string& token);
    std::size_t size();

private:
    struct Session {
        SessionInfo info;
        BoardClock::time_point expires;
        std::deque<std::string> csrf;
    };
    void dropExpired(BoardClock::time_point now);

    std::chrono::seconds lifetime_;
    std::function<BoardClock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
};

// At most `attempts` failed logins per account and per address within `window`; past that the
// login is refused (429) until the window of the oldest failure has passed.
class LoginLimiter {
public:
    LoginLimiter(std::size_t attempts, std::chrono::seconds window,
                 std::function<BoardClock::time_point()> now = BoardClock::now);

    bool allowed(const std::string& account, const std::string& address);
    void failed(const std::string& account, const std::string& address);
    // A good login forgets the account's failures (not the address's).
    void succeeded(const std::string& account);

private:
    bool full(std::deque<BoardClock::time_point>& failures, BoardClock::time_point now);

    std::size_t attempts_;
    std::chrono::seconds window_;
    std::function<BoardClock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, std::deque<BoardClock::time_point>> accounts_;
    std::map<std::string, std::deque<BoardClock::time_point>> addresses_;
};

} // namespace quillmere::board
