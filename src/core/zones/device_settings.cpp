/*
 * Moves the T&A key settings of a device between the registry, where each key has its own values,
 * and the JSON the server takes. The same value names serve for writing the rows of a dialog and
 * for copying one device's keys to another. Setting a device's parameters first copies the
 * registry values, then reads the device's state, and sends the JSON only if that state allows it.
 */
#include "core/zones/device_settings.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/settings/registry.h"

#include <algorithm>
#include <array>

namespace quillmere {

namespace {

// The values that make up one key. The copy between devices goes through this list, so a suffix
// missing here would not be copied; writeAndBuild spells the same suffixes out itself.
constexpr std::array<std::string_view, 3> kKeySuffixes = {"_url", "_id", "_location_id"};
constexpr std::size_t kDeviceLabels = 16;

} // namespace

std::string mainWindowClockTypesJson() {
    return R"([{"id":"","url":"","text":"<no use>","icon":"nok"},)"
           R"({"id":"","url":"in","text":"In","icon":"work"},)"
           R"({"id":"","url":"out","text":"Out","icon":"work"},)"
           R"({"id":"","url":"count","text":"Count","icon":"count"}])";
}

bool isHiddenDeviceType(std::int32_t type_id) {
    constexpr std::array<std::int32_t, 8> hidden = {6, 7, 11, 14, 15, 33, 254, 255};
    return std::find(hidden.begin(), hidden.end(), type_id) != hidden.end();
}

bool isShownInDevicesTab(std::string_view device_type_id) {
    return !isHiddenDeviceType(toInt32(device_type_id));
}

std::string deviceSelectedValueName(std::string_view device_id) {
    return "device_" + std::string(device_id);
}

std::string startDateValueName(std::string_view device_id) {
    return std::string(device_id) + "_ultim_llegit";
}

std::string tnaKeyValueName(std::string_view device_id, int key, std::string_view suffix) {
    return std::string(device_id) + "_tnakey_" + std::to_string(key) + std::string(suffix);
}

// Gives {"Device":{"tna":{"mode":..,"fixed_code":..,"required":..,"tna_keys":[{"label":..}]}}}.
// The entries carry no key number, so only their order tells which key a label belongs to.
std::string deviceSettingsJson(std::string_view mode, std::int32_t fixed_code, bool required,
                               const std::vector<std::string>& labels) {
    JsonWriter json;
    json.beginObject().key("Device").beginObject().key("tna").beginObject();
    json.member("mode", mode).member("fixed_code", fixed_code).member("required", required);
    json.key("tna_keys").beginArray();
    for (const std::string& label : labels) {
        json.beginObject().member("label", label).endObject();
    }
    json.endArray().endObject().endObject().endObject();
    return json.take();
}

// Key 1 goes to index 0 and key 16 to index 15; key 0 and numbers above 16 are dropped. Keys
// without a label keep an empty one, so that later labels hold their position. Of two entries for
// one key the last wins.
std::vector<std::string> labelsByKeyNumber(const std::vector<TnaKeyLabel>& keys) {
    std::vector<std::string> labels(kDeviceLabels);
    for (const TnaKeyLabel& key : keys) {
        if (key.key >= 1 && static_cast<std::size_t>(key.key) <= kDeviceLabels) {
            labels[static_cast<std::size_t>(key.key) - 1] = key.label;
        }
    }
    return labels;
}

std::string deviceSettingsJsonOf(const DeviceTnaSettings& device) {
    return deviceSettingsJson(device.mode, device.fixedCode, device.required,
                              labelsByKeyNumber(device.keys));
}

std::vector<SettingChange> tnaKeyCopyChanges(SettingsStore& registry, std::string_view source,
                                             std::string_view target) {
    std::vector<SettingChange> changes;
    for (int key = 0; key <= kLastTnaKey; ++key) {
        for (std::string_view suffix : kKeySuffixes) {
            const std::string text = registry.readString(tnaKeyValueName(source, key, suffix));
            const std::string name = tnaKeyValueName(target, key, suffix);
            if (text.empty()) {
                // An empty source text gets a flagged entry too. Skipping it would leave the
                // target's former value mixed with the copied ones.
                changes.push_back({SettingValue::Text(name, ""), true});
            } else {
                changes.push_back({SettingValue::Text(name, text), false});
            }
        }
    }
    return changes;
}

DeviceTnaSettings readDeviceOrUnread(DeviceSettingsServer& server, const std::string& device_id) {
    try {
        return server.readDevice(device_id);
    } catch (const Error& e) {
        // Only a refusal by the server becomes default settings; other errors, such as a lost
        // connection, go on to the caller.
        if (e.kind() != ErrorKind::serverRefused) {
            throw;
        }
        return {};
    }
}

std::string getDeviceParameters(DeviceSettingsServer& server, const std::string& device_id) {
    try {
        return deviceSettingsJsonOf(server.readDevice(device_id));
    } catch (const Error& e) {
        throw e.withMessage("Error Message: " + e.message());
    }
}

void setDeviceParameters(DeviceSettingsServer& server, SettingsStore& registry,
                         const std::string& device_id, const std::string& json,
                         const std::string& source_id) {
    try {
        // The copy comes before any contact with the server and is not undone here if the server
        // then fails. A status other than 1 or 2 ends the call without sending and without an
        // error.
        registry.apply(tnaKeyCopyChanges(registry, source_id, device_id));
        const DeviceTnaSettings device = readDeviceOrUnread(server, device_id);
        if (device.status == 1 || device.status == 2) {
            server.sendSettings(device_id, json);
        }
    } catch (const Error& e) {
        throw e.withMessage("Error Message: " + e.message());
    }
}

std::string startDateLabel(std::string_view name, std::string_view stored) {
    const std::string shown =
        stored.empty() ? std::string("--")
                       : formatDateTime("yyyy-mm-dd hh:nn", localParts(parseIso8601(stored)));
    return std::string(name) + " [" + shown + "]";
}

std::string writeAndBuild(SettingsStore& registry, const std::string& device_id, bool active,
                          const TnaHeader& header, const std::vector<TnaKeyRow>& rows) {
    std::vector<std::string> labels;
    const auto tryWrite = [&](const std::string& name, const std::string& text) {
        try {
            registry.writeString(name, text);
        } catch (const Error&) {
            // A failed write leaves that value as it was; the next one is tried.
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TnaKeyRow& row = rows[i];
        if (row.hasClockType && row.clockMarked) {
            tryWrite(tnaKeyValueName(device_id, row.key, "_url"), row.clockUrl);
            tryWrite(tnaKeyValueName(device_id, row.key, "_id"), row.clockId);
        }
        if (row.hasZone && row.zoneMarked) {
            tryWrite(tnaKeyValueName(device_id, row.key, "_location_id"), row.zoneId);
        }
        // All rows but the first give a label, marked or not, because the JSON needs the full list
        // while the registry gets only the marked changes. The first is left out by its position,
        // not its key number. An inactive device gets an empty list.
        if (active && i > 0) {
            labels.push_back(row.label);
        }
    }
    // The header counts its choices from 0, the JSON from 1: index 0 is sent as code 1.
    return deviceSettingsJson(header.mode, header.fixedCodeIndex + 1, header.required, labels);
}

// Moves one key number to another row's place and shifts those between by one. With {1,2,3,4},
// dragging index 0 onto index 2 gives {3,1,2,4} and returns {0,1,2}; index 3 onto index 1 gives
// {1,3,4,2}.
std::vector<std::size_t> renumberAfterDrag(std::vector<int>& keys, std::size_t dragged,
                                           std::size_t target) {
    // Copies, because the loop overwrites both entries while it still compares with them. An index
    // out of range throws from at() before anything changes, and a negative number on either row
    // leaves the keys untouched.
    const int from = keys.at(dragged);
    const int to = keys.at(target);
    if (from < 0 || to < 0) {
        return {};
    }
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    std::vector<std::size_t> affected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int key = keys[i];
        if (key < low || key > high) {
            continue;
        }
        affected.push_back(i);
        if (i == dragged) {
            keys[i] = to;
        } else {
            keys[i] = from < to ? key - 1 : key + 1;
        }
    }
    return affected;
}

} // namespace quillmere
