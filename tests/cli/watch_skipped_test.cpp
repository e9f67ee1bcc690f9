// quillmere-cli watch against a server that sends rows it cannot read: each list says how many
// it skipped, as the report does.

#include "../base/scoped_time_zone.h"
#include "../support/hostile_server.h"
#include "../support/hostile_settings.h"
#include "cli_test.h"
#include "core/base/time.h"
#include "core/biostar/records.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using testing::eventReply;
using testing::eventRow;
using testing::HostileReply;
using testing::HostileServer;

// Runs watch and report against a scripted server whose event replies contain rows that cannot be
// read, and checks that good rows are still listed while bad ones are counted. The constructor
// scripts the replies and stores the settings; the tests then run the command and match its
// output. Replies depend on the number of the search, so the count of refreshes and the expected
// totals belong together.
class CliWatchSkipped : public ::testing::Test {
protected:
    CliWatchSkipped() {
        // Every search: user 1 an hour ago, from the second on user 2 half an hour ago, and one
        // row whose date-time cannot be read.
        const Moment now = std::chrono::time_point_cast<Moment::duration>(Moment::clock::now());
        // Both times are fixed once and captured by copy: the handler runs after the constructor
        // has returned, and user 1 must have the same punch time in each reply.
        const std::string first = formatUtc(now - std::chrono::hours(1));
        const std::string second = formatUtc(now - std::chrono::minutes(30));
        server.on("events/search", [first, second](int call, const std::string&) {
            std::string rows = eventRow(11, first, 1);
            if (call > 1) {
                rows += "," + eventRow(12, second, 2);
            }
            // The id changes with the call, 101 and then 102, so the second refresh meets a new
            // bad row and the expected total goes from 1 to 2.
            rows += "," + eventRow(100 + call, "not a date", 3);
            return HostileReply{200, eventReply(rows)};
        });
        testing::storeHostileDevice(server, "Hall");
        SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");
        SettingsStore::setString(settingsFolder(), "event_type_punches", "'4865'");
    }
    // Two refreshes with the stream off line up with the first and second scripted reply.
    CliResult watch(const char* format) {
        return runCliWith({"watch", "--all-zones", "--clock-types", "in", "--no-stream",
                           "--interval", "0.01", "--refreshes", "2", "--format", format});
    }

    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    HostileServer server;
};

TEST_F(CliWatchSkipped, EachJsonLineSaysHowManyRowsItSkipped) {
    const CliResult jsonl = watch("jsonl");
    EXPECT_EQ(jsonl.code, 0) << jsonl.err;
    EXPECT_EQ(jsonl.err, "");
    // In these patterns [^]* also matches newlines. The first entry loses its newline, while the
    // second keeps its own, hence the \n before $ in its check.
    const std::vector<std::string> lines = {
        std::regex_replace(jsonl.out, std::regex("\n[^]*"), ""),
        std::regex_replace(jsonl.out, std::regex("^[^\n]*\n"), "")};
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("\"userid\":\"1\".*\\},\"skipped\":1\\}$")))
        << jsonl.out;
    EXPECT_TRUE(
        std::regex_search(lines[1], std::regex("\"userid\":\"2\".*\\},\"skipped\":2\\}\n$")))
        << jsonl.out;
}

TEST_F(CliWatchSkipped, TheTableSaysHowManyRowsItSkipped) {
    const CliResult table = watch("table");
    EXPECT_EQ(table.code, 0) << table.err;
    EXPECT_TRUE(std::regex_search(
        table.out,
        std::regex("^As of [0-9: -]{19}: 1 person in 1 zone row, 1 skipped\n[^]*\nAs of [0-9: -]{19}: "
                   "2 people in 2 zone rows, 2 skipped \\(1 arrived, 0 left\\)\n")))
        << table.out;
}

// A row whose user name is past the client's text limit is left out and counted as skipped,
// not copied into the list.
TEST_F(CliWatchSkipped, ARowWithATextPastTheLimitIsSkipped) {
    const std::string recent = formatUtc(
        std::chrono::time_point_cast<Moment::duration>(Moment::clock::now()) - std::chrono::hours(1));
    server.on("events/search", [recent](int, const std::string&) {
        std::string huge = eventRow(21, recent, 2);
        const std::string shown = "\"name\":\"User 2\"";
        // This relies on eventRow writing the name exactly as in `shown`; otherwise find returns
        // npos and replace throws. One byte over the limit is the smallest text that must be
        // refused.
        huge.replace(huge.find(shown), shown.size(),
                     "\"name\":\"" + std::string(kMaxReplyTextBytes + 1, 'u') + "\"");
        return HostileReply{200, eventReply(eventRow(11, recent, 1) + "," + huge)};
    });
    const CliResult result = runCliWith({"report", "--all-zones", "--clock-types", "in",
                                         "--read-back", "24", "--format", "json"});
    EXPECT_EQ(result.code, 0) << result.err;
    // The report warns on the error stream and still exits with 0, while watch puts the count in
    // the list itself.
    EXPECT_EQ(result.err, "warning: skipped 1 event row that could not be read; the list may "
                          "miss their punches\n");
    EXPECT_NE(result.out.find("\"userid\":\"1\""), std::string::npos) << result.out.size();
    EXPECT_EQ(result.out.find("\"userid\":\"2\""), std::string::npos) << result.out.size();
    EXPECT_TRUE(result.out.ends_with(",\"count\":1,\"skipped\":1}\n")) << result.out.size();
}

} // namespace
} // namespace quillmere
