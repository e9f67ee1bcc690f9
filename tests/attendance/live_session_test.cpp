// The live session against the BioStar 2 simulator over real HTTP on loopback: what a refresh
// asks for, what it answers, a failed refresh, and the rule that makes the list trustworthy — after
// any sequence of refreshes over random punch streams, the rows are those of a report run over the
// same window at the same moment.

#include "../base/scoped_time_zone.h"
#include "../cli/simulated_site.h"
#include "../settings/temp_config.h"
#include "../support/stored_report.h"
#include "bs2sim/server.h"
#include "core/attendance/live_list.h"
#include "core/attendance/live_runner.h"
#include "core/attendance/live_session.h"
#include "core/attendance/people_view.h"
#include "core/attendance/reader_marks.h"
#include "core/attendance/report_run.h"
#include "core/base/error.h"
#include "core/base/time.h"
#include "core/settings/registry.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmere {

namespace {

using ::testing::HasSubstr;

constexpr const char* kLocalZone = "CET-1CEST,M3.5.0,M10.5.0/3";
const std::vector<std::string> kAllTypes = {"in", "out", "count"};

int64_t ms(std::string_view iso) {
    return parseIso8601(iso).time_since_epoch().count();
}

// Three devices: Gate (1 in Plant, 2 out Plant), Hall (no key: count in Offices, 1 in
// Plant#Hall, 2 out Plant#Hall) and Yard (1 in Yard, 2 out Yard; key 3 has no clock type).
std::string fixture(const std::string& events) {
    return R"({
  "now": "2026-03-01T18:00:00Z",
  "user_groups": [{"id": "1", "name": "Production"}, {"id": "2", "name": "Offices"}],
  "users": [
    {"user_id": "2", "name": "Ana Puig", "user_group_id": "1"},
    {"user_id": "3", "name": "Bruno Vidal", "user_group_id": "2"},
    {"user_id": "4", "name": "Carla Serra", "user_group_id": "1"},
    {"user_id": "5", "name": "Dídac Font", "user_group_id": "2"},
    {"user_id": "6", "name": "Eva Mas", "user_group_id": "1"},
    {"user_id": "7", "name": "Ferran Gil", "user_group_id": "2"}
  ],
  "zones": ["Offices", "Plant", "Plant#Hall", "Yard"],
  "devices": [
    {"id": "541531001", "name": "Gate", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Plant"}, "2": {"clock": "out", "zone": "Plant"}}},
    {"id": "541531002", "name": "Hall", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"0": {"clock": "count", "zone": "Offices"}, "1": {"clock": "in", "zone": "Plant#Hall"},
              "2": {"clock": "out", "zone": "Plant#Hall"}}},
    {"id": "541531003", "name": "Yard", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Yard"}, "2": {"clock": "out", "zone": "Yard"}}}
  ],
  "events": )" +
           events + "}";
}

// Ana in at 08:00 and Bruno in at 09:00 (UTC, local time one hour later); Carla in at 03:00,
// 15 h before the site's moment.
const std::string kMorning = R"([
  {"datetime": "2026-03-01T08:00:00Z", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 1},
  {"datetime": "2026-03-01T09:00:00Z", "device_id": "541531002", "user_id": "3", "event_type_id": 4865, "tna_key": 1},
  {"datetime": "2026-03-01T03:00:00Z", "device_id": "541531003", "user_id": "4", "event_type_id": 4865, "tna_key": 1}
])";

// The site, its settings in a temporary store, and a clock the test moves.
class LiveSessionTest : public ::testing::Test {
protected:
    explicit LiveSessionTest(const std::string& events = kMorning,
                             const bs2sim::ServerOptions& options = {})
        : site_(bs2sim::loadFixtureText(fixture(events)), options) {
        site_.configure();
    }

    LiveRequest request(std::vector<std::string> types = kAllTypes, std::string zone = "") {
        LiveRequest r;
        r.clock_types = std::move(types);
        r.zone = std::move(zone);
        r.now = [this] { return now_; };
        return testing::withStoredSettings(std::move(r));
    }

    // A report run over the same window at the same moment.
    ReportRunResult fullRun(bool per_person = false) {
        ReportRunRequest r;
        r.clock_types = kAllTypes;
        r.from = formatUtc(now_ - std::chrono::hours(12));
        r.per_person = per_person;
        return testing::runStoredReport(r);
    }

    bs2sim::Event punch(const char* device, const char* user, int key, int64_t at_ms,
                        int type = 4865) {
        bs2sim::Event event;
        site_.server.readSite([&](const bs2sim::Site& s) {
            event.device = s.findDevice(device);
            event.user = s.findUser(user);
        });
        event.datetime_ms = at_ms;
        event.type_code = type;
        event.tna_key = static_cast<int16_t>(key);
        return event;
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : site_.server.requests()) {
            out.push_back(r.method + " " + r.path);
        }
        return out;
    }

    ScopedTimeZone zone_{kLocalZone};
    testing::TempConfigDir config_;
    testing::SimulatedSite site_;
    Moment now_ = parseIso8601("2026-03-01T18:00:00Z");
};

