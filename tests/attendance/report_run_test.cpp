// The report run against the BioStar 2 simulator over real HTTP on loopback, with the settings
// in a temporary store.

#include "../base/scoped_time_zone.h"
#include "../biostar/error_of.h"
#include "../bs2sim/version_names.h"
#include "../settings/temp_config.h"
#include "../support/stored_report.h"
#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/attendance/report_run.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"

#include <algorithm>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using ::testing::HasSubstr;

// Central European time (+01:00 in winter) whether or not the zone database is installed.
constexpr const char* kLocalZone = "CET-1CEST,M3.5.0,M10.5.0/3";

const std::string kFrom = "2026-03-01T00:00:00Z";

int64_t ms(std::string_view iso) {
    return parseIso8601(iso).time_since_epoch().count();
}

// Two devices: Main Entrance (keys 1 in Plant, 2 out Plant, 3 in Plant#Hall) and Greenhouse
// (no key: count in Offices, key 1 in Plantation). `events` is the fixture's event list.
std::string fixture(const std::string& events) {
    return R"({
  "now": "2026-03-01T18:00:00Z",
  "user_groups": [{"id": "1", "name": "Production"}, {"id": "2", "name": "offices"}],
  "users": [
    {"user_id": "2", "name": "Ana Puig", "user_group_id": "1"},
    {"user_id": "3", "name": "bruno Vidal", "user_group_id": "2"},
    {"user_id": "4", "name": "Carla Serra", "user_group_id": "1"},
    {"user_id": "5", "name": "Àlex Roca", "user_group_id": "2"},
    {"user_id": "6", "name": "Dídac Font", "user_group_id": "1"}
  ],
  "zones": ["Offices", "Plant", "Plant#Hall", "Plantation"],
  "devices": [
    {"id": "541531001", "name": "Main Entrance", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"1": {"clock": "in", "zone": "Plant"}, "2": {"clock": "out", "zone": "Plant"},
              "3": {"clock": "in", "zone": "Plant#Hall"}}},
    {"id": "541531002", "name": "Greenhouse", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "keys": {"0": {"clock": "count", "zone": "Offices"}, "1": {"clock": "in", "zone": "Plantation"}}}
  ],
  "events": )" +
           events + "}";
}

// Who did what on the small site (times UTC; local time is one hour later).
const std::string kDayEvents = R"([
  {"datetime": "2026-03-01T08:00:00Z", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 1},
  {"datetime": "2026-03-01T17:00:00Z", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 2},
  {"datetime": "2026-03-01T09:00:00Z", "device_id": "541531001", "user_id": "3", "event_type_id": 4865, "tna_key": 1},
  {"datetime": "2026-03-01T09:30:00Z", "device_id": "541531002", "user_id": "3", "event_type_id": 4867, "tna_key": 1},
  {"datetime": "2026-02-28T20:00:00Z", "device_id": "541531001", "user_id": "3", "event_type_id": 4865, "tna_key": 2},
  {"datetime": "2026-03-01T10:00:00Z", "device_id": "541531001", "user_id": "4", "event_type_id": 4865, "tna_key": 3},
  {"datetime": "2026-03-01T11:00:00Z", "device_id": "541531001", "user_id": "4", "event_type_id": 4865, "tna_key": 5},
  {"datetime": "2026-03-01T12:00:00Z", "device_id": "541531002", "user_id": "5", "event_type_id": 4865},
  {"datetime": "2026-03-01T13:00:00Z", "device_id": "541531001", "user_id": "5", "event_type_id": 6400, "tna_key": 1},
  {"datetime": "2026-03-01T14:00:00Z", "device_id": "541531002", "event_type_id": 4102},
  {"datetime": "2026-03-01T08:30:00Z", "device_id": "541531001", "user_id": "6", "event_type_id": 4865, "tna_key": 1}
])";

