/*
 * Answers event searches in two steps: parseSearchQuery turns the JSON body into a SearchQuery,
 * and runSearch applies it to a Site. Parsing resolves names to the site's indexes and times to
 * milliseconds, so a filter is compared as plain int64 values. The query must therefore be run
 * against the site it was parsed with. runSearch relies on site.events being sorted by (datetime,
 * id) and returns positions in that vector, not event ids. Bad input leaves as a QueryError,
 * either for a malformed body or for a query that is not supported.
 */
#include "event_search.h"

#include "core/base/error.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace quillmere::bs2sim {

QueryError malformedBody() {
    return QueryError(400, "700", "Failed to parse json data.");
}

// Turns the parser's own Error into the QueryError that callers report, so bad JSON and a wrong
// structure get the same answer.
JsonDocument parseBody(std::string_view body) {
    try {
        return JsonDocument::parse(body);
    } catch (const Error&) {
        throw malformedBody();
    }
}

namespace {

using Column = SearchQuery::Column;
using Filter = SearchQuery::Filter;

// Being noreturn, it can end functions such as columnOf and orderedValue without a return value
// after it.
[[noreturn]] void unsupported(const std::string& what) {
    throw QueryError(400, "20", "Invalid query: " + what);
}

// The number must fill the whole text: "12x", " 12", an empty text and a value beyond 64 bits all
// give nullopt.
std::optional<int64_t> toInteger(std::string_view text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// A scalar's text; anything else is a malformed body.
std::string scalar(JsonValue value) {
    auto text = scalarText(value);
    if (!text) {
        throw malformedBody();
    }
    return std::string(*text);
}

// Returns -1 for a missing member, which cannot be confused with a given value, because a negative
// one is refused as malformed.
int64_t count(JsonValue object, std::string_view key) {
    auto value = object.find(key);
    if (!value) {
        return -1;
    }
    const auto n = toInteger(scalar(*value));
    if (!n || *n < 0) {
        throw malformedBody();
    }
    return *n;
}

// The plain and the dotted spelling of a column mean the same. The comparison is exact, so "ID" is
// unknown.
Column columnOf(std::string_view name) {
    static const std::pair<std::string_view, Column> names[] = {
        {"datetime", Column::Datetime},
        {"server_datetime", Column::ServerDatetime},
        {"id", Column::Id},
        {"device_id", Column::Device},
        {"device_id.id", Column::Device},
        {"event_type_id", Column::EventType},
        {"event_type_id.code", Column::EventType},
        {"user_id", Column::User},
        {"user_id.user_id", Column::User},
        {"user_group_id", Column::UserGroup},
        {"user_group_id.id", Column::UserGroup},
        {"door_id", Column::Door},
        {"door_id.id", Column::Door},
        {"tna_key", Column::TnaKey},
    };
    for (const auto& [n, c] : names) {
        if (n == name) {
            return c;
        }
    }
    unsupported("unknown column \"" + std::string(name) + "\"");
}

bool isTime(Column c) {
    return c == Column::Datetime || c == Column::ServerDatetime;
}
// The columns that are neither times nor listed here hold indexes into the site, whose order means
// nothing to a client, so range operators are refused on them.
bool isNumeric(Column c) {
    return c == Column::Id || c == Column::EventType || c == Column::TnaKey;
}

// The ordered value of a range condition.
int64_t orderedValue(Column column, const std::string& text) {
    if (isTime(column)) {
        // Times are compared as milliseconds, the unit of the events' datetime fields.
        if (auto ms = parseIsoMs(text)) {
            return *ms;
        }
        unsupported("\"" + text + "\" is not an ISO 8601 date-time");
    }
    if (auto n = toInteger(text)) {
        return *n;
    }
    unsupported("\"" + text + "\" is not a number");
}

// The keys an equality compares with; values that name nothing are left out.
std::vector<int64_t> keysOf(Column column, const std::vector<std::string>& values,
                            const Site& site) {
    std::vector<int64_t> keys;
    for (const auto& v : values) {
        switch (column) {
        case Column::Device:
            // The key is the device's index in the site, and a negative result means it was not
            // found. If no value is found the keys stay empty: "equal" then matches nothing and
            // "not equal" matches everything.
            if (int d = site.findDevice(v); d >= 0) {
                keys.push_back(d);
            }
            break;
        case Column::User:
            if (int u = site.findUser(v); u >= 0) {
                keys.push_back(u);
            }
            break;
        case Column::UserGroup:
            if (int g = site.findGroup(v); g >= 0) {
                keys.push_back(g);
            }
            break;
        case Column::Door:
            // Several devices can share a door, so one door id may add several device indexes.
            // valueOf gives the event's device for this column to match.
            for (size_t d = 0; d < site.devices.size(); ++d) {
                if (!site.devices[d].door_id.empty() && site.devices[d].door_id == v) {
                    keys.push_back(static_cast<int64_t>(d));
                }
            }
            break;
        default:
            if (isTime(column)) {
                // An unreadable time is an error here, whereas a text that is no number is just
                // left out below.
                keys.push_back(orderedValue(column, v));
            } else if (auto n = toInteger(v)) {
                keys.push_back(*n);
            }
            break;
        }
    }
    // matches uses binary_search and runSearch uses set_intersection on these keys, and both need
    // them sorted.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Must give values of the same kind as keysOf: indexes for devices, doors, users and groups,
// milliseconds for times.
int64_t valueOf(Column column, const Event& e, const Site& site) {
    switch (column) {
    case Column::Datetime:
        return e.datetime_ms;
    case Column::ServerDatetime:
        return e.server_datetime_ms;
    case Column::Id:
        return e.id;
    case Column::Device:
    case Column::Door:
        return e.device;
    case Column::EventType:
        return e.type_code;
    case Column::User:
        return e.user;
    case Column::UserGroup:
        // An event without a user has a negative index, which must not be used to look up the
        // group.
        return e.user >= 0 ? site.users[e.user].group : -1;
    case Column::TnaKey:
        return e.tna_key;
    }
    return 0;
}

bool matches(const Filter& f, const Event& e, const Site& site) {
    const int64_t v = valueOf(f.column, e, site);
    // For these three columns a negative value means the event has none. Such an event fails
    // equality and ranges but passes "not equal": a filter for user other than 5 keeps events
    // without a user.
    const bool absent =
        (f.column == Column::User || f.column == Column::UserGroup || f.column == Column::TnaKey) &&
        v < 0;
    switch (f.op) {
    case 0:
    case 2:
        return !absent && std::binary_search(f.keys.begin(), f.keys.end(), v);
    case 1:
        return absent || !std::binary_search(f.keys.begin(), f.keys.end(), v);
    default:
        // Both ends are inclusive; the parser has already shifted the strict operators by one.
        return !absent && v >= f.lo && v <= f.hi;
    }
}

} // namespace

// Reads limit and offset first, then conditions, orders and the column lists. A fault throws at
// once, so a caller never gets a half-filled query.
SearchQuery parseSearchQuery(std::string_view body, const Site& site) {
    const JsonDocument doc = parseBody(body);
    const auto query_member = doc.root().find("Query");
    if (!query_member || !query_member->isObject()) {
        throw malformedBody();
    }
    const JsonValue query = *query_member;
    SearchQuery result;
    result.limit = count(query, "limit");
    // A missing limit arrives as -1 and is an error, while a given 0 is allowed and means no limit
    // in runSearch. A missing offset becomes 0 below.
    if (result.limit < 0) {
        unsupported("\"limit\" is required");
    }
    result.offset = std::max<int64_t>(0, count(query, "offset"));

    if (auto conditions = query.find("conditions")) {
        if (!conditions->isArray()) {
            throw malformedBody();
        }
        for (const JsonValue condition : conditions->elements()) {
            if (!condition.isObject()) {
                throw malformedBody();
            }
            auto column = condition.find("column");
            auto op = condition.find("operator");
            auto values = condition.find("values");
            if (!column || !op || !values || !column->isString() || !values->isArray()) {
                throw malformedBody();
            }
            Filter f;
            f.column = columnOf(column->text());
            const auto op_number = toInteger(scalar(*op));
            if (!op_number) {
                throw malformedBody();
            }
            // The values are turned into text first, so numbers and strings go through the same
            // conversion for the column.
            std::vector<std::string> texts;
            for (const JsonValue v : values->elements()) {
                texts.push_back(scalar(v));
            }
            f.op = static_cast<int>(*op_number);
            switch (f.op) {
            case 0:
            case 1:
            case 2:
                // Operators 0 and 2 both mean "one of these values" and 1 means "none of them", so
                // the three share the sorted key list.
                f.keys = keysOf(f.column, texts, site);
                break;
            case 3:
            case 5:
            case 6: {
                if (!isTime(f.column) && !isNumeric(f.column)) {
                    unsupported("operator " + std::to_string(f.op) + " on \"" + column->str() +
                                "\"");
                }
                // Operator 3 is a range and needs two values; 5 (greater than) and 6 (less than)
                // take one.
                const size_t wanted = f.op == 3 ? 2 : 1;
                if (texts.size() != wanted) {
                    unsupported("operator " + std::to_string(f.op) + " takes " +
                                std::to_string(wanted) + " value(s)");
                }
                // Starts from the full range, so an operator that sets one end leaves the other
                // open.
                f.lo = std::numeric_limits<int64_t>::min();
                f.hi = std::numeric_limits<int64_t>::max();
                if (f.op == 3) {
                    f.lo = orderedValue(f.column, texts[0]);
                    f.hi = orderedValue(f.column, texts[1]);
                } else if (f.op == 5) {
                    // The values are whole numbers, so a strict bound becomes an inclusive one by
                    // a step of 1: "id greater than 10" gives lo = 11, and "less than 10" gives hi
                    // = 9 below.
                    f.lo = orderedValue(f.column, texts[0]) + 1;
                } else {
                    f.hi = orderedValue(f.column, texts[0]) - 1;
                }
                break;
            }
            default:
                unsupported("operator " + std::to_string(f.op) + " is not supported");
            }
            result.filters.push_back(std::move(f));
        }
    }

    if (auto orders = query.find("orders")) {
        if (!orders->isArray()) {
            throw malformedBody();
        }
        bool first = true;
        for (const JsonValue order : orders->elements()) {
            auto column = order.find("column");
            if (!order.isObject() || !column || !column->isString()) {
                throw malformedBody();
            }
            const std::string_view name = column->text();
            // Only the two keys that runSearch can sort by are accepted. Later orders are checked
            // too, although they have no effect on the result.
            if (name != "datetime" && name != "id") {
                unsupported("cannot order by \"" + std::string(name) + "\"");
            }
            bool descending = false;
            if (auto d = order.find("descending")) {
                const std::string t = scalar(*d);
                if (t != "true" && t != "false") {
                    throw malformedBody();
                }
                descending = t == "true";
            }
            if (first) { // later orders only break ties, which (datetime, id) has none of
                result.by_id = name == "id";
                result.descending = descending;
                first = false;
            }
        }
    }

    for (const char* list : {"columns", "headers"}) {
        if (auto names = query.find(list)) {
            if (!names->isArray()) {
                throw malformedBody();
            }
            // Both lists have the same form, so one loop reads them and only the target differs.
            auto& target = std::string_view(list) == "columns" ? result.columns : result.headers;
            for (const JsonValue name : names->elements()) {
                target.push_back(scalar(name));
            }
        }
    }
    return result;
}

// Returns the matching positions in the requested order, after offset and limit. If one
// time-ordered list can be walked in that order, the walk stops as soon as enough is found.
// Otherwise the matches of the narrowed range are collected, sorted and then cut.
std::vector<uint32_t> runSearch(const SearchQuery& query, const Site& site) {
    // Narrow down by device and time through the indexes, then test every condition.
    int64_t lo = std::numeric_limits<int64_t>::min();
    int64_t hi = std::numeric_limits<int64_t>::max();
    std::optional<std::vector<int64_t>> devices;
    for (const Filter& f : query.filters) {
        // Several time ranges are intersected: from 08:00 and up to 10:00 leave two hours to
        // search. Equality on the time has no range, so it is left to accept.
        if (f.column == Column::Datetime && f.op >= 3) {
            lo = std::max(lo, f.lo);
            hi = std::min(hi, f.hi);
        } else if (f.column == Column::Device && (f.op == 0 || f.op == 2)) {
            // No value means no device condition, while an empty list means that no device can
            // match and the search finds nothing. The two must stay apart. "Not equal" does not
            // narrow the devices and is tested per event.
            if (!devices) {
                devices = f.keys;
            } else {
                std::vector<int64_t> both;
                std::set_intersection(devices->begin(), devices->end(), f.keys.begin(),
                                      f.keys.end(), std::back_inserter(both));
                devices = std::move(both);
            }
        }
    }
    const auto& events = site.events;
    // Compares a position with a time, so the binary searches can run on a device's list of
    // positions.
    auto before = [&](uint32_t pos, int64_t t) { return events[pos].datetime_ms < t; };
    // Tests the filters used for narrowing as well, so narrowing only saves work and does not
    // decide a match by itself.
    auto accept = [&](uint32_t pos) {
        for (const Filter& f : query.filters) {
            if (!matches(f, events[pos], site)) {
                return false;
            }
        }
        return true;
    };
    // The offset is cut off at the end, so the walk has to collect the skipped events too: offset
    // 20 and limit 10 stop at 30.
    const uint64_t wanted = query.limit > 0 ? static_cast<uint64_t>(query.offset + query.limit)
                                            : std::numeric_limits<uint64_t>::max();
    std::vector<uint32_t> found;

    auto scan = [&](auto first, auto last) {
        // [first, last) iterates positions in (datetime, id) order.
        if (!query.descending) {
            for (auto it = first; it != last && found.size() < wanted; ++it) {
                if (accept(*it)) {
                    found.push_back(*it);
                }
            }
        } else {
            for (auto it = last; it != first && found.size() < wanted;) {
                --it;
                if (accept(*it)) {
                    found.push_back(*it);
                }
            }
        }
    };

    // One list already in time order needs no sort and allows the early stop. Several devices have
    // to be merged, and an order by id does not follow the time order, so both need the full set
    // first.
    const bool single_list = !query.by_id && (!devices || devices->size() == 1);
    if (devices) {
        for (int64_t d : *devices) {
            const auto& list = site.deviceEvents(static_cast<int>(d));
            auto first = std::lower_bound(list.begin(), list.end(), lo, before);
            // hi is inclusive, so the search looks for the first event at hi + 1 or later. At the
            // largest int64 the addition would overflow, and the end of the list is taken.
            auto last = hi == std::numeric_limits<int64_t>::max()
                            ? list.end()
                            : std::lower_bound(first, list.end(), hi + 1, before);
            if (single_list) {
                scan(first, last);
            } else {
                for (auto it = first; it != last; ++it) {
                    if (accept(*it)) {
                        found.push_back(*it);
                    }
                }
            }
        }
    } else {
        // The second search starts where the first ended. If hi is below lo, both then give the
        // same place and the range is empty, not reversed.
        auto first_event =
            std::lower_bound(events.begin(), events.end(), lo,
                             [](const Event& e, int64_t t) { return e.datetime_ms < t; });
        auto last_event = std::lower_bound(
            first_event, events.end(), hi == std::numeric_limits<int64_t>::max() ? hi : hi + 1,
            [](const Event& e, int64_t t) { return e.datetime_ms < t; });
        const auto first = static_cast<uint32_t>(first_event - events.begin());
        const auto last = static_cast<uint32_t>(last_event - events.begin());
        if (single_list) {
            if (!query.descending) {
                for (uint32_t p = first; p < last && found.size() < wanted; ++p) {
                    if (accept(p)) {
                        found.push_back(p);
                    }
                }
            } else {
                // p stays one above the position being tested, because an unsigned p could not go
                // below 0 to end the loop.
                for (uint32_t p = last; p > first && found.size() < wanted; --p) {
                    if (accept(p - 1)) {
                        found.push_back(p - 1);
                    }
                }
            }
        } else {
            // No early stop here: in an order by id, the first result may be the last event in
            // time.
            for (uint32_t p = first; p < last; ++p) {
                if (accept(p)) {
                    found.push_back(p);
                }
            }
        }
    }

    if (!single_list) {
        auto less = [&](uint32_t a, uint32_t b) {
            // Equal ids fall back to the position, which keeps the order fixed from one search to
            // the next.
            if (query.by_id && events[a].id != events[b].id) {
                return events[a].id < events[b].id;
            }
            return a < b; // positions are in (datetime, id) order
        };
        if (query.descending) {
            std::sort(found.begin(), found.end(),
                      [&](uint32_t a, uint32_t b) { return less(b, a); });
        } else {
            std::sort(found.begin(), found.end(), less);
        }
    }
    // An offset past the end skips everything and gives an empty result.
    const size_t skip = std::min<size_t>(found.size(), static_cast<size_t>(query.offset));
    found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(skip));
    // The sorted path has collected without a bound, so it is cut here. With 50 matches, offset 45
    // and limit 10, five remain and nothing is cut.
    if (query.limit > 0 && found.size() > static_cast<size_t>(query.limit)) {
        found.resize(static_cast<size_t>(query.limit));
    }
    return found;
}

} // namespace quillmere::bs2sim
