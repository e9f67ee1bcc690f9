#pragma once

// Walking the collections of a BioStar 2 reply ("EventCollection", "UserCollection", ...): used
// by the operations' readers only.

#include "core/base/json.h"

#include <string_view>

namespace quillmere {

// Calls visit(row) for each element of the "rows" array of every member `collection` of the
// reply, in order; rows that are not an array end the walk.
template <typename Visit>
void forEachRow(JsonValue reply, std::string_view collection, Visit visit) {
    for (const JsonMember& member : reply.members()) {
        if (member.name != collection) {
            continue;
        }
        for (const JsonMember& field : member.value.members()) {
            if (field.name != "rows") {
                continue;
            }
            if (!field.value.isArray()) {
                return;
            }
            for (const JsonValue row : field.value.elements()) {
                visit(row);
            }
        }
    }
}

} // namespace quillmere
