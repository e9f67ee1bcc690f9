/*
 * Turns a server version into the reply shape the simulator sends for it, and converts versions to
 * and from their text names. parseServerVersion has no table of its own: it tries each entry of
 * allServerVersions against versionName, so a new version must appear in both before its name
 * parses.
 */
#include "server_version.h"

namespace quillmere::bs2sim {

namespace {

constexpr std::string_view kCharsetUtf8 = "application/json;charset=UTF-8";

} // namespace

ReplyProfile replyProfile(ServerVersion version) {
    using Keys = ReplyProfile::KeyShape;
    using Total = ReplyProfile::Total;
    ReplyProfile p;
    switch (version) {
    // Keeps the member defaults of ReplyProfile, so changing a default changes what Current sends.
    case ServerVersion::Current:
        break;
    // The values are positional, in the member order of ReplyProfile: keys, device_total,
    // event_hint, ids_per_month, server_offset_minutes, content_type.
    case ServerVersion::V2_7:
        p = {Keys::EnabledLabelIcon, Total::Text, false, true, 9 * 60, kCharsetUtf8};
        break;
    case ServerVersion::V2_8:
        p = {Keys::EnabledLabelIcon, Total::Number, true, true, 60, kCharsetUtf8};
        break;
    case ServerVersion::V2_9:
        p = {Keys::KeysInUse, Total::Number, true, true, -5 * 60, kCharsetUtf8};
        break;
    case ServerVersion::Latest:
        p = {Keys::KeysInUse, Total::Absent, true, true, 5 * 60 + 30, kCharsetUtf8};
        break;
    }
    return p;
}

std::string_view versionName(ServerVersion version) {
    switch (version) {
    case ServerVersion::V2_7:
        return "2.7";
    case ServerVersion::V2_8:
        return "2.8";
    case ServerVersion::V2_9:
        return "2.9";
    case ServerVersion::Latest:
        return "latest";
    case ServerVersion::Current:
        break;
    }
    return "current";
}

std::optional<ServerVersion> parseServerVersion(std::string_view name) {
    for (const ServerVersion version : allServerVersions()) {
        if (versionName(version) == name) {
            return version;
        }
    }
    return std::nullopt;
}

std::vector<ServerVersion> allServerVersions() {
    return {ServerVersion::Current, ServerVersion::V2_7, ServerVersion::V2_8, ServerVersion::V2_9,
            ServerVersion::Latest};
}

} // namespace quillmere::bs2sim
