/*
 * Runs the devices command against a simulated site and checks its table, CSV and JSON output and
 * its failures. The tests store the site's connection first, then change a device's tick where
 * needed, and compare the output as exact text. The table test repeats for each server version, so
 * differences in the replies must not reach the output.
 */
#include "../bs2sim/version_names.h"
#include "cli_test.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// The same list from the reply shapes of every server version.
class CliDevicesOnEveryVersion : public ::testing::TestWithParam<bs2sim::ServerVersion> {};

// Only 541531003 is unticked in the store. The controller also shows "no", because its type is not
// in the devices tab, while the inactive Greenhouse still takes part. Status 2 counts as active.
TEST_P(CliDevicesOnEveryVersion, ListsEveryDeviceWithItsTick) {
    TempConfigDir config;
    SimulatedSite site(testing::smallSite(), {.version = GetParam()});
    site.configure();
    SettingsStore::setBool(settingsFolder(), "device_541531003", false);
    CliResult result = runCliWith({"devices"});
    testing::expectOutput(
        result, "ID         NAME           TYPE                                        STATUS      "
                "TAKES PART\n"
                "541531001  Main Entrance  8 BioStation 2                              1 active    "
                "yes\n"
                "541531002  Greenhouse     8 BioStation 2                              0 inactive  "
                "yes\n"
                "541531003  Office Door    10 BioLite N2                               2 active    "
                "no\n"
                "541531900  Controller     14 CoreStation 40 (not in the devices tab)  1 active    "
                "no\n");
}

// Makes one named test per version, so a failure shows which server's replies caused it.
INSTANTIATE_TEST_SUITE_P(Versions, CliDevicesOnEveryVersion,
                         ::testing::ValuesIn(bs2sim::allServerVersions()),
                         testing::versionTestName);

TEST(CliDevices, CsvAndJsonCarryTheFieldsTyped) {
    TempConfigDir config;
    SimulatedSite site(testing::smallSite());
    site.configure();
    SettingsStore::setBool(settingsFolder(), "device_541531003", false);
    // CSV lines end in CR LF, the header included. The status stays a number, and "active" is
    // derived from it: 0 gives false, 1 and 2 give true.
    testing::expectOutput(runCliWith({"devices", "--format", "csv"}),
                          "id,name,type_id,type,status,active,in_devices_tab,takes_part\r\n"
                          "541531001,Main Entrance,8,BioStation 2,1,true,true,true\r\n"
                          "541531002,Greenhouse,8,BioStation 2,0,false,true,true\r\n"
                          "541531003,Office Door,10,BioLite N2,2,true,true,false\r\n"
                          "541531900,Controller,14,CoreStation 40,1,true,false,false\r\n");
    // Ids and type ids are strings in JSON, while the status and the count are numbers and the
    // flags are booleans.
    testing::expectOutput(
        runCliWith({"devices", "--format", "json"}),
        "{\"rows\":["
        "{\"id\":\"541531001\",\"name\":\"Main Entrance\",\"type_id\":\"8\","
        "\"type\":\"BioStation 2\",\"status\":1,\"active\":true,\"in_devices_tab\":true,"
        "\"takes_part\":true},"
        "{\"id\":\"541531002\",\"name\":\"Greenhouse\",\"type_id\":\"8\","
        "\"type\":\"BioStation 2\",\"status\":0,\"active\":false,\"in_devices_tab\":true,"
        "\"takes_part\":true},"
        "{\"id\":\"541531003\",\"name\":\"Office Door\",\"type_id\":\"10\","
        "\"type\":\"BioLite N2\",\"status\":2,\"active\":true,\"in_devices_tab\":true,"
        "\"takes_part\":false},"
        "{\"id\":\"541531900\",\"name\":\"Controller\",\"type_id\":\"14\","
        "\"type\":\"CoreStation 40\",\"status\":1,\"active\":true,"
        "\"in_devices_tab\":false,\"takes_part\":false}"
        "],\"count\":4}\n");
    // The table is the default format, so asking for it by name must change nothing.
    testing::expectOutput(runCliWith({"devices", "--format", "table"}),
                          runCliWith({"devices"}).out);

    // A wrong option value ends with code 2 and prints no rows, unlike the failures at the server,
    // which give 1.
    const CliResult wrong = runCliWith({"devices", "--format", "xml"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("--format"), std::string::npos) << wrong.err;
}

// Goes through three stages of failure: no stored connection, a refused login, and a device list
// that fails after a login.
TEST(CliDevices, FailsWithTheLoginsMessage) {
    TempConfigDir config;
    CliResult none = runCliWith({"devices"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "No BioStar 2 connection is stored: test one with quillmere-cli "
                        "login-test (or import the settings of a Windows installation)\n");

    SimulatedSite site(testing::smallSite());
    site.configure("wrong password");
    CliResult refused = runCliWith({"devices"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "Invalid Login\n");
    // The refused password must not appear in the message.
    EXPECT_EQ(refused.err.find("wrong password"), std::string::npos);

    // Storing the connection again replaces the wrong password, so the login succeeds and the 503
    // on the device list is what fails.
    site.server.setFault("devices=status:503");
    site.configure();
    CliResult failing = runCliWith({"devices"});
    EXPECT_EQ(failing.code, 1);
    EXPECT_EQ(failing.out, "");
    EXPECT_FALSE(failing.err.empty());
}

} // namespace
} // namespace quillmere
