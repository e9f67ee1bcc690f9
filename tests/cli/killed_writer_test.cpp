#include "../base/scoped_time_zone.h"
#include "../support/killed_writer.h"
#include "cli_test.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// A writer killed in the middle of an import (forty thousand values added, the connection's
// values changed and the devices' ticks removed, none of it committed) leaves the store as its
// last finished write left it: every reading command reads that store, and none calls it damaged.
TEST(KilledWriter, EveryReadingCommandReadsTheStoreItsLastFinishedWriteLeft) {
    ScopedTimeZone utc{"UTC"};
    TempConfigDir config;
    SimulatedSite site(testing::smallSite());
    site.configure();
    SettingsStore::setBool(settingsFolder(), "device_541531003", false);
    const std::vector<std::vector<std::string>> commands = {
        {"settings", "list"},
        {"settings", "get", "bs2-userid"},
        {"settings", "export"},
        {"report", "--read-back", "-3650", "--all-zones", "--format", "json"},
        {"devices"},
        {"users"},
        {"doors"},
    };
    std::vector<CliResult> before;
    for (const std::vector<std::string>& args : commands) {
        before.push_back(runCliWith(args));
        ASSERT_EQ(before.back().code, 0) << args[0] << ": " << before.back().err;
    }

    testing::killWriterInTransaction(
        config.file(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40001) "
        "INSERT INTO registry_values SELECT (SELECT path FROM registry_keys), 'imported_' || i, "
        "'imported_' || i, 'text', printf('%.200c', 'x'), NULL FROM n; "
        "UPDATE registry_values SET text_value = 'someone' WHERE folded_name = 'bs2-userid'; "
        "DELETE FROM registry_values WHERE folded_name LIKE 'device_%';");

    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i][0] + " " + (commands[i].size() > 1 ? commands[i][1] : ""));
        CliResult after = runCliWith(commands[i]);
        EXPECT_EQ(after.code, 0);
        EXPECT_EQ(after.err, "");
        EXPECT_EQ(after.out, before[i].out);
    }
}

} // namespace
} // namespace quillmere
