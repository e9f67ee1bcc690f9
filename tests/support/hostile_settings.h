#pragma once

// The misbehaving server's one device stored as taking part, its T&A key 1 "in" in `zone`, and
// the server's address as the stored connection.

#include "core/settings/registry.h"
#include "hostile_server.h"

#include <string>

namespace quillmere::testing {

inline void storeHostileDevice(const HostileServer& server, const std::string& zone) {
    SettingsStore registry(settingsFolder(), true);
    // The settings page writes the URL from the address fields again when it opens.
    registry.writeString("bs2-api-url", server.apiUrl());
    registry.writeString("bs2-api-port", std::to_string(server.port()));
    registry.writeBool("device_1", true);
    registry.writeString("1_tnakey_1_url", "in");
    registry.writeString("1_tnakey_1_location_id", zone);
}

} // namespace quillmere::testing