// The rows the day gives, in the order by zone, clock type and name.
const std::vector<AttendanceRow> kDayRows = {
    {"", "", "", "2026-03-01 15:00:00", "Offices", "count"},
    {"5", "Àlex Roca", "offices", "2026-03-01 13:00:00", "Offices", "count"},
    {"3", "bruno Vidal", "offices", "2026-03-01 10:00:00", "Plant", "in"},
    {"6", "Dídac Font", "Production", "2026-03-01 09:30:00", "Plant", "in"},
    {"2", "Ana Puig", "Production", "2026-03-01 18:00:00", "Plant", "out"},
    {"4", "Carla Serra", "Production", "2026-03-01 11:00:00", "Plant#Hall", "in"},
    {"3", "bruno Vidal", "offices", "2026-03-01 10:30:00", "Plantation", "in"},
};

// A simulated site with the settings that configure the run for it, in a temporary store.
class SimulatedSite {
public:
    explicit SimulatedSite(bs2sim::Site site,
                           bs2sim::ServerVersion version = bs2sim::ServerVersion::Current)
        : server_(std::move(site)) {
        const int port = server_.start({.version = version});
        std::vector<SettingChange> changes;
        server_.readSite([&](const bs2sim::Site& s) {
            for (SettingValue& value : bs2sim::siteSettings(s, {false, "127.0.0.1", port})) {
                changes.push_back({std::move(value), false});
            }
        });
        SettingsStore registry(settingsFolder(), true);
        registry.apply(changes);
        setPassword("admin");
    }

    bs2sim::Server& server() { return server_; }

    void setPassword(const std::string& password) {
        SettingsStore(settingsFolder(), true)
            .writeString(
                "bs2-password",
                encodeStoredPassword(password,
                                     utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())));
    }
    void setBool(const std::string& name, bool value) {
        SettingsStore(settingsFolder(), true).writeBool(name, value);
    }

    // The event search bodies received, oldest first.
    std::vector<std::string> searchBodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : server_.requests()) {
            if (request.path == "/api/events/search") {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server_.requests()) {
            out.push_back(request.method + " " + request.path);
        }
        return out;
    }

private:
    testing::TempConfigDir config_;
    bs2sim::Server server_;
};

ReportRunRequest request(std::vector<std::string> clock_types, std::string zone = "",
                         bool by_group = false) {
    ReportRunRequest r;
    r.clock_types = std::move(clock_types);
    r.from = kFrom;
    r.zone = std::move(zone);
    r.by_group = by_group;
    return r;
}

class ReportRunTest : public ::testing::Test {
protected:
    ScopedTimeZone zone_{kLocalZone};
};

