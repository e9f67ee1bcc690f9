// Event search replies read in one pass into the few fields a punch needs.

#include "core/base/error.h"
#include "core/base/json_text.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <simdjson.h>
#include <string_view>
#include <vector>

namespace quillmere {

namespace {

// Where a value stands in an event search reply.
enum class Place : std::uint8_t {
    Other,      // nothing read from it or below it
    Root,       // the reply object
    Response,   // the first "Response" object
    Collection, // an "EventCollection" object
    Rows,       // its "rows" array
    Row,        // one row object
    Timezone,   // the row's first "timezone" object
    Device,     // the row's first "device_id" object
    User,       // the row's first "user_id" object
    Group,      // the row's first "user_group_id" object
    EventType,  // the row's first "event_type_id" object
};

using Text = std::optional<std::string_view>;

// The members of a row that loading it reads.
enum class RowMember : std::uint8_t {
    Other, Id, Datetime, ServerDatetime, IsDst, TnaKey, Timezone, Device, User, Group, EventType
};

// Most names of a row are none of them: the length tells at once.
RowMember rowMember(std::string_view name) {
    switch (name.size()) {
    case 2:
        return name == "id" ? RowMember::Id : RowMember::Other;
    case 6:
        return name == "is_dst" ? RowMember::IsDst : RowMember::Other;
    case 7:
        return name == "tna_key"   ? RowMember::TnaKey
               : name == "user_id" ? RowMember::User
                                   : RowMember::Other;
    case 8:
        return name == "datetime"   ? RowMember::Datetime
               : name == "timezone" ? RowMember::Timezone
                                    : RowMember::Other;
    case 9:
        return name == "device_id" ? RowMember::Device : RowMember::Other;
    case 13:
        return name == "user_group_id"   ? RowMember::Group
               : name == "event_type_id" ? RowMember::EventType
                                         : RowMember::Other;
    case 15:
        return name == "server_datetime" ? RowMember::ServerDatetime : RowMember::Other;
    default:
        return RowMember::Other;
    }
}

// What int64Of gives for a text that is no 32-bit integer.
constexpr std::int64_t kNoInteger = std::numeric_limits<std::int64_t>::min();

std::int64_t readByTryToInt32(std::string_view text) {
    const std::optional<std::int32_t> value = tryToInt32(text);
    return value ? std::int64_t{*value} : kNoInteger;
}

// A row's integer text as tryToInt32 reads it, or kNoInteger (also for no text): up to nine
// digits alone, as most rows hold, are read here; any other text by tryToInt32. A plain number
// comes back in a register, where an optional would go through memory.
std::int64_t int64Of(const Text& text) {
    if (!text) {
        return kNoInteger;
    }
    if (!text->empty() && text->size() <= 9) {
        std::int64_t value = 0;
        for (const char c : *text) {
            const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
            if (digit > 9) {
                return readByTryToInt32(*text);
            }
            value = value * 10 + digit;
        }
        return value;
    }
    return readByTryToInt32(*text);
}

std::optional<std::int32_t> int32Of(const Text& text) {
    const std::int64_t value = int64Of(text);
    return value == kNoInteger ? std::nullopt
                               : std::optional<std::int32_t>(static_cast<std::int32_t>(value));
}

// The members of one row that loading it uses; the first member of each name counts, as with a
// lookup by name. A slot is set when its member begins, so that a later one of the same name is
// not taken; an object's or array's text comes when it closes.
struct RowSlots {
    Text id, server_datetime, datetime, is_dst, tna_key;
    bool timezone = false, device = false, user = false, group = false, event_type = false;
    Text tz_hour, tz_half, tz_negative;
    Text device_id, device_name;
    Text user_id, user_name;
    Text group_id, group_name;
    Text event_type_code;

    // Back to a row with none of them, in place (cheaper than building and copying a new one).
    void clear() {
        for (Text* text : {&id, &server_datetime, &datetime, &is_dst, &tna_key, &tz_hour, &tz_half,
                           &tz_negative, &device_id, &device_name, &user_id, &user_name, &group_id,
                           &group_name, &event_type_code}) {
            text->reset();
        }
        timezone = device = user = group = event_type = false;
    }
};

// Loads the rows of a reply from their slots into the page: the checks and results of
// EventRecord::load and datetimeZoneFormat, without their texts.
class RowBuilder {
public:
    explicit RowBuilder(EventPage& page) : page_(page) {}

protected:
    // The slot a member of one of a row's objects fills, or nullptr (also when already set).
    Text* innerSlot(Place place, std::string_view name) {
        Text* slot = nullptr;
        switch (place) {
        case Place::Timezone:
            slot = name == "hour"       ? &row_.tz_hour
                   : name == "half"     ? &row_.tz_half
                   : name == "negative" ? &row_.tz_negative
                                        : nullptr;
            break;
        case Place::Device:
            slot = name == "id" ? &row_.device_id : name == "name" ? &row_.device_name : nullptr;
            break;
        case Place::User:
            slot = name == "user_id" ? &row_.user_id : name == "name" ? &row_.user_name : nullptr;
            break;
        case Place::Group:
            slot = name == "id" ? &row_.group_id : name == "name" ? &row_.group_name : nullptr;
            break;
        case Place::EventType:
            slot = name == "code" ? &row_.event_type_code : nullptr;
            break;
        default:
            return nullptr;
        }
        return slot != nullptr && !*slot ? slot : nullptr;
    }

