#include "adapters/biostar_device_settings.h"

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/records.h"

namespace quillmere {

namespace {

// The server's own message of a refused call, or what was refused and its code.
std::string refusal(const ServerResponse& response, const std::string& what) {
    return response.message.empty() ? what + " (code " + response.code + ")" : response.message;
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
    ServerResponse response;
    DeviceRecord device;
    client_.getDevice(response, device, device_id);
    if (!response.ok) {
        throw Error(ErrorKind::serverRefused, refusal(response, "the device could not be read"));
    }
    return tnaSettingsOf(device);
}

void BioStarDeviceSettings::sendSettings(const std::string& device_id, const std::string& json) {
    ServerResponse response;
    client_.putDevice(response, device_id, json);
    if (!response.ok) {
        throw Error(ErrorKind::serverRefused, refusal(response, "the device refused the update"));
    }
}

} // namespace quillmere