TEST_F(ReportRunTest, ListsTheLatestPunchOfEachUserInEachZoneByTicksAndZone) {
    SimulatedSite site(bs2sim::loadFixtureText(fixture(kDayEvents)));
    struct Case {
        const char* what;
        std::vector<std::string> ticks;
        std::string zone;
        bool by_group;
        std::vector<int> rows; // into kDayRows
    };
    const std::vector<Case> cases = {
        {"everything", {"in", "out", "count"}, "", false, {0, 1, 2, 3, 4, 5, 6}},
        // Ana's "out" after her "in" hides her under the default ticks.
        {"default ticks", {"in", "count"}, "", false, {0, 1, 2, 3, 5, 6}},
        {"out only", {"out"}, "", false, {4}},
        // Plant and its sub-zone, not Plantation.
        {"Plant", {"in", "out", "count"}, "Plant", false, {2, 3, 4, 5}},
        {"Plant#Hall", {"in", "out", "count"}, "Plant#Hall", false, {5}},
        {"Plantation", {"in", "count"}, "Plantation", false, {6}},
        // Groups ignoring case: the empty group, offices, Production.
        {"by group", {"in", "out", "count"}, "", true, {0, 1, 2, 6, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const ReportRunResult result =
            testing::runStoredReport(request(c.ticks, c.zone, c.by_group));
        std::vector<AttendanceRow> expected;
        for (const int i : c.rows) {
            expected.push_back(kDayRows[i]);
        }
        EXPECT_EQ(result.outcome, ReportOutcome::Completed) << c.what;
        EXPECT_EQ(result.rows, expected) << c.what;
        EXPECT_EQ(result.count(), expected.size()) << c.what;
    }

    // One login, one device list, one search per device, restricted to the stored punch types.
    site.server().clearRequests();
    ReportRunRequest one = request({"in"});
    one.connections = 1;
    const ReportRunResult result = testing::runStoredReport(one);
    EXPECT_EQ(result.table_rows, kDayRows.size());
    EXPECT_THAT(site.paths(),
                ::testing::ElementsAre("POST /api/login", "GET /api/devices",
                                       "POST /api/events/search", "POST /api/events/search"));
    std::vector<std::string> bodies = site.searchBodies();
    // The devices' searches may go out in either order: the one of the first device first.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies[0], "{\"Query\":{\"limit\":5000,\"conditions\":[{\"column\": \"datetime\","
                         "\"operator\": 5,\"values\": [\"2026-03-01T00:00:00.000Z\"]},{\"column\": "
                         "\"device_id\",\"operator\":0,\"values\":[\"541531001\"]},{\"column\":"
                         "\"event_type_id\",\"operator\":2,\"values\":[\"4097\",\"4102\",\"4865\","
                         "\"4867\"]}],\"orders\": [{\"column\": \"datetime\",\"descending\": "
                         "false}]}}");
    EXPECT_THAT(bodies[1], HasSubstr("\"values\":[\"541531002\"]"));
}

// The stored list of punch event types is read as numbers and the search's list written from
// them: every form an installation holds gives the one body the desktop's form always gave, and
// a stored text that is not a list of codes fails the run with its message before any search,
// the store left as it is.
TEST_F(ReportRunTest, TheStoredEventTypesAreReadAsNumbersAndNoStoredTextReachesTheBody) {
    SimulatedSite site(bs2sim::loadFixtureText(fixture(kDayEvents)));
    const std::string body =
        "{\"Query\":{\"limit\":5000,\"conditions\":[{\"column\": \"datetime\",\"operator\": 5,"
        "\"values\": [\"2026-03-01T00:00:00.000Z\"]},{\"column\": \"device_id\",\"operator\":0,"
        "\"values\":[\"541531001\"]},{\"column\":\"event_type_id\",\"operator\":2,\"values\":["
        "\"4865\",\"4867\"]}],\"orders\": [{\"column\": \"datetime\",\"descending\": false}]}}";
    std::vector<AttendanceRow> rows;
    for (const char* stored : {"'4865','4867'", "\"4865\",\"4867\"", "4865,4867",
                               " '4865' , '4867' ", "'04865','4867'"}) {
        SCOPED_TRACE(stored);
        SettingsStore(settingsFolder(), true).writeString("event_type_punches", stored);
        site.server().clearRequests();
        ReportRunRequest r = request({"in", "out", "count"});
        r.connections = 1;
        const ReportRunResult result = testing::runStoredReport(r);
        std::vector<std::string> bodies = site.searchBodies();
        std::sort(bodies.begin(), bodies.end());
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(bodies[0], body);
        EXPECT_THAT(bodies[1], HasSubstr("\"values\":[\"4865\",\"4867\"]}]"));
        if (rows.empty()) {
            rows = result.rows;
        }
        EXPECT_EQ(result.rows, rows);
    }
    // Àlex's 6400 is not asked for: the list is what the setting says.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const AttendanceRow& row) { return row.userid == "5"; }),
              1);

    const std::string rule = "\"event_type_punches\" must list event-type codes as '4865','4867' "
                             "(whole numbers from 0 to 2147483647, each in single quotes, "
                             "separated by commas)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'4865'],\"injected\":[\"x", rule + ": \"'4865']\" is not one"},
        {"'4865'\"", rule + ": \"'4865'\"\" is not one"},
        {"['4865']", rule + ": \"['4865']\" is not one"},
        {"'4865',,'4867'", rule + ": an entry is empty"},
        {"'99999999999999999999'", rule + ": \"'99999999999999999999'\" is not one"},
    };
    for (const auto& [stored, message] : cases) {
        SCOPED_TRACE(stored);
        SettingsStore(settingsFolder(), true).writeString("event_type_punches", stored);
        site.server().clearRequests();
        EXPECT_EQ(errorOf([&] {
                      testing::runStoredReport(request({"in", "out", "count"}));
                  }),
                  message);
        EXPECT_TRUE(site.searchBodies().empty());
        EXPECT_EQ(SettingsStore(settingsFolder(), true).readString("event_type_punches"), stored);
    }
}