// The list is kept in order with a quicker comparison: it must order every pair of rows as the
// list order does, in both orders, with case, Latin-1 letters (as the lead of a text, after an
// equal start, after a difference) and texts that are the start of others.
TEST(ListedRowLessTest, OrdersEveryPairAsTheListOrder) {
    const std::vector<std::string> texts = {
        "",          "a",          "A",          "ab",         "Ab",        "abc",
        "Ana Puig",  "ana puig",   "Ana",        "\xc3\x80lex", "Alex",      "alex",
        "\xc3\xa0lex", "Zo\xc3\xab",   "Zoe",        "Zoé",        "Zo",        "\xc3\x89mile",
        "Emile",     "ab\xc3\xa0",    "ab\xc3\x80",    "ab\xc3",        "Plant",     "Plant#Hall",
        "plant#hall", "Plant#Hall2", "[b]",       "_a",         "out",       "in"};
    for (const AttendanceOrder order : {AttendanceOrder::ByZone, AttendanceOrder::ByGroup}) {
        const AttendanceRowLess expected(order);
        const ListedRowLess quick(order);
        for (const std::string& x : texts) {
            for (const std::string& y : texts) {
                // The text in each field in turn, the others the same or different.
                const std::vector<std::pair<AttendanceRow, AttendanceRow>> pairs = {
                    {{"1", x, "G", "d", "Z", "in"}, {"2", y, "G", "d", "Z", "in"}},
                    {{"1", "N", "G", "d", x, "in"}, {"2", "N", "G", "d", y, "in"}},
                    {{"1", "N", x, "d", "Z", "in"}, {"2", "N", y, "d", "Z", "in"}},
                    {{"1", "N", "G", "d", "Z", x}, {"2", "N", "G", "d", "Z", y}},
                    {{"1", x, y, "d", x, "in"}, {"2", y, x, "d", y, "in"}}};
                for (const auto& [a, b] : pairs) {
                    EXPECT_EQ(quick(a, b), expected(a, b)) << "\"" << x << "\" \"" << y << "\"";
                }
            }
        }
    }
}

TEST_F(LiveSessionTest, ARefreshReadsOnFromTheMarksInOneSearchAndSaysWhatChanged) {
    LiveSession session(request({"in", "count"}));
    const LiveRefresh first = session.refresh();
    ASSERT_TRUE(first.ok) << first.error;
    // Carla's punch lies before the window.
    EXPECT_EQ(first.rows(), (std::vector<AttendanceRow>{
                              {"2", "Ana Puig", "Production", "2026-03-01 09:00:00", "Plant", "in"},
                              {"3", "Bruno Vidal", "Offices", "2026-03-01 10:00:00", "Plant#Hall",
                               "in"}}));
    EXPECT_EQ(first.arrived, first.rows());
    EXPECT_TRUE(first.left.empty());
    // The first read searches the devices in groups at once ("report-connections", 4): here one
    // device each, from the window's start.
    EXPECT_EQ(first.event_searches, 3u);
    EXPECT_THAT(paths(), ::testing::ElementsAre("POST /api/login", "GET /api/devices",
                                                "POST /api/events/search", "POST /api/events/search",
                                                "POST /api/events/search"));
    const std::string first_body = site_.server.requests().back().body;
    EXPECT_THAT(first_body, HasSubstr("\"operator\": 5,\"values\": [\"2026-03-01T06:00:00.000Z\"]"));

    // Ana leaves, Eva comes; one more event at Bruno's moment on his device comes late.
    site_.server.clearRequests();
    site_.server.addEvents({punch("541531001", "2", 2, ms("2026-03-01T18:00:10Z")),
                                     punch("541531003", "6", 1, ms("2026-03-01T18:00:20Z")),
                                     punch("541531002", "7", 1, ms("2026-03-01T09:00:00Z"))});
    now_ += std::chrono::seconds(30);
    const LiveRefresh second = session.refresh();
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_THAT(paths(), ::testing::ElementsAre("POST /api/events/search"));
    // From 1 ms before the oldest mark: the devices without newer events are marked at the
    // newest moment read (Bruno's), so the search starts there.
    EXPECT_THAT(site_.server.requests().back().body,
                HasSubstr("\"operator\": 5,\"values\": [\"2026-03-01T08:59:59.999Z\"]"));
    // One search for every taking-part device.
    EXPECT_THAT(site_.server.requests().back().body,
                HasSubstr("{\"column\": \"device_id\",\"operator\":0,\"values\":["
                          "\"541531001\",\"541531002\",\"541531003\"]}"));
    const AttendanceRow ferran{"7", "Ferran Gil", "Offices", "2026-03-01 10:00:00", "Plant#Hall",
                               "in"};
    const AttendanceRow eva{"6", "Eva Mas", "Production", "2026-03-01 19:00:20", "Yard", "in"};
    EXPECT_EQ(second.arrived, (std::vector<AttendanceRow>{ferran, eva}));
    EXPECT_EQ(second.left, (std::vector<AttendanceRow>{
                               {"2", "Ana Puig", "Production", "2026-03-01 19:00:10", "Plant",
                                "out"}}));
    EXPECT_EQ(second.events_read, 3u);

    // Nothing new: nothing changed, one search.
    site_.server.clearRequests();
    const LiveRefresh quiet = session.refresh();
    EXPECT_TRUE(quiet.ok);
    EXPECT_FALSE(quiet.changed());
    EXPECT_EQ(quiet.events_read, 0u);
    EXPECT_EQ(quiet.rows(), second.rows());
    EXPECT_EQ(paths().size(), 1u);

    // Twelve hours on, Bruno's and Ferran's punches of 09:00 leave the window.
    now_ = parseIso8601("2026-03-01T21:00:00Z");
    const LiveRefresh later = session.refresh();
    EXPECT_TRUE(later.ok);
    EXPECT_EQ(later.dropped, 2u);
    EXPECT_EQ(later.rows(), (std::vector<AttendanceRow>{eva}));
    EXPECT_EQ(later.left.size(), 2u);
}

