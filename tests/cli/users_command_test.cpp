// quillmere-cli users and doors against the simulator, in-process.

#include "bs2sim/site.h"
#include "cli_test.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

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

TEST(CliUsers, ControlCharactersOfTheServerAreShownEscaped) {
    TempConfigDir config;
    bs2sim::Site site_data = peopleSite();
    site_data.users[1].name = "Marta\x1b]0;owned\x07";
    site_data.users[1].department = "Pl\x1b[2Jant";
    SimulatedSite site(std::move(site_data));
    site.configure();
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
    const CliResult by_id = runCliWith({"users", "--group", "1001", "--search", "o'b"});
    testing::expectOutput(by_id, "ID  NAME          GROUP       DEPARTMENT  CARDS  STATUS   "
                                 "VALID (UTC)\n"
                                 "4   Sean O'Brien  Production              0      expired  "
                                 "2001-01-01 to 2023-12-31\n");
    testing::expectOutput(runCliWith({"users", "--search", "nobody"}), "No user matches.\n");

    const CliResult unknown = runCliWith({"users", "--group", "Visitors"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "No user group is named \"Visitors\"\n");
}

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
    testing::expectOutput(runCliWith({"doors", "--group", "Offices"}), "No door matches.\n");
    site.server.readSite([](const bs2sim::Site& s) {
        for (const bs2sim::Door& door : s.doors) {
            EXPECT_EQ(door.open_count, 0);
        }
    });
    for (const auto& request : site.server.requests()) {
        EXPECT_NE(request.path, "/api/doors/open");
    }
}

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

} // namespace
} // namespace quillmere