TEST_F(ReportRunTest, LogsInOnTheCallersClientWhoseSessionStays) {
    SimulatedSite site(bs2sim::loadFixtureText(fixture(kDayEvents)));
    BioStarClient client;
    ReportRunRequest r = request({"in", "out", "count"});
    EXPECT_EQ(testing::runStoredReport(r, {}, &client).rows, kDayRows);
    EXPECT_FALSE(client.bs_session_id.empty());
    EXPECT_EQ(client.url, site.server().apiUrl());
}

TEST_F(ReportRunTest, NoClockTypeTickedDoesNothing) {
    SimulatedSite site(bs2sim::loadFixtureText(fixture(kDayEvents)));
    const ReportRunResult result = testing::runStoredReport(request({}));
    EXPECT_EQ(result.outcome, ReportOutcome::NotRun);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_TRUE(site.server().requests().empty());
}

TEST_F(ReportRunTest, WithoutTakingPartDevicesNoEventIsRead) {
    SimulatedSite site(bs2sim::loadFixtureText(fixture(kDayEvents)));
    site.setBool("device_541531001", false);
    SettingsStore(settingsFolder(), true).deleteValue("device_541531002");
    ReportRunResult result = testing::runStoredReport(request({"in", "count"}));
    EXPECT_EQ(result.outcome, ReportOutcome::Completed);
    EXPECT_EQ(result.count(), 0u);
    EXPECT_THAT(site.paths(), ::testing::ElementsAre("POST /api/login", "GET /api/devices"));
}

TEST_F(ReportRunTest, FailuresEndTheRunWithTheMessageTheOperatorSees) {
    SimulatedSite site(bs2sim::loadFixtureText(fixture(kDayEvents)));
    struct Case {
        const char* what;
        std::string fault;
        std::string password;
        int connections;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"wrong password", "", "wrong", 1, "Invalid Login"},
        {"login reply not ok", "login=code:1", "admin", 1, "Invalid Login"},
        // Every search fails: the run reports the first device of the list, whichever search
        // went out first.
        {"event search not ok, one connection", "events/search=code:1", "admin", 1,
         "Error getEvents: device 541531001 \"Main Entrance\": Injected fault (code 1)"},
        {"event search not ok, four connections", "events/search=code:1", "admin", 4,
         "Error getEvents: device 541531001 \"Main Entrance\": Injected fault (code 1)"},
        {"event search session refused twice",
         "events/search=status:401,code:10,message:Login required.", "admin", 1,
         "Login required."},
        {"event search refused", "events/search=status:503", "admin", 4, "HTTPProtocolError:503"},
        {"device list refused", "devices=status:500", "admin", 4, "HTTPProtocolError:500"},
        // A device list that is not ok is no list: not an empty report.
        {"device list not ok", "devices=code:1", "admin", 4,
         "Error getDevicesList: Injected fault (code 1)"},
        {"device list bad request", "devices=status:400,code:700,message:Bad query", "admin", 4,
         "Error getDevicesList: Bad query (code 700)"},
        {"device list session refused twice", "devices=status:401,code:10,message:Login required.",
         "admin", 4, "Login required."},
    };
    for (const Case& c : cases) {
        site.server().clearFaults();
        if (!c.fault.empty()) {
            site.server().setFault(c.fault);
        }
        site.setPassword(c.password);
        ReportRunRequest r = request({"in", "out", "count"});
        r.connections = c.connections;
        try {
            testing::runStoredReport(r);
            ADD_FAILURE() << c.what << ": the run did not fail";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
            EXPECT_EQ(reportErrorMessage(e.message()), "--> ERROR: PDF Report: " + c.message);
        }
    }
}

