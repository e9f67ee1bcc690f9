#pragma once

#include "core/settings/settings_backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class SettingsStore;

// One stored value of the settings key, or a family of them. A name may hold placeholders:
// {id} a BioStar 2 device id (one or more characters, none of them '_'), {k} a T&A key number
// 0 to 16 written without leading zeros.
struct SettingDefinition {
    std::string name;
    ValueKind kind = ValueKind::Text;
    // What a reader uses when the value is missing: the text itself, an integer in decimal, a
    // boolean as "true" or "false". nullopt where the reader has no value to fall back to.
    std::optional<std::string> defaultValue;
    std::string owner;       // who writes it and who reads it
    std::string description; // what it holds; how a reader treats a missing value
    bool secret = false;     // left out of exports unless asked for
};

// The one table of every value the program stores.
const std::vector<SettingDefinition>& valueMap();

// The definition a concrete value name falls under (names compare without regard to case);
// nullptr for a name the program does not use.
const SettingDefinition* findSetting(std::string_view name);

bool isSecretSetting(std::string_view name);

// Why `value` cannot be stored under its name, for a value whose content the program reads by
// a rule of its own: "event_type_punches" must be text that readPunchEventTypes reads. nullopt
// for a value that may be stored (every other value).
std::optional<std::string> unstorableValue(const SettingValue& value);

// The default of a value of the map; Error when the name has no default of that kind.
std::string defaultText(std::string_view name);
std::int32_t defaultInteger(std::string_view name);
bool defaultBool(std::string_view name);

// The ports used when none is stored: "443" / "3002" with HTTPS, "80" / "3000" with HTTP.
std::string defaultApiPort(bool https);
std::string defaultTaPort(bool https);

// What the main window shows as the report header while "E_ReportHeader" is empty.
std::string_view reportHeaderShownWhenEmpty();

// Reads that fall back to the map's default when the value is missing or of another kind.
// A failure of the store itself still raises.
std::int32_t readIntegerOrDefault(SettingsStore& registry, const std::string& name);
bool readBoolOrDefault(SettingsStore& registry, const std::string& name);
// A missing or empty text gives the default.
std::string readStringOrDefault(SettingsStore& registry, const std::string& name);

} // namespace quillmere