    // The slot of a row's plain member, or nullptr (also when already set).
    Text* rowSlot(RowMember member) {
        Text* slot = nullptr;
        switch (member) {
        case RowMember::Id:
            slot = &row_.id;
            break;
        case RowMember::Datetime:
            slot = &row_.datetime;
            break;
        case RowMember::ServerDatetime:
            slot = &row_.server_datetime;
            break;
        case RowMember::IsDst:
            slot = &row_.is_dst;
            break;
        case RowMember::TnaKey:
            slot = &row_.tna_key;
            break;
        default:
            return nullptr;
        }
        return *slot ? nullptr : slot;
    }

    // The place of a row's member that begins here: the first of each object member's names.
    Place rowPlace(RowMember member, bool object) {
        bool* seen = rowObjectSeen(member);
        if (seen == nullptr || *seen) {
            return Place::Other;
        }
        *seen = true;
        // Only an object has members to find; any other value is there without them.
        if (!object) {
            return Place::Other;
        }
        switch (member) {
        case RowMember::Timezone:
            return Place::Timezone;
        case RowMember::Device:
            return Place::Device;
        case RowMember::User:
            return Place::User;
        case RowMember::EventType:
            return Place::EventType;
        default:
            return Place::Group;
        }
    }

    // Whether a row's object member of that name has been met, or nullptr for other names.
    bool* rowObjectSeen(RowMember member) {
        switch (member) {
        case RowMember::Timezone:
            return &row_.timezone;
        case RowMember::Device:
            return &row_.device;
        case RowMember::User:
            return &row_.user;
        case RowMember::Group:
            return &row_.group;
        case RowMember::EventType:
            return &row_.event_type;
        default:
            return nullptr;
        }
    }

    // The device's offset from UTC in minutes, as EventRecord::getDatetimeZone takes it.
    // Rows of one device follow one another: the offset of the texts of the row before is
    // taken again.
    std::optional<std::int64_t> deviceOffsetMinutes() {
        const std::array<Text, 5> texts{row_.tz_hour, row_.tz_half, row_.tz_negative, row_.is_dst,
                                        row_.device_name};
        if (!offset_texts_ || *offset_texts_ != texts) {
            offset_texts_ = texts;
            offset_ = offsetMinutesOf();
        }
        return offset_;
    }