// A device with more events in the window than one search returns, the user's newest punch
// being an "out".
class BusyDeviceTest : public ReportRunTest {
protected:
    static constexpr const char* kGreenhouse = "device_541531002"; // no events here
    static constexpr int kEvents = 6000;
    static constexpr int64_t kStep = 5000; // ms between punches
    const int64_t first_ = ms("2026-03-01T06:00:00Z");

    int64_t at(int i) const { return first_ + i * kStep; }

    // A punch on Main Entrance by users[user] with that key.
    static void addPunch(bs2sim::Site& site, int64_t id, int64_t when, int user, int key) {
        bs2sim::Event e;
        e.id = id;
        e.datetime_ms = when;
        e.server_datetime_ms = when + 1000;
        e.hint = static_cast<uint64_t>(when / 1000) * 1000000000ULL + static_cast<uint64_t>(id);
        e.device = 0;
        e.user = user;
        e.type_code = 4865;
        e.tna_key = static_cast<int16_t>(key);
        site.events.push_back(e);
    }

    bs2sim::Site site() const {
        bs2sim::Site site = bs2sim::loadFixtureText(fixture("[]"));
        for (int i = 0; i < kEvents - 1; ++i) {
            addPunch(site, 1000 + i, at(i), i % 5, 1); // everyone comes in, again and again
        }
        addPunch(site, 1000 + kEvents - 1, at(kEvents - 1), 0, 2); // the last: Ana goes out
        site.index();
        return site;
    }

    // The row of the user, which must be there.
    static const AttendanceRow& rowOf(const ReportRunResult& result, const std::string& userid) {
        const auto row = std::find_if(result.rows.begin(), result.rows.end(),
                                      [&](const AttendanceRow& r) { return r.userid == userid; });
        if (row == result.rows.end()) {
            throw Error(ErrorKind::internal, "no row for user " + userid);
        }
        return *row;
    }
};

TEST_F(BusyDeviceTest, ReadsTheWholeWindowNotJustTheOldestEvents) {
    SimulatedSite sim(site());
    sim.setBool(kGreenhouse, false);
    ReportRunRequest r = request({"in", "out", "count"}, "Plant");
    const ReportRunResult result = testing::runStoredReport(r);
    ASSERT_EQ(result.outcome, ReportOutcome::Completed);
    EXPECT_EQ(result.events_read, static_cast<std::size_t>(kEvents));
    EXPECT_EQ(rowOf(result, "2").event, "out");
    EXPECT_EQ(rowOf(result, "2").date_time,
              formatDateTime("yyyy-mm-dd hh:nn:ss",
                             localParts(Moment(std::chrono::milliseconds(at(kEvents - 1))))));
    // The second search asks again from just before the newest moment read ("strictly after").
    const std::vector<std::string> bodies = sim.searchBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_THAT(bodies[1],
                HasSubstr("{\"column\": \"datetime\",\"operator\": 5,\"values\": [\"" +
                          formatUtc(Moment(std::chrono::milliseconds(at(4999) - 1))) + "\"]}"));
}

TEST_F(BusyDeviceTest, ReadsAPastMomentsWindowPageByPageUpToItsEnd) {
    SimulatedSite sim(site());
    sim.setBool(kGreenhouse, false);
    ReportRunRequest r = request({"in", "out", "count"});
    // Until the 5,501st punch, before Ana went out.
    r.until = formatUtc(Moment(std::chrono::milliseconds(at(5500))));
    const ReportRunResult result = testing::runStoredReport(r);
    EXPECT_EQ(result.events_read, 5501u);
    EXPECT_EQ(rowOf(result, "2").event, "in");
    // An inclusive range starting at the newest moment read.
    const std::vector<std::string> bodies = sim.searchBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_THAT(bodies[1], HasSubstr("{\"column\": \"datetime\",\"operator\": 3,\"values\": [\"" +
                                     formatUtc(Moment(std::chrono::milliseconds(at(4999)))) +
                                     "\",\"" + r.until + "\"]}"));
}

