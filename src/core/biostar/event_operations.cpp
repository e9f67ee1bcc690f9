// Event search, event export and event types.

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/reply_rows.h"
#include "core/biostar/request_text.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

namespace quillmere {

namespace {

// Appends one EventRecord per event row of "EventCollection.rows" (the first member of each
// name, as for every member met twice). A reply whose "EventCollection" is not an object, or
// whose "rows" is not an array, is refused: counted as "no events" it would pass for a complete,
// empty list. A row that cannot be read (a required member missing, a value that does not
// convert) is left out; returns how many were.
std::size_t appendEvents(JsonValue reply, EventRecords& event_records) {
    std::size_t skipped = 0;
    const std::optional<JsonValue> collection = reply.find("EventCollection");
    if (!collection) {
        return 0;
    }
    if (!collection->isObject()) {
        throw Error(ErrorKind::protocol, "Value 'EventCollection' is not an object");
    }
    const std::optional<JsonValue> rows = collection->find("rows");
    if (!rows) {
        return 0;
    }
    if (!rows->isArray()) {
        throw Error(ErrorKind::protocol, "Value 'EventCollection.rows' is not an array");
    }
    for (const JsonValue row : rows->elements()) {
        auto event = std::make_unique<EventRecord>();
        try {
            event->load(row);
        } catch (const std::exception&) {
            ++skipped;
            continue;
        }
        event_records.push_back(std::move(event));
    }
    return skipped;
}

// The body of a search for the events of `devices` (see getEvents).
std::string eventSearchBody(std::string_view from_text, const std::vector<std::string>& devices,
                            std::string_view event_types, int limit, std::string_view until_text) {
    std::string device_values;
    for (const std::string& device : devices) {
        device_values += (device_values.empty() ? "\"" : ",\"") + jsonEscape(device) + "\"";
    }
    std::string time_condition;
    if (!from_text.empty()) {
        const std::string from = jsonEscape(normalizeIso8601(from_text));
        if (!until_text.empty()) {
            const std::string until = jsonEscape(normalizeIso8601(until_text));
            time_condition = "{\"column\": \"datetime\",\"operator\": 3,\"values\": [\"" +
                             from + "\",\"" + until + "\"]},";
        } else {
            time_condition =
                "{\"column\": \"datetime\",\"operator\": 5,\"values\": [\"" + from + "\"]},";
        }
    }
    return "{\"Query\":{\"limit\":" + std::to_string(limit) + "," + "\"conditions\":[" +
           time_condition + "{\"column\": \"device_id\",\"operator\":0,\"values\":[" +
           device_values + "]}," + "{\"column\":\"event_type_id\",\"operator\":2," +
           "\"values\":[" + std::string(checkedEventTypeList(event_types)) + "]}" + "]," +
           "\"orders\": [" + "{\"column\": \"datetime\",\"descending\": false}" + "]" + "}" + "}";
}

} // namespace

JsonValue BioStarClient::searchEvents(EventRecords& event_records, const std::string& body) {
    skipped_rows_ = 0;
    const JsonValue reply = call(HttpMethod::Post, "events/search", &body);
    skipped_rows_ = appendEvents(reply, event_records);
    return reply;
}

JsonValue BioStarClient::getEvents(EventRecords& event_records, std::string_view read_from,
                                   std::string_view device_id, std::string_view event_types,
                                   int limit, std::string_view read_until) {
    return getEvents(event_records, read_from, std::vector<std::string>{std::string(device_id)},
                     event_types, limit, read_until);
}

JsonValue BioStarClient::getEvents(EventRecords& event_records, std::string_view read_from,
                                   const std::vector<std::string>& device_ids,
                                   std::string_view event_types, int limit,
                                   std::string_view read_until) {
    try {
        return searchEvents(event_records,
                            eventSearchBody(read_from, device_ids, event_types, limit, read_until));
    } catch (...) {
        raiseAgain();
    }
}

void BioStarClient::fetchEventPage(EventPage& page, std::string_view read_from,
                                   const std::vector<std::string>& device_ids,
                                   std::string_view event_types, int limit,
                                   std::string_view read_until) {
    try {
        // The page's reply is read: its room receives the next one.
        reply_buffer_ = std::move(page.reply);
        reply_buffer_.clear();
        page.clear();
        // The client's tree of an earlier reply goes too: this reply is not kept there.
        reply_ = JsonDocument();
        skipped_rows_ = 0;
        const std::string body =
            eventSearchBody(read_from, device_ids, event_types, limit, read_until);
        HttpReply reply =
            exchange(HttpMethod::Post, url + "events/search", &body, SessionHeader::Session);
        page.reply = std::move(reply.body);
    } catch (...) {
        page.clear();
        raiseAgain();
    }
}

void BioStarClient::getEventPunches(EventPage& page, std::string_view read_from,
                                    const std::vector<std::string>& device_ids,
                                    std::string_view event_types, int limit,
                                    std::string_view read_until) {
    fetchEventPage(page, read_from, device_ids, event_types, limit, read_until);
    try {
        readEventReply(page);
        skipped_rows_ = page.skipped;
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::serverRefused) {
            page.clear();
        }
        raiseAgain();
    } catch (...) {
        page.clear();
        raiseAgain();
    }
}

