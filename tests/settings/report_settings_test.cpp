// The presence engine's settings read from the store into typed values.

#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "temp_config.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(ReportSettingsTest, AnEmptyStoreGivesTheValueMapsDefaults) {
    testing::TempConfigDir config;
    SettingsStore registry(settingsFolder(), true);
    const ReportSettings settings = readReportSettings(registry);
    EXPECT_EQ(settings, ReportSettings{});
    EXPECT_EQ(settings.deadline, std::chrono::seconds(600));
    EXPECT_EQ(settings.connections, 4);
    EXPECT_EQ(settings.max_pages, 1000);
    EXPECT_TRUE(settings.event_types.empty());
}

TEST(ReportSettingsTest, ReadsTheLimitsTheTypesTheDevicesAndTheKeysAsTheRunDid) {
    testing::TempConfigDir config;
    SettingsStore registry(settingsFolder(), true);
    registry.writeString("event_type_punches", "'4865','4867'");
    registry.writeInteger("report-deadline", 0);    // not positive: the default
    registry.writeInteger("report-connections", 0); // kept: the run brings it within bounds
    registry.writeString("report-max-pages", "3");  // text: the default
    registry.writeBool("device_541531001", true);
    registry.writeBool("Device_ABC", true); // names compare without case
    registry.writeBool("device_2", false);
    registry.writeString("device_3", "true"); // unreadable as a boolean: not taking part
    registry.writeString("541531001_tnakey_1_url", "in");
    registry.writeString("541531001_tnakey_1_location_id", "Plant");
    registry.writeString("541531001_tnakey_2_url", "out"); // no zone stored: none
    registry.writeString("541531001_tnakey_3_url", "");    // no clock type: not recorded
    registry.writeInteger("541531001_tnakey_4_url", 1);    // unreadable: not recorded
    registry.writeString("541531001_tnakey_5_url", "in");
    registry.writeInteger("541531001_tnakey_5_location_id", 7); // unreadable zone: not recorded
    registry.writeString("541531001_tnakey_06_url", "in");      // no key is written so: not key 6
    registry.writeString("ABC_TnaKey_0_URL", "count");

    const ReportSettings settings = readReportSettings(registry);
    EXPECT_EQ(settings.event_types, (std::vector<std::int32_t>{4865, 4867}));
    EXPECT_EQ(settings.deadline, std::chrono::seconds(600));
    EXPECT_EQ(settings.connections, 0);
    EXPECT_EQ(settings.max_pages, 1000);
    EXPECT_EQ(settings.taking_part, (std::set<std::string>{"541531001", "abc"}));
    EXPECT_TRUE(settings.takesPart("ABC"));
    EXPECT_FALSE(settings.takesPart("2"));
    EXPECT_FALSE(settings.takesPart("3"));
    using Keys = std::map<std::pair<std::string, std::int32_t>, KeySetting>;
    EXPECT_EQ(settings.keys, (Keys{{{"541531001", 1}, {"in", "Plant"}},
                                   {{"541531001", 2}, {"out", ""}},
                                   {{"abc", 0}, {"count", ""}}}));
    ASSERT_NE(settings.key("ABC", 0), nullptr);
    EXPECT_EQ(settings.key("541531001", 6), nullptr);
}

} // namespace
} // namespace quillmere
