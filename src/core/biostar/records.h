#pragma once

// The records that BioStar 2 replies fill: events (punches), event types, devices with their T&A
// keys, and the id/name pair the server uses for references. Each record reads itself from one
// JSON object of a reply with Load; a failing Load raises Error and leaves the record partly
// filled (the fields read before the failure keep their new values).

#include "core/base/json.h"
#include "core/base/time.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The longest text the client takes from a reply for an id, a name or a label: a longer one
// (a server that sends a name of megabytes) is refused, before it is copied, with
// boundedText's message, so that no such text costs memory beyond the reply's own.
inline constexpr std::size_t kMaxReplyTextBytes = std::size_t{1} << 20;

// `text`, or Error of kind limit "The server's reply holds a text longer than the limit of 1 MB
// (\"<member>\")".
std::string_view boundedText(std::string_view text, std::string_view member);

// A referenced object's identity (device, user, group, door).
class IdName {
public:
    std::string SecondId; // a second identifier, used by custom user fields; Load leaves it alone
    std::string Id;
    std::string Name;

    // "id" and "name" when present; missing members leave the fields as they were.
    void load(JsonValue json);
};

// One BioStar 2 event type.
class EventTypeRecord {
public:
    std::int32_t Code = 0;
    std::string Name;
    std::string Description;
    bool Alterable = false;
    bool EnableAlert = false;
    std::string MessageKey; // never filled by Load

    // Walks the members in order: "code" (integer), "name", "description", "alterable" and
    // "enable_alert" (booleans). Others are ignored; missing ones leave the fields unchanged.
    void load(JsonValue json);
};

class EventTypeList {
public:
    std::vector<std::unique_ptr<EventTypeRecord>> eventTypes;
    std::string message;     // not filled by any operation
    std::string status_code; // not filled by any operation
};

// One access-control event (a punch).
class EventRecord {
public:
    std::int32_t Id = 0;
    std::int32_t Index = 0;   // not filled by Load
    std::string Datetime;     // "datetime" as sent (ISO 8601, normally UTC)
    std::string DatetimeZone; // the same moment in the device's zone, e.g. "...T09:15:00.000+01:00"
    std::string ServerDatetime; // "server_datetime" as sent
    std::string TypeText;       // not filled by Load
    std::string Level;          // not filled by Load
    std::int32_t TnaKey = 0;    // T&A key pressed; 0 when none
    std::string Hint;           // "hint" as sent
    IdName Device;
    IdName Door;               // not filled by Load
    EventTypeRecord EventType; // not filled by Load
    IdName User;
    IdName UserGroup;

    // Reads one row of an event search reply: "id" (integer), "server_datetime", "datetime",
    // the zone text (getDatetimeZone), "tna_key" (0 when missing or not an integer), "hint"
    // (empty when missing), then "user_id", "user_group_id" and "device_id" when present.
    // Required: id, server_datetime, datetime, and the id inside each present reference.
    void load(JsonValue json);

    // True when Hint, read as a decimal number of any length, is greater than other_hint. Raises a
    // conversion error when a text is not decimal.
    bool hintBigger(std::string_view other_hint) const;
    // The later of Datetime and other_date_time (a tie gives other_date_time); Datetime when
    // other_date_time is empty or either text is not ISO 8601.
    std::string datetimeBigger(std::string_view other_date_time) const;

    // The event's "datetime" written in the device's zone: offset = 60 * "timezone.hour" +
    // 30 * "timezone.half" minutes, negated when "timezone.negative" is "1", plus 60 * "is_dst";
    // e.g. "2024-03-01T09:15:00.000+01:00". When a zone member is missing or not an integer,
    // when the offset overflows, or when "device_id.name" is missing or holds "[OLD]", the
    // computer's local time instead, ending in the local offset ("Z" when it is zero). Fails
    // only when "datetime" is missing or not ISO 8601.
    static std::string getDatetimeZone(JsonValue json);

    // DatetimeZone in the computer's local time, formatted with a date-time pattern (see
    // formatDateTime in base/time.h), e.g. "yyyy-mm-dd hh:nn:ss".
    std::string datetimeZoneFormat(std::string_view pattern) const;
};

// The owning list of events that event searches append to.
using EventRecords = std::vector<std::unique_ptr<EventRecord>>;

