#pragma once

// The data a simulated BioStar 2 server holds: devices, user groups, users with their cards and
// custom fields, Wiegand formats, doors, event types and events, with the indexes that event
// searches use. A site is filled (by the generator, a fixture file or a test) and then indexed
// once. The server changes only the T&A part of a device (device update), the users, cards and
// user groups (their create, update and delete calls) and the doors' open counts; events keep
// pointing at the users they were made for (a deleted user stays, marked deleted).

#include "core/base/json.h"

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
    int parent = -1; // index into Site::groups; -1: a root group
};

// 2001-01-01T00:00:00Z and 2030-12-31T23:59:00Z, the period BioStar 2 gives a new user.
inline constexpr int64_t kDefaultUserStartMs = 978307200000;
inline constexpr int64_t kDefaultUserExpiryMs = 1924991940000;

struct User {
    std::string user_id;
    std::string name;
    int group = -1; // index into Site::groups, -1 none
    bool photo_exists = false;
    std::string email{};
    std::string phone{};
    std::string disabled = "false"; // as the server stores it: "true" or "false"
    int64_t start_ms = kDefaultUserStartMs;
    int64_t expiry_ms = kDefaultUserExpiryMs;
    std::string user_title{};
    std::string department{};
    std::string photo{}; // base64, sent by the user's own reply only
    bool pin_exists = false;
    int fingerprint_count = 0;
    int face_count = 0;
    int64_t last_modified = 1; // grows with every change
    // Custom field values: (the field's id, the value).
    std::vector<std::pair<std::string, std::string>> custom_fields{};
    bool deleted = false; // deleted by the API; kept for the events that name the user
};

// A custom user field the server defines ("Settings > Server").
struct CustomField {
    std::string id;
    std::optional<std::string> name; // a fixture may leave it out: replies then have no "name"
    int type = 0;                    // 0 text, 1 number, 2 combo
};

// A card the server knows; assigned to at most one user.
struct Card {
    std::string id; // the server's record id
    std::string card_id;
    std::string display_card_id;
    int type_id = 0; // "card_type.id": 0 CSN, 1 Wiegand, ... (cardTypeName)
    int status = 1;
    // The flags as the server sends them; a fixture may give any text ("True").
    std::string is_blocked = "false";
    std::string mobile_card = "false";
    std::string wiegand_format_id{}; // empty: none
    int user = -1;                   // index into Site::users, -1 unassigned
};

struct WiegandFormat {
    std::string id;
    std::string name;
    std::string description;
    int length = 26; // bits
};

struct Door {
    std::string id;
    std::optional<std::string> name; // a fixture may leave it out: replies then have no "name"
    std::string group_id = "1";
    std::string group_name = "All Doors";
    std::string description{};
    int open_count = 0; // POST doors/open calls that named the door
};

// The name and the "card_type.type" code of a card type id ("CSN" and 1 for 0).
std::string_view cardTypeName(int type_id);
int cardTypeCode(int type_id);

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
    std::vector<CustomField> custom_fields;
    std::vector<Card> cards;
    std::vector<WiegandFormat> wiegand_formats;
    std::vector<Door> doors;
    // Zone full names in display order (pre-order); filled from the key maps when left empty.
    std::vector<std::string> zones;
    int64_t now_ms = 0; // the moment the site was generated for

    // Sorts the events by (datetime, id) and builds the indexes. Call after filling, before use.
    void index();
    // Indexes, then numbers the events as a server that keeps one log table per month does:
    // the ids of every month (of "datetime", UTC) start again at 1, in (datetime, id) order.
    void numberEventsByMonth();

    int findDevice(std::string_view id) const;
    int findUser(std::string_view user_id) const;
    int findGroup(std::string_view id) const;
    // A user the API still knows (not deleted); -1 when none.
    int findLiveUser(std::string_view user_id) const;
    int findCard(std::string_view id) const;
    int findDoor(std::string_view id) const;
    // Steps from the group to its root (0 for a root group).
    int groupDepth(int group) const;
    // Whether `group` is `ancestor` or lies below it.
    bool groupWithin(int group, int ancestor) const;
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
// The Wiegand formats a BioStar 2 server starts with.
std::vector<WiegandFormat> defaultWiegandFormats();
// One door for every door id the devices name, in device order.
std::vector<Door> doorsOfDevices(const std::vector<Device>& devices);

// The text of a scalar of a request or fixture: a string's content, a number's literal, "true" or
// "false"; nothing for null, an object or an array.
std::optional<std::string_view> scalarText(JsonValue value);

// ISO 8601 date-time to UTC milliseconds ("Z", offsets, no designator = UTC, any fraction).
std::optional<int64_t> parseIsoMs(std::string_view text);
// "2026-03-01T08:15:00.00Z": UTC with two fraction digits, as the server writes event times.
void appendServerTime(std::string& out, int64_t ms);
std::string serverTime(int64_t ms);
// The same moment as the wall time of a zone `offset_minutes` from UTC, without a designator
// ("2026-03-01T17:15:00.00" for +09:00).
void appendServerWallTime(std::string& out, int64_t ms, int offset_minutes);

// Reads a site from fixture JSON text (format in tools/bs2sim/README.md); the result is indexed.
// Fails with quillmere::Error naming what was wrong.
Site loadFixtureText(std::string_view json);
Site loadFixtureFile(const std::string& path);

} // namespace quillmere::bs2sim