JsonValue BioStarClient::getEvents(EventRecords& event_records, std::string_view start,
                                   std::string_view end, std::string_view device_id,
                                   std::string_view event_types, bool descending) {
    try {
        const std::string body =
            "{\"Query\":{\"limit\":3000,\"conditions\":[{\"column\":\"datetime\",\"operator\":3,"
            "\"values\":[\"" +
            jsonEscape(start) + "\",\"" + jsonEscape(end) + "\"]}," +
            "{\"column\": \"device_id\",\"operator\":0,\"values\":[\"" + jsonEscape(device_id) +
            "\"]}," + "{\"column\":\"event_type_id\",\"operator\":2,\"values\":[" +
            std::string(checkedEventTypeList(event_types)) + "]}" + "]," + "\"orders\":[" +
            "{\"column\":\"datetime\",\"descending\":" + (descending ? "true" : "false") + "}" +
            "]" + "}" + "}";
        return searchEvents(event_records, body);
    } catch (...) {
        raiseAgain();
    }
}

std::string BioStarClient::getEventsExport(std::string_view start, std::string_view end,
                                           std::string_view event_types,
                                           std::string_view device_ids, int limit) {
    std::string body;
    try {
        const std::string from = jsonEscape(normalizeIso8601(start));
        const std::string until = jsonEscape(normalizeIso8601(end));
        const std::string event_type_condition =
            event_types == "all" ? std::string()
                                 : ",{\"column\":\"event_type_id\",\"operator\":2,\"values\":[" +
                                       std::string(checkedEventTypeList(event_types)) + "]}";
        const std::string device_condition =
            device_ids == "all" ? std::string()
                                : ",{\"column\":\"device_id\",\"operator\":0,\"values\":[" +
                                      std::string(checkedIdList("device ids", device_ids)) + "]}";
        body = "{\"Query\":{\"limit\":" + std::to_string(limit) + "," + "\"conditions\":[" +
               "{\"column\": \"datetime\",\"operator\": 3,\"values\": [\"" + from + "\",\"" +
               until + "\"]}" + device_condition + event_type_condition + "]," +
               "\"columns\": [\"datetime\",\"door_id.name\",\"device_id.id\",\"device_id.name\","
               "\"user_group_id\",\"user_id\",\"event_type_id\",\"tna_key\"]," +
               "\"headers\": [\"Date\",\"Door\",\"Device ID\",\"Device\",\"User Group\","
               "\"User\",\"Event\",\"TNA Key\"]," +
               "\"orders\": [{\"column\": \"datetime\",\"descending\": false}]" + "}" + "}";
        const JsonValue reply = call(HttpMethod::Post, "events/export", &body);
        if (!reply.find("File")) {
            return {};
        }
        return reply.textAt("File.uri");
    } catch (const std::exception& e) {
        // The body carries no secret.
        raiseWithMessage(e, body + "\r\n" + messageOf(e));
    }
}

JsonValue BioStarClient::startEvents() {
    try {
        return call(HttpMethod::Post, "events/start", nullptr);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getEventTypes() {
    try {
        return call(HttpMethod::Get, "event_types", nullptr);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getEventTypesList(EventTypeList& event_types,
                                           const std::vector<std::string>& filter) {
    try {
        const JsonValue reply = getEventTypes();
        forEachRow(reply, "EventTypeCollection", [&](JsonValue row) {
            const auto name = row.find("name");
            if (!name) {
                return;
            }
            const std::string_view text = name->text();
            const bool matches =
                std::any_of(filter.begin(), filter.end(), [&](const std::string& entry) {
                    return !entry.empty() && text.find(entry) != std::string_view::npos;
                });
            if (matches) {
                event_types.eventTypes.push_back(std::make_unique<EventTypeRecord>());
                event_types.eventTypes.back()->load(row);
            }
        });
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
