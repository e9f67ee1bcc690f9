/*
 * Checks that commands waiting on a silent server give up at their deadline, with exit code 1 and
 * a message that names the command and the seconds. The stored settings point at a local server
 * that holds back its login reply, and each command then runs in-process against it. The deadline
 * comes first from the command line and then from the store, so the stored one must be set only
 * after the first group has run.
 */
#include "../support/hostile_server.h"
#include "cli_test.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testing::HostileReply;
using testing::HostileServer;

// A server that takes its login and never answers (until it stops): each command that talks to
// it fails once its deadline is up, with the deadline's message, given by --deadline or the
// stored "report-deadline".
TEST(CliDeadline, EveryCommandThatTalksToTheServerEndsAtItsDeadline) {
    TempConfigDir config;
    HostileServer server;
    server.on("login", [](int, const std::string&) {
        HostileReply reply{200, "{}"};
        // Far longer than the deadlines used here, so a command can end only by its own deadline.
        reply.delay = std::chrono::hours(1);
        return reply;
    });
    SettingsStore::setString(settingsFolder(), "bs2-api-url", server.apiUrl());
    SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");
    const std::vector<std::string> login_test = {
        "login-test", "--protocol", "http", "--ip", "127.0.0.1", "--port",
        std::to_string(server.port()), "--user", "admin"};
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // Takes the arguments by value, so the shared login_test list stays as it was.
    auto withDeadline = [](std::vector<std::string> args, const char* seconds) {
        args.insert(args.end(), {"--deadline", seconds});
        return args;
    };
    const std::vector<Case> cases = {
        {withDeadline({"devices"}, "0.3"), "",
         "The devices command did not finish within its deadline of 0.3 s "
         "(\"report-deadline\")\n"},
        {withDeadline({"users"}, "0.25"), "",
         "The users command did not finish within its deadline of 0.25 s "
         "(\"report-deadline\")\n"},
        {withDeadline({"doors"}, "0.2"), "",
         "The doors command did not finish within its deadline of 0.2 s "
         "(\"report-deadline\")\n"},
        {withDeadline(login_test, "0.3"), "BIOSTAR2 API COMMUNICATION - UNAVAILABLE\n",
         "The login test did not finish within its deadline of 0.3 s (\"report-deadline\")\n"
         "Nothing was stored.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The input is the password that login-test reads.
        CliResult result = runCliWith(c.args, "secret\n");
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // Without --deadline, the stored one.
    SettingsStore::setInteger(settingsFolder(), "report-deadline", 1);
    CliResult result = runCliWith({"devices"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "The devices command did not finish within its deadline of 1 s "
                          "(\"report-deadline\")\n");
    // Zero is refused as a wrong argument, with code 2, not taken as a deadline that is already
    // up.
    EXPECT_EQ(runCliWith({"devices", "--deadline", "0"}).code, 2);
}

} // namespace
} // namespace quillmere
