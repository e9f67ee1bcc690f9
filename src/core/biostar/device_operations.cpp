// Device list, one device's configuration, and the device update.

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/request_text.h"

#include <optional>
#include <string>

namespace quillmere {

namespace {

// Whether a device collection has devices to read: its "total" (a text or a number) above 0, or,
// from servers that send no "total", rows that are there.
bool listsDevices(JsonValue collection) {
    if (const std::optional<JsonValue> total = collection.find("total")) {
        return total->asInt32() > 0;
    }
    const std::optional<JsonValue> rows = collection.find("rows");
    return rows && rows->size() > 0;
}

} // namespace

JsonValue BioStarClient::getDevices(std::string_view device_id) {
    try {
        const std::string path = device_id.empty()
                                     ? std::string("devices")
                                     : "devices/" + std::string(device_id) + "/config";
        return call(HttpMethod::Get, path, nullptr);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getDevicesList(DeviceList& devices) {
    try {
        const JsonValue reply = getDevices("");
        if (const std::optional<JsonValue> collection = reply.find("DeviceCollection");
            collection && listsDevices(*collection)) {
            const JsonValue rows = collection->at("rows");
            if (!rows.isArray()) {
                throw Error(ErrorKind::protocol, "Value 'DeviceCollection.rows' is not an array");
            }
            for (const JsonValue row : rows.elements()) {
                devices.device.push_back(std::make_unique<DeviceRecord>());
                devices.device.back()->load(row);
            }
        }
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getDevice(DeviceRecord& device, std::string_view device_id) {
    try {
        const JsonValue reply = getDevices(device_id);
        if (const auto member = reply.find("Device")) {
            device.load(*member);
        }
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::putDevice(std::string_view device_id, std::string_view body) {
    try {
        const std::string text(checkedJsonObject("The body of a device update", body));
        return call(HttpMethod::Put, "devices/" + std::string(device_id), &text);
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
