#pragma once

// What the devices tab and the T&A parameters dialog decide without a window: which devices get
// a block, the device-settings JSON sent to BioStar 2 and carried by copy and paste, the stored
// clock type and zone of every T&A key, the copy of those values from one device to another,
// the start reading date shown on a block, and the dialog's write-and-build from its rows.

#include "core/settings/settings_backend.h"
#include "core/zones/device_settings_server.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class SettingsStore;

// The highest T&A key number whose values a paste copies (keys 0 to 16).
inline constexpr int kLastTnaKey = 16;

// The clock types the main window offers for every T&A key, as a JSON array of
// {"id","url","text","icon"}: "<no use>" (url "", icon "nok"), "In" ("in", "work"), "Out" ("out",
// "work"), "Count" ("count", "count"), every "id" empty.
std::string mainWindowClockTypesJson();

// Device types the devices tab leaves out: 6, 7, 11, 14, 15, 33, 254 and 255.
bool isHiddenDeviceType(std::int32_t type_id);
// Whether a device of that type id gets a block; the id must be a whole number (Error otherwise).
bool isShownInDevicesTab(std::string_view device_type_id);

// "device_" + id: the tick of the device's block.
std::string deviceSelectedValueName(std::string_view device_id);
// id + "_ultim_llegit": the device's start reading date.
std::string startDateValueName(std::string_view device_id);
// id + "_tnakey_" + k + suffix, suffix one of "_url", "_id", "_location_id".
std::string tnaKeyValueName(std::string_view device_id, int key, std::string_view suffix);

// The T&A part of a device, compact:
//   {"Device":{"tna":{"mode":"1","fixed_code":1,"required":false,"tna_keys":[{"label":"In"}]}}}
// The mode and the labels are written as JSON strings (quote, backslash and control characters
// escaped), so any text the server or the operator gave yields valid JSON.
std::string deviceSettingsJson(std::string_view mode, std::int32_t fixed_code, bool required,
                               const std::vector<std::string>& labels);
// The labels of T&A keys 1 to 16 by number (key k at index k - 1), "" for a key not listed; a
// key numbered outside 1..16 is left out. Servers that list only the keys in use leave gaps
// (keys 1, 2 and 4: the third listed is key 4).
std::vector<std::string> labelsByKeyNumber(const std::vector<TnaKeyLabel>& keys);
// The device's settings with labelsByKeyNumber of its keys.
std::string deviceSettingsJsonOf(const DeviceTnaSettings& device);

// The changes that give device `target` the clock type, clock-type id and zone of every key 0
// to 16 of device `source`: a non-empty source text is written, an empty or missing one deletes
// the target's value.
std::vector<SettingChange> tnaKeyCopyChanges(SettingsStore& registry, std::string_view source,
                                             std::string_view target);

// The device's settings as the server holds them; when the server refused the read, those of a
// device that was not read (see DeviceTnaSettings). Any other failure is raised.
DeviceTnaSettings readDeviceOrUnread(DeviceSettingsServer& server, const std::string& device_id);
// getDeviceParameters: reads the device and gives its device-settings JSON. A failure, a read
// the server refused included, raises "Error Message: " + its message, so the empty settings of
// an unread device are never pasted.
std::string getDeviceParameters(DeviceSettingsServer& server, const std::string& device_id);
// setDeviceParameters: copies the key values of `source_id` onto `device_id` in one transaction,
// then reads `device_id` and, when its status is 1 or 2, sends `json` to it (a refused read sends
// nothing). A failure, an update the server refused included, raises "Error Message: " + its
// message.
void setDeviceParameters(DeviceSettingsServer& server, SettingsStore& registry,
                         const std::string& device_id, const std::string& json,
                         const std::string& source_id);

// The label of a device's block: its name as it is (brackets included) and, in square brackets,
// its stored start reading date as local "yyyy-mm-dd hh:nn" ("--" for an empty stored text). A
// stored text that is not ISO 8601 raises the parser's Error.
std::string startDateLabel(std::string_view name, std::string_view stored);

// One key row of the T&A parameters dialog, as the dialog holds it on OK.
struct TnaKeyRow {
    int key = 0;       // the row's current key number
    std::string label; // the label field's text
    bool labelMarked = false;
    bool hasClockType = false; // the row has a clock-type selector
    bool clockMarked = false;  // its selected entry carries the modified mark
    std::string clockUrl;      // the entry's tag text
    std::string clockId;       // the entry's Id
    bool hasZone = false;
    bool zoneMarked = false;
    std::string zoneId;
};

// The header row's choices.
struct TnaHeader {
    std::string mode = "0"; // the mode selector's index in decimal ("0" "Not Use" .. "4" "Fixed")
    int fixedCodeIndex = 0; // "Code " + (index + 1)
    bool required = false;
};

// Write and build (OK after a change): for every row in list order writes the marked clock type
// (url and id) and the marked zone under the row's key number, skipping a write that fails, and
// returns the device-settings JSON with one label per row after the first (labels of an active
// device only).
std::string writeAndBuild(SettingsStore& registry, const std::string& device_id, bool active,
                          const TnaHeader& header, const std::vector<TnaKeyRow>& rows);

// Dragging the key row at list index `dragged` onto the row at `target`: every row whose key
// lies between theirs (inclusive) is affected; the dragged row takes the target's key and every
// other affected row moves one toward the dragged row's old key. Renumbers `keys` in place and
// returns the indexes of the affected rows; nothing changes when a key is negative.
std::vector<std::size_t> renumberAfterDrag(std::vector<int>& keys, std::size_t dragged,
                                           std::size_t target);

} // namespace quillmere
