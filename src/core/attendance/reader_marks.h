#pragma once

// What the readers themselves say during a muster, the same for the board, the desktop's muster
// view and quillmere-cli watch:
// - a punch at a muster point while a muster is open marks the person safe there, "by reader
//   <name>"; at a point that is not one of their own group's, safe and flagged;
// - a device whose newest punch is older than a threshold, or whose last search failed, is
//   named ("Dock reader: nothing for 37 min"): the people last seen there may be elsewhere.

#include "core/attendance/live_session.h"
#include "core/attendance/muster_store.h"
#include "core/base/time.h"
#include "core/settings/muster_points.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The marks the punches make in the muster `open`: one per person, of their latest punch at a
// muster point at or after the muster's start ("safe", marked at the punch's own date-time, by
// "reader <name>", the point the reader's name). A point whose group is not the person's, while
// the person's group has points of its own or the point is another group's, makes the mark
// flagged, naming the points of the person's group (`own_point`, empty when it has none). A
// reader's name is the device's of `devices`, or its id.
std::vector<RollCallMark> readerMarks(const std::vector<ReadPunch>& punches,
                                      const std::vector<MusterPoint>& points, const Muster& open,
                                      const std::vector<DeviceActivity>& devices);

// Writes the reader marks of the punches into the open muster of `store`
// (MusterStore::markFromReader, from `front_end`: "board", "watch", "desktop"); the marks
// written. Nothing is read or written without points or punches.
std::vector<RollCallMark> applyReaderMarks(MusterStore& store,
                                           const std::vector<ReadPunch>& punches,
                                           const std::vector<MusterPoint>& points,
                                           const std::vector<DeviceActivity>& devices,
                                           const std::string& front_end);

// "by reader Main Entrance" and its flag, as every front end says a mark: "safe at Main
// Entrance, not at their group's point Greenhouse".
std::string readerMarkText(const RollCallMark& mark);

// A device the list may be wrong about.
struct DeviceWarning {
    std::string id;
    std::string name;
    std::optional<Moment> last_punch;        // none in the window
    std::optional<long long> silent_minutes; // since the last punch
    bool search_failed = false;
    std::string text; // "Dock reader: nothing for 37 min"
    friend bool operator==(const DeviceWarning&, const DeviceWarning&) = default;
};

// The devices whose newest punch is `silent_after` or more before `now` (or who have none in
// the window of `window_hours`), or whose last search failed, in the devices' order.
std::vector<DeviceWarning> deviceWarnings(const std::vector<DeviceActivity>& devices, Moment now,
                                          std::chrono::minutes silent_after, int window_hours);

// "37 min", "2 h 5 min".
std::string minutesText(long long minutes);

} // namespace quillmere
