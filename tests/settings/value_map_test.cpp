/*
 * Checks how setting names are matched to the value map and what the typed readers return for
 * them. The first three tests need no store: they look up concrete names by pattern, collect the
 * definitions marked secret and compare defaults chosen by a flag. The last writes values into a
 * store under a temporary folder and reads them back, showing where the stored value wins, where
 * the map's default replaces it and where an Error is thrown.
 */
#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "temp_config.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(ValueMap, ConcreteNamesFindTheirDefinition) {
    // A null definition means the name must match nothing. A match reports the map's own spelling,
    // so "fdevsct.width" is found as "FDevSCT.Width"; "01" is refused as a key although its value,
    // 1, is within range.
    const std::pair<const char*, const char*> cases[] = {
        {"device_541531029", "device_{id}"},
        {"DEVICE_7", "device_{id}"},
        {"541531029_ultim_llegit", "{id}_ultim_llegit"},
        {"541531029_tnakey_0_url", "{id}_tnakey_{k}_url"},
        {"541531029_tnakey_16_id", "{id}_tnakey_{k}_id"},
        {"541531029_TnaKey_9_location_id", "{id}_tnakey_{k}_location_id"},
        {"show_clock_type_count", "show_clock_type_count"},
        {"fdevsct.width", "FDevSCT.Width"},
        {"541531029_tnakey_17_url", nullptr}, // keys run from 0 to 16
        {"541531029_tnakey_01_url", nullptr},
        {"541531029_tnakey__url", nullptr},
        {"a_b_tnakey_1_url", nullptr}, // a device id holds no '_'
        {"device_", nullptr},
        {"show_clock_type_other", nullptr},
        {"Width2", nullptr},
    };
    for (auto [name, definition] : cases) {
        const SettingDefinition* found = findSetting(name);
        if (definition) {
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(found->name, definition) << name;
        } else {
            // The message is built only when the expectation fails, so `found` is non-null
            // wherever its name is read.
            EXPECT_EQ(found, nullptr) << name << " -> " << found->name;
        }
    }
}

TEST(ValueMap, OnlyThePasswordsAndTheirSecurityStringAreSecret) {
    std::vector<std::string> secret;
    for (const SettingDefinition& definition : valueMap()) {
        if (definition.secret) {
            secret.push_back(definition.name);
        }
    }
    // The comparison includes order, so adding a secret or reordering the map's secrets changes
    // this result.
    EXPECT_EQ(secret, (std::vector<std::string>{"bs2-password", "bs2-password-security-string",
                                                "smtp-password"}));
    EXPECT_TRUE(isSecretSetting("BS2-Password"));
    EXPECT_TRUE(isSecretSetting("SMTP-password"));
    EXPECT_FALSE(isSecretSetting("bs2-userid"));
}

TEST(ValueMap, DefaultsThatDependOnTheProtocol) {
    EXPECT_EQ(defaultApiPort(true), "443");
    EXPECT_EQ(defaultApiPort(false), "80");
    EXPECT_EQ(defaultTaPort(true), "3002");
    EXPECT_EQ(defaultTaPort(false), "3000");
    EXPECT_EQ(reportHeaderShownWhenEmpty(), "LIST OF EMPLOYEES IN THE COMPANY");
}

TEST(ValueMap, ReadersFallBackOnlyWhenTheValueIsMissingOrOfAnotherKind) {
    // Must come before the store: settingsFolder() has to see the temporary folder, and
    // destruction in reverse order ends the store before the folder is removed.
    testing::TempConfigDir config;
    SettingsStore registry(settingsFolder(), true);
    registry.writeString("Width", "wide");
    registry.writeInteger("Height", 700);
    registry.writeInteger("show_clock_type_in", 0);
    registry.writeString("show_clock_type_count", "false");
    registry.writeString("json_zones", "");
    registry.writeInteger("bs2-api-port", 8443);
    registry.writeString("bs2-api-ta-port", "4000");

    EXPECT_EQ(readIntegerOrDefault(registry, "Width"), 472);
    EXPECT_EQ(readIntegerOrDefault(registry, "Height"), 700);
    EXPECT_FALSE(readBoolOrDefault(registry, "show_clock_type_in"));
    EXPECT_TRUE(readBoolOrDefault(registry, "show_clock_type_count"));
    EXPECT_EQ(readStringOrDefault(registry, "json_zones"), "{\"zones\":[]}");
    // The stored 8443 is an integer and the text reader does not convert it, so the default "443"
    // comes back.
    EXPECT_EQ(readStringOrDefault(registry, "bs2-api-port"), "443");
    EXPECT_EQ(readStringOrDefault(registry, "bs2-api-ta-port"), "4000");
    // A value the map gives no default for cannot fall back.
    EXPECT_THROW(readIntegerOrDefault(registry, "datetime_from_type"), Error);
    EXPECT_THROW(readIntegerOrDefault(registry, "not_a_setting"), Error);
}

} // namespace
} // namespace quillmere
