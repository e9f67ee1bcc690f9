// Doors: the door list and opening a door.

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"

#include <string>

namespace quillmere {

JsonValue BioStarClient::DoorList(ServerResponse& response) {
    try {
        const std::string body = "{\"limit\": 1000,\"search_text\": \"\",\"door_group_id\": "
                                 "\"1\",\"order_by\": \"name:false\"}";
        return call(response, HttpMethod::Post, "v2/doors/search", &body);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::DoorList(ServerResponse& response, IdNames& doors) {
    try {
        const JsonValue reply = DoorList(response);
        ParseResponse(response, reply);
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
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::DoorOpen(ServerResponse& response, std::int32_t door_id) {
    try {
        const std::string body =
            "{\"DoorCollection\": {\"total\": 1,\"rows\": [{\"id\":" + std::to_string(door_id) +
            "}]" + "}" + "}";
        return call(response, HttpMethod::Post, "doors/open", &body);
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