TEST_F(BusyDeviceTest, AFullPageOfOneMomentStopsTheDeviceWithAMessage) {
    const int64_t moment = ms("2026-03-01T07:00:00Z");
    bs2sim::Site busy = bs2sim::loadFixtureText(fixture("[]"));
    for (int i = 0; i < 5001; ++i) {
        addPunch(busy, 1 + i, moment, 1 + i % 4, 1); // everyone but Ana comes in at once
    }
    addPunch(busy, 9001, moment + 3600000, 0, 1);     // Ana comes in
    addPunch(busy, 9002, moment + 2 * 3600000, 0, 2); // and goes out
    busy.index();
    SimulatedSite sim(std::move(busy));
    sim.setBool(kGreenhouse, false);
    for (const char* until : {"", "2026-03-01T18:00:00Z"}) {
        sim.server().clearRequests();
        ReportRunRequest r = request({"in", "out", "count"});
        r.until = until;
        // The 5,001st event of one moment cannot be reached without an offset: the second page
        // brings nothing new and does not move on, and the list would miss it.
        EXPECT_EQ(errorOf([&] { testing::runStoredReport(r); }),
                  "Error getEvents: device 541531001 \"Main Entrance\": the server answered a "
                  "page again with events already read, at 2026-03-01T07:00:00.000Z; more events "
                  "at one moment than a page holds cannot be read")
            << until;
        EXPECT_EQ(sim.searchBodies().size(), 2u) << until;
    }
}

TEST_F(BusyDeviceTest, MorePagesThanTheSettingAllowStopTheDevice) {
    SimulatedSite sim(site());
    sim.setBool(kGreenhouse, false);
    SettingsStore(settingsFolder(), true).writeInteger("report-max-pages", 1);
    EXPECT_EQ(errorOf([&] {
                  testing::runStoredReport(request({"in", "out", "count"}));
              }),
              "Error getEvents: device 541531001 \"Main Entrance\": the window takes more than 1 "
              "pages of 5000 events (\"report-max-pages\"); its events were not all read");
    EXPECT_EQ(sim.searchBodies().size(), 1u);
    SettingsStore(settingsFolder(), true).writeInteger("report-max-pages", 2);
    EXPECT_EQ(testing::runStoredReport(request({"in", "out", "count"})).events_read,
              static_cast<std::size_t>(kEvents));
}

// A generated site with its quirks (keyless punches, punches without user, devices in several
// time zones, one not taking part), against what its events say.
class GeneratedSiteTest : public ReportRunTest {
protected:
    const int64_t now_ = ms("2026-03-01T18:00:00Z");
    const std::string from_ = "2026-03-01T06:00:00Z";
    const std::string untick_ = "541531003";

    struct Expected {
        std::map<std::pair<std::string, std::string>, AttendanceRow> rows;
        std::set<std::pair<std::string, int>> keys; // (device, key) pairs met
        std::vector<std::string> devices;           // names of the taking-part devices
    };

    // The latest punch of every user in every zone, from the site's own events, devices in
    // list order, each device's events oldest first.
    Expected expected(const bs2sim::Site& site) const {
        Expected out;
        std::map<std::pair<std::string, std::string>, AttendanceRow>& rows = out.rows;
        const std::vector<int> punches = site.punchCodes();
        const int64_t from = ms(from_);
        for (std::size_t d = 0; d < site.devices.size(); ++d) {
            const bs2sim::Device& device = site.devices[d];
            if (!device.punch || device.id == untick_) {
                continue;
            }
            out.devices.push_back(device.name);
            for (const uint32_t position : site.deviceEvents(static_cast<int>(d))) {
                const bs2sim::Event& e = site.events[position];
                if (e.datetime_ms <= from ||
                    std::find(punches.begin(), punches.end(), e.type_code) == punches.end()) {
                    continue;
                }
                const int key = e.tna_key < 0 ? 0 : e.tna_key;
                out.keys.insert({device.id, key});
                const auto mapping = device.key_map.find(key);
                if (mapping == device.key_map.end() || mapping->second.clock.empty()) {
                    continue;
                }
                AttendanceRow row;
                if (e.user >= 0) {
                    const bs2sim::User& user = site.users[e.user];
                    row.userid = user.user_id;
                    row.name = user.name;
                    row.group = user.group >= 0 ? site.groups[user.group].name : "";
                }
                row.date_time =
                    formatDateTime("yyyy-mm-dd hh:nn:ss",
                                   localParts(Moment(std::chrono::milliseconds(e.datetime_ms))));
                row.zone = mapping->second.zone;
                row.event = mapping->second.clock;
                auto [it, inserted] = rows.try_emplace({row.userid, row.zone}, row);
                if (!inserted && it->second.date_time < row.date_time) {
                    it->second.group = row.group;
                    it->second.date_time = row.date_time;
                    it->second.event = row.event;
                }
            }
        }
        return out;
    }
};

