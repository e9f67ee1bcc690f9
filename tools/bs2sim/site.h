#pragma once

// The data a simulated BioStar 2 server holds: devices, user groups, users, event types and
// events, with the indexes that event searches use. A site is filled (by the generator, a fixture
// file or a test) and then indexed once; the server only reads it afterwards, except for the T&A
// part of a device that a device update replaces.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::bs2sim {

// Device types whose devices the devices tab leaves out (controllers and I/O modules).
bool isHiddenDeviceType(int type_id);

struct TnaKey {
    bool enabled = true;
    std::string label;
    std::string icon = "0";
};

// How the generated settings map one T&A key of a device for the report: a clock type ("in",
// "out", "count") and a zone full name ("Plant#Hall").
struct KeyMapping {
    std::string clock;
    std::string zone;
};

struct Device {
    std::string id;
    std::string name;
    int type_id = 0;
    std::string type_name;
    std::string group_id = "1";
    std::string group_name = "All Devices";
    int status = 1; // 0 disconnected, 1 connected, 2 sync error
    // The device's time zone as the server reports it with every event.
    int tz_hour = 0;
    bool tz_half = false;
    bool tz_negative = false;
    bool is_dst = false;
    std::string version_json = "{}"; // JSON text of the "version" object
    std::string lan_json = "{}";     // JSON text of the "lan" object
    bool has_tna = false;
    std::string tna_mode = "0";
    bool tna_required = false;
    std::string tna_fixed_code = "1";
    std::vector<TnaKey> tna_keys;
    std::string door_id; // empty: the device guards no door
    std::string door_name;
    // Whether the device records punches for the report, and its key map (key 0 = no key).
    bool punch = false;
    std::map<int, KeyMapping> key_map;
};

struct UserGroup {
    std::string id;
    std::string name;
};

struct User {
    std::string user_id;
    std::string name;
    int group = -1; // index into Site::groups, -1 none
    bool photo_exists = false;
};

struct EventType {
    int code = 0;
    std::string name;
    std::string description;
    bool alterable = true;
    bool enable_alert = false;
    bool punch = false; // a successful authentication that counts as a punch
};

// One event, kept small: the big site holds a million of them.
struct Event {
    int64_t id = 0;
    int64_t datetime_ms = 0;        // UTC, milliseconds since the epoch
    int64_t server_datetime_ms = 0; // when the server stored it
    uint64_t hint = 0;              // written as a decimal text
    int32_t device = -1;            // index into Site::devices
    int32_t user = -1;              // index into Site::users, -1 none
    int32_t type_code = 0;
    int16_t tna_key = -1; // -1: the row carries no "tna_key"
};

class Site {
public:
    std::vector<Device> devices;
    std::vector<UserGroup> groups;
    std::vector<User> users;
    std::vector<EventType> event_types;
    std::vector<Event> events;
    // Zone full names in display order (pre-order); filled from the key maps when left empty.
    std::vector<std::string> zones;
    int64_t now_ms = 0; // the moment the site was generated for

    // Sorts the events by (datetime, id) and builds the indexes. Call after filling, before use.
    void index();

    int findDevice(std::string_view id) const;
    int findUser(std::string_view user_id) const;
    int findGroup(std::string_view id) const;
    const EventType* findEventType(int code) const;

    // Events of one device, as positions in `events`, in (datetime, id) order.
    const std::vector<uint32_t>& deviceEvents(int device) const { return by_device_[device]; }
    std::vector<int> punchCodes() const;
    // Zone full names used by the key maps (or `zones` when set), parents before children.
    std::vector<std::string> zoneNames() const;

private:
    std::vector<std::vector<uint32_t>> by_device_;
};

// The default BioStar 2 event types the simulator knows.
std::vector<EventType> defaultEventTypes();

// ISO 8601 date-time to UTC milliseconds ("Z", offsets, no designator = UTC, any fraction).
std::optional<int64_t> parseIsoMs(std::string_view text);
// "2026-03-01T08:15:00.00Z": UTC with two fraction digits, as the server writes event times.
void appendServerTime(std::string& out, int64_t ms);
std::string serverTime(int64_t ms);

// Reads a site from fixture JSON text (format in tools/bs2sim/README.md); the result is indexed.
// Fails with quillmere::Error naming what was wrong.
Site loadFixtureText(std::string_view json);
Site loadFixtureFile(const std::string& path);

} // namespace quillmere::bs2sim
