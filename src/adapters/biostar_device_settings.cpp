#include "adapters/biostar_device_settings.h"

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/records.h"

namespace quillmere {

namespace {

// Runs `call`; raises a refusal of it with the server's own message, or what was refused and its
// code.
template <typename Call> void requireAccepted(const std::string& what, Call call) {
    if (const std::optional<ServerRefusal> refused = refusalOf(call)) {
        throw Error(ErrorKind::serverRefused,
                    refused->message.empty() ? what + " (code " + refused->code + ")"
                                             : refused->message,
                    *refused);
    }
}

// The T&A settings of a device the client read, its keys in list order.
DeviceTnaSettings tnaSettingsOf(const DeviceRecord& device) {
    DeviceTnaSettings settings;
    settings.name = device.Name;
    settings.status = device.Status;
    settings.mode = device.TnaMode;
    settings.fixedCode = device.TnaFixedCode;
    settings.required = device.TnaRequired;
    for (const auto& key : device.tnaKeys) {
        settings.keys.push_back({key->Key, key->Name});
    }
    return settings;
}

} // namespace

DeviceTnaSettings BioStarDeviceSettings::readDevice(const std::string& device_id) {
    DeviceRecord device;
    requireAccepted("the device could not be read", [&] { client_.getDevice(device, device_id); });
    return tnaSettingsOf(device);
}

void BioStarDeviceSettings::sendSettings(const std::string& device_id, const std::string& json) {
    requireAccepted("the device refused the update", [&] { client_.putDevice(device_id, json); });
}

} // namespace quillmere
