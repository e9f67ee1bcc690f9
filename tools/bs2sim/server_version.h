#pragma once

// The reply shapes of the BioStar 2 server versions the simulator can play (bs2sim
// --server-version). Each version's choices are listed, with where they were learnt, in
// tools/bs2sim/README.md.

#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::bs2sim {

enum class ServerVersion {
    Current, // the shapes the simulator has always sent
    V2_7,
    V2_8,
    V2_9,
    Latest,
};

struct ReplyProfile {
    // A device's T&A keys: every key as {enabled, label, icon}, or only the keys in use as
    // {order, key, keyName, schedule_id, label} (no "enabled").
    enum class KeyShape { EnabledLabelIcon, KeysInUse };
    // "DeviceCollection.total": a JSON string, a number, or left out.
    enum class Total { Text, Number, Absent };

    KeyShape keys = KeyShape::EnabledLabelIcon;
    Total device_total = Total::Text;
    bool event_hint = true;     // event rows carry "hint"
    bool ids_per_month = false; // event ids restart at 1 in every month's log table
    // "server_datetime" as the wall time of the server's own zone (this offset from UTC, in
    // minutes, no zone designator); nullopt: UTC with "Z".
    std::optional<int> server_offset_minutes{};
    std::string_view content_type = "application/json; charset=utf-8";
};

ReplyProfile replyProfile(ServerVersion version);

// "current", "2.7", "2.8", "2.9", "latest".
std::string_view versionName(ServerVersion version);
std::optional<ServerVersion> parseServerVersion(std::string_view name);
// Every version, Current first.
std::vector<ServerVersion> allServerVersions();

} // namespace quillmere::bs2sim
