#pragma once

// The "Query" of POST events/search and events/export, and its evaluation over a site.
//
// Conditions are ANDed. Columns: "datetime", "server_datetime", "id", "device_id" (or
// "device_id.id"), "event_type_id" (or "event_type_id.code"), "user_id" (or "user_id.user_id"),
// "user_group_id" (or "user_group_id.id"), "door_id" (or "door_id.id"), "tna_key". Operators:
// 0 equal (to one of the values), 1 not equal (to any), 2 one of the values, 3 inclusive range
// of two values, 5 strictly greater, 6 strictly less; 5 and 6 take one value, and ranges apply to
// "datetime", "server_datetime", "id", "event_type_id" and "tna_key". An equality with an empty
// value list matches nothing. "orders" sorts by "datetime" or "id" (ascending unless
// "descending" is true; datetime ascending by default); "limit" (required; 0 = no limit) and
// "offset" (optional) cut the result.

#include "core/base/json.h"
#include "site.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::bs2sim {

// A request the server refuses: the HTTP status and the envelope's code and message.
struct QueryError : std::runtime_error {
    QueryError(int http_status, std::string envelope_code, const std::string& message)
        : std::runtime_error(message), status(http_status), code(std::move(envelope_code)) {}
    int status;
    std::string code;
};

// A body that is not JSON, or whose members do not have the expected types.
QueryError malformedBody();
// A request body parsed with the project's reader; malformedBody() when it is not JSON.
JsonDocument parseBody(std::string_view body);

struct SearchQuery {
    enum class Column {
        Datetime,
        ServerDatetime,
        Id,
        Device,
        EventType,
        User,
        UserGroup,
        Door,
        TnaKey
    };
    struct Filter {
        Column column = Column::Datetime;
        int op = 0;
        std::vector<int64_t> keys; // sorted, for operators 0, 1 and 2
        int64_t lo = 0;            // for operators 3, 5 and 6, inclusive
        int64_t hi = 0;
    };
    int64_t limit = 0;
    int64_t offset = 0;
    bool by_id = false; // order by "id" instead of "datetime"
    bool descending = false;
    std::vector<Filter> filters;
    std::vector<std::string> columns; // events/export only
    std::vector<std::string> headers;
};

// Throws QueryError: HTTP 400 with code "700" for a malformed body, code "20" for a query the
// simulator does not support (unknown column, operator, unparsable date-time).
SearchQuery parseSearchQuery(std::string_view body, const Site& site);

// Positions in site.events of the matching events, sorted, offset and limited.
std::vector<uint32_t> runSearch(const SearchQuery& query, const Site& site);

} // namespace quillmere::bs2sim