// On 25 October the local clock goes back from 03:00 to 02:00 (01:00 UTC): Ana's punch at 02:40
// of the first of those hours comes before Bruno's at 02:10 of the second. Each leaves the window
// when its own moment does, as in a report run, whatever the order of their local date-times.
TEST_F(LiveSessionTest, InTheRepeatedAutumnHourARowLeavesTheWindowAtTheMomentOfItsPunch) {
    site_.server.addEvents({punch("541531001", "2", 1, ms("2026-10-25T00:40:00Z")),
                            punch("541531003", "3", 1, ms("2026-10-25T01:10:00Z"))});
    const AttendanceRow ana{"2", "Ana Puig", "Production", "2026-10-25 02:40:00", "Plant", "in"};
    const AttendanceRow bruno{"3", "Bruno Vidal", "Offices", "2026-10-25 02:10:00", "Yard", "in"};
    struct Step {
        const char* now;    // the window starts twelve hours before
        std::vector<AttendanceRow> rows;
        std::vector<AttendanceRow> left;
    };
    const std::vector<Step> steps = {
        {"2026-10-25T12:30:00Z", {ana, bruno}, {}}, // from 02:30, the first time
        {"2026-10-25T12:39:59Z", {ana, bruno}, {}}, // from 02:39:59, the first time
        {"2026-10-25T12:40:00Z", {bruno}, {ana}},   // from 02:40, the first time
        {"2026-10-25T12:50:00Z", {bruno}, {}},      // from 02:50, the first time
        {"2026-10-25T13:05:00Z", {bruno}, {}},      // from 02:05, the second time
        {"2026-10-25T13:10:00Z", {}, {bruno}},      // from 02:10, the second time
    };
    LiveSession session(request());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        now_ = parseIso8601(step.now);
        const LiveRefresh refresh = session.refresh();
        ASSERT_TRUE(refresh.ok) << refresh.error;
        EXPECT_EQ(refresh.rows(), step.rows);
        EXPECT_EQ(refresh.left, step.left);
        EXPECT_EQ(refresh.dropped, step.left.size());
        EXPECT_EQ(refresh.rows(), fullRun().rows);
        EXPECT_EQ(session.peopleInside(AttendanceOrder::ByZone), step.rows);
    }
}

// The first read feeds each device as it is read; when a later device's search fails, what was
// fed goes again: the people views show nobody until a read succeeds, then what a full run shows.
TEST_F(LiveSessionTest, AFailedFirstReadLeavesNobodyAndTheNextGoodOneIsAFullRun) {
    LiveSession session(request());
    site_.server.setFault("events/search=status:503,after:2,times:1");
    const LiveRefresh failed = session.refresh();
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "HTTPProtocolError:503");
    EXPECT_TRUE(failed.rows().empty());
    EXPECT_TRUE(session.people({kAllTypes, ""}, AttendanceOrder::ByZone).empty());
    EXPECT_TRUE(session.peopleInside(AttendanceOrder::ByZone).empty());

    const LiveRefresh good = session.refresh();
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.rows(), fullRun().rows);
    EXPECT_EQ(session.people({kAllTypes, ""}, AttendanceOrder::ByZone), fullRun(true).rows);
}

TEST_F(LiveSessionTest, AFailedRefreshLeavesTheListStaleAndTheNextGoodOneCatchesUp) {
    LiveSession session(request());
    ASSERT_TRUE(session.refresh().ok);
    const std::vector<AttendanceRow> before = session.refresh().rows();

    site_.server.setFault("events/search=status:503");
    site_.server.addEvents({punch("541531001", "5", 1, ms("2026-03-01T17:59:00Z"))});
    const LiveRefresh failed = session.refresh();
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(session.stale());
    EXPECT_EQ(session.staleReason(), "HTTPProtocolError:503");
    EXPECT_EQ(failed.error, "HTTPProtocolError:503");
    EXPECT_EQ(failed.rows(), before);
    EXPECT_FALSE(failed.changed());

    site_.server.clearFaults();
    const LiveRefresh caught_up = session.refresh();
    EXPECT_TRUE(caught_up.ok) << caught_up.error;
    EXPECT_FALSE(session.stale());
    EXPECT_EQ(caught_up.arrived,
              (std::vector<AttendanceRow>{
                  {"5", "Dídac Font", "Offices", "2026-03-01 18:59:00", "Plant", "in"}}));
    EXPECT_EQ(caught_up.rows(), fullRun().rows);

    // A session whose login fails is stale from the start and recovers once it can log in.
    site_.configure("wrong");
    LiveSession refused(request());
    const LiveRefresh no_login = refused.refresh();
    EXPECT_FALSE(no_login.ok);
    EXPECT_EQ(no_login.error, "Invalid Login");
    EXPECT_TRUE(no_login.rows().empty());
    site_.configure();
    EXPECT_EQ(refused.refresh().rows(), fullRun().rows);
}

// A stored "event_type_punches" that is not a list of codes fails the session with its message
// before any search and leaves the store as it is; once mended, the next refresh opens it.
TEST_F(LiveSessionTest, StoredEventTypesThatAreNotCodesFailTheSessionBeforeAnyRequest) {
    // The front end reads the settings once, before the session's first request: a stored list
    // that is not event-type codes stops it there, with the message naming the setting.
    const std::string hostile = "'4865'],\"injected\":[\"x";
    SettingsStore(settingsFolder(), true).writeString("event_type_punches", hostile);
    try {
        LiveSession session(request());
        ADD_FAILURE() << "the session started";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "\"event_type_punches\" must list event-type codes as '4865','4867' "
                               "(whole numbers from 0 to 2147483647, each in single quotes, "
                               "separated by commas): \"'4865']\" is not one");
    }
    EXPECT_THAT(paths(), ::testing::IsEmpty());
    EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("event_type_punches"), hostile);

    SettingsStore(settingsFolder(), true).writeString("event_type_punches", "'4865'");
    LiveSession session(request());
    const LiveRefresh mended = session.refresh();
    EXPECT_TRUE(mended.ok) << mended.error;
    EXPECT_THAT(site_.server.requests().back().body,
                HasSubstr("{\"column\":\"event_type_id\",\"operator\":2,\"values\":[\"4865\"]}"));
}

