#include "bs2api/records.h"

#include "base/error.h"
#include "base/time.h"

#include <limits>
#include <optional>

namespace quillmere {

namespace {

// Reads a required reference's "id" and optional "name" under `member` ("user_id" reads
// "user_id.user_id"), when the event has that member.
void loadReference(JsonValue row, std::string_view member, std::string_view idName,
                   TIdName& target) {
    std::optional<JsonValue> ref = row.find(member);
    if (!ref) {
        return;
    }
    std::optional<JsonValue> id = ref->find(idName);
    if (!id) {
        throw Error("Value '" + std::string(member) + "." + std::string(idName) + "' not found");
    }
    target.Id = id->text();
    std::optional<std::string_view> name = ref->findText("name");
    target.Name = name ? *name : std::string_view();
}

// The device's offset from UTC in minutes, or nullopt when the event does not allow it (a
// member missing or not an integer, an offset beyond 32 bits, a device marked "[OLD]").
std::optional<int> deviceOffsetMinutes(JsonValue row) {
    auto integer = [&](std::string_view path) -> std::optional<std::int64_t> {
        std::optional<std::string_view> text = row.findText(path);
        if (!text) {
            return std::nullopt;
        }
        std::optional<std::int32_t> v = tryToInt32(*text);
        return v ? std::optional<std::int64_t>(*v) : std::nullopt;
    };
    const std::optional<std::int64_t> hour = integer("timezone.hour");
    const std::optional<std::int64_t> half = integer("timezone.half");
    const std::optional<std::string_view> negative = row.findText("timezone.negative");
    const std::optional<std::int64_t> dst = integer("is_dst");
    const std::optional<std::string_view> deviceName = row.findText("device_id.name");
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

} // namespace

void TIdName::Load(JsonValue JV) {
    if (auto id = JV.find("id")) {
        Id = id->text();
    }
    if (auto name = JV.find("name")) {
        Name = name->text();
    }
}

void TEventType::Load(JsonValue JV) {
    // Each match assigns again, so the last of duplicate members wins here, the opposite of an
    // event row.
    for (const JsonMember& m : JV.members()) {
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

void TMarcatge::Load(JsonValue JV) {
    Id = JV.at("id").asInt32();
    ServerDatetime = JV.at("server_datetime").text();
    Datetime = JV.at("datetime").text();
    DatetimeZone = GetDatetimeZone(JV);
    std::optional<std::string_view> key = JV.findText("tna_key");
    TnaKey = key ? tryToInt32(*key).value_or(0) : 0;
    Hint = JV.at("hint").text();
    loadReference(JV, "user_id", "user_id", User);
    loadReference(JV, "user_group_id", "id", UserGroup);
    loadReference(JV, "device_id", "id", Device);
}

std::string TMarcatge::GetDatetimeZone(JsonValue JV) {
    if (std::optional<int> offset = deviceOffsetMinutes(JV)) {
        if (std::optional<Moment> moment = tryParseIso8601(JV.at("datetime").text())) {
            const Moment wall = *moment + std::chrono::minutes(*offset);
            return formatIso8601(utcParts(wall), formatOffset(*offset));
        }
    }
    // The computer's local time; an unparsable "datetime" fails here.
    const Moment moment = parseIso8601(JV.at("datetime").text());
    const int local = localOffsetMinutes(moment);
    return formatIso8601(localParts(moment), local == 0 ? std::string("Z") : formatOffset(local));
}

std::string TMarcatge::DatetimeZoneFormat(std::string_view _format) const {
    // DatetimeZone carries its own offset, so parsing it gives back the original moment before
    // conversion to local time. An event that was never loaded has an empty text here, which does
    // not parse.
    return formatDateTime(_format, localParts(parseIso8601(DatetimeZone)));
}

bool TMarcatge::HintBigger(std::string_view t_hint) const {
    const std::string_view hint = Hint;
    if (hint.size() != t_hint.size()) {
        return hint.size() > t_hint.size();
    }
    // Sixteen digits always fit in 64 bits, so longer numbers are compared in two pieces. For two
    // 20-digit texts, the first 16 digits decide, and the last 4 count only when those are equal.
    constexpr std::size_t head = 16;
    auto compare = [](std::string_view a, std::string_view b) -> int {
        // Both pieces are empty when the texts have 16 characters or fewer; they count as equal
        // without a conversion.
        if (a.empty() && b.empty()) {
            return 0;
        }
        const std::int64_t x = toInt64(a);
        const std::int64_t y = toInt64(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    const int first = compare(hint.substr(0, head), t_hint.substr(0, head));
    if (first != 0) {
        return first > 0;
    }
    // The length test is needed because substr throws when its start lies past the end.
    const std::string_view restA = hint.size() > head ? hint.substr(head) : std::string_view();
    const std::string_view restB = t_hint.size() > head ? t_hint.substr(head) : std::string_view();
    return compare(restA, restB) > 0;
}

std::string TMarcatge::DatetimeBigger(std::string_view t_datetime) const {
    if (t_datetime.empty()) {
        return Datetime;
    }
    // Comparing moments rather than text respects offsets: 10:00+02:00 is earlier than 09:00Z,
    // although it sorts later as text.
    const std::optional<Moment> own = tryParseIso8601(Datetime);
    const std::optional<Moment> other = tryParseIso8601(t_datetime);
    if (!own || !other || *own > *other) {
        return Datetime;
    }
    return std::string(t_datetime);
}

void TTnaKey::Load(JsonValue jv, std::int32_t _key) {
    Enabled = jv.at("enabled").asBool();
    Key = _key;
    Name = jv.at("label").text();
}

void TDevice::Load(JsonValue jv) {
    Id = jv.at("id").text();
    Name = jv.at("name").text();
    Status = jv.at("status").asInt32();
    DeviceType.Id = jv.at("device_type_id.id").text();
    DeviceType.Name = jv.at("device_type_id.name").text();
    if (auto id = jv.findText("device_group_id.id")) {
        DeviceGroup.Id = *id;
    }
    if (auto name = jv.findText("device_group_id.name")) {
        DeviceGroup.Name = *name;
    }
    // Keeps the member as JSON text for later use. An absent member yields "{}", which replaces
    // whatever the field held before.
    auto jsonTextOr = [&](std::string_view member) {
        std::optional<JsonValue> v = jv.find(member);
        return v ? v->jsonText() : std::string("{}");
    };
    Version = jsonTextOr("version");
    Lan = jsonTextOr("lan");
    std::optional<JsonValue> tna = jv.find("tna");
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
            // The key joins the list before it is read, so a failing key stays there partly
            // filled. Loading the same device twice appends its keys again.
            tnaKeys.push_back(std::make_unique<TTnaKey>());
            // The counter advances for every element, even one that brings its own number, so the
            // fallback is always the place in the list.
            tnaKeys.back()->Load(element, ++number);
        }
    }
}

} // namespace quillmere
