/*
 * Flattens a site and its connection values into a list of named settings and turns that list into
 * registry text or a file. The calls form a chain: writeSiteSettings uses siteSettingsReg, which
 * uses siteSettings, which embeds the tree from zonesJson as one text value. Nothing is kept
 * between calls, so a later change to a key map needs a new export.
 */
#include "site_settings.h"

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/reg_file.h"

#include <fstream>

namespace quillmere::bs2sim {

namespace {

const std::string kKeyPath = "\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere";

// The sub-zones of `parent` ("" = the top zones) among the full names, in their order.
void appendZones(std::string& out, const std::vector<std::string>& names,
                 const std::string& parent) {
    // Each level scans the whole list and recurses into its own matches; a zone without sub-zones
    // gets []. A zone whose parent is missing from the list is not reached and drops out of the
    // tree.
    out.push_back('[');
    bool first = true;
    for (const auto& full : names) {
        // Only the last # splits: Plant#Hall#Gate has the owner Plant#Hall and the own name Gate.
        const size_t cut = full.rfind('#');
        const std::string owner = cut == std::string::npos ? "" : full.substr(0, cut);
        if (owner != parent) {
            continue;
        }
        const std::string own = cut == std::string::npos ? full : full.substr(cut + 1);
        out += first ? "{" : ",{";
        first = false;
        out += "\"id\":\"" + jsonEscape(own) + "\",\"nom\":\"" + jsonEscape(full) + "\",\"fills\":";
        appendZones(out, names, full);
        out.push_back('}');
    }
    out.push_back(']');
}

} // namespace

std::string zonesJson(const Site& site) {
    std::string out = "{\"zones\":";
    appendZones(out, site.zoneNames(), "");
    out.push_back('}');
    return out;
}

std::vector<SettingValue> siteSettings(const Site& site, const ConnectionValues& connection) {
    std::vector<SettingValue> values;
    values.push_back(SettingValue::Text("json_zones", zonesJson(site)));
    for (const Device& device : site.devices) {
        if (!device.punch) {
            continue;
        }
        values.push_back(SettingValue::Boolean("device_" + device.id, true));
        // Device 7 with key 2 mapped to "in" and Plant#Hall gives 7_tnakey_2_url = in and
        // 7_tnakey_2_location_id = Plant#Hall, the full name that zonesJson writes as "nom".
        for (const auto& [key, mapping] : device.key_map) {
            const std::string prefix = device.id + "_tnakey_" + std::to_string(key);
            values.push_back(SettingValue::Text(prefix + "_url", mapping.clock));
            values.push_back(SettingValue::Text(prefix + "_id", ""));
            values.push_back(SettingValue::Text(prefix + "_location_id", mapping.zone));
        }
    }
    std::string punches;
    for (int code : site.punchCodes()) {
        punches += (punches.empty() ? "'" : ",'") + std::to_string(code) + "'";
    }
    values.push_back(SettingValue::Text("event_type_punches", punches));
    values.push_back(SettingValue::Text("bs2-api-protocol", connection.https ? "https" : "http"));
    values.push_back(SettingValue::Text("bs2-api-ip", connection.host));
    values.push_back(SettingValue::Text("bs2-api-port", std::to_string(connection.port)));
    values.push_back(SettingValue::Text(
        "bs2-api-url", std::string(connection.https ? "https" : "http") + "://" + connection.host +
                           ":" + std::to_string(connection.port) + "/api/"));
    values.push_back(SettingValue::Text("bs2-userid", connection.login_id));
    if (!connection.stream_url.empty()) {
        values.push_back(SettingValue::Text("bs2-api-stream-url", connection.stream_url));
    }
    return values;
}

std::string siteSettingsReg(const Site& site, const ConnectionValues& connection) {
    return writeRegText(kKeyPath, siteSettings(site, connection));
}

void writeSiteSettings(const std::string& path, const Site& site,
                       const ConnectionValues& connection) {
    // Built before the file is opened, so an error here leaves an existing file untouched.
    const std::string bytes = siteSettingsReg(site, connection);
    // Binary mode, because newline translation would insert single bytes into the UTF-16 text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Closing flushes the buffer, and a failed open, write or flush leaves the stream failed, so
    // one check covers all three.
    if (!out) {
        throw Error(ErrorKind::store, "bs2sim: cannot write " + path);
    }
}

} // namespace quillmere::bs2sim