    std::optional<std::int64_t> offsetMinutesOf() const {
        auto integer = [](const Text& text) -> std::optional<std::int64_t> {
            const std::optional<std::int32_t> v = int32Of(text);
            return v ? std::optional<std::int64_t>(*v) : std::nullopt;
        };
        const std::optional<std::int64_t> hour = integer(row_.tz_hour);
        const std::optional<std::int64_t> half = integer(row_.tz_half);
        const std::optional<std::int64_t> dst = integer(row_.is_dst);
        if (!hour || !half || !row_.tz_negative || !dst || !row_.device_name ||
            row_.device_name->find("[OLD]") != std::string_view::npos) {
            return std::nullopt;
        }
        std::int64_t offset = 60 * *hour + 30 * *half;
        if (*row_.tz_negative == "1") {
            offset = -offset;
        }
        offset += 60 * *dst;
        if (offset < std::numeric_limits<std::int32_t>::min() ||
            offset > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return offset;
    }

    // The local wall time datetimeZoneFormat shows for the loaded event, reached without its
    // texts: the zone text is the moment written with an offset, read back (which fails for an
    // offset of a day or more and a year outside 0-9999), then shown in local time.
    // `loads` is false when loading the row fails on the way (the local offset unknown).
    std::optional<Moment> localWall(Moment moment, bool& loads) {
        using std::chrono::minutes;
        using std::chrono::seconds;
        // An offset of a day or more is not written as two-digit hours.
        constexpr std::int64_t kDayMinutes = std::int64_t{24} * 60;
        // Between 0001-01-02 and 9998-12-30 a moment moved by less than a day stays in a year of
        // four digits; nearer the ends its year is worked out.
        using std::chrono::year;
        constexpr Moment kSurelyWritableFrom{std::chrono::sys_days{year{1} / 1 / 2}};
        constexpr Moment kSurelyWritableUntil{std::chrono::sys_days{year{9998} / 12 / 30}};
        auto yearWritable = [&](Moment wall) {
            if (moment > kSurelyWritableFrom && moment < kSurelyWritableUntil) {
                return true;
            }
            const int year = utcParts(wall).year;
            return year >= 0 && year <= 9999;
        };
        loads = true;
        Moment shown = moment;
        if (const std::optional<std::int64_t> offset = deviceOffsetMinutes()) {
            if (*offset <= -kDayMinutes || *offset >= kDayMinutes ||
                !yearWritable(moment + minutes(*offset))) {
                return std::nullopt;
            }
        } else {
            const std::optional<std::int64_t> local = offsets_.secondsAt(moment);
            if (!local) {
                loads = false;
                return std::nullopt;
            }
            // The zone text carries whole minutes of the local offset; read back, the moment
            // loses the seconds beyond them.
            const std::int64_t zone_minutes = *local / 60;
            if (zone_minutes <= -kDayMinutes || zone_minutes >= kDayMinutes ||
                !yearWritable(moment + seconds(*local))) {
                return std::nullopt;
            }
            shown = moment + seconds(*local) - minutes(zone_minutes);
        }
        const std::optional<std::int64_t> local = offsets_.secondsAt(shown);
        if (!local) {
            return std::nullopt;
        }
        return shown + seconds(*local);
    }

    // What is wrong with a row that loading it refuses, as a page's messages say it: "a full
    // page ends with an event <fault>".
    static constexpr const char* kNotAnObject = "that is not an object";

    // A server date-time that says its offset, read; nullopt for a wall time without one.
    static std::optional<Moment> storedMoment(std::string_view text) {
        const bool zoned = !text.empty() && (text.back() == 'Z' || text.back() == 'z' ||
                                             (text.size() > 6 && (text[text.size() - 6] == '+' ||
                                                                  text[text.size() - 6] == '-')));
        return zoned ? tryParseIso8601(text) : std::nullopt;
    }
    static constexpr const char* kNoDatetime = "whose date-time cannot be read";

    const char* rowFault(bool id_read) const {
        const RowSlots& r = row_;
        if (!r.id) {
            return "without an id";
        }
        if (!id_read) {
            return tryToInt64(*r.id) ? "whose id is beyond the 32 bits an id has"
                                     : "whose id is not a whole number";
        }
        if (!r.server_datetime) {
            return "without a server date-time";
        }
        if (!r.datetime) {
            return kNoDatetime;
        }
        if (r.user && !r.user_id) {
            return "whose user has no id";
        }
        if (r.group && !r.group_id) {
            return "whose user group has no id";
        }
        if (r.device && !r.device_id) {
            return "whose device has no id";
        }
        return nullptr;
    }

    void skipRow(const char* fault) {
        ++page_.skipped;
        page_.last_row_fault = fault;
    }

    void finishRow() {
        const RowSlots& r = row_;
        const std::int64_t id = int64Of(r.id);
        if (const char* fault = rowFault(id != kNoInteger)) {
            skipRow(fault);
            return;
        }
        Moment when;
        bool loads = false;
        std::optional<Moment> wall;
        if (parseIso8601Into(*r.datetime, when)) {
            wall = localWall(when, loads);
        }
        // Written without a zone it must be read in local time, and it cannot be.
        if (!loads) {
            skipRow(kNoDatetime);
            return;
        }
        page_.last_row_fault = nullptr;
        // Built here, where every member is set once, and then handed or kept whole.
        EventPunch event;
        event.id = static_cast<std::int32_t>(id);
        const std::int64_t key = int64Of(r.tna_key);
        event.tna_key = key == kNoInteger ? 0 : static_cast<std::int32_t>(key);
        event.event_type =
            int32Of(r.event_type_code);
        event.datetime = *r.datetime;
        event.when = when;
        event.stored = storedMoment(*r.server_datetime);
        event.device_id = r.device_id.value_or(std::string_view());
        event.user_id = r.user_id.value_or(std::string_view());
        event.user_name = r.user_name.value_or(std::string_view());
        event.group_name = r.group_name.value_or(std::string_view());
        event.local_wall = wall;
        if (page_.on_event) {
            ++page_.handed;
            page_.on_event(event);
        } else {
            page_.events.push_back(event);
        }
    }

    EventPage& page_;
    RowSlots row_;
    LocalOffsets offsets_;
    std::optional<std::array<Text, 5>> offset_texts_; // of the offset last worked out
    std::optional<std::int64_t> offset_;
};

class EventReplyReader final : public JsonReader, private RowBuilder {
public:
    explicit EventReplyReader(EventPage& page) : RowBuilder(page) {}

    bool rootIsObject() const { return root_object_; }
    const Text& code() const { return code_; }
    const Text& message() const { return message_; }
    // The first fault of the event collection, in document order; empty when none.
    const std::string& collectionFault() const { return fault_; }

    void value(std::string_view name, JsonType type, std::string_view text) override {
        if (parent() == Place::Row) {
            // A row's member: its name looked up once, for the slot it fills or the object of
            // that name it stands in for.
            const RowMember member = rowMember(name);
            if (Text* slot = rowSlot(member)) {
                *slot = text;
            } else {
                rowPlace(member, false);
            }
            return;
        }
        placeOf(name, type); // what a plain value where a member is looked for means
        if (Text* slot = slotFor(name)) {
            *slot = text;
        }
        if (!places_.empty() && places_.back().place == Place::Rows) {
            skipRow(kNotAnObject); // a row that is not an object has none of the members
        }
    }

    void open(std::string_view name, JsonType type) override {
        if (parent() == Place::Row) {
            const RowMember member = rowMember(name);
            Text* slot = rowSlot(member);
            if (slot != nullptr) {
                *slot = std::string_view();
            }
            places_.push_back({rowPlace(member, type == JsonType::Object), slot});
            return;
        }
        Text* slot = slotFor(name);
        if (slot != nullptr) {
            *slot = std::string_view();
        }
        places_.push_back({placeOf(name, type), slot});
        if (places_.back().place == Place::Row) {
            row_.clear();
        }
    }