// The rows as texts in the order of (user, zone), whatever the order of the list.
std::vector<std::string> byKey(const std::vector<AttendanceRow>& rows) {
    std::vector<std::string> out;
    for (const AttendanceRow& r : rows) {
        out.push_back(r.userid + "/" + r.zone + " " + r.event + " " + r.date_time + " " + r.name +
                      " " + r.group);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::string, std::string> clockTypes(const std::vector<AttendanceRow>& rows) {
    std::map<std::string, std::string> out;
    for (const AttendanceRow& row : rows) {
        out[row.userid + "/" + row.zone] = row.event;
    }
    return out;
}

std::vector<std::string> keysOf(const std::vector<AttendanceRow>& rows) {
    std::vector<std::string> out;
    for (const AttendanceRow& row : rows) {
        out.push_back(row.userid + "/" + row.zone);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(LiveSessionTest, AfterAnySequenceOfRefreshesTheRowsAreThoseOfAFullRun) {
    const char* devices[] = {"541531001", "541531002", "541531003"};
    const char* users[] = {"2", "3", "4", "5", "6", "7"};
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(seed);
        auto below = [&](std::uint64_t n) { return static_cast<int>(random() % n); };
        now_ = parseIso8601("2026-03-01T18:00:00Z");
        LiveSession session(request());
        std::map<std::string, std::string> previous;
        int64_t newest = now_.time_since_epoch().count() - 13 * 3600 * 1000;
        for (int step = 0; step < 20; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Time passes (the window slides by up to 100 minutes), punches come: at a moment
            // already read as well as new ones, some without a clock type or not punches.
            now_ += std::chrono::minutes(below(100));
            // A punch comes now: never before an event the server already holds up to now
            // (those of an earlier seed lie ahead of this one's clock, as a wrong clock's do).
            site_.server.readSite([&](const bs2sim::Site& s) {
                for (const bs2sim::Event& e : s.events) {
                    if (e.datetime_ms <= now_.time_since_epoch().count()) {
                        newest = std::max(newest, e.datetime_ms);
                    }
                }
            });
            const int64_t span = now_.time_since_epoch().count() - newest;
            std::vector<bs2sim::Event> events;
            for (int n = below(7); n > 0; --n) {
                const int64_t at =
                    below(4) == 0 ? newest : newest + 1000 * below(static_cast<int>(span / 1000) + 1);
                events.push_back(punch(devices[below(3)], users[below(6)], below(4), at,
                                       below(8) == 0 ? 6400 : 4865));
            }
            for (const bs2sim::Event& event : events) {
                newest = std::max(newest, event.datetime_ms);
            }
            if (!events.empty()) {
                site_.server.addEvents(events);
            }
            const bool fail = below(6) == 0;
            if (fail) {
                site_.server.setFault("events/search=status:503");
            }
            const LiveRefresh refresh = session.refresh();
            site_.server.clearFaults();
            if (fail) {
                EXPECT_FALSE(refresh.ok);
                EXPECT_TRUE(session.stale());
                continue;
            }
            ASSERT_TRUE(refresh.ok) << refresh.error;
            const ReportRunResult full = fullRun();
            EXPECT_EQ(byKey(refresh.rows()), byKey(full.rows));
            EXPECT_EQ(byKey(session.people({kAllTypes, ""}, AttendanceOrder::ByZone)),
                      byKey(fullRun(true).rows));

            // The change list is the difference from the list of the last good refresh.
            const std::map<std::string, std::string> current = clockTypes(full.rows);
            std::vector<AttendanceRow> arrived;
            std::vector<AttendanceRow> left;
            for (const AttendanceRow& row : full.rows) {
                const std::string key = row.userid + "/" + row.zone;
                const auto was = previous.find(key);
                if (row.event == "out") {
                    if (was != previous.end() && was->second != "out") {
                        left.push_back(row);
                    }
                } else if (was == previous.end() || was->second != row.event) {
                    arrived.push_back(row);
                }
            }
            std::vector<std::string> gone;
            for (const auto& [key, type] : previous) {
                if (!current.contains(key)) {
                    gone.push_back(key);
                }
            }
            std::vector<std::string> left_keys = keysOf(left);
            left_keys.insert(left_keys.end(), gone.begin(), gone.end());
            std::sort(left_keys.begin(), left_keys.end());
            EXPECT_EQ(byKey(refresh.arrived), byKey(arrived));
            EXPECT_EQ(keysOf(refresh.left), left_keys);
            previous = current;
        }
        EXPECT_GE(session.refreshes(), 10u);
    }
}

// The same site with the server's event stream.
class LiveStreamTest : public LiveSessionTest {
protected:
    LiveStreamTest() : LiveSessionTest(kMorning, streamed()) {}

    static bs2sim::ServerOptions streamed() {
        bs2sim::ServerOptions options;
        options.stream = true;
        return options;
    }
};

TEST_F(LiveStreamTest, AnEventUploadedLateIsReadByTheNextRefreshAndCountedOnce) {
    // Eva in at the Yard at 10:00: the Yard is read up to there.
    site_.server.addEvents({punch("541531003", "6", 1, ms("2026-03-01T10:00:00Z"))});
    LiveSession session(request());
    LiveRunnerOptions options;
    options.interval = std::chrono::seconds(60);
    options.stream_url = site_.server.streamUrl();
    LiveRunner runner(session, options);
    std::stop_source stop;
    ASSERT_TRUE(runner.refresh(stop.get_token()).ok);
    runner.start(stop.get_token());
    runner.waitForRefresh(std::chrono::seconds(10), stop.get_token());
    ASSERT_EQ(runner.state(), StreamState::Streaming) << runner.stateReason();
    ASSERT_TRUE(runner.refresh(stop.get_token()).ok);

    // The Yard was offline: it uploads Dídac's punch of 08:30 now, older than what was read from
    // it. The first refresh after it fails; the one after that still reads it.
    site_.server.addEvents({punch("541531003", "5", 1, ms("2026-03-01T08:30:00Z"))});
    runner.waitForRefresh(std::chrono::seconds(10), stop.get_token());
    EXPECT_EQ(runner.eventsReceived(), 1u);
    site_.server.setFault("events/search=status:503");
    EXPECT_FALSE(runner.refresh(stop.get_token()).ok);
    site_.server.clearFaults();
    site_.server.clearRequests();
    now_ += std::chrono::seconds(5);
    const LiveRefresh late = runner.refresh(stop.get_token());
    ASSERT_TRUE(late.ok) << late.error;
    // From 1 ms before the late punch, in one search; Eva's punch is read again.
    EXPECT_THAT(paths(), ::testing::ElementsAre("POST /api/events/search"));
    EXPECT_THAT(site_.server.requests().back().body,
                HasSubstr("\"operator\": 5,\"values\": [\"2026-03-01T08:29:59.999Z\"]"));
    EXPECT_EQ(late.events_read, 2u);
    const AttendanceRow didac{"5", "Dídac Font", "Offices", "2026-03-01 09:30:00", "Yard", "in"};
    EXPECT_EQ(late.arrived, (std::vector<AttendanceRow>{didac}));
    EXPECT_TRUE(late.left.empty());
    EXPECT_EQ(byKey(late.rows()), byKey(fullRun().rows));
    EXPECT_EQ(late.rows().size(), 4u); // Ana, Bruno, Dídac, Eva: each once

    // Read once: the next refresh reads on from the newest again.
    site_.server.clearRequests();
    const LiveRefresh quiet = runner.refresh(stop.get_token());
    ASSERT_TRUE(quiet.ok) << quiet.error;
    EXPECT_EQ(quiet.events_read, 0u);
    EXPECT_THAT(site_.server.requests().back().body,
                HasSubstr("\"operator\": 5,\"values\": [\"2026-03-01T09:59:59.999Z\"]"));
    EXPECT_EQ(quiet.rows(), late.rows());
}

// A punch the server stored long after its own time is handed over as late, with the moment it
// was stored; the watched devices' new punches are handed over as read; each device's newest
// punch is kept, and named silent past a threshold at the session's moment.
TEST_F(LiveStreamTest, ALateUploadTheWatchedPunchesAndEachDevicesNewestPunch) {
    site_.server.addEvents({punch("541531003", "6", 1, ms("2026-03-01T10:00:00Z"))});
    LiveRequest asked = request();
    asked.watched_devices = {"541531003"};
    asked.late_after = std::chrono::minutes(10);
    LiveSession session(std::move(asked));
    EXPECT_TRUE(session.devices().empty()) << "no device list read yet";
    LiveRunnerOptions options;
    options.interval = std::chrono::seconds(60);
    options.stream_url = site_.server.streamUrl();
    LiveRunner runner(session, options);
    std::stop_source stop;
    const LiveRefresh first = runner.refresh(stop.get_token());
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.late.empty());
    ASSERT_EQ(first.punches.size(), 1u); // Eva at the Yard; Ana and Bruno elsewhere
    EXPECT_EQ(first.punches[0].userid, "6");
    EXPECT_EQ(first.punches[0].tna_key, 1);
    const std::vector<DeviceActivity> devices = session.devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Gate");
    EXPECT_EQ(devices[0].last_punch, parseIso8601("2026-03-01T08:00:00Z"));
    EXPECT_EQ(devices[2].last_punch, parseIso8601("2026-03-01T10:00:00Z"));
    EXPECT_FALSE(devices[2].search_failed);
    // At 18:00, with 8 h 30 min as the threshold, the Gate (10 h) and the Hall (9 h) are silent.
    std::vector<std::string> silent;
    for (const DeviceWarning& warning :
         deviceWarnings(devices, now_, std::chrono::minutes(8 * 60 + 30), 12)) {
        silent.push_back(warning.text);
    }
    EXPECT_EQ(silent, (std::vector<std::string>{"Gate: nothing for 10 h", "Hall: nothing for 9 h"}));

    runner.start(stop.get_token());
    runner.waitForRefresh(std::chrono::seconds(10), stop.get_token());
    ASSERT_EQ(runner.state(), StreamState::Streaming) << runner.stateReason();
    ASSERT_TRUE(runner.refresh(stop.get_token()).ok);
    // The Yard uploads Dídac's punch of 08:30 now (18:00), and Carla punches at the Gate now.
    bs2sim::Event late = punch("541531003", "5", 1, ms("2026-03-01T08:30:00Z"));
    late.server_datetime_ms = ms("2026-03-01T18:00:00Z");
    site_.server.addEvents({late, punch("541531001", "4", 1, ms("2026-03-01T17:59:00Z"))});
    runner.waitForRefresh(std::chrono::seconds(10), stop.get_token());
    now_ += std::chrono::seconds(5);
    const LiveRefresh after = runner.refresh(stop.get_token());
    ASSERT_TRUE(after.ok) << after.error;
    ASSERT_EQ(after.late.size(), 1u);
    EXPECT_EQ(after.late[0].userid, "5");
    EXPECT_EQ(after.late[0].device_id, "541531003");
    EXPECT_EQ(after.late[0].date_time, "2026-03-01 09:30:00"); // local, an hour ahead
    EXPECT_EQ(after.late[0].stored, parseIso8601("2026-03-01T18:00:00Z"));
    // The Yard's punches read by this refresh: Dídac's, and Eva's again from the lowered mark.
    std::vector<std::string> watched;
    for (const ReadPunch& p : after.punches) {
        watched.push_back(p.userid);
    }
    std::sort(watched.begin(), watched.end());
    EXPECT_EQ(watched, (std::vector<std::string>{"5", "6"}));
    // The late punch is older than the Yard's newest: the Yard's newest stays 10:00.
    EXPECT_EQ(session.devices()[2].last_punch, parseIso8601("2026-03-01T10:00:00Z"));
    EXPECT_EQ(session.devices()[0].last_punch, parseIso8601("2026-03-01T17:59:00Z"));

    // A failed refresh says every device's search failed.
    site_.server.setFault("events/search=status:503");
    EXPECT_FALSE(runner.refresh(stop.get_token()).ok);
    EXPECT_TRUE(session.devices()[1].search_failed);
    EXPECT_FALSE(session.devices()[1].failure.empty());
    site_.server.clearFaults();
}

// The Live list over the same site: what a front end shows after each refresh.
class LiveListTest : public LiveSessionTest {
protected:
    // A list over a session of `types` in every zone, refreshed by the clock only.
    std::unique_ptr<LiveList> liveList(std::vector<std::string> types = kAllTypes) {
        LiveRunnerOptions options;
        options.use_stream = false;
        options.interval = std::chrono::milliseconds(10);
        return std::make_unique<LiveList>(std::make_unique<LiveSession>(request(std::move(types))),
                                          [options](LiveSession& session) {
                                              return std::make_unique<LiveRunner>(session, options);
                                          });
    }

    const AttendanceRow ana_{"2", "Ana Puig", "Production", "2026-03-01 09:00:00", "Plant", "in"};
    const AttendanceRow bruno_{"3",          "Bruno Vidal", "Offices", "2026-03-01 10:00:00",
                               "Plant#Hall", "in"};
};

TEST_F(LiveListTest, EachRowWithWhatChangedTheCountsPerZoneAndTheAsOfTime) {
    const std::unique_ptr<LiveList> list = liveList();
    const Moment opened = now_;
    const LiveListView first = list->refresh(LiveListForm::EachRow);
    ASSERT_FALSE(first.stale) << first.stale_reason;
    EXPECT_EQ(first.at, opened);
    EXPECT_EQ(first.as_of, std::optional<Moment>(opened));
    EXPECT_EQ(first.from, "2026-03-01T06:00:00.000Z");
    EXPECT_EQ(first.form, LiveListForm::EachRow);
    EXPECT_EQ(first.rows, (std::vector<AttendanceRow>{ana_, bruno_}));
    // Nothing was listed before: everyone listed arrived, and the list says it is the first.
    EXPECT_TRUE(first.first);
    EXPECT_EQ(first.arrived, first.rows);
    EXPECT_TRUE(first.left.empty());
    // Plant counts Bruno of Plant#Hall too; each zone itself lists its own row only.
    EXPECT_EQ(first.counts,
              (std::map<std::string, ZoneCounts>{{"Plant", {2, 0, 0}}, {"Plant#Hall", {1, 0, 0}}}));
    EXPECT_EQ(first.listed_per_zone,
              (std::map<std::string, std::size_t>{{"Plant", 1}, {"Plant#Hall", 1}}));

    // Ana leaves, Eva comes to the yard.
    site_.server.addEvents({punch("541531001", "2", 2, ms("2026-03-01T18:00:10Z")),
                            punch("541531003", "6", 1, ms("2026-03-01T18:00:20Z"))});
    now_ += std::chrono::seconds(30);
    const LiveListView second = list->refresh(LiveListForm::EachRow);
    ASSERT_FALSE(second.stale) << second.stale_reason;
    EXPECT_EQ(second.as_of, std::optional<Moment>(now_));
    const AttendanceRow ana_out{"2",     "Ana Puig", "Production", "2026-03-01 19:00:10",
                                "Plant", "out"};
    const AttendanceRow eva{"6", "Eva Mas", "Production", "2026-03-01 19:00:20", "Yard", "in"};
    EXPECT_EQ(second.rows, (std::vector<AttendanceRow>{ana_out, bruno_, eva}));
    EXPECT_FALSE(second.first);
    EXPECT_EQ(second.arrived, (std::vector<AttendanceRow>{eva}));
    EXPECT_EQ(second.left, (std::vector<AttendanceRow>{ana_out}));
    EXPECT_EQ(second.counts,
              (std::map<std::string, ZoneCounts>{
                  {"Plant", {1, 1, 0}}, {"Plant#Hall", {1, 0, 0}}, {"Yard", {1, 0, 0}}}));
    EXPECT_EQ(second.listed_per_zone,
              (std::map<std::string, std::size_t>{{"Plant", 1}, {"Plant#Hall", 1}, {"Yard", 1}}));

    // Nothing new: nothing changed.
    const LiveListView quiet = list->refresh(LiveListForm::EachRow);
    EXPECT_FALSE(quiet.changed());
    EXPECT_EQ(quiet.rows, second.rows);
}

TEST_F(LiveListTest, AFailedRefreshShowsTheLastGoodListStaleWithItsTimeAndWhy) {
    const std::unique_ptr<LiveList> list = liveList();
    const LiveListView good = list->refresh(LiveListForm::EachRow);
    ASSERT_FALSE(good.stale) << good.stale_reason;

    site_.server.setFault("events/search=status:503");
    site_.server.addEvents({punch("541531001", "5", 1, ms("2026-03-01T17:59:00Z"))});
    now_ += std::chrono::seconds(10);
    const LiveListView failed = list->refresh(LiveListForm::EachRow);
    EXPECT_TRUE(failed.stale);
    EXPECT_EQ(failed.stale_reason, "HTTPProtocolError:503");
    EXPECT_EQ(failed.at, now_);
    // The list shown is the good one, as of its own moment, with its counts; nothing changed.
    EXPECT_EQ(failed.as_of, good.as_of);
    EXPECT_EQ(failed.from, good.from);
    EXPECT_EQ(failed.rows, good.rows);
    EXPECT_EQ(failed.counts, good.counts);
    EXPECT_EQ(failed.listed_per_zone, good.listed_per_zone);
    EXPECT_FALSE(failed.first);
    EXPECT_FALSE(failed.changed());

    // The next good one is current again and says who came meanwhile.
    site_.server.clearFaults();
    now_ += std::chrono::seconds(10);
    const LiveListView caught_up = list->refresh(LiveListForm::EachRow);
    EXPECT_FALSE(caught_up.stale) << caught_up.stale_reason;
    EXPECT_EQ(caught_up.stale_reason, "");
    EXPECT_EQ(caught_up.as_of, std::optional<Moment>(now_));
    EXPECT_FALSE(caught_up.first);
    EXPECT_EQ(caught_up.arrived,
              (std::vector<AttendanceRow>{
                  {"5", "Dídac Font", "Offices", "2026-03-01 18:59:00", "Plant", "in"}}));
    EXPECT_EQ(caught_up.rows, fullRun().rows);

    // A list whose login fails has nothing to show yet, and says so.
    site_.configure("wrong");
    const LiveListView refused = liveList()->refresh(LiveListForm::EachRow);
    EXPECT_TRUE(refused.stale);
    EXPECT_EQ(refused.stale_reason, "Invalid Login");
    EXPECT_EQ(refused.as_of, std::nullopt);
    EXPECT_TRUE(refused.rows.empty());
    EXPECT_TRUE(refused.counts.empty());
}

TEST_F(LiveListTest, EachPersonOnceSaysWhoChangedAgainstTheLastListOfPeople) {
    // Under "in" and "count": a person whose latest punch is "out" is not listed.
    const std::unique_ptr<LiveList> list = liveList({"in", "count"});
    ASSERT_EQ(list->refresh(LiveListForm::EachRow).rows,
              (std::vector<AttendanceRow>{ana_, bruno_}));

    // Ana goes on to the yard: listed once, there. No list of people came before this one.
    site_.server.addEvents({punch("541531003", "2", 1, ms("2026-03-01T17:00:00Z"))});
    const AttendanceRow ana_yard{"2",    "Ana Puig", "Production", "2026-03-01 18:00:00",
                                 "Yard", "in"};
    const LiveListView people = list->refresh(LiveListForm::EachPersonOnce);
    ASSERT_FALSE(people.stale) << people.stale_reason;
    EXPECT_EQ(people.form, LiveListForm::EachPersonOnce);
    EXPECT_EQ(people.rows, (std::vector<AttendanceRow>{bruno_, ana_yard}));
    EXPECT_TRUE(people.first);
    EXPECT_EQ(people.arrived, people.rows);
    EXPECT_TRUE(people.left.empty());
    EXPECT_EQ(people.counts,
              (std::map<std::string, ZoneCounts>{
                  {"Plant", {1, 0, 0}}, {"Plant#Hall", {1, 0, 0}}, {"Yard", {1, 0, 0}}}));

    // Bruno leaves the hall (no longer listed: left as he was listed), Eva comes to the plant.
    site_.server.addEvents({punch("541531002", "3", 2, ms("2026-03-01T17:30:00Z")),
                            punch("541531001", "6", 1, ms("2026-03-01T17:40:00Z"))});
    const AttendanceRow eva{"6", "Eva Mas", "Production", "2026-03-01 18:40:00", "Plant", "in"};
    const LiveListView moved = list->refresh(LiveListForm::EachPersonOnce);
    EXPECT_EQ(moved.rows, (std::vector<AttendanceRow>{eva, ana_yard}));
    EXPECT_FALSE(moved.first);
    EXPECT_EQ(moved.arrived, (std::vector<AttendanceRow>{eva}));
    EXPECT_EQ(moved.left, (std::vector<AttendanceRow>{bruno_}));

    // A failed refresh shows the people stale; the next good one tells only what came since the
    // list of people shown, not everyone again.
    site_.server.setFault("events/search=times:1,status:503");
    site_.server.addEvents({punch("541531003", "5", 1, ms("2026-03-01T17:50:00Z"))});
    const LiveListView failed = list->refresh(LiveListForm::EachPersonOnce);
    EXPECT_TRUE(failed.stale);
    EXPECT_EQ(failed.form, LiveListForm::EachPersonOnce);
    EXPECT_EQ(failed.rows, moved.rows);
    const AttendanceRow didac{"5", "Dídac Font", "Offices", "2026-03-01 18:50:00", "Yard", "in"};
    const LiveListView after = list->refresh(LiveListForm::EachPersonOnce);
    ASSERT_FALSE(after.stale) << after.stale_reason;
    EXPECT_FALSE(after.first);
    EXPECT_EQ(after.rows, (std::vector<AttendanceRow>{eva, ana_yard, didac}));
    EXPECT_EQ(after.arrived, (std::vector<AttendanceRow>{didac}));
    EXPECT_TRUE(after.left.empty());

    // Each row again: the session's changes since its refresh before, which brought nothing.
    const LiveListView rows = list->refresh(LiveListForm::EachRow);
    EXPECT_EQ(rows.rows, (std::vector<AttendanceRow>{ana_, eva, ana_yard, didac}));
    EXPECT_FALSE(rows.first);
    EXPECT_FALSE(rows.changed());
    // And each person once after it is a first list of people again.
    const LiveListView again = list->refresh(LiveListForm::EachPersonOnce);
    EXPECT_TRUE(again.first);
    EXPECT_EQ(again.arrived, after.rows);
}

TEST_F(LiveListTest, TheRollCallCountsEachPersonOnceWithTheirMark) {
    site_.server.addEvents({punch("541531003", "2", 1, ms("2026-03-01T17:00:00Z"))});
    const std::unique_ptr<LiveList> list = liveList();
    const LiveListView view = list->refresh(LiveListForm::EachRow);
    ASSERT_EQ(view.rows.size(), 3u); // Ana in Plant and in the yard, Bruno in the hall
    // Ana is marked where she was listed last; Carla was marked but is listed no more.
    const std::vector<RollCallMark> marks = {
        {"2", "Ana Puig", "Yard", "2026-03-01 19:01:00", "admin"},
        {"4", "Carla Serra", "Yard", "2026-03-01 19:02:00", "warden"}};
    const RollCallView roll_call = view.rollCall(marks);
    EXPECT_EQ(
        roll_call.lines,
        (std::vector<RollCallLine>{
            {"3", "Bruno Vidal", "Offices", "Plant#Hall", "2026-03-01 10:00:00", false, "", ""},
            {"2", "Ana Puig", "Production", "Yard", "2026-03-01 18:00:00", true, "admin",
             "2026-03-01 19:01:00", MarkStatus::Safe},
            {"4", "Carla Serra", "", "Yard", "", true, "warden", "2026-03-01 19:02:00",
             MarkStatus::Safe}}));
    EXPECT_EQ(roll_call.unaccounted, 1u);
    EXPECT_EQ(roll_call.marked, (std::set<std::string>{"2", "4"}));
    EXPECT_EQ(view.rollCall({}).unaccounted, 2u);
}

TEST_F(LiveListTest, RunGivesEachRefreshsViewUntilItIsAnsweredFalse) {
    const std::unique_ptr<LiveList> list = liveList();
    std::vector<LiveListView> views;
    std::stop_source stop;
    list->run(LiveListForm::EachPersonOnce, stop.get_token(), [&](const LiveListView& view) {
        views.push_back(view);
        if (views.size() == 1) {
            site_.server.addEvents({punch("541531003", "6", 1, ms("2026-03-01T17:59:00Z"))});
        } else if (views.size() == 2) {
            site_.server.setFault("events/search=status:503");
        }
        return views.size() < 3;
    });
    ASSERT_EQ(views.size(), 3u);
    EXPECT_TRUE(views[0].first);
    EXPECT_EQ(views[0].rows, (std::vector<AttendanceRow>{ana_, bruno_}));
    EXPECT_FALSE(views[1].first);
    EXPECT_EQ(views[1].form, LiveListForm::EachPersonOnce);
    EXPECT_EQ(views[1].arrived,
              (std::vector<AttendanceRow>{
                  {"6", "Eva Mas", "Production", "2026-03-01 18:59:00", "Yard", "in"}}));
    EXPECT_TRUE(views[2].stale);
    EXPECT_EQ(views[2].stale_reason, "HTTPProtocolError:503");
    EXPECT_EQ(views[2].rows, views[1].rows);
    EXPECT_EQ(list->runner().failures(), 1);
    EXPECT_EQ(list->session().refreshes(), 2u);
}

TEST(PeopleView, EachPersonOnceAtTheirLatestPunchInAnyZone) {
    AttendanceTable table;
    table.insertOrUpdate("2", "Ana", "P", "2026-03-01 09:00:00", "Plant", "in");
    table.insertOrUpdate("2", "Ana", "P", "2026-03-01 11:00:00", "Yard", "in");
    table.insertOrUpdate("3", "Bruno", "O", "2026-03-01 10:00:00", "Plant", "in");
    table.insertOrUpdate("3", "Bruno", "O", "2026-03-01 12:00:00", "Plant#Hall", "out");
    table.insertOrUpdate("4", "Carla", "P", "2026-03-01 10:00:00", "Plant", "in");
    table.insertOrUpdate("4", "Carla", "P", "2026-03-01 10:00:00", "Yard", "count");
    table.insertOrUpdate("", "", "", "2026-03-01 13:00:00", "Offices", "count");
    const std::vector<AttendanceRow> people = latestPerPerson(table);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0].zone, "Yard");
    EXPECT_EQ(people[1].event, "out");
    EXPECT_TRUE(hasLeft(people[1]));
    EXPECT_EQ(people[2].zone, "Plant"); // of equal moments, the zone first in the list order
    // Bruno has left: under "in" and "count" he is not listed; within Plant only Carla is.
    EXPECT_EQ(keysOf(selectPeople(table, {{"in", "count"}, ""}, AttendanceOrder::ByZone)),
              (std::vector<std::string>{"2/Yard", "4/Plant"}));
    EXPECT_EQ(keysOf(selectPeople(table, {kAllTypes, "Plant"}, AttendanceOrder::ByZone)),
              (std::vector<std::string>{"3/Plant#Hall", "4/Plant"}));
}

