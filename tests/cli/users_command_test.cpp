// quillmere-cli users and doors against the simulator, in-process.

#include "bs2sim/site.h"
#include "cli_test.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Runs the users and doors commands in-process against a simulated site and compares what they
// print, byte for byte, with literal tables, CSV and JSON. A test creates a temporary config
// folder, starts a site from a fixture, calls configure, and then passes arguments to runCliWith,
// which hands back exit code, output and error text. The shared fixture sets "now" to 2024-03-01,
// so an expiry of 2023-12-31 reads as expired whenever the tests run. Its groups are nested, Night
// Shift below Production below All Users, which lets a group filter be checked on descendants.
// Changing a name or date here shifts column widths in several expected tables.
bs2sim::Site peopleSite() {
    return bs2sim::loadFixtureText(R"({
      "now": "2024-03-01T12:00:00Z",
      "user_groups": [{"id": "1", "name": "All Users"},
                      {"id": "1001", "name": "Production", "parent_id": "1"},
                      {"id": "1002", "name": "Night Shift", "parent_id": "1001"}],
      "users": [
        {"user_id": "1", "name": "Administrator", "user_group_id": "1"},
        {"user_id": "2", "name": "Marta Puig", "user_group_id": "1001", "department": "Plant",
         "start_datetime": "2020-01-01T00:00:00Z"},
        {"user_id": "3", "name": "Núria Solà", "user_group_id": "1002", "disabled": true},
        {"user_id": "4", "name": "Sean O'Brien", "user_group_id": "1001",
         "expiry_datetime": "2023-12-31T23:59:00Z"}],
      "cards": [{"card_id": "3001000", "user_id": "2"}, {"card_id": "3001001", "user_id": "2"}],
      "doors": [{"id": "12", "name": "Main Door"},
                {"id": "13", "name": "Back Door", "door_group_id": {"id": "2", "name": "Plant"}},
                {"id": "14", "name": "Loading Bay", "door_group_id": {"id": "2", "name": "Plant"}}]
    })");
}

// The escaping has to happen before the columns are measured. The name prints as 21 characters (5
// for Marta, 4 for \x1B, 8 for ]0;owned, 4 for \x07), so with the gap of two GROUP starts 23
// columns after NAME. The department likewise grows to 12 characters.
TEST(CliUsers, ControlCharactersOfTheServerAreShownEscaped) {
    TempConfigDir config;
    bs2sim::Site site_data = peopleSite();
    // Index 1 is Marta, the second user of the fixture. Printed raw, this sequence would set the
    // terminal's title, and the one in the department would clear its screen. A C++ hex escape
    // swallows every hex digit after it, so the character following \x1b must not be 0-9 or a-f.
    site_data.users[1].name = "Marta\x1b]0;owned\x07";
    site_data.users[1].department = "Pl\x1b[2Jant";
    SimulatedSite site(std::move(site_data));
    site.configure();
    // Taken after configure has run, so a difference found at the end of the test comes from the
    // command itself.
    const std::string before = testing::readBytes(config.file());
    CliResult result = runCliWith({"users", "--search", "marta"});
    testing::expectOutput(result, "ID  NAME                   GROUP       DEPARTMENT    CARDS  "
                                  "STATUS  VALID (UTC)\n"
                                  "2   Marta\\x1B]0;owned\\x07  Production  Pl\\x1B[2Jant  2      "
                                  "active  2020-01-01 to 2030-12-31\n");
    EXPECT_EQ(testing::readBytes(config.file()), before) << "a listing only reads the settings";
}