TEST_F(GeneratedSiteTest, SeveralConnectionsGiveTheOneConnectionResult) {
    SimulatedSite sim(bs2sim::generateSite(
        {.seed = 11, .devices = 10, .users = 60, .events_per_device = 400, .now_ms = now_}));
    sim.setBool("device_" + untick_, false);
    // The local date-times of UTC and of Europe/Madrid.
    for (const char* zone : {"UTC", "Europe/Madrid"}) {
        ScopedTimeZone local(zone);
        Expected want;
        sim.server().readSite([&](const bs2sim::Site& s) { want = expected(s); });

        std::vector<ReportRunResult> results;
        for (const int connections : {1, 4, 16}) {
            ReportRunRequest r = request({"in", "out", "count"});
            r.from = from_;
            r.connections = connections;
            std::vector<ReportProgress> progress;
            r.on_progress = [&](const ReportProgress& p) { progress.push_back(p); };
            sim.server().clearRequests();
            results.push_back(testing::runStoredReport(r));
            const ReportRunResult& result = results.back();
            ASSERT_EQ(result.outcome, ReportOutcome::Completed) << zone;

            // The searches went over no more connections than asked for, however many threads
            // read their replies.
            std::set<int> ports;
            for (const bs2sim::RecordedRequest& request : sim.server().requests()) {
                if (request.path == "/api/events/search") {
                    ports.insert(request.remote_port);
                }
            }
            EXPECT_GE(ports.size(), 1u) << zone;
            EXPECT_LE(ports.size(), static_cast<std::size_t>(connections)) << zone;

            // Device n of m, in list order.
            ASSERT_EQ(progress.size(), want.devices.size());
            for (std::size_t i = 0; i < progress.size(); ++i) {
                EXPECT_EQ(progress[i].device, static_cast<int>(i + 1));
                EXPECT_EQ(progress[i].devices, static_cast<int>(want.devices.size()));
                EXPECT_EQ(progress[i].device_name, want.devices[i]);
            }
            // The settings of each (device, key) are read once.
            EXPECT_EQ(result.key_lookups, want.keys.size());
            EXPECT_TRUE(std::is_sorted(result.rows.begin(), result.rows.end(),
                                       AttendanceRowLess(AttendanceOrder::ByZone)));
        }
        EXPECT_EQ(results[0].rows, results[1].rows) << zone;
        EXPECT_EQ(results[0].rows, results[2].rows) << zone;

        std::map<std::pair<std::string, std::string>, AttendanceRow> got;
        for (const AttendanceRow& row : results[0].rows) {
            got.emplace(std::make_pair(row.userid, row.zone), row);
        }
        ASSERT_GT(want.rows.size(), 100u);
        EXPECT_EQ(got.size(), results[0].rows.size());
        EXPECT_TRUE(got == want.rows) << zone;
    }
}

