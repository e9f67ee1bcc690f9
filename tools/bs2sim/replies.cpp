/*
 * Builds the JSON replies as plain text, appended piece by piece to one string instead of going
 * through a JSON tree. Small helpers write a member or an object, the reply functions join them
 * and close with the shared envelope, and commas and outer braces are the job of whoever joins the
 * pieces. Event rows take a faster path: the renderer prepares text fragments for each device and
 * user, and a row is those fragments with its own numbers and times between them. The fragments
 * are indexed like the site's lists, so the renderer has to be rebuilt when those lists change.
 */
#include "replies.h"

#include "core/base/text.h"

#include <charconv>

namespace quillmere::bs2sim {

namespace {

// The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion always fits in
// the buffer and ec needs no check. to_chars writes no terminating zero, hence the append up to
// end.
void appendNumber(std::string& out, int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

void appendUnsigned(std::string& out, uint64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

// Some members are written as "1" or "0" and others as "true" or "false"; this is for the first
// kind only.
const char* flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

// Only the value is escaped. The key goes in as it is, so it must be text that needs no escaping,
// such as the literals used here.
void appendMember(std::string& out, std::string_view key, std::string_view value) {
    out.push_back('"');
    out.append(key);
    out.append("\":\"");
    out.append(jsonEscape(value));
    out.push_back('"');
}

// An empty list gives "{}". The members are views: temporaries such as std::to_string(...) live
// until the end of the calling statement, which is long enough here, but a stored Members would
// dangle.
void appendObject(std::string& out, Members members) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendMember(out, key, value);
    }
    out.push_back('}');
}

// Writes neither a comma before the member nor braces around it, so it can end an object that
// already has other members.
void appendEnvelope(std::string& out, std::string_view code, std::string_view message) {
    out.append("\"Response\":");
    appendObject(out, {{"code", code}, {"link", kSupportLink}, {"message", message}});
}

std::string envelopeReply(std::string_view code, std::string_view message) {
    std::string out = "{";
    appendEnvelope(out, code, message);
    out.push_back('}');
    return out;
}

void appendDevice(std::string& out, const Device& d, const ReplyProfile& profile) {
    out.push_back('{');
    appendMember(out, "id", d.id);
    out.push_back(',');
    appendMember(out, "name", d.name);
    out.append(",\"device_type_id\":");
    appendObject(out, {{"id", std::to_string(d.type_id)}, {"name", d.type_name}});
    out.push_back(',');
    appendMember(out, "status", std::to_string(d.status));
    out.append(",\"device_group_id\":");
    appendObject(out, {{"id", d.group_id}, {"name", d.group_name}});
    out.append(",\"version\":");
    // The version and lan texts are inserted unescaped and unquoted, so each must already be a
    // complete JSON value; an empty one would break the reply.
    out.append(d.version_json);
    out.append(",\"lan\":");
    out.append(d.lan_json);
    if (d.has_tna) {
        out.append(",\"tna\":{");
        appendMember(out, "mode", d.tna_mode);
        out.push_back(',');
        appendMember(out, "required", d.tna_required ? "true" : "false");
        out.push_back(',');
        appendMember(out, "fixed_code", d.tna_fixed_code);
        out.append(",\"tna_keys\":[");
        size_t listed = 0;
        for (size_t k = 0; k < d.tna_keys.size(); ++k) {
            const TnaKey& key = d.tna_keys[k];
            if (profile.keys == ReplyProfile::KeyShape::KeysInUse && !key.enabled) {
                continue; // only the keys in use are listed
            }
            // Counts the key and decides on the comma in one step. Testing k instead would leave a
            // leading comma when the first keys are skipped.
            if (listed++ > 0) {
                out.push_back(',');
            }
            if (profile.keys == ReplyProfile::KeyShape::KeysInUse) {
                // "order" counts the listed keys while "key" is the place among all keys. With
                // only keys 1 and 3 enabled, the second entry has order "2", key "3" and keyName
                // "F3".
                const std::string number = std::to_string(k + 1);
                out.push_back('{');
                appendMember(out, "order", std::to_string(listed));
                out.push_back(',');
                appendMember(out, "key", number);
                out.push_back(',');
                appendMember(out, "keyName", "F" + number);
                out.append(",\"schedule_id\":{\"id\":\"1\"},");
                appendMember(out, "label", key.label);
                out.push_back('}');
            } else {
                appendObject(out, {{"enabled", key.enabled ? "true" : "false"},
                                   {"label", key.label},
                                   {"icon", key.icon}});
            }
        }
        out.append("]}");
    }
    out.push_back('}');
}

std::string deviceListReply(const std::vector<Device>& devices, const ReplyProfile& profile) {
    std::string out = "{\"DeviceCollection\":{";
    // For 12 devices the profile gives "total":"12", "total":12 or no total. The first two forms
    // bring their own comma, so "rows" follows correctly in each case.
    switch (profile.device_total) {
    case ReplyProfile::Total::Text:
        appendMember(out, "total", std::to_string(devices.size()));
        out.push_back(',');
        break;
    case ReplyProfile::Total::Number:
        out.append("\"total\":" + std::to_string(devices.size()) + ",");
        break;
    case ReplyProfile::Total::Absent:
        break;
    }
    out.append("\"rows\":[");
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        appendDevice(out, devices[i], profile);
    }
    out.append("]},");
    appendEnvelope(out, "0", "Success");
    out.push_back('}');
    return out;
}

std::string deviceReply(const Device& device, const ReplyProfile& profile) {
    std::string out = "{\"Device\":";
    appendDevice(out, device, profile);
    out.push_back(',');
    appendEnvelope(out, "0", "Success");
    out.push_back('}');
    return out;
}

std::string eventTypesReply(const std::vector<EventType>& types) {
    std::string out = "{\"EventTypeCollection\":{\"rows\":[";
    for (size_t i = 0; i < types.size(); ++i) {
        const EventType& t = types[i];
        if (i > 0) {
            out.push_back(',');
        }
        appendObject(out, {{"code", std::to_string(t.code)},
                           {"name", t.name},
                           {"description", t.description},
                           {"alterable", t.alterable ? "true" : "false"},
                           {"enable_alert", t.enable_alert ? "true" : "false"}});
    }
    out.append("]},");
    appendEnvelope(out, "0", "Success");
    out.push_back('}');
    return out;
}

EventRenderer::EventRenderer(const Site& site, const ReplyProfile& profile)
    : site_(site), profile_(profile) {
    for (const Device& d : site.devices) {
        std::string part = "\"device_id\":";
        appendObject(part, {{"id", d.id}, {"name", d.name}});
        // Ends inside the open quotes of the code value. appendRow writes the number next, and the
        // tail begins by closing it: {"code":" then 4865 then "},"is_dst":"0" and so on.
        part.append(",\"event_type_id\":{\"code\":\"");
        device_part_.push_back(std::move(part));

        std::string tail = "\"},";
        appendMember(tail, "is_dst", flag(d.is_dst));
        tail.append(",\"timezone\":");
        appendObject(tail, {{"half", flag(d.tz_half)},
                            {"hour", std::to_string(d.tz_hour)},
                            {"negative", flag(d.tz_negative)}});
        tail.append(",\"user_update_by_device\":\"false\",");
        // With a hint the tail stops inside its open quotes and the door part starts with the
        // closing quote and comma. Without one the tail ends in a comma and the door part starts
        // directly with "door_id". Both fragments must follow the same setting.
        if (profile.event_hint) {
            tail.append("\"hint\":\"");
        }
        device_tail_.push_back(std::move(tail));

        std::string door = profile.event_hint ? "\"," : "";
        door.append("\"door_id\":[");
        if (!d.door_id.empty()) {
            appendObject(door, {{"id", d.door_id}, {"name", d.door_name}});
        }
        door.push_back(']');
        door_part_.push_back(std::move(door));
    }
    for (const User& u : site.users) {
        std::string part = "\"user_id\":";
        appendObject(part, {{"user_id", u.user_id},
                            {"name", u.name},
                            {"photo_exists", u.photo_exists ? "true" : "false"}});
        part.push_back(',');
        // A group index outside the site's groups leaves the member out, and the user part still
        // ends in the comma that the device part needs before it.
        if (u.group >= 0 && u.group < static_cast<int>(site.groups.size())) {
            part.append("\"user_group_id\":");
            appendObject(part,
                         {{"id", site.groups[u.group].id}, {"name", site.groups[u.group].name}});
            part.push_back(',');
        }
        user_part_.push_back(std::move(part));
    }
}

void EventRenderer::appendRow(std::string& out, const Event& e) const {
    out.append("{\"id\":\"");
    appendNumber(out, e.id);
    out.append("\",\"server_datetime\":\"");
    if (profile_.server_offset_minutes) {
        appendServerWallTime(out, e.server_datetime_ms, *profile_.server_offset_minutes);
    } else {
        appendServerTime(out, e.server_datetime_ms);
    }
    out.append("\",\"datetime\":\"");
    appendServerTime(out, e.datetime_ms);
    out.append("\",\"index\":\"");
    appendNumber(out, e.id);
    out.append("\",");
    // A negative user means the event has none, and its members are left out whole. The device
    // index has no such case and must be a valid position.
    if (e.user >= 0) {
        out.append(user_part_[e.user]);
    }
    out.append(device_part_[e.device]);
    appendNumber(out, e.type_code);
    out.append(device_tail_[e.device]);
    if (profile_.event_hint) {
        appendUnsigned(out, e.hint);
    }
    out.append(door_part_[e.device]);
    if (e.tna_key >= 0) {
        out.append(",\"tna_key\":\"");
        appendNumber(out, e.tna_key);
        out.push_back('"');
    }
    out.push_back('}');
}

std::string EventRenderer::reply(const std::vector<uint32_t>& positions) const {
    std::string out;
    // Only an estimate to avoid repeated growth: 1000 rows reserve 560,096 bytes, and longer rows
    // still fit because the string grows.
    out.reserve(96 + positions.size() * 560);
    out.append("{\"EventCollection\":{\"rows\":[");
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        // Positions are used unchecked, so they must come from the same state of the site, with
        // the site unchanged until the reply is built.
        appendRow(out, site_.events[positions[i]]);
    }
    out.append("]},");
    appendEnvelope(out, "0", "Success");
    out.push_back('}');
    return out;
}

} // namespace quillmere::bs2sim
