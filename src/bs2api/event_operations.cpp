// Event search, event export and event types.

#include "base/error.h"
#include "base/text.h"
#include "base/time.h"
#include "bs2api/bs2api_client.h"
#include "bs2api/reply_rows.h"

#include <exception>
#include <memory>

#include <algorithm>
#include <string>

namespace quillmere {

namespace {

// Appends one TMarcatge per event row of "EventCollection.rows". A reply whose
// "EventCollection" is not an object, or whose "rows" is not an array, is refused: counted as
// "no events" it would pass for a complete, empty list. A row that cannot be read (a required
// member missing, a value that does not convert) is left out; returns how many were.
std::size_t appendEvents(JsonValue reply, TMarcatges& marcatges) {
    // A reply with no "EventCollection" at all passes through the loop untouched and gives 0
    // skipped rows and no events.
    std::size_t skipped = 0;
    for (const JsonMember& member : reply.members()) {
        if (member.name != "EventCollection") {
            continue;
        }
        if (!member.value.isObject()) {
            throw Error("Value 'EventCollection' is not an object");
        }
        for (const JsonMember& field : member.value.members()) {
            if (field.name != "rows") {
                continue;
            }
            if (!field.value.isArray()) {
                throw Error("Value 'EventCollection.rows' is not an array");
            }
            for (const JsonValue row : field.value.elements()) {
                // Loaded outside the list first: if Load throws halfway, the partly filled event
                // is destroyed here and the list holds complete ones only.
                auto event = std::make_unique<TMarcatge>();
                try {
                    event->Load(row);
                } catch (const std::exception&) {
                    ++skipped;
                    continue;
                }
                marcatges.push_back(std::move(event));
            }
        }
    }
    return skipped;
}

// The body of a search for the events of `devices` (see getEvents).
std::string eventSearchBody(std::string_view from_text, const std::vector<std::string>& devices,
                            std::string_view event_types, int limit, std::string_view until_text) {
    // Builds the quoted list for "values": devices 12 and 15 become "12","15". The comma goes
    // before each device but the first, which is recognised by the text still being empty.
    std::string device_values;
    for (const std::string& device : devices) {
        device_values += (device_values.empty() ? "\"" : ",\"") + jsonEscape(device) + "\"";
    }
    std::string time_condition;
    // The start decides whether there is a time condition: without it an end time is ignored. With
    // both, operator 3 takes the two values; with a start alone, operator 5 takes one.
    if (!from_text.empty()) {
        const std::string from = jsonEscape(normalizeIso8601(from_text));
        if (!until_text.empty()) {
            const std::string until = jsonEscape(normalizeIso8601(until_text));
            // Ends in a comma because the device condition follows it in every body; left out, it
            // takes its comma with it.
            time_condition = "{\"column\": \"datetime\",\"operator\": 3,\"values\": [\"" +
                             from + "\",\"" + until + "\"]},";
        } else {
            time_condition =
                "{\"column\": \"datetime\",\"operator\": 5,\"values\": [\"" + from + "\"]},";
        }
    }
    // `event_types` is inserted without quoting or escaping, so it must already be a
    // comma-separated list of JSON values, such as 1,2. The limit applies to an ascending order by
    // datetime.
    return "{\"Query\":{\"limit\":" + std::to_string(limit) + "," + "\"conditions\":[" +
           time_condition + "{\"column\": \"device_id\",\"operator\":0,\"values\":[" +
           device_values + "]}," + "{\"column\":\"event_type_id\",\"operator\":2," +
           "\"values\":[" + std::string(event_types) + "]}" + "]," + "\"orders\": [" +
           "{\"column\": \"datetime\",\"descending\": false}" + "]" + "}" + "}";
}

} // namespace

// The common end of the getEvents overloads: posts the body and appends the events. The count of
// unreadable rows is kept in skipped_rows_, because a shorter list alone would not show that rows
// were left out.
JsonValue TDM_BS2API::searchEvents(TResponse& response, TMarcatges& marcatges,
                                   const std::string& body) {
    // Reset before the call, so a request that throws or is refused does not leave the count of
    // the search before it.
    skipped_rows_ = 0;
    const JsonValue reply = call(response, HttpMethod::Post, "events/search", &body);
    if (response.ok) {
        skipped_rows_ = appendEvents(reply, marcatges);
    }
    return reply;
}

// Searches one device by handing a list of one to the overload below, which also deals with
// exceptions.
JsonValue TDM_BS2API::getEvents(TResponse& response, TMarcatges& marcatges,
                                std::string_view t_datetime_ultim_llegit, std::string_view t_device,
                                std::string_view t_evttyp, int t_limit,
                                std::string_view t_datetime_fins) {
    return getEvents(response, marcatges, t_datetime_ultim_llegit,
                     std::vector<std::string>{std::string(t_device)}, t_evttyp, t_limit,
                     t_datetime_fins);
}

JsonValue TDM_BS2API::getEvents(TResponse& response, TMarcatges& marcatges,
                                std::string_view t_datetime_ultim_llegit,
                                const std::vector<std::string>& t_devices,
                                std::string_view t_evttyp, int t_limit,
                                std::string_view t_datetime_fins) {
    try {
        // The body is built inside the try too, so a failure while normalizing a time takes the
        // same way out as a failed request.
        return searchEvents(response, marcatges,
                            eventSearchBody(t_datetime_ultim_llegit, t_devices, t_evttyp, t_limit,
                                            t_datetime_fins));
    } catch (...) {
        raiseAgain();
    }
}

// Only fetches: the reply's text is stored in the page unparsed, and neither events nor `response`
// are filled until readEventReply runs on it. On failure the page is left cleared.
void TDM_BS2API::fetchEventPage(EventPage& page, std::string_view t_datetime_ultim_llegit,
                                const std::vector<std::string>& t_devices,
                                std::string_view t_evttyp, int t_limit,
                                std::string_view t_datetime_fins) {
    try {
        // The page's reply is read: its room receives the next one.
        reply_buffer_ = std::move(page.reply);
        // Empties the text just taken over while its allocated room remains for reuse. It had to
        // be moved out before the page is cleared.
        reply_buffer_.clear();
        page.clear();
        // The client's tree of an earlier reply goes too: this reply is not kept there.
        reply_ = JsonDocument();
        skipped_rows_ = 0;
        const std::string body =
            eventSearchBody(t_datetime_ultim_llegit, t_devices, t_evttyp, t_limit, t_datetime_fins);
        // Goes to exchange directly, with the full address, because the raw text is wanted here
        // and no JSON tree of it.
        HttpReply reply =
            exchange(HttpMethod::Post, url + "events/search", &body, SessionHeader::Session);
        page.reply = std::move(reply.body);
    } catch (...) {
        // Keeps a caller that catches the error from reading a partly prepared page.
        page.clear();
        raiseAgain();
    }
}

// Fetches a page and reads it at once. The fetch stands outside the try because it clears the page
// and raises its own errors; the try covers the reading.
void TDM_BS2API::getEventPunches(TResponse& response, EventPage& page,
                                 std::string_view t_datetime_ultim_llegit,
                                 const std::vector<std::string>& t_devices,
                                 std::string_view t_evttyp, int t_limit,
                                 std::string_view t_datetime_fins) {
    fetchEventPage(page, t_datetime_ultim_llegit, t_devices, t_evttyp, t_limit, t_datetime_fins);
    try {
        readEventReply(page, response);
        // Copied so that the client reports skipped rows in the same way as after searchEvents. A
        // refused reply gives 0.
        skipped_rows_ = page.skipped;
    } catch (...) {
        // Rows are handled one by one during the parse, so events may already be in the page when
        // a later fault is found; they are dropped. Those already passed to on_event cannot be
        // taken back.
        page.clear();
        raiseAgain();
    }
}

// Searches one device between two times, with a fixed limit of 3000 and the order chosen by the
// caller. Unlike in the other overloads, both times are required and are sent as given, escaped
// but not normalized.
JsonValue TDM_BS2API::getEvents(TResponse& response, TMarcatges& marcatges,
                                std::string_view t_dInici, std::string_view t_dFi,
                                std::string_view t_device, std::string_view t_evttyp,
                                bool t_descending) {
    try {
        const std::string body =
            "{\"Query\":{\"limit\":3000,\"conditions\":[{\"column\":\"datetime\",\"operator\":3,"
            "\"values\":[\"" +
            jsonEscape(t_dInici) + "\",\"" + jsonEscape(t_dFi) + "\"]}," +
            "{\"column\": \"device_id\",\"operator\":0,\"values\":[\"" + jsonEscape(t_device) +
            "\"]}," + "{\"column\":\"event_type_id\",\"operator\":2,\"values\":[" +
            std::string(t_evttyp) + "]}" + "]," + "\"orders\":[" +
            "{\"column\":\"datetime\",\"descending\":" + (t_descending ? "true" : "false") + "}" +
            "]" + "}" + "}";
        return searchEvents(response, marcatges, body);
    } catch (...) {
        raiseAgain();
    }
}

// Asks the server to write the events to a file and returns that file's uri. An empty result has
// two meanings: with response.ok false the export was refused, with ok true the reply named no
// "File".
std::string TDM_BS2API::getEventsExport(TResponse& response, std::string_view t_datetime_inici,
                                        std::string_view t_datetime_fi, std::string_view t_evttyp,
                                        std::string_view t_devices, int t_limit) {
    // Declared outside the try so that the handler can put the request in front of the error
    // message. It is still empty if normalizing a time fails.
    std::string body;
    try {
        const std::string from = jsonEscape(normalizeIso8601(t_datetime_inici));
        const std::string until = jsonEscape(normalizeIso8601(t_datetime_fi));
        // "all" drops the condition altogether. Otherwise the text starts with its own comma,
        // since the datetime condition always stands before it; with "all" for types and devices,
        // datetime is the only condition left.
        const std::string event_type_condition =
            t_evttyp == "all" ? std::string()
                              : ",{\"column\":\"event_type_id\",\"operator\":2,\"values\":[" +
                                    std::string(t_evttyp) + "]}";
        // Here the devices come as one ready list of JSON values and are inserted unchanged,
        // whereas the searches quote and escape each device themselves.
        const std::string device_condition =
            t_devices == "all" ? std::string()
                               : ",{\"column\":\"device_id\",\"operator\":0,\"values\":[" +
                                     std::string(t_devices) + "]}";
        // Columns and headers pair up by position, eight of each: "tna_key" is last and so is "TNA
        // Key". A column added or moved in one list needs the same change in the other.
        body = "{\"Query\":{\"limit\":" + std::to_string(t_limit) + "," + "\"conditions\":[" +
               "{\"column\": \"datetime\",\"operator\": 3,\"values\": [\"" + from + "\",\"" +
               until + "\"]}" + device_condition + event_type_condition + "]," +
               "\"columns\": [\"datetime\",\"door_id.name\",\"device_id.id\",\"device_id.name\","
               "\"user_group_id\",\"user_id\",\"event_type_id\",\"tna_key\"]," +
               "\"headers\": [\"Date\",\"Door\",\"Device ID\",\"Device\",\"User Group\","
               "\"User\",\"Event\",\"TNA Key\"]," +
               "\"orders\": [{\"column\": \"datetime\",\"descending\": false}]" + "}" + "}";
        const JsonValue reply = call(response, HttpMethod::Post, "events/export", &body);
        if (!response.ok) {
            return {};
        }
        if (!reply.find("File")) {
            return {};
        }
        return reply.textAt("File.uri");
    } catch (const std::exception& e) {
        // The body carries no secret.
        throw Error(body + "\r\n" + messageOf(e));
    }
}

// Posts without a body; the null pointer stands for that.
JsonValue TDM_BS2API::startEvents(TResponse& response) {
    try {
        return call(response, HttpMethod::Post, "events/start", nullptr);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue TDM_BS2API::getEventTypes(TResponse& response) {
    try {
        return call(response, HttpMethod::Get, "event_types", nullptr);
    } catch (...) {
        raiseAgain();
    }
}

// Appends the event types whose name contains at least one filter entry, case-sensitively: "DOOR"
// takes "DOOR_OPEN" but not "Door open". An empty filter therefore adds nothing, and the whole
// reply is returned regardless.
JsonValue TDM_BS2API::getEventTypesList(TResponse& response, TEventTypes& event_types,
                                        const std::vector<std::string>& filter) {
    try {
        const JsonValue reply = getEventTypes(response);
        ParseResponse(response, reply);
        if (!response.ok) {
            return emptyObject();
        }
        forEachRow(reply, "EventTypeCollection", [&](JsonValue row) {
            // A type without a name cannot match, so it is passed over without an error.
            const auto name = row.find("name");
            if (!name) {
                return;
            }
            const std::string_view text = name->text();
            const bool matches =
                std::any_of(filter.begin(), filter.end(), [&](const std::string& entry) {
                    // Empty entries are ruled out first, because an empty text is found in every
                    // name and would let all types through.
                    return !entry.empty() && text.find(entry) != std::string_view::npos;
                });
            if (matches) {
                event_types.eventTypes.push_back(std::make_unique<TEventType>());
                event_types.eventTypes.back()->Load(row);
            }
        });
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
