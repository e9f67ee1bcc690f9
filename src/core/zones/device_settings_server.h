#pragma once

// What the zones' core asks of the server about one device: its T&A settings as the server holds
// them, and the sending of new ones. The core knows no client: a front end wraps the client it
// logged in with (src/adapters/biostar_device_settings.h for BioStar 2) and hands it over; tests
// hand over a recording.

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

// One T&A (function) key of a device.
struct TnaKeyLabel {
    std::int32_t key = 0; // the key's number, the one punches carry
    std::string label;
};

// The T&A settings of one device, and what a block shows of the device itself. A device the
// server did not read has every member empty or zero (status 0: not connected).
struct DeviceTnaSettings {
    std::string name;
    std::int32_t status = 0; // 0 not connected; settings are sent to 1 (normal) and 2 only
    std::string mode;
    std::int32_t fixedCode = 0;
    bool required = false;
    std::vector<TnaKeyLabel> keys; // in the server's order
};

class DeviceSettingsServer {
public:
    virtual ~DeviceSettingsServer() = default;

    // The device's T&A settings. A read the server refused raises Error of kind serverRefused;
    // a failure to reach the server or to read its reply raises its own kind.
    virtual DeviceTnaSettings readDevice(const std::string& device_id) = 0;
    // Sends the device-settings JSON (see deviceSettingsJson) to the device as it is. An update
    // the server refused raises Error of kind serverRefused.
    virtual void sendSettings(const std::string& device_id, const std::string& json) = 0;
};

} // namespace quillmere
