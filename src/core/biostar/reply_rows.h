#pragma once

// Walking the collections of a BioStar 2 reply ("EventCollection", "UserCollection", ...): used
// by the operations' readers only.

#include "core/base/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Calls visit(row) for each element of the "rows" array of the member `collection` of the
// reply, in order. Of a name met twice the first member counts, as a lookup by name finds it;
// rows that are not an array give none.
template <typename Visit>
void forEachRow(JsonValue reply, std::string_view collection, Visit visit) {
    const std::optional<JsonValue> rows = reply.findPath(std::string(collection) + ".rows");
    if (!rows) {
        return;
    }
    for (const JsonValue row : rows->elements()) {
        visit(row);
    }
}

} // namespace quillmere
