#include "core/biostar/records.h"

#include "core/base/error.h"
#include "core/base/time.h"

#include <limits>
#include <optional>

namespace quillmere {

namespace {

// The members of an event row that its reading uses, found in one walk over the row (the first
// member of each name counts, as with a lookup by name).
struct EventRow {
    std::optional<JsonValue> id, server_datetime, datetime, timezone, is_dst, tna_key, hint,
        user_id, user_group_id, device_id;

    explicit EventRow(JsonValue row) {
        for (const JsonMember& m : row.members()) {
            if (std::optional<JsonValue>* slot = slotFor(m.name); slot != nullptr && !*slot) {
                *slot = m.value;
            }
        }
    }

    std::optional<JsonValue>* slotFor(std::string_view name) {
        switch (name.size()) {
        case 2:
            return name == "id" ? &id : nullptr;
        case 4:
            return name == "hint" ? &hint : nullptr;
        case 6:
            return name == "is_dst" ? &is_dst : nullptr;
        case 7:
            return name == "user_id" ? &user_id : (name == "tna_key" ? &tna_key : nullptr);
        case 8:
            return name == "datetime" ? &datetime : (name == "timezone" ? &timezone : nullptr);
        case 9:
            return name == "device_id" ? &device_id : nullptr;
        case 13:
            return name == "user_group_id" ? &user_group_id : nullptr;
        case 15:
            return name == "server_datetime" ? &server_datetime : nullptr;
        default:
            return nullptr;
        }
    }
};

JsonValue required(const std::optional<JsonValue>& value, std::string_view path) {
    if (!value) {
        throw Error(ErrorKind::protocol, "Value '" + std::string(path) + "' not found");
    }
    return *value;
}

std::optional<std::string_view> textOf(const std::optional<JsonValue>& object,
                                       std::string_view member) {
    if (!object) {
        return std::nullopt;
    }
    std::optional<JsonValue> value = object->find(member);
    return value ? std::optional(value->text()) : std::nullopt;
}

// A present reference's required "id" (for "user_id": its "user_id") and optional "name".
void loadReference(const std::optional<JsonValue>& ref, std::string_view member,
                   std::string_view idName, IdName& target) {
    if (!ref) {
        return;
    }
    std::optional<JsonValue> id = ref->find(idName);
    if (!id) {
        throw Error(ErrorKind::protocol,
                    "Value '" + std::string(member) + "." + std::string(idName) + "' not found");
    }
    target.Id = id->text();
    target.Name = textOf(ref, "name").value_or(std::string_view());
}

// The device's offset from UTC in minutes, or nullopt when the event does not allow it (a
// member missing or not an integer, an offset beyond 32 bits, a device marked "[OLD]").
std::optional<int> deviceOffsetMinutes(const EventRow& row) {
    auto integer = [](std::optional<std::string_view> text) -> std::optional<std::int64_t> {
        std::optional<std::int32_t> v = text ? tryToInt32(*text) : std::nullopt;
        return v ? std::optional<std::int64_t>(*v) : std::nullopt;
    };
    const std::optional<std::int64_t> hour = integer(textOf(row.timezone, "hour"));
    const std::optional<std::int64_t> half = integer(textOf(row.timezone, "half"));
    const std::optional<std::string_view> negative = textOf(row.timezone, "negative");
    const std::optional<std::int64_t> dst =
        integer(row.is_dst ? std::optional(row.is_dst->text()) : std::nullopt);
    const std::optional<std::string_view> deviceName = textOf(row.device_id, "name");
    if (!hour || !half || !negative || !dst || !deviceName ||
        deviceName->find("[OLD]") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t offset = 60 * *hour + 30 * *half;
    if (*negative == "1") {
        offset = -offset;
    }
    offset += 60 * *dst;
    if (offset < std::numeric_limits<std::int32_t>::min() ||
        offset > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(offset);
}

std::string datetimeZone(const EventRow& row) {
    const std::string_view datetime = required(row.datetime, "datetime").text();
    if (std::optional<int> offset = deviceOffsetMinutes(row)) {
        if (std::optional<Moment> moment = tryParseIso8601(datetime)) {
            const Moment wall = *moment + std::chrono::minutes(*offset);
            return formatIso8601(utcParts(wall), formatOffset(*offset));
        }
    }
    // The computer's local time; an unparsable "datetime" fails here.
    const Moment moment = parseIso8601(datetime);
    const int local = localOffsetMinutes(moment);
    return formatIso8601(localParts(moment), local == 0 ? std::string("Z") : formatOffset(local));
}

} // namespace

std::string_view boundedText(std::string_view text, std::string_view member) {
    if (text.size() > kMaxReplyTextBytes) {
        throw Error(ErrorKind::limit, "The server's reply holds a text longer than the limit of " +
                                          std::to_string(kMaxReplyTextBytes >> 20) + " MB (\"" +
                                          std::string(member) + "\")");
    }
    return text;
}

void IdName::load(JsonValue json) {
    if (auto id = json.find("id")) {
        Id = boundedText(id->text(), "id");
    }
    if (auto name = json.find("name")) {
        Name = boundedText(name->text(), "name");
    }
}

void EventTypeRecord::load(JsonValue json) {
    for (const JsonMember& m : json.members()) {
        if (m.name == "code") {
            Code = m.value.asInt32();
        } else if (m.name == "name") {
            Name = m.value.text();
        } else if (m.name == "description") {
            Description = m.value.text();
        } else if (m.name == "alterable") {
            Alterable = m.value.asBool();
        } else if (m.name == "enable_alert") {
            EnableAlert = m.value.asBool();
        }
    }
}

void EventRecord::load(JsonValue json) {
    const EventRow row(json);
    Id = required(row.id, "id").asInt32();
    ServerDatetime = required(row.server_datetime, "server_datetime").text();
    Datetime = required(row.datetime, "datetime").text();
    DatetimeZone = datetimeZone(row);
    TnaKey = row.tna_key ? tryToInt32(row.tna_key->text()).value_or(0) : 0;
    // Servers that send no "hint" give an empty one: it feeds no shown field.
    Hint = row.hint ? row.hint->str() : std::string();
    loadReference(row.user_id, "user_id", "user_id", User);
    loadReference(row.user_group_id, "user_group_id", "id", UserGroup);
    loadReference(row.device_id, "device_id", "id", Device);
}

std::string EventRecord::getDatetimeZone(JsonValue json) {
    return datetimeZone(EventRow(json));
}

std::string EventRecord::datetimeZoneFormat(std::string_view pattern) const {
    return formatDateTime(pattern, localParts(parseIso8601(DatetimeZone)));
}

bool EventRecord::hintBigger(std::string_view other_hint) const {
    const std::string_view hint = Hint;
    if (hint.size() != other_hint.size()) {
        return hint.size() > other_hint.size();
    }
    constexpr std::size_t head = 16;
    auto compare = [](std::string_view a, std::string_view b) -> int {
        if (a.empty() && b.empty()) {
            return 0;
        }
        const std::int64_t x = toInt64(a);
        const std::int64_t y = toInt64(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    const int first = compare(hint.substr(0, head), other_hint.substr(0, head));
    if (first != 0) {
        return first > 0;
    }
    const std::string_view restA = hint.size() > head ? hint.substr(head) : std::string_view();
    const std::string_view restB =
        other_hint.size() > head ? other_hint.substr(head) : std::string_view();
    return compare(restA, restB) > 0;
}

std::string EventRecord::datetimeBigger(std::string_view other_date_time) const {
    if (other_date_time.empty()) {
        return Datetime;
    }
    const std::optional<Moment> own = tryParseIso8601(Datetime);
    const std::optional<Moment> other = tryParseIso8601(other_date_time);
    if (!own || !other || *own > *other) {
        return Datetime;
    }
    return std::string(other_date_time);
}

void TnaKeyRecord::load(JsonValue json, std::int32_t place) {
    // Servers that list only the keys in use ({order, key, keyName, schedule_id, label}) send
    // no "enabled": a key listed is then enabled.
    const std::optional<JsonValue> enabled = json.find("enabled");
    Enabled = enabled ? enabled->asBool() : true;
    // Those servers give each key its number: with keys 1, 2 and 4 in use, the third listed is
    // key 4. The older shape lists every key, so there the place is the number.
    const std::optional<JsonValue> number = json.find("key");
    Key = number ? number->asInt32() : place;
    Name = boundedText(json.at("label").text(), "label");
}

void DeviceRecord::load(JsonValue json) {
    Id = boundedText(json.at("id").text(), "id");
    Name = boundedText(json.at("name").text(), "name");
    Status = json.at("status").asInt32();
    DeviceType.Id = boundedText(json.at("device_type_id.id").text(), "device_type_id.id");
    DeviceType.Name = boundedText(json.at("device_type_id.name").text(), "device_type_id.name");
    if (auto id = json.findText("device_group_id.id")) {
        DeviceGroup.Id = boundedText(*id, "device_group_id.id");
    }
    if (auto name = json.findText("device_group_id.name")) {
        DeviceGroup.Name = boundedText(*name, "device_group_id.name");
    }
    auto jsonTextOr = [&](std::string_view member) {
        std::optional<JsonValue> v = json.find(member);
        std::string text = v ? v->jsonText() : std::string("{}");
        boundedText(text, member);
        return text;
    };
    Version = jsonTextOr("version");
    Lan = jsonTextOr("lan");
    std::optional<JsonValue> tna = json.find("tna");
    if (!tna) {
        return;
    }
    if (auto mode = tna->findText("mode")) {
        TnaMode = *mode;
    }
    if (auto code = tna->find("fixed_code")) {
        TnaFixedCode = code->asInt32();
    }
    if (auto required = tna->findText("required")) {
        TnaRequired = *required == "true";
    }
    if (auto keys = tna->find("tna_keys")) {
        std::int32_t number = 0;
        for (JsonValue element : keys->elements()) {
            tnaKeys.push_back(std::make_unique<TnaKeyRecord>());
            tnaKeys.back()->load(element, ++number);
        }
    }
}

} // namespace quillmere
