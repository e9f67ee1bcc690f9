#pragma once

// The Quillmere settings that configure the desktop application and the CLI for a simulated
// site, so that importing them and testing the connection is all a report needs.

#include "core/settings/settings_backend.h"
#include "site.h"

#include <string>
#include <vector>

namespace quillmere::bs2sim {

// Where the simulated server listens, for the connection values.
struct ConnectionValues {
    bool https = false;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string login_id = "admin";
    // The event stream's URL when it has a port of its own ("bs2-api-stream-url"); empty: none.
    std::string stream_url{};
};

// "json_zones": the zone tree of the key maps, e.g.
// {"zones":[{"id":"Plant","nom":"Plant","fills":[{"id":"Hall","nom":"Plant#Hall","fills":[]}]}]}
std::string zonesJson(const Site& site);

// The values: "json_zones"; "device_"+id = 1 for every punch device; id+"_tnakey_"+k+"_url",
// "_id" and "_location_id" for every mapped key; "event_type_punches" ('4865','4867',…);
// "bs2-api-protocol", "bs2-api-ip", "bs2-api-port", "bs2-api-url" and "bs2-userid" (the password
// is left to the operator, who types it in when testing the connection); "bs2-api-stream-url"
// when the connection has a stream URL.
std::vector<SettingValue> siteSettings(const Site& site, const ConnectionValues& connection);

// The values as a .reg file (UTF-16LE with a byte order mark) for the key
// HKEY_CURRENT_USER\SYSTEM\CurrentControlSet\Services\BS2_Quillmere.
std::string siteSettingsReg(const Site& site, const ConnectionValues& connection);
// Writes that file; throws quillmere::Error when it cannot.
void writeSiteSettings(const std::string& path, const Site& site,
                       const ConnectionValues& connection);

} // namespace quillmere::bs2sim
