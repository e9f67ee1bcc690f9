// Doors: the door list and opening a door.

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"

#include <string>

namespace quillmere {

namespace {

// The door search: up to 1000 doors, by name.
const std::string kDoorSearch = "{\"limit\": 1000,\"search_text\": \"\",\"door_group_id\": "
                                "\"1\",\"order_by\": \"name:false\"}";

} // namespace

JsonValue BioStarClient::doorList() {
    try {
        return call(HttpMethod::Post, "v2/doors/search", &kDoorSearch);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::doorList(IdNames& doors) {
    try {
        const JsonValue reply = fetch(HttpMethod::Post, "v2/doors/search", &kDoorSearch);
        if (reply.find("DoorCollection") && reply.at("DoorCollection.total").asInt32() > 0) {
            const JsonValue rows = reply.at("DoorCollection.rows");
            if (!rows.isArray()) {
                throw Error(ErrorKind::protocol, "Value 'DoorCollection.rows' is not an array");
            }
            for (const JsonValue row : rows.elements()) {
                auto door = std::make_unique<IdName>();
                door->Id = row.textAt("id");
                door->Name = row.textAt("name");
                doors.push_back(std::move(door));
            }
        }
        checkEnvelope(reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::openDoor(std::int32_t door_id) {
    try {
        const std::string body =
            "{\"DoorCollection\": {\"total\": 1,\"rows\": [{\"id\":" + std::to_string(door_id) +
            "}]" + "}" + "}";
        return call(HttpMethod::Post, "doors/open", &body);
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
