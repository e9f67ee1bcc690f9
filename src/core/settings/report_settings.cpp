// The presence engine's settings read from the store into typed values.

#include "core/settings/report_settings.h"

#include "core/base/text.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/punch_event_types.h"
#include "core/settings/registry.h"
#include "core/settings/stored_secret.h"
#include "core/settings/value_map.h"

#include <charconv>
#include <exception>
#include <map>
#include <optional>

namespace quillmere {

int positiveSetting(SettingsStore& registry, const char* name) {
    const int value = readIntegerOrDefault(registry, name);
    return value > 0 ? value : defaultInteger(name);
}

namespace {

constexpr std::string_view kDevicePrefix = "device_";
constexpr std::string_view kKeyInfix = "_tnakey_";
constexpr std::string_view kKeyClockSuffix = "_url";

// The device id and key of a "{id}_tnakey_{k}_url" name (folded), the key written as the run
// writes it; nullopt for any other name.
std::optional<std::pair<std::string, std::int32_t>> keyOfName(std::string_view folded) {
    if (!folded.ends_with(kKeyClockSuffix)) {
        return std::nullopt;
    }
    const std::size_t infix = folded.find(kKeyInfix);
    if (infix == std::string_view::npos || infix == 0) {
        return std::nullopt;
    }
    const std::size_t begin = infix + kKeyInfix.size();
    const std::size_t end = folded.size() - kKeyClockSuffix.size();
    if (end <= begin) {
        return std::nullopt;
    }
    const std::string_view digits = folded.substr(begin, end - begin);
    std::int32_t key = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), key);
    if (error != std::errc() || stop != digits.data() + digits.size() ||
        std::to_string(key) != digits) {
        return std::nullopt;
    }
    return std::make_pair(std::string(folded.substr(0, infix)), key);
}

// The device (its id folded) a "device_{id}" value of a folded name says takes part; nullopt for
// a value of another name, or one that says it does not (false, or unreadable: stored as text).
std::optional<std::string> deviceTakingPart(std::string_view folded, const SettingValue& value) {
    if (!folded.starts_with(kDevicePrefix) || value.kind == ValueKind::Text || value.integer == 0) {
        return std::nullopt;
    }
    return std::string(folded.substr(kDevicePrefix.size()));
}

} // namespace

std::set<std::string> readTakingPart(SettingsStore& registry) {
    std::set<std::string> taking_part;
    for (const SettingValue& value : registry.values()) {
        if (std::optional<std::string> device = deviceTakingPart(toLowerAscii(value.name), value)) {
            taking_part.insert(std::move(*device));
        }
    }
    return taking_part;
}

bool ReportSettings::takesPart(std::string_view device_id) const {
    return taking_part.contains(toLowerAscii(device_id));
}

const KeySetting* ReportSettings::key(std::string_view device_id, std::int32_t key) const {
    const auto it = keys.find({toLowerAscii(device_id), key});
    return it == keys.end() ? nullptr : &it->second;
}

ReportSettings readReportSettings(SettingsStore& registry) {
    ReportSettings settings;
    settings.event_types = readPunchEventTypes(registry.readString("event_type_punches"));
    settings.deadline = std::chrono::seconds(positiveSetting(registry, "report-deadline"));
    settings.connections = readIntegerOrDefault(registry, "report-connections");
    settings.max_pages = positiveSetting(registry, "report-max-pages");
    // The devices and keys from one listing of the store, by folded name (names compare without
    // case), instead of a read of the store for each of them.
    std::map<std::string, SettingValue> stored;
    for (SettingValue& value : registry.values()) {
        std::string folded = toLowerAscii(value.name);
        stored.emplace(std::move(folded), std::move(value));
    }
    for (const auto& [folded, value] : stored) {
        if (folded.starts_with(kDevicePrefix)) {
            if (std::optional<std::string> device = deviceTakingPart(folded, value)) {
                settings.taking_part.insert(std::move(*device));
            }
            continue;
        }
        const std::optional<std::pair<std::string, std::int32_t>> key = keyOfName(folded);
        if (!key || value.kind != ValueKind::Text || value.text.empty()) {
            continue; // no clock type (an unreadable one included): the key's punches are not
                      // recorded
        }
        KeySetting setting;
        setting.clock_type = value.text;
        const auto zone =
            stored.find(folded.substr(0, folded.size() - kKeyClockSuffix.size()) + "_location_id");
        if (zone != stored.end()) {
            if (zone->second.kind != ValueKind::Text) {
                continue; // an unreadable zone: not recorded
            }
            setting.zone = zone->second.text;
        }
        settings.keys.emplace(*key, std::move(setting));
    }
    return settings;
}

StoredLogin readStoredLogin(SettingsStore& registry) {
    StoredLogin login;
    login.url = registry.readString("bs2-api-url");
    login.login_id = registry.readString("bs2-userid");
    login.password = readStoredPassword(registry, "bs2-password");
    return login;
}

std::optional<int> storedReadBackTag(SettingsStore& registry) {
    try {
        return registry.readInteger("datetime_from_type");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void storeReadBackTag(SettingsStore& registry, int tag) {
    registry.writeInteger("datetime_from_type", tag);
}

LoginReader storedLoginReader() {
    return [] {
        SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
        return readStoredLogin(registry);
    };
}

} // namespace quillmere