    void close(std::string_view text, std::size_t) override {
        const Open closed = places_.back();
        places_.pop_back();
        if (closed.slot != nullptr) {
            *closed.slot = text;
        }
        if (closed.place == Place::Row) {
            finishRow();
        } else if (!places_.empty() && places_.back().place == Place::Rows) {
            skipRow(kNotAnObject); // an array in the rows
        }
    }

private:
    struct Open {
        Place place;
        Text* slot; // where the text goes when it closes
    };

    Place parent() const { return places_.empty() ? Place::Other : places_.back().place; }

    // The place of an object or array that begins here (a plain value is never a place, but
    // where one is looked for it is noted as found, or as a fault). A row's members go to
    // rowPlace and rowSlot instead.
    Place placeOf(std::string_view name, JsonType type) {
        const bool object = type == JsonType::Object;
        if (places_.empty()) {
            root_object_ = object;
            return object ? Place::Root : Place::Other;
        }
        switch (parent()) {
        case Place::Root:
            if (name == "Response") {
                if (response_) {
                    return Place::Other;
                }
                response_ = true;
                return object ? Place::Response : Place::Other;
            }
            // Of a name met twice the first counts, as a lookup by name finds it: a later
            // collection or list of rows is neither read nor refused.
            if (name == "EventCollection") {
                if (collection_) {
                    return Place::Other;
                }
                collection_ = true;
                if (!object) {
                    fail("Value 'EventCollection' is not an object");
                    return Place::Other;
                }
                return Place::Collection;
            }
            return Place::Other;
        case Place::Collection:
            if (name == "rows") {
                if (rows_) {
                    return Place::Other;
                }
                rows_ = true;
                if (type != JsonType::Array) {
                    fail("Value 'EventCollection.rows' is not an array");
                    return Place::Other;
                }
                return Place::Rows;
            }
            return Place::Other;
        case Place::Rows:
            return object ? Place::Row : Place::Other;
        default:
            return Place::Other;
        }
    }

    // The slot the value fills outside a row, or nullptr; a slot already set is not filled again.
    Text* slotFor(std::string_view name) {
        if (parent() == Place::Response) {
            // The first "code" and "message" of the envelope count.
            Text* slot = name == "code" ? &code_ : name == "message" ? &message_ : nullptr;
            return slot != nullptr && !*slot ? slot : nullptr;
        }
        return innerSlot(parent(), name);
    }

    void fail(const char* message) {
        if (fault_.empty()) {
            fault_ = message;
        }
    }

    std::vector<Open> places_;
    bool root_object_ = false;
    bool response_ = false, collection_ = false, rows_ = false;
    Text code_, message_;
    std::string fault_;
};

// A fault of the JSON text met while pulling a reply: the reply is walked whole again for the
// walker's own message.
struct PullFault {
    simdjson::error_code code;
};

namespace od = simdjson::ondemand;

void check(simdjson::error_code code) {
    if (code != simdjson::SUCCESS) {
        throw PullFault{code};
    }
}

// Pulls the members a punch needs out of an event search reply with simdjson's On-Demand API:
// the envelope, the collection, its rows and, of each row, the members loading it reads. What
// else a reply holds is skipped without being read: simdjson's first stage has checked every
// byte of it (UTF-8, strings, the structure's characters), nothing more. The members read are
// checked and read as the walker of the whole text reads them, so that a reply gives the same
// rows, envelope and faults either way; on any fault of the text a PullFault is raised.
class EventReplyPull final : private RowBuilder {
public:
    explicit EventReplyPull(EventPage& page) : RowBuilder(page) {}

    bool rootIsObject() const { return root_object_; }
    const Text& code() const { return code_; }
    const Text& message() const { return message_; }
    const std::string& collectionFault() const { return fault_; }

    // Reads the rows of one JSON array text (a part of a large reply's rows, see RowParts).
    void readRowPart(const char* text, std::size_t length, std::size_t capacity) {
        od::document document = start(text, length, capacity);
        od::array array;
        check(document.get_array().get(array));
        readRows(array);
        checkEnd(document);
    }

    // The size of the text whose unescaped strings the page keeps.
    void setTextLength(std::size_t length) { text_length_ = length; }

    // Reads the reply; false when it is not an object (nothing was read).
    bool read(const char* text, std::size_t length, std::size_t capacity) {
        od::document document = start(text, length, capacity);
        od::json_type type;
        check(document.type().get(type));
        if (type != od::json_type::object) {
            return false;
        }
        root_object_ = true;
        od::object root;
        check(document.get_object().get(root));
        for (auto member : root) {
            check(member.error());
            od::field& field = member.value_unsafe();
            const std::string_view name = nameOf(field);
            // Of a name met twice the first counts.
            if (name == "Response" && !response_) {
                response_ = true;
                readEnvelope(field.value());
            } else if (name == "EventCollection" && !collection_) {
                collection_ = true;
                readCollection(field.value());
            }
        }
        checkEnd(document);
        return true;
    }

private:
    od::document start(const char* text, std::size_t length, std::size_t capacity) {
        od::document document;
        check(parserFor(length).iterate(text, length, capacity).get(document));
        return document;
    }

    // Nothing but blanks after the value.
    static void checkEnd(od::document& document) {
        const char* trailing = nullptr;
        if (document.current_location().get(trailing) == simdjson::SUCCESS) {
            throw PullFault{simdjson::TRAILING_CONTENT};
        }
    }

