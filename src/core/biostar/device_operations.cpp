// Device list, one device's configuration, and the device update.

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/request_text.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
            // Appended once every row loaded: a row that fails leaves the caller's list as it was.
            std::vector<std::unique_ptr<DeviceRecord>> loaded;
            for (const JsonValue row : rows.elements()) {
                loaded.push_back(std::make_unique<DeviceRecord>());
                loaded.back()->load(row);
            }
            std::move(loaded.begin(), loaded.end(), std::back_inserter(devices.device));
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