// One event of an event search reply as a punch needs it, read without a tree (see EventPage).
// The texts are views into the page's reply; they are what EventRecord::load reads into the
// fields of the same names.
struct EventPunch {
    std::int32_t id = 0;
    std::int32_t tna_key = 0;          // 0 when none
    std::optional<std::int32_t> event_type; // "event_type_id.code"; empty when not an integer
    std::string_view datetime;         // "datetime" as sent
    Moment when;                       // "datetime" read (a row where it is not ISO 8601 is skipped)
    // "server_datetime" read, when it says its UTC offset ("...Z", "...+01:00"): when the server
    // stored the event. Empty for a wall time without an offset, whose zone is the server's own.
    std::optional<Moment> stored;
    std::string_view device_id;        // "device_id.id"
    std::string_view user_id;          // "user_id.user_id"
    std::string_view user_name;        // "user_id.name"
    std::string_view group_name;       // "user_group_id.name"
    // The moment's wall time in the computer's local time, held as a moment whose UTC fields
    // are that wall time: what datetimeZoneFormat of the loaded event shows. Empty when that
    // would fail (a date-time that cannot be written in the device's or the local zone).
    std::optional<Moment> local_wall;
};

// The events of one event search reply. The reply text is kept here (the events view into it)
// until the page is read again or cleared.
struct EventPage {
    std::vector<EventPunch> events; // the rows that can be read, in the order sent
    std::size_t skipped = 0;        // rows that cannot be read (what EventRecord::load refuses)
    // What is wrong with the last row when it could not be read ("whose id is not a whole
    // number", ...); nullptr when it could, or there are no rows.
    const char* last_row_fault = nullptr;
    std::string reply;
    std::unique_ptr<char[]> strings; // texts that held escapes, unescaped
    // When set, each row that can be read is handed here as soon as it is read (while its text
    // is still in the processor's cache), instead of being kept in `events`; `handed` counts
    // them. The events' texts stay valid until the page is read again. A reply that fails, or
    // is not ok, may have handed rows before that was known: whoever sets this drops what it
    // took from such a reply.
    std::function<void(const EventPunch&)> on_event;
    std::size_t handed = 0;

    // The rows that can be read, kept or handed.
    std::size_t rows() const { return on_event ? handed : events.size(); }

    void clear() {
        events.clear();
        skipped = 0;
        last_row_fault = nullptr;
        handed = 0;
        reply.clear();
        reply.shrink_to_fit();
        strings.reset();
    }
    // The same, keeping the room of the reply and of the events for the next page.
    void reuse() {
        events.clear();
        skipped = 0;
        last_row_fault = nullptr;
        handed = 0;
        reply.clear();
        strings.reset();
    }
};

// One T&A (function) key of a device.
class TnaKeyRecord {
public:
    bool Enabled = false;
    std::int32_t Key = 0; // the key's number, the one punches carry in "tna_key"
    std::string Name;     // the key's label

    // "enabled" (boolean; true when missing, as servers that list only the keys in use send
    // none), Key = "key" (integer) when present, as those servers number the keys they list,
    // else place (the 1-based place in the list), "label" (required).
    void load(JsonValue json, std::int32_t place);
};

// One BioStar 2 device.
class DeviceRecord {
public:
    std::string Id;
    std::string Name;
    std::int32_t Status = 0;
    std::string Version; // JSON text of "version" as received, "{}" when absent
    std::string Lan;     // JSON text of "lan" as received, "{}" when absent
    std::string TnaMode;
    std::int32_t TnaFixedCode = 0;
    bool TnaRequired = false;
    IdName DeviceGroup;
    IdName DeviceType;
    std::vector<std::unique_ptr<TnaKeyRecord>> tnaKeys;

    // Required: "id", "name", "status" (integer), "device_type_id.id", "device_type_id.name".
    // When present: "device_group_id.id"/".name", "version", "lan", and in "tna": "mode",
    // "fixed_code" (integer), "required" (exactly "true" gives true), "tna_keys" (appended to
    // tnaKeys in list order, each numbered by its "key" or else by its place 1, 2, ...). Missing
    // optional members keep the fields' values.
    void load(JsonValue json);
};

class DeviceList {
public:
    std::vector<std::unique_ptr<DeviceRecord>> device;
    std::string message;     // not filled by any operation
    std::string status_code; // not filled by any operation
    std::int32_t total = 0;  // not filled by any operation
};

} // namespace quillmere
