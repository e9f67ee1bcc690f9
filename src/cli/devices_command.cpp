// quillmere-cli devices: the BioStar 2 server's devices and whether each takes part in reports.

#include "base/error.h"
#include "cli/cli_command.h"
#include "cli/stored_connection.h"
#include "cli/text_table.h"
#include "settings/registry.h"
#include "settings/value_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

namespace quillmere::cli {

namespace {

// Device types the devices tab leaves out (controllers and I/O modules).
bool hiddenDeviceType(const std::string& type_id) {
    static constexpr std::array<int, 8> hidden = {6, 7, 11, 14, 15, 33, 254, 255};
    int type = 0;
    auto [ptr, ec] = std::from_chars(type_id.data(), type_id.data() + type_id.size(), type);
    return ec == std::errc() && ptr == type_id.data() + type_id.size() &&
           std::find(hidden.begin(), hidden.end(), type) != hidden.end();
}

bool takesPart(TAPIRegistry& registry, const std::string& device_id) {
    try {
        return registry.ReadBool("device_" + device_id);
    } catch (const Error&) {
        return false; // missing or unreadable: the report run leaves the device out
    }
}

} // namespace

void addDevicesCommand(CommandSet& commands) {
    CLI::App* devices = commands.add(
        "devices", "List the BioStar 2 server's devices and whether each takes part in reports",
        [](CliIo& io) {
            TAPIRegistry registry(settingsFolder(), SettingsAccess::ReadOnly);
            TDM_BS2API api = loginWithStoredConnection(registry);
            TResponse response;
            TDevices list;
            api.getDevicesList(response, list);
            if (!response.ok) {
                throw Error("The device list could not be read: " +
                            (response.message.empty() ? response.code : response.message));
            }
            std::vector<std::vector<std::string>> rows = {
                {"ID", "NAME", "TYPE", "STATUS", "TAKES PART"}};
            for (const auto& device : list.device) {
                std::string type = device->DeviceType.Id + " " + device->DeviceType.Name;
                if (hiddenDeviceType(device->DeviceType.Id)) {
                    type += " (not in the devices tab)";
                }
                rows.push_back({device->Id, device->Name, type,
                                std::to_string(device->Status) +
                                    (device->Status != 0 ? " active" : " inactive"),
                                takesPart(registry, device->Id) ? "yes" : "no"});
            }
            writeColumns(io.out, rows);
            return 0;
        });
    devices->footer("Logs in with the stored connection. A device takes part when "
                    "\"device_<id>\" is true; the desktop app ticks it in the devices tab, "
                    "quillmere-cli settings set device_<id> true does the same.");
}

} // namespace quillmere::cli
