/*
 * Holds the simulated site in memory: reads it from a JSON fixture, finds records in it, and
 * converts its times between text and milliseconds since 1970 in UTC. Records point at each other
 * by position in the site's vectors, with -1 for none, so reordering a vector breaks the
 * references into it. loadFixtureText therefore reads in order of dependence: groups and custom
 * fields, then users, devices, cards and events. It ends with Site::index(), which sorts the
 * events and rebuilds the per-device lists, and which must run again after events or devices
 * change. Fixture errors go through fail(), which throws.
 */
#include "site.h"

#include "core/base/error.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_map>

namespace quillmere::bs2sim {

// readDevice takes its default from here: a device of a listed type gets punch = false unless its
// row has a "punch" member.
bool isHiddenDeviceType(int type_id) {
    switch (type_id) {
    case 6:
    case 7:
    case 11:
    case 14:
    case 15:
    case 33:
    case 254:
    case 255:
        return true;
    default:
        return false;
    }
}

// Puts the events in (datetime, id) order and rebuilds by_device_, which holds positions in
// `events` for each device. Those positions go stale as soon as events are added, removed or
// moved.
void Site::index() {
    auto earlier = [](const Event& a, const Event& b) {
        // The id breaks ties, so two events of the same millisecond have a fixed order.
        return a.datetime_ms != b.datetime_ms ? a.datetime_ms < b.datetime_ms : a.id < b.id;
    };
    // The check is one linear pass and spares the sort when the events are already in order. The
    // stable sort keeps events equal in both time and id as they were.
    if (!std::is_sorted(events.begin(), events.end(), earlier)) {
        std::stable_sort(events.begin(), events.end(), earlier);
    }
    // Drops the old lists as well as resizing, since index() can run many times on the same site.
    by_device_.assign(devices.size(), {});
    for (uint32_t i = 0; i < events.size(); ++i) {
        const int d = events[i].device;
        // An event with no valid device stays in `events` but appears in no device's list.
        if (d >= 0 && d < static_cast<int>(devices.size())) {
            // The loop runs upwards, so each device's list is in time order too.
            by_device_[d].push_back(i);
        }
    }
}

// A linear search that returns the position, or -1. The fixture loader uses a map instead, because
// it looks up a device for each event.
int Site::findDevice(std::string_view id) const {
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Deleted users are found too, and the first match wins; findLiveUser is the one that skips them.
int Site::findUser(std::string_view user_id) const {
    for (size_t i = 0; i < users.size(); ++i) {
        if (users[i].user_id == user_id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// readGroups relies on the -1 for an unknown id to report a bad parent.
int Site::findGroup(std::string_view id) const {
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Goes on past deleted users with the same id, so a live user stored after a deleted one is still
// found.
int Site::findLiveUser(std::string_view user_id) const {
    for (size_t i = 0; i < users.size(); ++i) {
        if (users[i].user_id == user_id && !users[i].deleted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {

// Works for any item type with an `id` member; turns the iterator into a position, since callers
// store and compare positions.
template <typename Item> int indexOfId(const std::vector<Item>& items, std::string_view id) {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

} // namespace

int Site::findCard(std::string_view id) const {
    return indexOfId(cards, id);
}

int Site::findDoor(std::string_view id) const {
    return indexOfId(doors, id);
}

// Counts the steps up to a root, so a root has depth 0 and a grandchild of a root has depth 2.
// `group` must be a valid position: it is used before any check.
int Site::groupDepth(int group) const {
    int depth = 0;
    // Bounded by the group count, so a loop in a changed site cannot hang the server.
    for (int g = groups[group].parent; g >= 0 && depth < static_cast<int>(groups.size());
         g = groups[g].parent) {
        ++depth;
    }
    return depth;
}

// A group counts as within itself, because the walk starts at `group` and not at its parent. A
// negative `group` is within nothing.
bool Site::groupWithin(int group, int ancestor) const {
    // A chain without a loop visits each group at most once, so the step limit ends a loop but
    // never cuts a real chain short.
    for (int g = group, steps = 0; g >= 0 && steps <= static_cast<int>(groups.size());
         g = groups[g].parent, ++steps) {
        if (g == ancestor) {
            return true;
        }
    }
    return false;
}

// Ids outside 0 to 7 all share the default name.
std::string_view cardTypeName(int type_id) {
    switch (type_id) {
    case 0:
        return "CSN";
    case 1:
        return "Wiegand";
    case 2:
        return "Secure Credential Card";
    case 3:
        return "Access on Card";
    case 4:
        return "CSN Mobile";
    case 5:
        return "Wiegand Mobile";
    case 6:
        return "QR/Barcode";
    case 7:
        return "BioStar 2 QR";
    default:
        return "Custom Smart Card";
    }
}

// Only 0 and 1 are translated, to 1 and 10; any other id is returned unchanged, so 2 stays 2.
int cardTypeCode(int type_id) {
    switch (type_id) {
    case 0:
        return 1;
    case 1:
        return 10;
    default:
        return type_id;
    }
}

// The loader falls back on these only when the fixture has no "wiegand_formats" member; an empty
// array there means no formats at all. The last value of each row is the length in bits.
std::vector<WiegandFormat> defaultWiegandFormats() {
    return {{"0", "26 bit SIA Standard-H10301", "26 bit Wiegand, facility code 0-255", 26},
            {"1", "HID 37 bit-H10302", "37 bit Wiegand without facility code", 37},
            {"2", "HID 37 bit-H10304", "37 bit Wiegand with facility code", 37},
            {"3", "HID Corporate 1000", "35 bit HID Corporate 1000", 35},
            {"4", "HID Corporate 1000 48bit", "48 bit HID Corporate 1000", 48}};
}

// Gives one door for each distinct door id, in the order of the devices. When several devices
// share a door, the name comes from the first of them.
std::vector<Door> doorsOfDevices(const std::vector<Device>& devices) {
    std::vector<Door> doors;
    std::set<std::string> seen;
    for (const Device& device : devices) {
        // insert().second is false for an id already seen, which is what drops the repeats;
        // devices without a door are passed over before that.
        if (!device.door_id.empty() && seen.insert(device.door_id).second) {
            Door door;
            door.id = device.door_id;
            door.name = device.door_name;
            doors.push_back(std::move(door));
        }
    }
    return doors;
}

// The pointer leads into event_types, so it is valid only until that vector changes. An unknown
// code gives nullptr.
const EventType* Site::findEventType(int code) const {
    for (const auto& type : event_types) {
        if (type.code == code) {
            return &type;
        }
    }
    return nullptr;
}

// The codes keep the order of event_types.
std::vector<int> Site::punchCodes() const {
    std::vector<int> codes;
    for (const auto& type : event_types) {
        if (type.punch) {
            codes.push_back(type.code);
        }
    }
    return codes;
}

// Returns full zone paths, parents included, in tree order. It works in two passes: first the
// distinct names are collected with any parent that was only implied, then they are walked from
// the roots. A lone "Plant#Hall" gives "Plant" and "Plant#Hall".
std::vector<std::string> Site::zoneNames() const {
    std::vector<std::string> names;
    std::set<std::string> seen;
    auto add = [&](const std::string& full) {
        // Parents first: "Plant#Hall#Bay" adds "Plant", "Plant#Hall", then itself.
        size_t pos = 0;
        // Each turn takes the text up to the next '#'. For "Plant#Hall" the first turn finds
        // position 5 and adds "Plant"; the second finds no more, so substr takes the whole name
        // and the loop ends.
        while (true) {
            pos = full.find('#', pos);
            const std::string prefix = full.substr(0, pos);
            // A name that is empty or starts with '#' yields an empty prefix. It must not get into
            // the list: addChildren would take it for a child of the empty root and recurse
            // without end.
            if (!prefix.empty() && seen.insert(prefix).second) {
                names.push_back(prefix);
            }
            if (pos == std::string::npos) {
                break;
            }
            // Steps past the '#', or the next find would stop at the same one again.
            ++pos;
        }
    };
    for (const auto& zone : zones) {
        add(zone);
    }
    // A zone may be named only by a device's key mapping, so these are added after the listed
    // ones.
    for (const auto& device : devices) {
        for (const auto& [key, mapping] : device.key_map) {
            if (!mapping.zone.empty()) {
                add(mapping.zone);
            }
        }
    }
    // Pre-order: each zone directly after its parent's earlier children and their subtrees.
    std::vector<std::string> ordered;
    // The lambda takes itself as a parameter because it cannot name itself while its type is still
    // being deduced. Each call scans the whole name list, so siblings keep the order in which they
    // were collected.
    auto addChildren = [&](auto&& self, const std::string& parent) -> void {
        for (const auto& name : names) {
            // A direct child is the parent's name, a '#', and a rest without another '#'. Of
            // "Plant", "Plant#Hall" is a child; "Plant#Hall#Bay" is too deep, and "Plant2#Hall"
            // fails because the character after "Plant" is '2'.
            const bool child = parent.empty()
                                   ? name.find('#') == std::string::npos
                                   : name.size() > parent.size() + 1 &&
                                         name.compare(0, parent.size(), parent) == 0 &&
                                         name[parent.size()] == '#' &&
                                         name.find('#', parent.size() + 1) == std::string::npos;
            if (child) {
                ordered.push_back(name);
                self(self, name);
            }
        }
    };
    // The empty parent stands for the level above the roots, where names without a '#' count as
    // children.
    addChildren(addChildren, "");
    return ordered;
}

// Used when the fixture has no "event_types" member. As an example of the codes, 4102 is 16 << 8 |
// 6.
std::vector<EventType> defaultEventTypes() {
    // Codes are the BioStar 2 event codes (main code << 8 | sub code).
    return {
        {4097, "VERIFY_SUCCESS_ID_PIN", "1:1 authentication succeeded (ID + PIN)", true, false,
         true},
        {4102, "VERIFY_SUCCESS_CARD", "1:1 authentication succeeded (Card)", true, false, true},
        {4865, "IDENTIFY_SUCCESS_FINGER", "1:N authentication succeeded (Fingerprint)", true, false,
         true},
        {4867, "IDENTIFY_SUCCESS_FACE", "1:N authentication succeeded (Face)", true, false, true},
        {4358, "VERIFY_FAIL_CARD", "1:1 authentication failed (Card)", true, false, false},
        {5121, "IDENTIFY_FAIL_FINGER", "1:N authentication failed (Fingerprint)", true, false,
         false},
        {6400, "ACCESS_DENIED", "Access denied", true, true, false},
        {20480, "DOOR_UNLOCKED", "Door unlocked", true, false, false},
        {20736, "DOOR_LOCKED", "Door locked", true, false, false},
    };
}

// ---- time ------------------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the year before and a leap day is
    // the last day of its year.
    y -= m <= 2;
    // The calendar repeats every 400 years. Subtracting 399 first makes the division round down
    // for negative years, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The day of the year counted from 1 March, which is 0. The factor 153 / 5 reproduces the run
    // of 31 and 30 day months: for 1 January the shifted month is 10, (153 * 10 + 2) / 5 is 306,
    // and so doy is 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 1 March of year 0 to
    // 1970-01-01. For 1970-01-01 itself era is 4 and doe 135080, and 584388 + 135080 - 719468 is
    // 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same years starting in March. Day 0 gives doe 135080, yoe
// 369, doy 306, mp 10 and so 1970-01-01.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Rounds down for days before year 0's March, as daysFromCivil does, so that doe is never
    // negative.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365; without that the last days of
    // a cycle would fall into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March: 0 to 9 are March to December, 10 and 11 are January and February. The
    // next line moves those two into the following calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly `count` decimal digits, with no sign or blank allowed. It checks the bounds
// itself, so a caller may ask for a position past the end. After a false result `value` may hold a
// partial number.
bool digits(std::string_view text, size_t pos, size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

// Accepts "YYYY-MM-DDTHH:MM", with a blank allowed for the 'T', then optional seconds, fraction
// and zone. Without a zone the time is taken as UTC. `pos` marks the first character not yet read,
// and each optional part moves it on.
std::optional<int64_t> parseIsoMs(std::string_view t) {
    int year, month, day, hour, minute, second = 0;
    // The order matters: the length test comes before the first direct index into `t`, so a short
    // text ends here instead of being read past its end.
    if (!digits(t, 0, 4, year) || t.size() < 16 || t[4] != '-' || !digits(t, 5, 2, month) ||
        t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != ' ') ||
        !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute)) {
        return std::nullopt;
    }
    size_t pos = 16;
    if (pos < t.size() && t[pos] == ':') {
        if (!digits(t, pos + 1, 2, second)) {
            return std::nullopt;
        }
        pos += 3;
    }
    int64_t ms = 0;
    if (pos < t.size() && (t[pos] == '.' || t[pos] == ',')) {
        ++pos;
        // The weight falls 100, 10, 1 and then 0, so digits beyond milliseconds are read but add
        // nothing: ".5" is 500 ms and ".1239" is 123 ms.
        int scale = 100;
        const size_t start = pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            ms += (t[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point or comma with no digit after it is refused.
        if (pos == start) {
            return std::nullopt;
        }
    }
    int offset_min = 0;
    if (pos < t.size()) {
        if (t[pos] == 'Z' || t[pos] == 'z') {
            ++pos;
        } else if (t[pos] == '+' || t[pos] == '-') {
            const int sign = t[pos] == '-' ? -1 : 1;
            int oh, om = 0;
            if (!digits(t, pos + 1, 2, oh)) {
                return std::nullopt;
            }
            pos += 3;
            // The colon and the minutes are optional: "+05:30", "+0530" and "+05" are all read.
            if (pos < t.size() && t[pos] == ':') {
                ++pos;
            }
            if (pos < t.size()) {
                if (!digits(t, pos, 2, om)) {
                    return std::nullopt;
                }
                pos += 2;
            }
            // The sign covers hours and minutes together: "-03:30" is -210 minutes.
            offset_min = sign * (oh * 60 + om);
        }
    }
    // Text left over after the zone makes the whole value invalid. The fields cannot be negative,
    // as digits() takes no sign, so hour, minute and second need only an upper bound. Second 60 is
    // let through for leap seconds and counts as the first second of the next minute.
    if (pos != t.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    const int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset is subtracted to get to UTC: 08:30 at +05:30 is 03:00Z.
    const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset_min * 60;
    return secs * 1000 + ms;
}

// Appends 23 characters in UTC with hundredths of a second; existing text in `out` is kept.
void appendServerTime(std::string& out, int64_t ms) {
    // Rounds down, also before 1970, so that rest_ms is 0 to 999 and sod 0 to 86399. With plain
    // division -1 ms would leave a negative rest; here it gives second -1 and rest 999, written as
    // 1969-12-31T23:59:59.99Z.
    const int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const int64_t rest_ms = ms - secs * 1000;
    const int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    const int64_t sod = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    // Only the year is clamped; month, day and time stay as computed. This keeps both halves of
    // the year within the two digits that put() can write.
    if (y < 0 || y > 9999) {
        y = y < 0 ? 0 : 9999; // outside what ISO 8601's four digits hold
    }
    // "YYYY-MM-DDTHH:MM:SS.ccZ", written in place: this runs twice for every event row.
    char t[23] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T', '0',
                  '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', 'Z'};
    // Writes exactly two digits, so `v` must be below 100.
    auto put = [&t](int at, unsigned v) {
        t[at] = static_cast<char>('0' + v / 10);
        t[at + 1] = static_cast<char>('0' + v % 10);
    };
    put(0, static_cast<unsigned>(y / 100));
    put(2, static_cast<unsigned>(y % 100));
    put(5, m);
    put(8, d);
    put(11, static_cast<unsigned>(sod / 3600));
    put(14, static_cast<unsigned>(sod / 60 % 60));
    put(17, static_cast<unsigned>(sod % 60));
    // The last digit of the milliseconds is cut off, not rounded: 789 is written as 78.
    put(20, static_cast<unsigned>(rest_ms / 10));
    // The array has no terminating zero, so the length has to be given.
    out.append(t, sizeof t);
}

// Gives the events ids from 1 upwards, starting again in each UTC month, so afterwards an id is
// unique only together with its month. Sorting first puts each month's events side by side, which
// lets one counter do. Positions do not change after that, so by_device_ still holds.
void Site::numberEventsByMonth() {
    index();
    // A value no real month has, so the first event starts a new count.
    int64_t month = std::numeric_limits<int64_t>::min();
    int64_t next = 0;
    for (Event& e : events) {
        const int64_t ms = e.datetime_ms;
        // Rounds down, so that an event just before 1970 falls in December 1969.
        const int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
        int64_t y;
        unsigned m, d;
        civilFromDays(days, y, m, d);
        // One number per year and month: December 2024 is 24300 and January 2025 is 24301.
        if (y * 12 + m != month) {
            month = y * 12 + m;
            next = 0;
        }
        e.id = ++next; // the order by (datetime, id) stays as it was
    }
}

// Shifts the instant before formatting it as if it were UTC: with 330 minutes, 08:00Z becomes
// 13:30.
void appendServerWallTime(std::string& out, int64_t ms, int offset_minutes) {
    appendServerTime(out, ms + static_cast<int64_t>(offset_minutes) * 60000);
    out.pop_back(); // the wall time of that zone carries no designator
}

std::string serverTime(int64_t ms) {
    std::string out;
    appendServerTime(out, ms);
    return out;
}

// Numbers and booleans come back as their text, which lets the fixture readers treat 5 and "5"
// alike. Arrays and objects give nullopt.
std::optional<std::string_view> scalarText(JsonValue value) {
    if (value.isString() || value.isNumber() || value.isBool()) {
        return value.text();
    }
    return std::nullopt;
}

// ---- fixture ---------------------------------------------------------------------------------

namespace {

// The noreturn mark lets functions with a result end in a call to fail() without a return after
// it.
[[noreturn]] void fail(const std::string& what) {
    throw Error(ErrorKind::store, "bs2sim fixture: " + what);
}

// The fallback stands in only for a missing member. One that is present but is not a scalar is an
// error, with or without a fallback.
std::string text(JsonValue object, std::string_view key, const std::string& where,
                 std::optional<std::string> fallback = std::nullopt) {
    if (auto value = object.find(key)) {
        if (auto t = scalarText(*value)) {
            return std::string(*t);
        }
        fail(where + ": \"" + std::string(key) + "\" is not a text or a number");
    }
    if (fallback) {
        return *fallback;
    }
    fail(where + ": \"" + std::string(key) + "\" is missing");
}

// Goes through text(), so a number in quotes is accepted as well.
int64_t integer(JsonValue object, std::string_view key, const std::string& where,
                std::optional<int64_t> fallback = std::nullopt) {
    const std::string t = text(object, key, where,
                               fallback ? std::optional(std::to_string(*fallback)) : std::nullopt);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be used up: "12.5" stops at the point and is refused, as are an empty
    // text and a number too large for 64 bits.
    if (ec != std::errc() || end != t.data() + t.size()) {
        fail(where + ": \"" + std::string(key) + "\" is not a whole number: " + t);
    }
    return value;
}

// Takes true, "true", 1 and "1", and the same four forms of false; any other text is an error.
bool boolean(JsonValue object, std::string_view key, const std::string& where, bool fallback) {
    const std::string t = text(object, key, where, fallback ? "true" : "false");
    if (t == "true" || t == "1") {
        return true;
    }
    if (t == "false" || t == "0") {
        return false;
    }
    fail(where + ": \"" + std::string(key) + "\" is not a boolean: " + t);
}

// A reference given either as a scalar id or as an object holding it under `id_key`.
std::optional<std::string> reference(JsonValue object, std::string_view key,
                                     std::string_view id_key, const std::string& where) {
    auto value = object.find(key);
    if (!value) {
        return std::nullopt;
    }
    // Lets a fixture write "device_id": 5 or "device_id": {"id": 5}; both give "5". In the object
    // form the id member is required.
    if (value->isObject()) {
        return text(*value, id_key, where + "." + std::string(key));
    }
    if (auto t = scalarText(*value)) {
        return std::string(*t);
    }
    fail(where + ": \"" + std::string(key) + "\" is neither an id nor an object");
}

// The elements of an array member; none when the member is missing.
std::vector<JsonValue> array(JsonValue object, std::string_view key, const std::string& where) {
    std::vector<JsonValue> elements;
    auto value = object.find(key);
    if (!value) {
        return elements;
    }
    if (!value->isArray()) {
        fail(where + ": \"" + std::string(key) + "\" is not an array");
    }
    for (JsonValue item : value->elements()) {
        elements.push_back(item);
    }
    return elements;
}

// A date-time given as ISO 8601 text or as a number of milliseconds since 1970.
int64_t dateTimeMs(JsonValue object, std::string_view key, const std::string& where,
                   int64_t fallback) {
    auto value = object.find(key);
    if (!value) {
        return fallback;
    }
    // Only a JSON number is read as milliseconds; a number in quotes is taken for ISO 8601 text
    // and refused.
    if (!value->isString()) {
        return integer(object, key, where);
    }
    const std::string t = text(object, key, where);
    const auto ms = parseIsoMs(t);
    if (!ms) {
        fail(where + ": \"" + std::string(key) + "\" is not an ISO 8601 date-time: " + t);
    }
    return *ms;
}

// The user groups, their parents resolved ("parent_id": an id or {"id": …}; none: a root).
void readGroups(JsonValue root, Site& site) {
    // Runs parallel to site.groups. Parents are resolved only after all rows are read, so a group
    // may name a parent that comes later in the fixture.
    std::vector<std::optional<std::string>> parents;
    size_t n = 0;
    for (JsonValue row : array(root, "user_groups", "root")) {
        const std::string where = "user_groups[" + std::to_string(n++) + "]";
        site.groups.push_back({text(row, "id", where), text(row, "name", where, ""), -1});
        parents.push_back(reference(row, "parent_id", "id", where));
    }
    for (size_t g = 0; g < site.groups.size(); ++g) {
        if (!parents[g]) {
            continue;
        }
        const std::string where = "user_groups[" + std::to_string(g) + "]";
        site.groups[g].parent = site.findGroup(*parents[g]);
        if (site.groups[g].parent < 0) {
            fail(where + ": unknown parent group " + *parents[g]);
        }
    }
    // Follows the parents up from each group. Without a loop a walk takes fewer steps than there
    // are groups, so more steps than groups proves one.
    for (size_t g = 0; g < site.groups.size(); ++g) {
        int steps = 0;
        for (int p = site.groups[g].parent; p >= 0; p = site.groups[p].parent) {
            if (++steps > static_cast<int>(site.groups.size())) {
                fail("user_groups[" + std::to_string(g) + "]: its parents form a loop");
            }
        }
    }
}

// The elements of the array member `key` of the fixture's root, each read by
// read(JsonValue, "key[n]").
template <typename Read> auto readList(JsonValue root, std::string_view key, Read read) {
    // The element type is whatever `read` returns, so one template serves cards, doors, formats
    // and custom fields.
    std::vector<decltype(read(std::declval<JsonValue>(), std::string()))> items;
    size_t n = 0;
    for (JsonValue row : array(root, key, "root")) {
        items.push_back(read(row, std::string(key) + "[" + std::to_string(n++) + "]"));
    }
    return items;
}

CustomField readCustomField(JsonValue row, const std::string& where) {
    CustomField field;
    field.id = text(row, "id", where);
    // Without a "name" the field keeps the one a new CustomField starts with, which is why no
    // fallback is passed here.
    if (row.find("name")) {
        field.name = text(row, "name", where);
    }
    field.type = static_cast<int>(integer(row, "type", where, 0));
    return field;
}

// The members of a user beyond its id, name, group and photo flag.
void readUserDetails(JsonValue row, const std::string& where, const Site& site, User& user) {
    // site.custom_fields must be filled before this is called, because the user's values are
    // checked against it.
    user.email = text(row, "email", where, "");
    user.phone = text(row, "phone", where, "");
    // Stored as text, but read as a boolean first, so 1 in the fixture becomes "true".
    user.disabled = boolean(row, "disabled", where, false) ? "true" : "false";
    user.start_ms = dateTimeMs(row, "start_datetime", where, kDefaultUserStartMs);
    user.expiry_ms = dateTimeMs(row, "expiry_datetime", where, kDefaultUserExpiryMs);
    user.user_title = text(row, "user_title", where, "");
    user.department = text(row, "department", where, "");
    user.photo = text(row, "photo", where, "");
    // A photo sets the flag even when the fixture says "photo_exists": false. The caller must have
    // read the flag beforehand.
    user.photo_exists = user.photo_exists || !user.photo.empty();
    user.pin_exists = boolean(row, "pin_exists", where, false);
    user.fingerprint_count = static_cast<int>(integer(row, "fingerprint_template_count", where, 0));
    user.face_count = static_cast<int>(integer(row, "face_count", where, 0));
    user.last_modified = integer(row, "last_modified", where, 1);
    if (auto fields = row.find("custom_fields")) {
        if (!fields->isObject()) {
            fail(where + ": \"custom_fields\" is not an object");
        }
        // Each member's name is a custom field's id and its value that user's text; an id that is
        // not declared stops the load.
        for (const auto& [id, value] : fields->members()) {
            const std::string field_id(id);
            const bool known =
                std::any_of(site.custom_fields.begin(), site.custom_fields.end(),
                            [&](const CustomField& field) { return field.id == field_id; });
            if (!known) {
                fail(where + ": unknown custom field " + field_id);
            }
            auto t = scalarText(value);
            if (!t) {
                fail(where + ".custom_fields: \"" + field_id + "\" is not a text or a number");
            }
            user.custom_fields.emplace_back(field_id, std::string(*t));
        }
    }
}

// `users` maps a user id to its position in site.users, and that position is what a card stores.
std::vector<Card> readCards(JsonValue root, const std::unordered_map<std::string, int>& users) {
    std::vector<Card> cards = readList(root, "cards", [&](JsonValue row, const std::string& where) {
        Card card;
        // An empty id marks a card to be numbered in the second pass below.
        card.id = text(row, "id", where, "");
        card.card_id = text(row, "card_id", where);
        // Falls back on card_id, which must therefore be read first.
        card.display_card_id = text(row, "display_card_id", where, card.card_id);
        card.type_id = static_cast<int>(integer(row, "card_type_id", where, 0));
        card.status = static_cast<int>(integer(row, "status", where, 1));
        card.is_blocked = text(row, "is_blocked", where, "false");
        card.mobile_card = text(row, "mobile_card", where, "false");
        card.wiegand_format_id = text(row, "wiegand_format_id", where, "");
        if (auto user = reference(row, "user_id", "user_id", where)) {
            const auto found = users.find(*user);
            if (found == users.end()) {
                fail(where + ": unknown user " + *user);
            }
            card.user = found->second;
        }
        return card;
    });
    // Ids and card numbers must each be unique, and ids made up here count too. A card without an
    // id gets its position from 1: the second card becomes "2", and the load fails if another card
    // already uses "2".
    std::set<std::string> ids, numbers;
    for (size_t i = 0; i < cards.size(); ++i) {
        Card& card = cards[i];
        if (card.id.empty()) {
            card.id = std::to_string(i + 1);
        }
        if (!ids.insert(card.id).second) {
            fail("cards: the id " + card.id + " appears twice");
        }
        if (!numbers.insert(card.card_id).second) {
            fail("cards: the card number " + card.card_id + " appears twice");
        }
    }
    return cards;
}

Door readDoor(JsonValue row, const std::string& where) {
    Door door;
    door.id = text(row, "id", where);
    if (row.find("name")) {
        door.name = text(row, "name", where);
    }
    if (auto group = row.find("door_group_id")) {
        door.group_id = text(*group, "id", where + ".door_group_id");
        door.group_name = text(*group, "name", where + ".door_group_id", "");
    }
    door.description = text(row, "description", where, "");
    return door;
}

WiegandFormat readWiegandFormat(JsonValue row, const std::string& where) {
    return {text(row, "id", where), text(row, "name", where, ""),
            text(row, "description", where, ""),
            static_cast<int>(integer(row, "length", where, 26))};
}

// `n` is the row's position in the fixture and serves only for the error messages.
Device readDevice(JsonValue row, size_t n) {
    const std::string where = "devices[" + std::to_string(n) + "]";
    Device d;
    d.id = text(row, "id", where);
    d.name = text(row, "name", where);
    auto type = row.find("device_type_id");
    if (!type) {
        fail(where + ": \"device_type_id\" is missing");
    }
    d.type_id = static_cast<int>(integer(*type, "id", where + ".device_type_id"));
    d.type_name = text(*type, "name", where + ".device_type_id", "");
    if (auto group = row.find("device_group_id")) {
        d.group_id = text(*group, "id", where + ".device_group_id");
        d.group_name = text(*group, "name", where + ".device_group_id", "");
    }
    d.status = static_cast<int>(integer(row, "status", where, 1));
    if (auto tz = row.find("timezone")) {
        d.tz_hour = static_cast<int>(integer(*tz, "hour", where + ".timezone", 0));
        d.tz_half = boolean(*tz, "half", where + ".timezone", false);
        d.tz_negative = boolean(*tz, "negative", where + ".timezone", false);
    }
    d.is_dst = boolean(row, "is_dst", where, false);
    if (auto version = row.find("version")) {
        // Kept as JSON text; the members inside are not read here.
        d.version_json = toJson(*version);
    }
    if (auto lan = row.find("lan")) {
        d.lan_json = toJson(*lan);
    }
    if (auto door = row.find("door_id")) {
        d.door_id = text(*door, "id", where + ".door_id");
        d.door_name = text(*door, "name", where + ".door_id", "");
    }
    if (auto tna = row.find("tna")) {
        // Having a "tna" member is enough to set this, even with no keys in it.
        d.has_tna = true;
        d.tna_mode = text(*tna, "mode", where + ".tna", "0");
        d.tna_required = text(*tna, "required", where + ".tna", "false") == "true";
        d.tna_fixed_code = text(*tna, "fixed_code", where + ".tna", "1");
        size_t k = 0;
        for (JsonValue key : array(*tna, "tna_keys", where + ".tna")) {
            const std::string kw = where + ".tna.tna_keys[" + std::to_string(k++) + "]";
            TnaKey tk;
            tk.enabled = boolean(key, "enabled", kw, true);
            tk.label = text(key, "label", kw, "");
            tk.icon = text(key, "icon", kw, "0");
            d.tna_keys.push_back(std::move(tk));
        }
    }
    // The default depends on the type, so type_id has to be read before this.
    d.punch = boolean(row, "punch", where, !isHiddenDeviceType(d.type_id));
    if (auto keys = row.find("keys")) {
        if (!keys->isObject()) {
            fail(where + ": \"keys\" is not an object");
        }
        for (const auto& [name, value] : keys->members()) {
            int key = -1;
            auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), key);
            // The name must be a number to its last character: "3x" leaves `end` short of the end
            // and is refused.
            if (ec != std::errc() || end != name.data() + name.size() || key < 0 || key > 16) {
                fail(where + ".keys: \"" + std::string(name) + "\" is not a key number 0 to 16");
            }
            const std::string kw = where + ".keys." + std::string(name);
            // A missing clock or zone becomes empty text; zoneNames() passes over an empty zone.
            d.key_map[key] = {text(value, "clock", kw, ""), text(value, "zone", kw, "")};
        }
    }
    return d;
}

} // namespace

// Builds the whole site or throws an Error; a partly read site is never returned.
Site loadFixtureText(std::string_view json) {
    JsonDocument doc;
    try {
        doc = JsonDocument::parse(json);
    } catch (const Error& error) {
        fail(std::string("not valid JSON: ") + error.what());
    }
    const JsonValue root = doc.root();
    if (!root.isObject()) {
        fail("the root is not an object");
    }
    Site site;
    // Events name their device and user by id: look them up in maps, not lists.
    std::unordered_map<std::string, int> device_index, user_index;
    readGroups(root, site);
    // Must come before the users, whose custom field values are checked against this list.
    site.custom_fields = readList(root, "custom_fields", readCustomField);
    size_t n = 0;
    for (JsonValue row : array(root, "users", "root")) {
        const std::string where = "users[" + std::to_string(n++) + "]";
        User user;
        user.user_id = text(row, "user_id", where);
        user.name = text(row, "name", where, "");
        user.photo_exists = boolean(row, "photo_exists", where, false);
        if (auto group = reference(row, "user_group_id", "id", where)) {
            user.group = site.findGroup(*group);
            if (user.group < 0) {
                fail(where + ": unknown user group " + *group);
            }
        }
        readUserDetails(row, where, site, user);
        // The size before push_back is the position this user is about to get.
        if (!user_index.emplace(user.user_id, static_cast<int>(site.users.size())).second) {
            fail("users: the user id " + user.user_id + " appears twice");
        }
        site.users.push_back(std::move(user));
    }
    // An empty array here means no event types; the defaults apply only when the member is
    // missing.
    if (root.find("event_types")) {
        n = 0;
        for (JsonValue row : array(root, "event_types", "root")) {
            const std::string where = "event_types[" + std::to_string(n++) + "]";
            EventType type;
            type.code = static_cast<int>(integer(row, "code", where));
            type.name = text(row, "name", where, "");
            type.description = text(row, "description", where, "");
            type.alterable = boolean(row, "alterable", where, true);
            type.enable_alert = boolean(row, "enable_alert", where, false);
            type.punch = boolean(row, "punch", where, false);
            site.event_types.push_back(std::move(type));
        }
    } else {
        site.event_types = defaultEventTypes();
    }
    n = 0;
    for (JsonValue row : array(root, "devices", "root")) {
        site.devices.push_back(readDevice(row, n++));
        // The device is already in the vector at this point, hence the - 1.
        const int index = static_cast<int>(site.devices.size()) - 1;
        if (!device_index.emplace(site.devices.back().id, index).second) {
            fail("devices: the id " + site.devices.back().id + " appears twice");
        }
    }
    // Needs the complete user_index, so the users must all be read by now.
    site.cards = readCards(root, user_index);
    site.wiegand_formats = root.find("wiegand_formats")
                               ? readList(root, "wiegand_formats", readWiegandFormat)
                               : defaultWiegandFormats();
    // Without a "doors" member the doors come from the devices, which must be read first.
    site.doors =
        root.find("doors") ? readList(root, "doors", readDoor) : doorsOfDevices(site.devices);
    for (JsonValue zone : array(root, "zones", "root")) {
        // An entry that is not a scalar is left out rather than refused.
        if (auto t = scalarText(zone)) {
            site.zones.emplace_back(*t);
        }
    }
    n = 0;
    // Ends up one above the highest id given, so that numbered events cannot collide with given
    // ids. With ids 5, none and 9, the middle event gets 10.
    int64_t next_id = 1;
    std::vector<bool> has_id;
    for (JsonValue row : array(root, "events", "root")) {
        const std::string where = "events[" + std::to_string(n++) + "]";
        Event event;
        const bool given = row.find("id").has_value();
        event.id = given ? integer(row, "id", where) : 0;
        const std::string when = text(row, "datetime", where);
        const auto ms = parseIsoMs(when);
        if (!ms) {
            fail(where + ": \"datetime\" is not an ISO 8601 date-time: " + when);
        }
        event.datetime_ms = *ms;
        // The server time is one second after the event unless the row gives its own.
        event.server_datetime_ms = *ms + 1000;
        if (row.find("server_datetime")) {
            const std::string server = text(row, "server_datetime", where);
            const auto sms = parseIsoMs(server);
            if (!sms) {
                fail(where + ": \"server_datetime\" is not an ISO 8601 date-time: " + server);
            }
            event.server_datetime_ms = *sms;
        }
        const auto device = reference(row, "device_id", "id", where);
        if (!device) {
            fail(where + ": \"device_id\" is missing");
        }
        const auto found_device = device_index.find(*device);
        event.device = found_device == device_index.end() ? -1 : found_device->second;
        if (event.device < 0) {
            fail(where + ": unknown device " + *device);
        }
        if (auto user = reference(row, "user_id", "user_id", where)) {
            const auto found_user = user_index.find(*user);
            event.user = found_user == user_index.end() ? -1 : found_user->second;
            if (event.user < 0) {
                fail(where + ": unknown user " + *user);
            }
        }
        const auto code = reference(row, "event_type_id", "code", where);
        if (!code) {
            fail(where + ": \"event_type_id\" is missing");
        }
        // The text has to be a whole number, but the code is not looked up in site.event_types
        // here.
        auto [end, ec] =
            std::from_chars(code->data(), code->data() + code->size(), event.type_code);
        if (ec != std::errc() || end != code->data() + code->size()) {
            fail(where + ": \"event_type_id\" is not an event type code: " + *code);
        }
        if (row.find("tna_key")) {
            event.tna_key = static_cast<int16_t>(integer(row, "tna_key", where));
        }
        if (row.find("hint")) {
            const std::string hint = text(row, "hint", where);
            auto [hend, hec] = std::from_chars(hint.data(), hint.data() + hint.size(), event.hint);
            if (hec != std::errc() || hend != hint.data() + hint.size()) {
                fail(where + ": \"hint\" is not a decimal number of at most 19 digits: " + hint);
            }
        }
        if (given) {
            next_id = std::max(next_id, event.id + 1);
        }
        // Remembered separately from the id because a row may give 0 as its id, and then keeps it.
        has_id.push_back(given);
        site.events.push_back(event);
    }
    // A second pass, since next_id is final only once all rows are read. The hint comes after the
    // id because it is built from it.
    for (size_t i = 0; i < site.events.size(); ++i) {
        auto& event = site.events[i];
        if (!has_id[i]) {
            event.id = next_id++;
        }
        // Zero means no hint. The one made here is the event's second followed by nine digits of
        // the id: second 1700000000 and id 42 give 1700000000000000042.
        if (event.hint == 0) {
            event.hint = static_cast<uint64_t>(event.datetime_ms / 1000) * 1000000000ULL +
                         static_cast<uint64_t>(event.id % 1000000000);
        }
    }
    if (root.find("now")) {
        const std::string now = text(root, "now", "root");
        const auto ms = parseIsoMs(now);
        if (!ms) {
            fail("\"now\" is not an ISO 8601 date-time: " + now);
        }
        site.now_ms = *ms;
    } else {
        // Without a "now" the site's clock stands one second after its latest event, but never
        // before the value now_ms starts with.
        for (const auto& event : site.events) {
            site.now_ms = std::max(site.now_ms, event.datetime_ms + 1000);
        }
    }
    // Comes last because the sort uses the final ids to order events of the same time.
    site.index();
    return site;
}

Site loadFixtureFile(const std::string& path) {
    // Binary mode hands the bytes to the parser unchanged on every platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error(ErrorKind::store, "bs2sim fixture: cannot open " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return loadFixtureText(content.str());
}

} // namespace quillmere::bs2sim