    // The parser of this thread, as the JSON reader keeps it: its buffers stay for small texts;
    // a large one gets a parser of its own, whose buffers go with it.
    od::parser& parserFor(std::size_t length) {
        constexpr std::size_t kKeptParserCapacity = std::size_t{4} << 20;
        thread_local od::parser kept_parser;
        if (length > kKeptParserCapacity) {
            return own_parser_.emplace();
        }
        if (kept_parser.capacity() < length) {
            check(kept_parser.allocate(std::min(std::bit_ceil(length), kKeptParserCapacity)));
        }
        return kept_parser;
    }

    void readEnvelope(od::value& value) {
        od::json_type type;
        check(value.type().get(type));
        if (type != od::json_type::object) {
            return;
        }
        od::object envelope;
        check(value.get_object().get(envelope));
        for (auto member : envelope) {
            check(member.error());
            od::field& field = member.value_unsafe();
            const std::string_view name = nameOf(field);
            Text* slot = name == "code" ? &code_ : name == "message" ? &message_ : nullptr;
            if (slot != nullptr && !*slot) {
                *slot = valueText(field.value());
            }
        }
    }

    void readCollection(od::value& value) {
        od::json_type type;
        check(value.type().get(type));
        if (type != od::json_type::object) {
            fail("Value 'EventCollection' is not an object");
            return;
        }
        od::object collection;
        check(value.get_object().get(collection));
        bool rows = false;
        for (auto member : collection) {
            check(member.error());
            od::field& field = member.value_unsafe();
            if (rows || nameOf(field) != "rows") {
                continue;
            }
            rows = true;
            od::value& list = field.value();
            check(list.type().get(type));
            if (type != od::json_type::array) {
                fail("Value 'EventCollection.rows' is not an array");
                continue;
            }
            od::array array;
            check(list.get_array().get(array));
            readRows(array);
        }
    }

    void readRows(od::array& array) {
        od::json_type type;
        for (auto element : array) {
            check(element.error());
            od::value& row = element.value_unsafe();
            check(row.type().get(type));
            if (type != od::json_type::object) {
                skipRow(kNotAnObject); // a row that is not an object has none of the members
                continue;
            }
            od::object object;
            check(row.get_object().get(object));
            readRow(object);
        }
    }

    void readRow(od::object& row) {
        row_.clear();
        for (auto member : row) {
            check(member.error());
            od::field& field = member.value_unsafe();
            const RowMember name = rowMemberOf(field);
            if (name == RowMember::Other) {
                continue;
            }
            if (Text* slot = rowSlot(name)) {
                *slot = valueText(field.value());
                continue;
            }
            const Place place = rowPlace(name, true);
            if (place == Place::Other) {
                continue; // not an object member, or its name met before
            }
            od::value& value = field.value();
            od::json_type type;
            check(value.type().get(type));
            if (type != od::json_type::object) {
                continue; // there without its members
            }
            od::object object;
            check(value.get_object().get(object));
            for (auto inner : object) {
                check(inner.error());
                od::field& inner_field = inner.value_unsafe();
                if (Text* slot = innerSlot(place, innerNameOf(place, inner_field))) {
                    *slot = valueText(inner_field.value());
                }
            }
        }
        finishRow();
    }

    // Whether the raw text of a member's name (from just past its opening quote) is `name`
    // exactly: its letters, then the closing quote (a name looked for holds no escape).
    static bool isName(const char* raw, std::string_view name) {
        return std::memcmp(raw, name.data(), name.size()) == 0 && raw[name.size()] == '"';
    }

    // Whether a raw name that is none of those looked for may still be one of them written with
    // an escape: it starts with a backslash, or with the first letter of one of them and holds
    // a backslash before its closing quote. Any other is none of them.
    static bool mayBeEscaped(const char* raw, bool first_letter_matches) {
        return raw[0] == '\\' ||
               (first_letter_matches && *json_text::firstQuoteOrBackslash(raw) == '\\');
    }

    // The row member a field is, by the raw text of its name; an escaped name is unescaped.
    RowMember rowMemberOf(od::field& field) {
        const char* raw = field.key().raw();
        switch (raw[0]) {
        case 'i':
            if (isName(raw, "id")) {
                return RowMember::Id;
            }
            if (isName(raw, "is_dst")) {
                return RowMember::IsDst;
            }
            break;
        case 'd':
            if (isName(raw, "datetime")) {
                return RowMember::Datetime;
            }
            if (isName(raw, "device_id")) {
                return RowMember::Device;
            }
            break;
        case 's':
            if (isName(raw, "server_datetime")) {
                return RowMember::ServerDatetime;
            }
            break;
        case 't':
            if (isName(raw, "tna_key")) {
                return RowMember::TnaKey;
            }
            if (isName(raw, "timezone")) {
                return RowMember::Timezone;
            }
            break;
        case 'u':
            if (isName(raw, "user_id")) {
                return RowMember::User;
            }
            if (isName(raw, "user_group_id")) {
                return RowMember::Group;
            }
            break;
        case 'e':
            if (isName(raw, "event_type_id")) {
                return RowMember::EventType;
            }
            break;
        default:
            return mayBeEscaped(raw, false) ? rowMember(keyOf(field)) : RowMember::Other;
        }
        return mayBeEscaped(raw, true) ? rowMember(keyOf(field)) : RowMember::Other;
    }