TEST_F(GeneratedSiteTest, ACancelledRunGivesNothing) {
    SimulatedSite sim(bs2sim::generateSite(
        {.seed = 11, .devices = 10, .users = 60, .events_per_device = 400, .now_ms = now_}));
    std::stop_source stop;
    ReportRunRequest r = request({"in", "out", "count"});
    r.from = from_;
    r.stop = stop.get_token();
    r.on_progress = [&](const ReportProgress& p) {
        if (p.device == 3) {
            stop.request_stop();
        }
    };
    ReportRunResult result = testing::runStoredReport(r);
    EXPECT_EQ(result.outcome, ReportOutcome::Cancelled);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.devices_searched, 2);

    // Stopped while threads wait for the one connection, held by a slow search: they give up
    // at once instead of each taking its turn with a search of a second, so no search goes out
    // after the stop but the one under way.
    sim.server().setFault("events/search=delay:1000");
    auto searchesServed = [&] {
        std::size_t n = 0;
        for (const bs2sim::RecordedRequest& request : sim.server().requests()) {
            n += request.path == "/api/events/search" ? 1 : 0;
        }
        return n;
    };
    sim.server().clearRequests();
    std::size_t served_at_stop = 0;
    std::stop_source waiting;
    ReportRunRequest one = r;
    one.connections = 1;
    one.stop = waiting.get_token();
    one.on_progress = [&](const ReportProgress& p) {
        if (p.device == 2) {
            served_at_stop = searchesServed();
            waiting.request_stop();
        }
    };
    EXPECT_EQ(testing::runStoredReport(one).outcome, ReportOutcome::Cancelled);
    EXPECT_GE(served_at_stop, 1u);
    EXPECT_LE(searchesServed(), served_at_stop + 1);
    sim.server().clearFaults();

    // Stopped before it starts: not even a login. The server records a request when it has
    // answered it, so the slow search the run before gave up on may still come in as it ends.
    sim.server().clearRequests();
    r.on_progress = nullptr;
    result = testing::runStoredReport(r);
    EXPECT_EQ(result.outcome, ReportOutcome::Cancelled);
    for (const bs2sim::RecordedRequest& request : sim.server().requests()) {
        EXPECT_EQ(request.path, "/api/events/search");
    }
    EXPECT_LE(searchesServed(), 1u);
}

// The same site served with the reply shapes of every server version gives the same rows.
class ReportRunOnEveryVersion : public ::testing::TestWithParam<bs2sim::ServerVersion> {
protected:
    ScopedTimeZone zone_{kLocalZone};
};

TEST_P(ReportRunOnEveryVersion, ListsWhatTheSiteGives) {
    SimulatedSite site(bs2sim::loadFixtureText(fixture(kDayEvents)), GetParam());
    const ReportRunResult result = testing::runStoredReport(request({"in", "out", "count"}));
    EXPECT_EQ(result.outcome, ReportOutcome::Completed);
    EXPECT_EQ(result.rows, kDayRows);
}

TEST_P(ReportRunOnEveryVersion, ThePunchOfAnIdUsedAgainNextMonthIsRead) {
    // Ana comes in on the last evening of February and goes out the next morning. A server that
    // keeps one log table per month gives both punches the id 1.
    SimulatedSite site(bs2sim::loadFixtureText(fixture(R"([
  {"datetime": "2026-02-28T21:00:00Z", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 1},
  {"datetime": "2026-03-01T08:00:00Z", "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 2}
])")),
                       GetParam());
    if (bs2sim::replyProfile(GetParam()).ids_per_month) {
        site.server().readSite([](const bs2sim::Site& s) {
            ASSERT_EQ(s.events.size(), 2u);
            EXPECT_EQ(s.events[0].id, 1);
            EXPECT_EQ(s.events[1].id, 1);
        });
    }
    ReportRunRequest r = request({"in", "out"});
    r.from = "2026-02-28T12:00:00Z";
    const ReportRunResult result = testing::runStoredReport(r);
    EXPECT_EQ(result.events_read, 2u);
    EXPECT_EQ(result.rows, (std::vector<AttendanceRow>{{"2", "Ana Puig", "Production",
                                                        "2026-03-01 09:00:00", "Plant", "out"}}));
}

INSTANTIATE_TEST_SUITE_P(Versions, ReportRunOnEveryVersion,
                         ::testing::ValuesIn(bs2sim::allServerVersions()),
                         testing::versionTestName);

} // namespace
} // namespace quillmere
