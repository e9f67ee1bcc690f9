// The board's sessions and login limit on a clock the test moves: a session ends at its expiry,
// a CSRF token is good once and only for its own session, failed logins are limited per account
// and per address until their window passes.

#include "board/board_sessions.h"

#include <gtest/gtest.h>

namespace quillmere::board {
namespace {

struct TestClock {
    BoardClock::time_point now{};
    std::function<BoardClock::time_point()> fn() {
        return [this] { return now; };
    }
};

TEST(SessionTable, ASessionEndsAtItsExpiryAndATokenIsGoodOnceForItsOwnSession) {
    TestClock clock;
    SessionTable sessions(std::chrono::hours(1), clock.fn());
    const std::string ona = sessions.open({"ona", WardenRole::Warden});
    const std::string pau = sessions.open({"pau", WardenRole::Viewer});
    EXPECT_NE(ona, pau);
    EXPECT_EQ(ona.size(), 43u);
    const std::string token = sessions.issueCsrf(ona);
    EXPECT_FALSE(sessions.takeCsrf(pau, token));
    EXPECT_TRUE(sessions.takeCsrf(ona, token));
    EXPECT_FALSE(sessions.takeCsrf(ona, token));
    EXPECT_FALSE(sessions.takeCsrf(ona, ""));

    // Two tabs: each token is good once, in any order; only the last 16 are kept.
    const std::string tab1 = sessions.issueCsrf(ona);
    const std::string tab2 = sessions.issueCsrf(ona);
    EXPECT_TRUE(sessions.takeCsrf(ona, tab2));
    EXPECT_TRUE(sessions.takeCsrf(ona, tab1));
    const std::string oldest = sessions.issueCsrf(ona);
    for (int i = 0; i < 16; ++i) {
        sessions.issueCsrf(ona);
    }
    EXPECT_FALSE(sessions.takeCsrf(ona, oldest));

    clock.now += std::chrono::minutes(59);
    ASSERT_TRUE(sessions.find(ona));
    EXPECT_EQ(sessions.find(ona)->account, "ona");
    const std::string late = sessions.issueCsrf(ona);
    clock.now += std::chrono::minutes(1);
    EXPECT_FALSE(sessions.find(ona));
    EXPECT_FALSE(sessions.takeCsrf(ona, late));
    EXPECT_EQ(sessions.issueCsrf(ona), "");
    EXPECT_EQ(sessions.size(), 0u);
}

TEST(LoginLimiter, FailuresAreCountedPerAccountAndPerAddressWithinTheirWindow) {
    TestClock clock;
    LoginLimiter limiter(3, std::chrono::minutes(15), clock.fn());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limiter.allowed("ona", "10.0.0.1"));
        limiter.failed("ona", "10.0.0.1");
        clock.now += std::chrono::minutes(1);
    }
    EXPECT_FALSE(limiter.allowed("ona", "10.0.0.2"));  // the account, from anywhere
    EXPECT_FALSE(limiter.allowed("pau", "10.0.0.1"));  // the address, for anyone
    EXPECT_TRUE(limiter.allowed("pau", "10.0.0.2"));
    // The first failure's window passes: one more try.
    clock.now += std::chrono::minutes(12);
    EXPECT_TRUE(limiter.allowed("ona", "10.0.0.3"));
    limiter.failed("ona", "10.0.0.3");
    EXPECT_FALSE(limiter.allowed("ona", "10.0.0.3"));
    // A good login forgets the account's failures, not the address's: 10.0.0.1 still has two
    // within the window, so one more fills it.
    limiter.succeeded("ona");
    EXPECT_TRUE(limiter.allowed("ona", "10.0.0.4"));
    EXPECT_TRUE(limiter.allowed("vera", "10.0.0.1"));
    limiter.failed("vera", "10.0.0.1");
    EXPECT_FALSE(limiter.allowed("ona", "10.0.0.1"));
}

} // namespace
} // namespace quillmere::board
