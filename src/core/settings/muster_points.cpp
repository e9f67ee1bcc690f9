/*
 * Converts the muster point list between its stored JSON text and MusterPoint values, and builds
 * the settings that hold it. readMusterPointSettings fetches the stored text, passes it through
 * parseMusterPoints and adds the two thresholds. musterPointsText is the way back and leaves out
 * what parsing treats as unset, so its output parses to equal points.
 */
#include "core/settings/muster_points.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/settings/report_settings.h"
#include "core/settings/value_map.h"

namespace quillmere {

namespace {

Error pointsError(const std::string& detail) {
    return Error(ErrorKind::input, "\"muster-points\": " + detail);
}

} // namespace

std::vector<MusterPoint> parseMusterPoints(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return {};
    }
    JsonDocument document;
    try {
        document = JsonDocument::parse(text);
    } catch (const Error& e) {
        throw pointsError(std::string("not JSON: ") + e.what());
    }
    if (!document.root().isArray()) {
        throw pointsError("not a JSON array of points");
    }
    std::vector<MusterPoint> points;
    for (const JsonValue item : document.root().elements()) {
        // Counted from 1 for the messages. Each element is either pushed or ends the parse by
        // throwing, so the size of points is the index of the current item.
        const std::string place = "point " + std::to_string(points.size() + 1);
        if (!item.isObject()) {
            throw pointsError(place + " is not an object");
        }
        MusterPoint point;
        const std::optional<JsonValue> device = item.find("device");
        // The id must be a JSON string: an unquoted 541531002 is refused just like a missing or
        // empty one.
        if (!device || !device->isString() || device->text().empty()) {
            throw pointsError(place + " names no \"device\"");
        }
        point.device_id = device->str();
        // A null key counts as absent. A number and a quoted number both go through tryToInt32, so
        // 1 and "1" give the same key, while 17 or -1 is refused.
        if (const std::optional<JsonValue> key = item.find("key"); key && !key->isNull()) {
            const std::optional<std::int32_t> number =
                key->isNumber() || key->isString() ? tryToInt32(key->text()) : std::nullopt;
            if (!number || *number < 0 || *number > 16) {
                throw pointsError(place + ": \"key\" is not a T&A key 0 to 16");
            }
            point.key = *number;
        }
        if (const std::optional<JsonValue> group = item.find("group"); group && !group->isNull()) {
            if (!group->isString()) {
                throw pointsError(place + ": \"group\" is not a text");
            }
            point.group = group->str();
        }
        points.push_back(std::move(point));
    }
    return points;
}

std::string musterPointsText(const std::vector<MusterPoint>& points) {
    JsonWriter json;
    json.beginArray();
    for (const MusterPoint& point : points) {
        json.beginObject().member("device", point.device_id);
        // Tests whether a key is set, not its value: key 0 is valid and must be written, or it
        // would come back as any punch of the device.
        if (point.key) {
            json.member("key", *point.key);
        }
        if (!point.group.empty()) {
            json.member("group", point.group);
        }
        json.endObject();
    }
    json.endArray();
    return json.take();
}

std::string musterPointDescription(const MusterPoint& point) {
    std::string text = "device " + point.device_id;
    if (point.key) {
        text += " key " + std::to_string(*point.key);
    }
    text += point.group.empty() ? std::string(" for everyone") : " for group " + point.group;
    return text;
}

MusterPointSettings readMusterPointSettings(SettingsStore& registry) {
    MusterPointSettings settings;
    // A bad list throws here, before the thresholds are read, so no partly filled settings reach
    // the caller.
    settings.points = parseMusterPoints(readStringOrDefault(registry, "muster-points"));
    settings.silent_after =
        std::chrono::minutes(positiveSetting(registry, "device-silent-minutes"));
    settings.late_after = std::chrono::minutes(positiveSetting(registry, "late-upload-minutes"));
    return settings;
}

} // namespace quillmere
