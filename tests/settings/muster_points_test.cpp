// The stored muster points: read and written as their JSON text, a text that is not one refused
// with what is wrong (also by settings set, which stores nothing then), and the thresholds'
// defaults.

#include "core/base/error.h"
#include "core/settings/muster_points.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "temp_config.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(MusterPointsText, ReadsWhatItWritesAndLeavesOutWhatIsNotSet) {
    const std::vector<MusterPoint> points{{"541531002", 1, "Production"},
                                          {"541531003", std::nullopt, ""},
                                          {"541531001", 0, "Caf\u00e9 \"B\""}};
    const std::string text = musterPointsText(points);
    EXPECT_EQ(text, "[{\"device\":\"541531002\",\"key\":1,\"group\":\"Production\"},"
                    "{\"device\":\"541531003\"},"
                    "{\"device\":\"541531001\",\"key\":0,\"group\":\"Caf\u00e9 \\\"B\\\"\"}]");
    EXPECT_EQ(parseMusterPoints(text), points);
    EXPECT_TRUE(parseMusterPoints("").empty());
    EXPECT_TRUE(parseMusterPoints("  \n").empty());
    EXPECT_EQ(parseMusterPoints("[{\"device\":\"7\",\"key\":\"3\",\"group\":null}]"),
              (std::vector<MusterPoint>{{"7", 3, ""}}));
}

TEST(MusterPointsText, AnythingElseIsRefusedSayingWhat) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"garbage", "\"muster-points\": not JSON"},
        {"{\"device\":\"1\"}", "\"muster-points\": not a JSON array of points"},
        {"[1]", "\"muster-points\": point 1 is not an object"},
        {"[{\"device\":\"1\"},{\"key\":1}]", "\"muster-points\": point 2 names no \"device\""},
        {"[{\"device\":\"\"}]", "\"muster-points\": point 1 names no \"device\""},
        {"[{\"device\":\"1\",\"key\":17}]",
         "\"muster-points\": point 1: \"key\" is not a T&A key 0 to 16"},
        {"[{\"device\":\"1\",\"key\":true}]",
         "\"muster-points\": point 1: \"key\" is not a T&A key 0 to 16"},
        {"[{\"device\":\"1\",\"group\":5}]", "\"muster-points\": point 1: \"group\" is not a text"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseMusterPoints(text);
            ADD_FAILURE() << text << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::input);
            EXPECT_TRUE(std::string(e.what()).starts_with(message)) << e.what();
        }
        const std::optional<std::string> problem =
            unstorableValue(SettingValue::Text("Muster-Points", text));
        ASSERT_TRUE(problem) << text;
        EXPECT_TRUE(problem->starts_with(message)) << *problem;
    }
    EXPECT_FALSE(unstorableValue(SettingValue::Text("muster-points", "[{\"device\":\"1\"}]")));
    EXPECT_TRUE(unstorableValue(SettingValue::Integer("muster-points", 1)));
}

TEST(MusterPointsText, TheSettingsReadWithTheirDefaults) {
    testing::TempConfigDir config;
    SettingsStore registry(settingsFolder(), true);
    MusterPointSettings read = readMusterPointSettings(registry);
    EXPECT_TRUE(read.points.empty());
    EXPECT_EQ(read.silent_after, std::chrono::minutes(30));
    EXPECT_EQ(read.late_after, std::chrono::minutes(10));
    registry.apply(
        {SettingChange{SettingValue::Text("muster-points", "[{\"device\":\"9\"}]"), false},
         SettingChange{SettingValue::Integer("device-silent-minutes", 5), false},
         SettingChange{SettingValue::Integer("late-upload-minutes", 0), false}});
    read = readMusterPointSettings(registry);
    EXPECT_EQ(read.points, (std::vector<MusterPoint>{{"9", std::nullopt, ""}}));
    EXPECT_EQ(read.silent_after, std::chrono::minutes(5));
    EXPECT_EQ(read.late_after, std::chrono::minutes(10)) << "not positive: the default";
}

} // namespace
} // namespace quillmere