    // The name of a member of a row's object that innerSlot looks for, by its raw text; empty
    // for any other. An escaped name is unescaped.
    std::string_view innerNameOf(Place place, od::field& field) {
        const char* raw = field.key().raw();
        // The first of the names that the raw text is, as the literal it is compared with.
        auto first = [raw](auto... names) {
            std::string_view found;
            ((found.empty() && isName(raw, names) ? (found = names, true) : false), ...);
            return found;
        };
        std::string_view name;
        bool first_letter_matches = false;
        switch (place) {
        case Place::Timezone:
            name = raw[0] == 'h' ? first("hour", "half") : first("negative");
            first_letter_matches = raw[0] == 'h' || raw[0] == 'n';
            break;
        case Place::Device:
        case Place::Group:
            name = raw[0] == 'i' ? first("id") : first("name");
            first_letter_matches = raw[0] == 'i' || raw[0] == 'n';
            break;
        case Place::User:
            name = raw[0] == 'u' ? first("user_id") : first("name");
            first_letter_matches = raw[0] == 'u' || raw[0] == 'n';
            break;
        case Place::EventType:
            name = first("code");
            first_letter_matches = raw[0] == 'c';
            break;
        default:
            return {};
        }
        if (!name.empty()) {
            return name;
        }
        return mayBeEscaped(raw, first_letter_matches) ? keyOf(field) : std::string_view();
    }

    // A member's name: most names hold no escape, and their raw text, up to the first quote, is
    // the name; any other is unescaped by keyOf.
    std::string_view nameOf(od::field& field) {
        const char* raw = field.key().raw();
        const char* end = json_text::firstQuoteOrBackslash(raw);
        if (*end == '"') {
            return {raw, static_cast<std::size_t>(end - raw)};
        }
        return keyOf(field);
    }

    // A member's name, unescaped: its raw text runs from just after its opening quote to its
    // closing quote, the last quote before the colon that precedes the value.
    std::string_view keyOf(od::field& field) {
        const char* raw = field.key().raw();
        const char* at = field.value().raw_json_token().data();
        auto back = [raw](const char* p) {
            while (p > raw && json_text::isJsonBlank(*(p - 1))) {
                --p;
            }
            return p;
        };
        at = back(at);
        if (at <= raw || *(at - 1) != ':') {
            throw PullFault{simdjson::TAPE_ERROR};
        }
        at = back(at - 1);
        if (at <= raw || *(at - 1) != '"') {
            throw PullFault{simdjson::STRING_ERROR};
        }
        return stringText(std::string_view(raw, static_cast<std::size_t>(at - 1 - raw)),
                          [&field] { return field.unescaped_key(); });
    }

    // The raw content of a string or name between its quotes as its text: itself when it holds
    // no escape, else unescaped by simdjson and kept in the page.
    template <typename Unescape>
    std::string_view stringText(std::string_view content, Unescape unescape) {
        switch (json_text::classify(content)) {
        case json_text::StringContent::Plain:
            return content;
        case json_text::StringContent::Broken:
            throw PullFault{simdjson::STRING_ERROR};
        case json_text::StringContent::Escaped:
            break;
        }
        std::string_view unescaped;
        check(unescape().get(unescaped));
        return keep(unescaped);
    }

    // A member's text as the walker gives it: a string's content (unescaped), a number's
    // literal, "true", "false" or "null", an object's or array's JSON text as received.
    std::string_view valueText(od::value& value) {
        od::json_type type;
        check(value.type().get(type));
        std::string_view token = json_text::trimTrailingBlanks(value.raw_json_token());
        switch (type) {
        case od::json_type::string: {
            if (token.size() < 2 || token.back() != '"') {
                throw PullFault{simdjson::STRING_ERROR};
            }
            return stringText(token.substr(1, token.size() - 2),
                              [&value] { return value.get_string(); });
        }
        case od::json_type::number:
            if (!json_text::isJsonNumber(token)) {
                throw PullFault{simdjson::NUMBER_ERROR};
            }
            return token;
        case od::json_type::boolean:
            if (token != "true" && token != "false") {
                throw PullFault{token.front() == 't' ? simdjson::T_ATOM_ERROR
                                                     : simdjson::F_ATOM_ERROR};
            }
            return token;
        case od::json_type::null:
            if (token != "null") {
                throw PullFault{simdjson::N_ATOM_ERROR};
            }
            return token;
        case od::json_type::object: {
            od::object object;
            check(value.get_object().get(object));
            std::string_view text;
            check(object.raw_json().get(text));
            return checkedWhole(text);
        }
        case od::json_type::array: {
            od::array array;
            check(value.get_array().get(array));
            std::string_view text;
            check(array.raw_json().get(text));
            return checkedWhole(text);
        }
        }
        throw PullFault{simdjson::INCORRECT_TYPE};
    }

    // An object or array where a member a punch reads stands (which loading refuses): read, it
    // is checked whole, as the walk of the whole text checks it. Rare, so a parse of its own.
    static std::string_view checkedWhole(std::string_view text) {
        text = json_text::trimTrailingBlanks(text);
        try {
            JsonDocument::parse(text);
        } catch (const Error&) {
            throw PullFault{simdjson::TAPE_ERROR};
        }
        return text;
    }

