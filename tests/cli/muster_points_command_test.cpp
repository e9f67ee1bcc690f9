// quillmere-cli muster-points in-process: points added, listed and removed as the stored
// "muster-points" holds them, a point added twice kept once, a device that does not take part
// named, a wrong key or an unknown point refused, and settings set refusing a text that is no
// list of points.

#include "../settings/temp_config.h"
#include "cli_run.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testing::CliResult;
using testing::runCliWith;

std::string storedPoints() {
    SettingsStore registry(settingsFolder(), true);
    return readStringOrDefault(registry, "muster-points");
}

TEST(CliMusterPoints, AddListAndRemoveAsStored) {
    testing::TempConfigDir config;
    SettingsStore::setBool(settingsFolder(), "device_541531002", true);

    CliResult added =
        runCliWith({"muster-points", "add", "541531002", "--key", "1", "--group", "Production"});
    EXPECT_EQ(added.code, 0) << added.err;
    EXPECT_EQ(added.out, "Added the muster point device 541531002 key 1 for group Production\n");
    EXPECT_EQ(added.err, "");
    added = runCliWith({"muster-points", "add", "541531003"});
    EXPECT_EQ(added.code, 0) << added.err;
    EXPECT_EQ(added.err, "Note: device 541531003 does not take part in reports; its punches are "
                         "read only once it does (quillmere-cli settings set device_541531003 "
                         "true)\n");
    const CliResult again = runCliWith({"muster-points", "add", "541531003"});
    EXPECT_EQ(again.out, "Already a muster point: device 541531003 for everyone\n");
    EXPECT_EQ(storedPoints(), "[{\"device\":\"541531002\",\"key\":1,\"group\":\"Production\"},"
                              "{\"device\":\"541531003\"}]");

    const CliResult list = runCliWith({"muster-points", "list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "device     key  group\n"
                        "541531002  1    Production\n"
                        "541531003  any  everyone\n");

    const CliResult unknown = runCliWith({"muster-points", "remove", "541531002"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("There is no muster point device 541531002 for everyone"),
              std::string::npos)
        << unknown.err;
    const CliResult removed =
        runCliWith({"muster-points", "remove", "541531002", "--key", "1", "--group", "Production"});
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(storedPoints(), "[{\"device\":\"541531003\"}]");
}

TEST(CliMusterPoints, AWrongKeyOrTextIsRefusedAndNothingIsStored) {
    testing::TempConfigDir config;
    const CliResult key = runCliWith({"muster-points", "add", "541531002", "--key", "17"});
    EXPECT_EQ(key.code, 2);
    const CliResult text = runCliWith({"settings", "set", "muster-points", "[{\"key\":1}]"});
    EXPECT_EQ(text.code, 1);
    EXPECT_NE(text.err.find("\"muster-points\": point 1 names no \"device\""), std::string::npos)
        << text.err;
    EXPECT_EQ(storedPoints(), "");
    // A stored text that cannot be read is named, and left as it is.
    SettingsStore::setString(settingsFolder(), "muster-points", "oops");
    const CliResult add = runCliWith({"muster-points", "add", "541531002"});
    EXPECT_EQ(add.code, 1);
    EXPECT_NE(add.err.find("\"muster-points\": not JSON"), std::string::npos) << add.err;
    EXPECT_EQ(storedPoints(), "oops");
}

} // namespace
} // namespace quillmere