TEST(PeopleView, AZoneCountsItsOwnRowsAndThoseOfItsSubZonesByClockType) {
    const auto row = [](const char* zone, const char* event) {
        return AttendanceRow{"1", "n", "g", "2026-03-01 09:00:00", zone, event};
    };
    const std::map<std::string, ZoneCounts> counts =
        countsPerZone({row("Plant", "in"), row("Plant#Hall", "out"), row("Plant#Hall#Dock", "in"),
                       row("Plant#Hall", "count"), row("Offices", "in"), row("", "count")});
    EXPECT_EQ(counts, (std::map<std::string, ZoneCounts>{{"", {0, 0, 1}},
                                                         {"Offices", {1, 0, 0}},
                                                         {"Plant", {2, 1, 1}},
                                                         {"Plant#Hall", {1, 1, 1}},
                                                         {"Plant#Hall#Dock", {1, 0, 0}}}));
    // Listed in each zone itself, whatever the clock type.
    EXPECT_EQ(rowsInEachZone({row("Plant", "in"), row("Plant#Hall", "out"),
                              row("Plant#Hall", "count"), row("", "count")}),
              (std::map<std::string, std::size_t>{{"", 1}, {"Plant", 1}, {"Plant#Hall", 2}}));
}

} // namespace
} // namespace quillmere