    // An unescaped text kept in the page's string area (never larger than the reply).
    std::string_view keep(std::string_view text) {
        if (!page_.strings) {
            page_.strings = std::make_unique_for_overwrite<char[]>(text_length_ + 1);
        }
        if (strings_used_ + text.size() > text_length_) {
            throw PullFault{simdjson::CAPACITY};
        }
        char* at = page_.strings.get() + strings_used_;
        std::memcpy(at, text.data(), text.size());
        strings_used_ += text.size();
        return {at, text.size()};
    }

    void fail(const char* message) {
        if (fault_.empty()) {
            fault_ = message;
        }
    }

    std::optional<od::parser> own_parser_;
    // Unescaped texts of every part of a reply go to one area of the reply's size.
    std::size_t text_length_ = 0;
    std::size_t strings_used_ = 0;
    bool root_object_ = false;
    bool response_ = false, collection_ = false;
    Text code_, message_;
    std::string fault_;
};

} // namespace

void readEventReply(EventPage& page) {
    std::string collection_fault;
    readEventReply(page, collection_fault);
    if (!collection_fault.empty()) {
        throw Error(ErrorKind::protocol, collection_fault);
    }
}

namespace {

// The rows of a large reply found by its quotes and brackets alone, so that they are parsed a
// part at a time: the parser's index of a text takes up to four bytes per byte of it, which for
// a reply near the size limit would double what the reply itself holds. Only the layout the
// pull reads is looked for (the first "EventCollection" an object, its first "rows" an array,
// no escapes in the names before them); any other reply is read whole. The parts and the rest
// of the reply (the reply without its rows) are each checked by simdjson as the whole would be.
class RowParts {
public:
    explicit RowParts(std::string_view text) : t_(text) {}

    // Where the rows array opens ('[') and closes (']'); nullopt when the reply is not laid out
    // as looked for.
    std::optional<std::pair<std::size_t, std::size_t>> find() {
        std::size_t at = blanks(0);
        if (at >= t_.size() || t_[at] != '{') {
            return std::nullopt;
        }
        const std::optional<std::size_t> collection = member(at, "EventCollection", '{');
        if (!collection) {
            return std::nullopt;
        }
        const std::optional<std::size_t> rows = member(*collection, "rows", '[');
        if (!rows) {
            return std::nullopt;
        }
        const std::size_t close = value(*rows);
        if (close == npos || t_[close - 1] != ']') {
            return std::nullopt;
        }
        return std::make_pair(*rows, close - 1);
    }

    // The end of the element that starts at `at`: just past its last byte; npos when broken.
    std::size_t value(std::size_t at) const {
        if (at >= t_.size()) {
            return npos;
        }
        if (t_[at] == '"') {
            return string(at);
        }
        if (t_[at] != '{' && t_[at] != '[') {
            while (at < t_.size() && !stops(t_[at])) {
                ++at;
            }
            return at;
        }
        std::size_t depth = 0;
        while (at < t_.size()) {
            const char c = t_[at];
            if (c == '"') {
                at = string(at);
                if (at == npos) {
                    return npos;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return at + 1;
                }
            }
            ++at;
        }
        return npos;
    }

    std::size_t blanks(std::size_t at) const {
        while (at < t_.size() && json_text::isJsonBlank(t_[at])) {
            ++at;
        }
        return at;
    }

    static constexpr std::size_t npos = std::string_view::npos;

private:
    static bool stops(char c) {
        return c == ',' || c == '}' || c == ']' || json_text::isJsonBlank(c);
    }

    // Past the closing quote of the string that opens at `at`; npos when it does not close.
    std::size_t string(std::size_t at) const {
        std::size_t from = at + 1;
        for (;;) {
            const void* quote = std::memchr(t_.data() + from, '"', t_.size() - from);
            if (quote == nullptr) {
                return npos;
            }
            const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(quote) - t_.data());
            std::size_t escapes = 0;
            while (q - escapes > at + 1 && t_[q - escapes - 1] == '\\') {
                ++escapes;
            }
            if (escapes % 2 == 0) {
                return q + 1;
            }
            from = q + 1;
        }
    }

    // Where the value of the first member `name` of the object that opens at `open` begins,
    // when it opens with `bracket`; nullopt otherwise.
    std::optional<std::size_t> member(std::size_t open, std::string_view name, char bracket) const {
        std::size_t at = blanks(open + 1);
        while (at < t_.size() && t_[at] == '"') {
            const std::size_t end = string(at);
            if (end == npos) {
                return std::nullopt;
            }
            const std::string_view key = t_.substr(at + 1, end - at - 2);
            if (key.find('\\') != std::string_view::npos) {
                return std::nullopt;
            }
            at = blanks(end);
            if (at >= t_.size() || t_[at] != ':') {
                return std::nullopt;
            }
            at = blanks(at + 1);
            if (key == name) {
                return at < t_.size() && t_[at] == bracket ? std::optional<std::size_t>(at)
                                                           : std::nullopt;
            }
            at = value(at);
            if (at == npos) {
                return std::nullopt;
            }
            at = blanks(at);
            if (at >= t_.size() || t_[at] != ',') {
                return std::nullopt;
            }
            at = blanks(at + 1);
        }
        return std::nullopt;
    }

