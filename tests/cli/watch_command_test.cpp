// quillmere-cli watch and report --per-person in-process against the simulator: the lines a
// refresh writes, the stale line of a failed one, each person once, and SIGTERM ending it.

#include "../base/scoped_time_zone.h"
#include "cli_test.h"
#include "core/attendance/muster_store.h"
#include "core/base/time.h"
#include "core/settings/registry.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace quillmere {
namespace {

// The "at" of a jsonl line: local time in ISO 8601 with its UTC offset, to the second.
const std::regex kAtWithOffset("\"at\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                               "[+-][0-9]{2}:[0-9]{2}\"");

const std::string kAllOfIt = "-3650";

class CliWatch : public ::testing::Test {
protected:
    CliWatch() : site{testing::smallSite(), {}} { site.configure(); }

    // Now in whole seconds, less `back` seconds (UTC ms).
    static int64_t secondsAgo(int back) {
        using namespace std::chrono;
        return (duration_cast<seconds>(system_clock::now().time_since_epoch()).count() - back) *
               1000;
    }
    // A punch of user `user` on device `device` with key `key`.
    bs2sim::Event punch(const char* device, const char* user, int key, int64_t at_ms) {
        return site.punch(device, user, key, at_ms);
    }
    std::size_t searches() const {
        std::size_t n = 0;
        for (const auto& r : site.server.requests()) {
            n += r.path == "/api/events/search" ? 1 : 0;
        }
        return n;
    }
    // Waits until the server has had `n` event searches; a test failure when it never does.
    void waitForSearches(std::size_t n) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (searches() < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GE(searches(), n) << "the watch never made " << n << " event searches";
    }
    static std::string iso(int64_t at_ms) {
        std::string text = date_time(at_ms);
        text[10] = 'T';
        return text + "+00:00";
    }
    static std::string date_time(int64_t at_ms) {
        return formatDateTime("yyyy-mm-dd hh:nn:ss",
                              localParts(Moment(std::chrono::milliseconds(at_ms))));
    }

    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    SimulatedSite site;
};

TEST_F(CliWatch, JsonLinesSayWhoArrivedAndLeftAndAFailedRefreshIsStale) {
    const int64_t in_at = secondsAgo(60);
    site.server.addEvents({punch("541531001", "2", 1, in_at)});
    // The first read searches the three taking-part devices at once; the next search fails,
    // whenever it comes.
    site.server.setFault("events/search=after:3,times:1,status:503");
    CliResult result;
    std::thread watch([&] {
        result = runCliWith({"watch", "--all-zones", "--clock-types", "in,count", "--format",
                             "jsonl", "--interval", "0.1", "--refreshes", "20"});
    });
    // Ana's "out" once that search failed: one of the refreshes after it reads it (those that
    // change nothing print nothing).
    waitForSearches(4);
    const int64_t out_at = secondsAgo(0);
    site.server.addEvents({punch("541531001", "2", 2, out_at)});
    watch.join();

    const std::string ana = "{\"userid\":\"2\",\"name\":\"Ana Puig\",\"group\":\"Production\","
                            "\"zone\":\"Plant#Hall\",\"datahora\":\"";
    const std::string out = std::regex_replace(result.out, kAtWithOffset, "\"at\":\"T\"");
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(out, "{\"at\":\"T\",\"arrived\":[" + ana + date_time(in_at) + "\",\"datetime\":\"" +
                       iso(in_at) +
                       "\",\"event\":\"in\"}],\"left\":[],"
                       "\"counts\":{\"total\":1,\"people\":1,\"zones\":{\"Plant#Hall\":1}}}\n"
                       "{\"at\":\"T\",\"stale\":\"HTTPProtocolError:503\",\"retry_in_ms\":100}\n"
                       "{\"at\":\"T\",\"arrived\":[],\"left\":[" +
                       ana + date_time(out_at) + "\",\"datetime\":\"" + iso(out_at) +
                       "\",\"event\":\"out\"}],\"counts\":{\"total\":0,\"people\":0,\"zones\":{}}}\n");
    EXPECT_EQ(searches(), 22u); // one search a refresh
}

// A person listed in each zone they punched is still one person: the jsonl counts give the
// people inside beside the rows, as the table's "N people in M zone rows" does.
TEST_F(CliWatch, JsonLinesCountThePeopleBesideTheRows) {
    site.server.addEvents({punch("541531001", "2", 1, secondsAgo(120)),
                           punch("541531002", "2", 1, secondsAgo(60))});
    const CliResult result = runCliWith({"watch", "--all-zones", "--clock-types", "in", "--format",
                                         "jsonl", "--refreshes", "1"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("\"counts\":{\"total\":2,\"people\":1,"
                              "\"zones\":{\"Plant#Hall\":1,\"Plantation\":1}}}\n"),
              std::string::npos)
        << result.out;
}

TEST_F(CliWatch, RefreshesThatEndOnAFailureExitWithOne) {
    site.server.setFault("events/search=status:503");
    const CliResult result = runCliWith({"watch", "--all-zones", "--clock-types", "in", "--format",
                                         "jsonl", "--interval", "0.01", "--refreshes", "2"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "The last refresh failed; the list is stale\n");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
    EXPECT_NE(result.out.find("\"stale\""), std::string::npos) << result.out;
}

TEST_F(CliWatch, EachPersonOnceInATableUntilSigterm) {
    site.server.addEvents({punch("541531001", "2", 1, secondsAgo(120)),
                           punch("541531002", "2", 1, secondsAgo(60))});
    CliResult result;
    std::thread watch([&] {
        result = runCliWith(
            {"watch", "--per-person", "--all-zones", "--clock-types", "in", "--interval", "0.05"});
    });
    // The first read (three devices at once), then a refresh.
    waitForSearches(4);
    std::raise(SIGTERM);
    watch.join();
    EXPECT_EQ(result.code, 0) << result.err;
    // Ana's latest punch is in Plantation: she is listed there only, once.
    EXPECT_TRUE(std::regex_search(result.out,
                                  std::regex("^As of [0-9: -]{19}: 1 person in 1 zone row\nPlantation --> in\n"
                                             "  Ana Puig  2  Production  [0-9: -]{19}\n"
                                             "  Total: 1\n\n$")))
        << result.out;
}

// The same watch on a site that serves the event stream.
class CliWatchStream : public CliWatch {
protected:
    CliWatchStream() {
        site.server.stop();
        site.server.start({.stream = true});
        site.configure();
    }
    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : site.server.requests()) {
            n += r.path == path ? 1 : 0;
        }
        return n;
    }
    // Waits until the watch has read the window and refreshed once with the stream open (the
    // stream's opening asks for a refresh); a test failure when that never comes.
    void waitForStream(std::size_t starts, std::size_t searches_done) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto reached = [&] {
            return requestsTo("/api/events/start") >= starts && searches() >= searches_done &&
                   site.server.streams() > 0;
        };
        while (!reached() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(reached()) << "the stream was never open with " << starts
                               << " starts and " << searches_done << " searches";
    }
    // The arrival line of Ana's punch in Plant#Hall at `at_ms`, "at" left out.
    static std::string anaArrived(int64_t at_ms, std::size_t total) {
        return "{\"at\":\"T\",\"arrived\":[{\"userid\":\"2\",\"name\":\"Ana Puig\","
               "\"group\":\"Production\",\"zone\":\"Plant#Hall\",\"datahora\":\"" +
               date_time(at_ms) + "\",\"datetime\":\"" + iso(at_ms) +
               "\",\"event\":\"in\"}],\"left\":[],\"counts\":{\"total\":" + std::to_string(total) +
               ",\"people\":" + std::to_string(total) + ",\"zones\":{\"Plant#Hall\":" +
               std::to_string(total) + "}}}\n";
    }
    static std::string withoutAt(const std::string& out) {
        return std::regex_replace(out, kAtWithOffset, "\"at\":\"T\"");
    }
    // watch --format jsonl on every zone's "in" on a thread of its own.
    std::thread watchJsonl(CliResult& result, const char* interval, const char* refreshes) {
        return std::thread([&result, interval, refreshes] {
            result = runCliWith({"watch", "--all-zones", "--clock-types", "in", "--format",
                                 "jsonl", "--interval", interval, "--refreshes", refreshes});
        });
    }
    static constexpr const char* kEmpty =
        "{\"at\":\"T\",\"arrived\":[],\"left\":[],\"counts\":{\"total\":0,\"people\":0,"
        "\"zones\":{}}}\n";
};

// With a minute between refreshes, only the stream can bring a punch within seconds: the first
// read, the refresh the stream's opening asks for, and the one the pushed punch asks for.
TEST_F(CliWatchStream, APushedPunchIsOnTheBoardLongBeforeTheInterval) {
    const auto started = std::chrono::steady_clock::now();
    CliResult result;
    std::thread watch = watchJsonl(result, "60", "3");
    waitForStream(1, 4);
    const int64_t at = secondsAgo(1);
    site.server.addEvents({punch("541531001", "2", 1, at)});
    watch.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(withoutAt(result.out), std::string(kEmpty) + anaArrived(at, 1));
}

// A server that refuses the stream: a line says so, and the refreshes at the interval bring
// the punch.
TEST_F(CliWatchStream, ARefusedStreamFallsBackToTheInterval) {
    site.server.setFault("wsapi=status:503");
    CliResult result;
    std::thread watch = watchJsonl(result, "0.05", "8");
    waitForSearches(4);
    const int64_t at = secondsAgo(1);
    site.server.addEvents({punch("541531001", "2", 1, at)});
    watch.join();
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "The event stream is not available: The server refused the event "
                          "stream: HTTP 503; refreshing every 0.05 s\n");
    EXPECT_EQ(withoutAt(result.out), std::string(kEmpty) + anaArrived(at, 1));
    EXPECT_EQ(requestsTo("/api/events/start"), 0u);
}