TEST(CliUsers, ListsUsersBySearchTextOrGroup) {
    TempConfigDir config;
    SimulatedSite site(peopleSite());
    site.configure();
    // Dates the fixture leaves out appear as 2001-01-01 and 2030-12-31. Sean has no disabled flag;
    // his expiry before the fixture's "now" makes him expired. Núria's accented letters take two
    // bytes each, yet her name is padded as 10 columns.
    testing::expectOutput(runCliWith({"users"}),
                          "ID  NAME           GROUP        DEPARTMENT  CARDS  STATUS    "
                          "VALID (UTC)\n"
                          "1   Administrator  All Users                0      active    "
                          "2001-01-01 to 2030-12-31\n"
                          "2   Marta Puig     Production   Plant       2      active    "
                          "2020-01-01 to 2030-12-31\n"
                          "3   Núria Solà     Night Shift              0      disabled  "
                          "2001-01-01 to 2030-12-31\n"
                          "4   Sean O'Brien   Production               0      expired   "
                          "2001-01-01 to 2023-12-31\n");
    // By group id or name: the group and the groups below it; the search text narrows it.
    testing::expectOutput(runCliWith({"users", "--group", "Production", "--search", "NúRIA"}),
                          "ID  NAME        GROUP        DEPARTMENT  CARDS  STATUS    "
                          "VALID (UTC)\n"
                          "3   Núria Solà  Night Shift              0      disabled  "
                          "2001-01-01 to 2030-12-31\n");
    // The id 1001 also covers Night Shift, so Núria is in the group too and it is the search text
    // that drops her. The lower-case "o'b" finds O'Brien, which shows that case is ignored and the
    // apostrophe is matched literally.
    const CliResult by_id = runCliWith({"users", "--group", "1001", "--search", "o'b"});
    testing::expectOutput(by_id, "ID  NAME          GROUP       DEPARTMENT  CARDS  STATUS   "
                                 "VALID (UTC)\n"
                                 "4   Sean O'Brien  Production              0      expired  "
                                 "2001-01-01 to 2023-12-31\n");
    testing::expectOutput(runCliWith({"users", "--search", "nobody"}), "No user matches.\n");

    // A group name that cannot be resolved is an error with exit code 1, unlike a search without
    // hits, which prints a plain sentence as normal output.
    const CliResult unknown = runCliWith({"users", "--group", "Visitors"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "No user group is named \"Visitors\"\n");
}

// The machine formats carry full UTC timestamps with milliseconds where the table shortens them to
// dates. CSV rows end in CRLF, and a missing department leaves two adjacent commas, so the number
// of fields stays the same.
TEST(CliUsers, UsersAsCsvAndJson) {
    TempConfigDir config;
    SimulatedSite site(peopleSite());
    site.configure();
    testing::expectOutput(
        runCliWith({"users", "--group", "Production", "--format", "csv"}),
        "userid,name,group,department,cards,status,start_datetime,expiry_datetime\r\n"
        "2,Marta Puig,Production,Plant,2,active,2020-01-01T00:00:00.000Z,"
        "2030-12-31T23:59:00.000Z\r\n"
        "3,Núria Solà,Night Shift,,0,disabled,2001-01-01T00:00:00.000Z,"
        "2030-12-31T23:59:00.000Z\r\n"
        "4,Sean O'Brien,Production,,0,expired,2001-01-01T00:00:00.000Z,"
        "2023-12-31T23:59:00.000Z\r\n");
    // The card count is a JSON number while the user id stays a string; "count" gives the number
    // of rows.
    testing::expectOutput(
        runCliWith({"users", "--search", "marta", "--format", "json"}),
        "{\"rows\":[{\"userid\":\"2\",\"name\":\"Marta Puig\",\"group\":\"Production\","
        "\"department\":\"Plant\",\"cards\":2,\"status\":\"active\","
        "\"start_datetime\":\"2020-01-01T00:00:00.000Z\","
        "\"expiry_datetime\":\"2030-12-31T23:59:00.000Z\"}],\"count\":1}\n");
    // Nothing found: CSV keeps its header, JSON an empty list.
    testing::expectOutput(runCliWith({"users", "--search", "nobody", "--format", "csv"}),
                          "userid,name,group,department,cards,status,start_datetime,"
                          "expiry_datetime\r\n");
    testing::expectOutput(runCliWith({"users", "--search", "nobody", "--format", "json"}),
                          "{\"rows\":[],\"count\":0}\n");
}

// Columns line up on a terminal whatever the script: a Hangul or Han character takes two
// columns, a combining accent none.
TEST(CliUsers, WideAndCombiningCharactersKeepTheColumnsAligned) {
    TempConfigDir config;
    SimulatedSite site(bs2sim::loadFixtureText(R"({
      "now": "2024-03-01T12:00:00Z",
      "user_groups": [{"id": "1", "name": "All Users"},
                      {"id": "1001", "name": "\uc0dd\uc0b0", "parent_id": "1"}],
      "users": [
        {"user_id": "7", "name": "\uae40\ubbfc\uc900", "user_group_id": "1001"},
        {"user_id": "8", "name": "\u738b\u5c0f\u660e", "user_group_id": "1"},
        {"user_id": "9", "name": "Nu\u0301ria Sola\u0300", "user_group_id": "1"},
        {"user_id": "10", "name": "Ada", "user_group_id": "1"}]
    })"));
    // The padding can be checked by hand on the last row: 생산 fills 4 of the 9 columns set by "All
    // Users", leaving 5, then come a gap of 2, the empty department's 10 and another gap of 2,
    // which makes the 19 spaces before the 0.
    site.configure();
    // 王小明 and 김민준 are 6 columns wide, the group 생산 4, "Núria Solà" with its combining
    // accents 10.
    testing::expectOutput(
        runCliWith({"users"}),
        "ID  NAME        GROUP      DEPARTMENT  CARDS  STATUS  VALID (UTC)\n"
        "10  Ada         All Users              0      active  2001-01-01 to 2030-12-31\n"
        "9   Nu\xCC\x81ria Sola\xCC\x80  All Users              0      active  "
        "2001-01-01 to 2030-12-31\n"
        "8   \xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E      All Users              0      active  "
        "2001-01-01 to 2030-12-31\n"
        "7   \xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80      \xEC\x83\x9D\xEC\x82\xB0"
        "                   0      active  2001-01-01 to 2030-12-31\n");
}

// Rows come in name order, so door 12 is last. It has no group in the fixture and is listed under
// All Doors, with group id 1 in the CSV.
TEST(CliUsers, ListsDoorsAndNeverOpensOne) {
    TempConfigDir config;
    SimulatedSite site(peopleSite());
    site.configure();
    testing::expectOutput(runCliWith({"doors"}), "ID  NAME         GROUP\n"
                                                 "13  Back Door    Plant\n"
                                                 "14  Loading Bay  Plant\n"
                                                 "12  Main Door    All Doors\n");
    testing::expectOutput(runCliWith({"doors", "--group", "2", "--search", "BAY"}),
                          "ID  NAME         GROUP\n"
                          "14  Loading Bay  Plant\n");
    // Doors treat an unknown group as a filter that matches nothing, whereas the users command
    // reports it as an error.
    testing::expectOutput(runCliWith({"doors", "--group", "Offices"}), "No door matches.\n");
    testing::expectOutput(runCliWith({"doors", "--search", "door", "--format", "csv"}),
                          "id,name,group_id,group\r\n"
                          "13,Back Door,2,Plant\r\n"
                          "12,Main Door,1,All Doors\r\n");
    testing::expectOutput(runCliWith({"doors", "--group", "Plant", "--format", "json"}),
                          "{\"rows\":["
                          "{\"id\":\"13\",\"name\":\"Back Door\",\"group_id\":\"2\","
                          "\"group\":\"Plant\"},"
                          "{\"id\":\"14\",\"name\":\"Loading Bay\",\"group_id\":\"2\","
                          "\"group\":\"Plant\"}],\"count\":2}\n");
    // Two checks cover the commands run above: the simulator's doors must show no opening, and the
    // request log must not hold the open path, which would also reveal an attempt that had no
    // effect.
    site.server.readSite([](const bs2sim::Site& s) {
        for (const bs2sim::Door& door : s.doors) {
            EXPECT_EQ(door.open_count, 0);
        }
    });
    for (const auto& request : site.server.requests()) {
        EXPECT_NE(request.path, "/api/doors/open");
    }
}

// The two kinds of failure read differently. An error code inside a reply gives a sentence naming
// the list plus the server's own message, while a bare HTTP status is reported as
// HTTPProtocolError with its number. Both exit with 1.
TEST(CliUsers, FailuresAreReported) {
    TempConfigDir config;
    SimulatedSite site(peopleSite());
    site.configure();
    site.server.setFault("v2/users/search=code:10,message:Login required.");
    const CliResult users = runCliWith({"users"});
    EXPECT_EQ(users.code, 1);
    EXPECT_EQ(users.out, "");
    EXPECT_EQ(users.err, "The user list could not be read: Login required.\n");

    site.server.setFault("v2/doors/search=status:503");
    const CliResult doors = runCliWith({"doors"});
    EXPECT_EQ(doors.code, 1);
    EXPECT_EQ(doors.err, "HTTPProtocolError:503\n");
}

TEST(CliUsers, EachRefusedListIsNamedInItsMessage) {
    struct Case {
        const char* fault;
        std::vector<std::string> command;
        std::string err;
    };
    // The first case filters by group name, which needs the group list, so refusing that list ends
    // the command with the group list's message instead of the user list's.
    const Case cases[] = {
        {"v2/user_groups/search=code:10,message:Group access denied.",
         {"users", "--group", "Production"},
         "The user group list could not be read: Group access denied.\n"},
        {"users=code:10,message:Too many users.",
         {"users", "--group", "1001"},
         "The user list could not be read: Too many users.\n"},
        {"v2/doors/search=code:10,message:Door access denied.",
         {"doors"},
         "The door list could not be read: Door access denied.\n"},
    };
    // Each case gets its own config folder and site, so a fault cannot carry over into the next
    // one. The fault text is added to the checks because it tells which case failed.
    for (const Case& c : cases) {
        TempConfigDir config;
        SimulatedSite site(peopleSite());
        site.configure();
        site.server.setFault(c.fault);
        const CliResult result = runCliWith(c.command);
        EXPECT_EQ(result.code, 1) << c.fault;
        EXPECT_EQ(result.out, "") << c.fault;
        EXPECT_EQ(result.err, c.err) << c.fault;
    }
}

} // namespace
} // namespace quillmere