    std::string_view t_;
};

// A reply from this size on has its rows read a part at a time; a page of 5,000 events is about
// 2.8 MB.
constexpr std::size_t kPartedReply = std::size_t{32} << 20;
// The text of one part of the rows.
constexpr std::size_t kRowPart = std::size_t{4} << 20;

// Reads a large reply's rows a part at a time, then the reply without them into `rest` (which
// the envelope's texts view); false when it is not laid out for that (nothing was read).
bool readInParts(EventReplyPull& pull, std::string& reply, std::string_view json,
                 std::string& rest) {
    const std::size_t offset = static_cast<std::size_t>(json.data() - reply.data());
    RowParts parts(json);
    const std::optional<std::pair<std::size_t, std::size_t>> rows = parts.find();
    if (!rows) {
        return false;
    }
    pull.setTextLength(json.size());
    const auto [open, close] = *rows;
    // Each part is read in place as an array: the bytes before and after it (a bracket, a comma
    // or a blank) become its brackets for as long as it is read.
    std::size_t at = parts.blanks(open + 1);
    while (at < close) {
        const std::size_t first = at;
        std::size_t end = parts.value(at);
        for (;;) {
            if (end == RowParts::npos || end > close) {
                throw PullFault{simdjson::TAPE_ERROR};
            }
            at = parts.blanks(end);
            if (at < close && json[at] == ',') {
                at = parts.blanks(at + 1);
                if (end - first < kRowPart) {
                    end = parts.value(at);
                    continue;
                }
            } else if (at != close) {
                throw PullFault{simdjson::TAPE_ERROR};
            }
            break;
        }
        char& before = reply[offset + first - 1];
        char& after = reply[offset + end];
        const char kept_before = before;
        const char kept_after = after;
        before = '[';
        after = ']';
        struct Restore {
            char& before;
            char& after;
            char kept_before, kept_after;
            ~Restore() {
                before = kept_before;
                after = kept_after;
            }
        } restore{before, after, kept_before, kept_after};
        const std::size_t length = end + 1 - (first - 1);
        pull.readRowPart(&before, length, length + kJsonPadding);
    }
    // The rest: the reply with its rows left out.
    rest.reserve(open + 1 + (json.size() - close) + kJsonPadding);
    rest.append(json.substr(0, open + 1)).append(json.substr(close));
    if (!pull.read(rest.data(), rest.size(), rest.capacity())) {
        throw PullFault{simdjson::TAPE_ERROR};
    }
    return true;
}

} // namespace

namespace {

// What the reply says once read, by the pull or the walk: it is refused when it is not an object
// or its envelope is not ok; else the collection's fault, if any.
template <typename Reader>
void answerOf(EventPage& page, const Reader& reader, std::string& collection_fault) {
    if (!reader.rootIsObject()) {
        throw Error(ErrorKind::protocol, "The reply is not a JSON object");
    }
    ServerRefusal said;
    bool ok = false;
    if (reader.code()) {
        said.code = *reader.code();
        ok = said.code == "0";
    }
    if (reader.message()) {
        said.message = *reader.message();
    }
    if (!ok) {
        page.events.clear();
        page.skipped = 0;
        page.handed = 0;
        throw refusalError(std::move(said));
    }
    collection_fault = reader.collectionFault();
}

// The page's handing of rows taken off for as long as this lives.
class HandingPaused {
public:
    explicit HandingPaused(EventPage& page) : page_(page), on_event_(std::move(page.on_event)) {
        page_.on_event = nullptr;
    }
    ~HandingPaused() { page_.on_event = std::move(on_event_); }
    HandingPaused(const HandingPaused&) = delete;
    HandingPaused& operator=(const HandingPaused&) = delete;

private:
    EventPage& page_;
    std::function<void(const EventPunch&)> on_event_;
};

void resetPage(EventPage& page) {
    page.events.clear();
    page.skipped = 0;
    page.handed = 0;
    page.last_row_fault = nullptr;
    page.strings.reset();
}

} // namespace

void readEventReply(EventPage& page, std::string& collection_fault) {
    collection_fault.clear();
    resetPage(page);
    std::string& text = page.reply;
    // simdjson's padding after the text, within the string's own buffer.
    const std::size_t length = text.size();
    text.append(kJsonPadding, '\0');
    text.resize(length);
    const std::string_view json = json_text::withoutByteOrderMark(text);
    simdjson::error_code fault = simdjson::SUCCESS;
    {
        std::string rest; // of a reply read in parts
        EventReplyPull pull(page);
        try {
            pull.setTextLength(json.size());
            if ((json.size() >= kPartedReply && readInParts(pull, text, json, rest)) ||
                pull.read(json.data(), json.size(), json.size() + kJsonPadding)) {
                answerOf(page, pull, collection_fault);
                return;
            }
        } catch (const PullFault& pulled) {
            fault = pulled.code;
        }
    }
    // A reply that is no object, or a text at fault: the walk of the whole text says what is
    // wrong with it in its own words. Nothing is handed from it: what was handed before the
    // fault is dropped by whoever took it, as for any reply that fails.
    const HandingPaused paused(page);
    resetPage(page);
    EventReplyReader reader(page);
    readJson(page.reply, reader, page.strings);
    resetPage(page);
    if (fault == simdjson::SUCCESS) {
        answerOf(page, reader, collection_fault); // it is not an object
    }
    throw Error(ErrorKind::protocol, simdjson::error_message(fault));
}

} // namespace quillmere
