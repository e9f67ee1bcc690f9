// quillmere-cli devices: the BioStar 2 server's devices and whether each takes part in reports.

#include "cli/cli_command.h"
#include "cli/listing_output.h"
#include "cli/stored_connection.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/zones/device_settings.h"

#include <charconv>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace quillmere::cli {

namespace {

// Device types the devices tab leaves out (controllers and I/O modules); a type id that is no
// whole number is listed as shown.
bool hiddenDeviceType(const std::string& type_id) {
    // The id counts as a number only if from_chars consumes all of it. "12" is looked up as 12;
    // "12a", an empty id and a number too large for int all give false, so the device is not
    // treated as hidden. Nothing here throws.
    int type = 0;
    auto [ptr, ec] = std::from_chars(type_id.data(), type_id.data() + type_id.size(), type);
    return ec == std::errc() && ptr == type_id.data() + type_id.size() && isHiddenDeviceType(type);
}

} // namespace

// The runner joins two sources: the device list fetched from the server and the stored settings
// that say which devices take part. A device known only to the settings gets no row.
void addDevicesCommand(CommandSet& commands) {
    auto format = std::make_shared<ReportFormat>(ReportFormat::Table);
    // The outer pointer keeps the value alive until the runner is called; the inner optional stays
    // empty when no deadline is given.
    auto deadline = std::make_shared<std::optional<double>>();
    CLI::App* devices = commands.add(
        "devices", "List the BioStar 2 server's devices and whether each takes part in reports",
        [format, deadline](CliIo& io) {
            SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
            BioStarClient api = loginWithStoredConnection(registry, "devices command", *deadline);
            DeviceList list;
            raiseRefusalAs("The device list could not be read: ",
                           [&] { api.getDevicesList(list); });
            using Kind = ListingField::Kind;
            // The first list heads the table, the second names the CSV and JSON fields. Each add()
            // below must supply five cells and then eight values in exactly these orders.
            Listing listing({"ID", "NAME", "TYPE", "STATUS", "TAKES PART"},
                            {{"id"},
                             {"name"},
                             {"type_id"},
                             {"type"},
                             {"status", Kind::Integer},
                             {"active", Kind::Boolean},
                             {"in_devices_tab", Kind::Boolean},
                             {"takes_part", Kind::Boolean}},
                            "No device is listed.");
            auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
            // Read once before the loop. The lookup lower-cases the server's id, so an id "AB1" is
            // found as "ab1".
            const std::set<std::string> taking_part = readTakingPart(registry);
            for (const auto& device : list.device) {
                const bool hidden = hiddenDeviceType(device->DeviceType.Id);
                // Every status but 0 counts as active: 1 is shown as "1 active", 0 as "0
                // inactive".
                const bool active = device->Status != 0;
                const bool takes_part = taking_part.contains(toLowerAscii(device->Id));
                std::string type = device->DeviceType.Id + " " + device->DeviceType.Name;
                // Hidden types are marked, not dropped. The note goes into the table's cell only;
                // CSV and JSON carry it as in_devices_tab.
                if (hidden) {
                    type += " (not in the devices tab)";
                }
                listing.add({device->Id, device->Name, type,
                             std::to_string(device->Status) + (active ? " active" : " inactive"),
                             takes_part ? "yes" : "no"},
                            {device->Id, device->Name, device->DeviceType.Id,
                             device->DeviceType.Name, std::to_string(device->Status), flag(active),
                             flag(!hidden), flag(takes_part)});
            }
            writeListing(io.out, *format, listing);
            return 0;
        });
    // Both options bind to the objects the runner captured, so what CLI11 parses is what the
    // runner sees.
    addFormatOption(devices, *format, "table, csv or json");
    addDeadlineOption(devices, *deadline);
    devices->footer("Logs in with the stored connection. A device takes part when "
                    "\"device_<id>\" is true; the desktop app ticks it in the devices tab, "
                    "quillmere-cli settings set device_<id> true does the same. CSV and JSON "
                    "fields: id, name, type_id, type, status, active, in_devices_tab, "
                    "takes_part.");
}

} // namespace quillmere::cli
