#pragma once

// The muster points: the readers (a device, or one T&A key of a device) where a person who
// punches while a muster is open is marked safe, each for everyone or for one user group; and
// how long a device may stay silent, and how late a punch may be stored, before the board says
// so. Stored in the settings: "muster-points" (a JSON array), "device-silent-minutes" and
// "late-upload-minutes".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class SettingsStore;

struct MusterPoint {
    std::string device_id;
    std::optional<std::int32_t> key; // the T&A key; none: any punch of the device
    std::string group;               // the user group's name it is for; empty: everyone

    friend bool operator==(const MusterPoint&, const MusterPoint&) = default;
};

// The stored text: [{"device":"541531002","key":1,"group":"Production"}, ...] ("key" and
// "group" left out when not set). Raises Error (input) naming what is wrong with a text that is
// not such an array; an empty text is no point.
std::vector<MusterPoint> parseMusterPoints(std::string_view text);
std::string musterPointsText(const std::vector<MusterPoint>& points);
// "device 541531002 key 1 for group Production", "device 541531003 for everyone".
std::string musterPointDescription(const MusterPoint& point);

// What the front ends run the muster points and the board's warnings with.
struct MusterPointSettings {
    std::vector<MusterPoint> points;
    // "device-silent-minutes": a device whose last punch is older is said to be silent.
    std::chrono::minutes silent_after{30};
    // "late-upload-minutes": a punch the server stored this much after its own time came late.
    std::chrono::minutes late_after{10};
};

// Reads the settings above; a stored "muster-points" that cannot be read raises Error naming
// it, a threshold that is missing or not positive gives its default.
MusterPointSettings readMusterPointSettings(SettingsStore& registry);

} // namespace quillmere