// --no-stream: the refreshes come at the interval, and the stream is never asked for.
TEST_F(CliWatchStream, NoStreamRefreshesAtTheIntervalOnly) {
    const CliResult result =
        runCliWith({"watch", "--all-zones", "--clock-types", "in", "--format", "jsonl",
                    "--interval", "0.05", "--refreshes", "3", "--no-stream"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(withoutAt(result.out), kEmpty);
    EXPECT_EQ(searches(), 5u);
    EXPECT_EQ(requestsTo("/wsapi") + requestsTo("/api/events/start"), 0u);
}

// The stream drops at the first frame it would push: that punch is not lost, the refresh after
// the stream is back reads it; the next punch comes on the stream again.
TEST_F(CliWatchStream, ADroppedStreamReconnectsAndNoPunchIsLost) {
    site.server.setFault("wsapi/frames=drop,times:1");
    const auto started = std::chrono::steady_clock::now();
    CliResult result;
    std::thread watch = watchJsonl(result, "60", "4");
    waitForStream(1, 4);
    const int64_t first = secondsAgo(2);
    site.server.addEvents({punch("541531001", "2", 1, first)});
    // Back after a second: its opening asks for the refresh that reads the first punch.
    waitForStream(2, 5);
    const int64_t second = secondsAgo(1);
    site.server.addEvents({punch("541531002", "3", 1, second)});
    watch.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(std::regex_match(result.err,
                                 std::regex("The event stream dropped: (?!The event stream)"
                                            "[^\n]+; refreshing every "
                                            "60 s\nThe event stream is back\n")))
        << result.err;
    const std::string out = withoutAt(result.out);
    EXPECT_TRUE(out.starts_with(std::string(kEmpty) + anaArrived(first, 1))) << out;
    EXPECT_NE(out.find("\"userid\":\"3\""), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
}

TEST_F(CliWatch, ReportPerPersonListsEachPersonOnceAtTheirLatestPunch) {
    const CliResult all = runCliWith({"report", "--read-back", kAllOfIt, "--all-zones",
                                      "--clock-types", "in,out,count", "--per-person",
                                      "--format", "json"});
    EXPECT_EQ(all.code, 0) << all.err;
    // Ana's "out" in Plant#Hall at 17:00 is later than her "in" in Plantation.
    EXPECT_NE(all.out.find("{\"userid\":\"2\",\"name\":\"Ana Puig\",\"group\":\"Production\","
                           "\"zone\":\"Plant#Hall\",\"datahora\":\"2026-03-02 17:00:00\","
                           "\"datetime\":\"2026-03-02T17:00:00+00:00\",\"event\":\"out\"}"),
              std::string::npos)
        << all.out;
    EXPECT_EQ(all.out.find("\"userid\":\"2\""), all.out.rfind("\"userid\":\"2\"")) << all.out;
    EXPECT_EQ(all.out.find("\"userid\":\"\""), std::string::npos) << all.out;
    // Under "in" and "count" she has left.
    const CliResult inside = runCliWith({"report", "--read-back", kAllOfIt, "--all-zones",
                                         "--clock-types", "in,count", "--per-person", "--format",
                                         "json"});
    EXPECT_EQ(inside.code, 0) << inside.err;
    EXPECT_EQ(inside.out.find("\"userid\":\"2\""), std::string::npos) << inside.out;
    EXPECT_NE(inside.out.find("\"userid\":\"3\""), std::string::npos) << inside.out;
}

} // namespace
} // namespace quillmere

namespace quillmere {
namespace {

// During a muster, a punch at a muster point marks the person safe in muster.db and watch says
// so: at the start (the first read) and as it comes; flagged at another group's point.
TEST_F(CliWatch, APunchAtAMusterPointMarksThePersonSafeAndWatchSaysSo) {
    {
        SettingsStore registry(settingsFolder(), true);
        registry.apply({SettingChange{
            SettingValue::Text("muster-points",
                               "[{\"device\":\"541531002\",\"key\":1,\"group\":\"Production\"},"
                               "{\"device\":\"541531003\",\"group\":\"Office\"}]"),
            false}});
        MusterStore(musterFilePath()).start(date_time(secondsAgo(300)));
    }
    const int64_t ana_at = secondsAgo(100);
    site.server.addEvents({punch("541531002", "2", 1, ana_at)});
    CliResult result;
    std::thread watch([&] {
        result = runCliWith({"watch", "--all-zones", "--clock-types", "in", "--format", "jsonl",
                             "--interval", "0.05", "--refreshes", "40"});
    });
    waitForSearches(4);
    const int64_t joan_at = secondsAgo(0);
    site.server.addEvents({punch("541531002", "3", 1, joan_at)});
    watch.join();
    EXPECT_EQ(result.code, 0) << result.err;
    const std::string out = std::regex_replace(result.out, kAtWithOffset, "\"at\":\"T\"");
    EXPECT_NE(out.find("{\"at\":\"T\",\"marked\":[{\"userid\":\"2\",\"name\":\"Ana Puig\","
                       "\"status\":\"safe\",\"marked_at\":\"" +
                       date_time(ana_at) +
                       "\",\"marked_by\":\"reader Greenhouse\",\"point\":\"Greenhouse\","
                       "\"wrong_point\":false,\"own_point\":\"\"}]}\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{\"at\":\"T\",\"marked\":[{\"userid\":\"3\",\"name\":\"Joan \\\"Xic\\\" "
                       "Soler\",\"status\":\"safe\",\"marked_at\":\"" +
                       date_time(joan_at) +
                       "\",\"marked_by\":\"reader Greenhouse\",\"point\":\"Greenhouse\","
                       "\"wrong_point\":true,\"own_point\":\"Office Door\"}]}\n"),
              std::string::npos)
        << out;
    // Each once, though every refresh after reads the list again.
    std::size_t marked_lines = 0;
    for (std::size_t at = out.find("\"marked\""); at != std::string::npos;
         at = out.find("\"marked\"", at + 1)) {
        ++marked_lines;
    }
    EXPECT_EQ(marked_lines, 2u);
    MusterStore store(musterFilePath());
    const std::vector<RollCallMark> marks = store.marks(store.openMuster()->id);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].userid, "2");
    EXPECT_EQ(marks[0].marked_by, "reader Greenhouse");
    EXPECT_FALSE(marks[0].wrong_point);
    EXPECT_EQ(marks[1].userid, "3");
    EXPECT_TRUE(marks[1].wrong_point);
    EXPECT_EQ(store.auditTrail().at(1).address, "watch");
}

TEST_F(CliWatch, AReaderMarkInATableSaysByWhichReaderAndTheFlag) {
    {
        SettingsStore registry(settingsFolder(), true);
        registry.apply({SettingChange{
            SettingValue::Text("muster-points",
                               "[{\"device\":\"541531001\",\"group\":\"Office\"}]"),
            false}});
        MusterStore(musterFilePath()).start(date_time(secondsAgo(300)));
    }
    const int64_t at = secondsAgo(60);
    site.server.addEvents({punch("541531001", "2", 1, at)});
    const CliResult result = runCliWith(
        {"watch", "--all-zones", "--clock-types", "in", "--refreshes", "1"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Safe: Ana Puig (2) at " + date_time(at) +
                                       " by reader Main Entrance, not at their group's point\n"))
        << result.out;
}

} // namespace
} // namespace quillmere
