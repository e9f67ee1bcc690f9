#pragma once

// The BioStar 2 client as the zones' core's DeviceSettingsServer: a device's T&A settings are
// read from GET devices/<id>/config and sent with PUT devices/<id>.

#include "core/zones/device_settings_server.h"

namespace quillmere {

class BioStarClient;

class BioStarDeviceSettings final : public DeviceSettingsServer {
public:
    // Borrows the client, which stays logged in and used by one thread at a time meanwhile.
    explicit BioStarDeviceSettings(BioStarClient& client) : client_(client) {}

    // A refused read raises Error (serverRefused) with the server's message, or "the device could
    // not be read (code " + its code + ")" when it gave none.
    DeviceTnaSettings readDevice(const std::string& device_id) override;
    // A refused update raises Error (serverRefused) with the server's message, or "the device
    // refused the update (code " + its code + ")".
    void sendSettings(const std::string& device_id, const std::string& json) override;

private:
    BioStarClient& client_;
};

} // namespace quillmere
