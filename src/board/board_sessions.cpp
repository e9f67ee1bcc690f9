/*
 * Keeps sessions and failed logins in maps, each class behind its own mutex. open() hands out a
 * random id, under which find(), issueCsrf() and takeCsrf() work until the expiry fixed at
 * opening; use does not extend it. The limiter holds the times of recent failures: a login asks
 * allowed() first, then reports to failed() or succeeded(). The helpers dropExpired() and full()
 * expect the caller to hold the lock.
 */
#include "board/board_sessions.h"

#include <algorithm>
#include <array>
#include <sodium.h>

namespace quillmere::board {

namespace {

constexpr std::size_t kCsrfKept = 16;
// The most failures remembered per key, and the most keys: an attacker cycling through
// addresses or names cannot grow the table without end.
constexpr std::size_t kMaxKeys = 10000;

} // namespace

std::string randomToken() {
    std::array<unsigned char, 32> raw{};
    randombytes_buf(raw.data(), raw.size());
    // 256 bits at 6 per character give 43 characters; the buffer has one more for the terminating
    // zero, where the returned string ends.
    std::array<char, sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)>
        text{};
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw.data(), raw.size());
    return std::string(text.data());
}

SessionTable::SessionTable(std::chrono::seconds lifetime,
                           std::function<BoardClock::time_point()> now)
    : lifetime_(lifetime), now_(std::move(now)) {}

void SessionTable::dropExpired(BoardClock::time_point now) {
    std::erase_if(sessions_, [now](const auto& entry) { return entry.second.expires <= now; });
}

std::string SessionTable::open(const SessionInfo& info) {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    // Sweeps here so sessions that nobody asks for again do not pile up.
    dropExpired(now);
    std::string id = randomToken();
    sessions_[id] = Session{info, now + lifetime_, {}};
    return id;
}

std::optional<SessionInfo> SessionTable::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    if (found->second.expires <= now_()) {
        sessions_.erase(found);
        return std::nullopt;
    }
    // A copy, so the caller can use it after the lock is released.
    return found->second.info;
}

void SessionTable::close(const std::string& id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

std::string SessionTable::issueCsrf(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end() || found->second.expires <= now_()) {
        return {};
    }
    std::deque<std::string>& tokens = found->second.csrf;
    tokens.push_back(randomToken());
    // The 17th token pushes out the oldest, which takeCsrf() then refuses.
    if (tokens.size() > kCsrfKept) {
        tokens.pop_front();
    }
    return tokens.back();
}

bool SessionTable::takeCsrf(const std::string& id, const std::string& token) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end() || found->second.expires <= now_() || token.empty()) {
        return false;
    }
    std::deque<std::string>& tokens = found->second.csrf;
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        // sodium_memcmp needs equal lengths, and its time does not depend on where the tokens
        // differ.
        if (it->size() == token.size() &&
            sodium_memcmp(it->data(), token.data(), token.size()) == 0) {
            // Erasing the token is what makes it one-use.
            tokens.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t SessionTable::size() {
    std::lock_guard lock(mutex_);
    dropExpired(now_());
    return sessions_.size();
}

LoginLimiter::LoginLimiter(std::size_t attempts, std::chrono::seconds window,
                           std::function<BoardClock::time_point()> now)
    : attempts_(attempts), window_(window), now_(std::move(now)) {}

bool LoginLimiter::full(std::deque<BoardClock::time_point>& failures,
                        BoardClock::time_point now) {
    // Failures are stored oldest first, so checking the front is enough. With a 60 s window, a
    // failure at 0 is forgotten at exactly 60. With zero attempts the result is always true.
    while (!failures.empty() && failures.front() + window_ <= now) {
        failures.pop_front();
    }
    return failures.size() >= attempts_;
}

bool LoginLimiter::allowed(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    return !full(accounts_[account], now) && !full(addresses_[address], now);
}

void LoginLimiter::failed(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    for (auto* table : {&accounts_, &addresses_}) {
        // The walk over the whole table is made only at 10000 keys, not at each failure.
        if (table->size() >= kMaxKeys) {
            for (auto it = table->begin(); it != table->end();) {
                full(it->second, now); // forgets the failures past the window
                it = it->second.empty() ? table->erase(it) : std::next(it);
            }
        }
    }
    for (auto* failures : {&accounts_[account], &addresses_[address]}) {
        failures->push_back(now);
        // Only the newest attempts_ times matter: with 5, a sixth failure drops the first.
        while (failures->size() > attempts_) {
            failures->pop_front();
        }
    }
}

void LoginLimiter::succeeded(const std::string& account) {
    std::lock_guard lock(mutex_);
    // Failures from the same address on other accounts go on counting.
    accounts_.erase(account);
}

} // namespace quillmere::board
