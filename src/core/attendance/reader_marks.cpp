/*
 * Turns the punches of a muster into roll-call marks, and the activity of the devices into
 * warnings about those that are quiet or failing. applyReaderMarks asks the store for the open
 * muster, has readerMarks reduce the punches to one mark per person, and offers each mark to the
 * store. readerMarkText later words a mark from the names readerMarks put in it. deviceWarnings
 * works apart from the marks, on the device list alone. Nothing is kept here between calls.
 */
#include "core/attendance/reader_marks.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace quillmere {

namespace {

// A point without a key takes every punch of its device; one with a key takes that key's punches
// alone, so one device can serve several points.
bool pointTakes(const MusterPoint& point, const ReadPunch& punch) {
    return point.device_id == punch.device_id && (!point.key || *point.key == punch.tna_key);
}

// Falls back to the id for a device that is not listed or has no name, so a mark still says where
// it was made.
std::string deviceName(const std::vector<DeviceActivity>& devices, const std::string& id) {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const DeviceActivity& d) { return d.id == id; });
    return it == devices.end() || it->name.empty() ? id : it->name;
}

} // namespace

// Marks stand in the order in which each person's first accepted punch appears in `punches`; a
// later punch replaces the mark in its place.
std::vector<RollCallMark> readerMarks(const std::vector<ReadPunch>& punches,
                                      const std::vector<MusterPoint>& points, const Muster& open,
                                      const std::vector<DeviceActivity>& devices) {
    std::vector<RollCallMark> marks;
    std::unordered_map<std::string, std::size_t> by_user; // user id -> place in marks
    for (const ReadPunch& punch : punches) {
        if (punch.userid.empty() || punch.date_time < open.started) {
            continue;
        }
        std::vector<const MusterPoint*> taking;
        for (const MusterPoint& point : points) {
            if (pointTakes(point, punch)) {
                taking.push_back(&point);
            }
        }
        if (taking.empty()) {
            continue;
        }
        // The person's own points: those of their group; every point when none is theirs.
        std::vector<std::string> own;
        // Names are kept once: two points of the group on one device, told apart by key, would
        // otherwise name that reader twice.
        for (const MusterPoint& point : points) {
            if (!point.group.empty() && point.group == punch.group) {
                std::string name = deviceName(devices, point.device_id);
                if (std::find(own.begin(), own.end(), name) == own.end()) {
                    own.push_back(std::move(name));
                }
            }
        }
        // One fitting point among those that take the punch is enough. A person whose group has
        // points must be at one of them, so even a point without a group is flagged; a person
        // whose group has none may use a point without a group.
        const bool theirs = std::any_of(taking.begin(), taking.end(), [&](const MusterPoint* p) {
            return own.empty() ? p->group.empty() || p->group == punch.group
                               : p->group == punch.group;
        });
        const std::string reader = deviceName(devices, punch.device_id);
        RollCallMark mark;
        mark.userid = punch.userid;
        mark.name = punch.name;
        mark.marked_at = punch.date_time;
        mark.marked_by = "reader ";
        mark.marked_by += reader;
        mark.status = MarkStatus::Safe;
        mark.point = reader;
        mark.wrong_point = !theirs;
        if (mark.wrong_point) {
            for (const std::string& name : own) {
                if (!mark.own_point.empty()) {
                    mark.own_point += ", ";
                }
                mark.own_point += name;
            }
        }
        // marks.size() is the place a new mark will get; for a known user try_emplace keeps the
        // old place. On equal times the punch further on in the list wins.
        const auto [it, added] = by_user.try_emplace(punch.userid, marks.size());
        if (added) {
            marks.push_back(std::move(mark));
        } else if (marks[it->second].marked_at <= mark.marked_at) {
            marks[it->second] = std::move(mark); // the later punch of the person
        }
    }
    return marks;
}

std::vector<RollCallMark> applyReaderMarks(MusterStore& store,
                                           const std::vector<ReadPunch>& punches,
                                           const std::vector<MusterPoint>& points,
                                           const std::vector<DeviceActivity>& devices,
                                           const std::string& front_end) {
    std::vector<RollCallMark> written;
    if (points.empty() || punches.empty()) {
        return written;
    }
    const std::optional<Muster> open = store.openMuster();
    if (!open) {
        return written;
    }
    for (RollCallMark& mark : readerMarks(punches, points, *open, devices)) {
        // The actor is built from the mark before the mark is moved, and a mark the store answers
        // false for is left out of the result.
        if (store.markFromReader(mark, Actor{mark.marked_by, front_end})) {
            written.push_back(std::move(mark));
        }
    }
    return written;
}

std::string readerMarkText(const RollCallMark& mark) {
    std::string text = "by ";
    text += mark.marked_by;
    if (mark.wrong_point) {
        text += ", not at their group's point";
        if (!mark.own_point.empty()) {
            text += " " + mark.own_point;
        }
    }
    return text;
}

// 59 gives "59 min", 120 gives "2 h" and 125 gives "2 h 5 min".
std::string minutesText(long long minutes) {
    char text[48];
    if (minutes < 60) {
        std::snprintf(text, sizeof text, "%lld min", minutes);
    } else if (minutes % 60 == 0) {
        std::snprintf(text, sizeof text, "%lld h", minutes / 60);
    } else {
        std::snprintf(text, sizeof text, "%lld h %lld min", minutes / 60, minutes % 60);
    }
    return text;
}

std::vector<DeviceWarning> deviceWarnings(const std::vector<DeviceActivity>& devices, Moment now,
                                          std::chrono::minutes silent_after, int window_hours) {
    std::vector<DeviceWarning> warnings;
    for (const DeviceActivity& device : devices) {
        DeviceWarning warning;
        warning.id = device.id;
        warning.name = device.name.empty() ? device.id : device.name;
        warning.last_punch = device.last_punch;
        warning.search_failed = device.search_failed;
        bool silent = false;
        if (device.last_punch) {
            const auto quiet = std::chrono::floor<std::chrono::minutes>(now - *device.last_punch);
            // Part minutes are dropped, so 37 min 50 s counts as 37; a punch dated after `now`
            // counts as 0 rather than a negative time.
            warning.silent_minutes = std::max<long long>(0, quiet.count());
            silent = now - *device.last_punch >= silent_after;
        } else {
            // silent_minutes stays unset here, which later picks the text that names the window
            // instead of a duration.
            silent = true;
        }
        if (!silent && !device.search_failed) {
            continue;
        }
        // A failed search takes the text even when the device is silent too; silent_minutes is
        // still filled in if there was a punch.
        if (device.search_failed) {
            warning.text = warning.name + ": the last search failed";
        } else if (warning.silent_minutes) {
            warning.text = warning.name + ": nothing for " + minutesText(*warning.silent_minutes);
        } else {
            warning.text =
                warning.name + ": nothing in the last " + std::to_string(window_hours) + " h";
        }
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

} // namespace quillmere
