// Users: search, list, read, create, change and delete; the server's custom user fields.

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/reply_rows.h"
#include "core/biostar/request_text.h"

#include <string>

namespace quillmere {

namespace {

constexpr std::string_view kCustomFields = "setting/custom_fields";

// Appends a UserRecord for a row of "UserCollection.rows" and loads it (without photo) once it
// joined the list, so a failing row stays there, partly filled.
void appendUser(JsonValue row, UserList& users) {
    users.user.push_back(std::make_unique<UserRecord>());
    users.user.back()->load(row, false);
}

void appendUsers(JsonValue rows, UserList& users) {
    for (const JsonValue row : rows.elements()) {
        appendUser(row, users);
    }
}

int yearOf(Moment moment) {
    return utcParts(moment).year;
}

Moment utcMoment(int year, int month, int day, int hour, int minute) {
    return fromUtcParts({year, month, day, hour, minute, 0, 0});
}

// Dates before 2001 become the first day of 2001 (the start at 00:00, the expiry at 23:59).
void clampDatesFrom2001(UserRecord& user) {
    if (yearOf(user.StartDatetime) < 2001) {
        user.StartDatetime = utcMoment(2001, 1, 1, 0, 0);
    }
    if (yearOf(user.ExpiryDatetime) < 2001) {
        user.ExpiryDatetime = utcMoment(2001, 1, 1, 23, 59);
    }
}

// Dates after 2030 become the last day of 2030 (the start at 00:00, the expiry at 23:59).
void clampDatesTo2030(UserRecord& user) {
    if (yearOf(user.StartDatetime) > 2030) {
        user.StartDatetime = utcMoment(2030, 12, 31, 0, 0);
    }
    if (yearOf(user.ExpiryDatetime) > 2030) {
        user.ExpiryDatetime = utcMoment(2030, 12, 31, 23, 59);
    }
}

void sanitise(UserRecord& user) {
    user.Name = BioStarClient::allowedNameCharacters(user.Name.str());
    user.PhoneNumber = BioStarClient::allowedPhoneCharacters(user.PhoneNumber);
    user.Email = BioStarClient::allowedEmailCharacters(user.Email);
}

// Appends `"name":"text"`, both escaped, and then `after` (a separator).
void appendTextMember(std::string& body, std::string_view name, std::string_view text,
                      std::string_view after = {}) {
    body += '"';
    body += jsonEscape(name);
    body += "\":\"";
    body += jsonEscape(text);
    body += '"';
    body += after;
}

std::string groupIdOf(const UserRecord& user) {
    return std::string(checkedJsonInteger("User group id", user.UserGroup.Id));
}

std::string userPath(std::string_view user_id) {
    return "users/" + urlPathSegment("user id", user_id);
}

} // namespace

JsonValue BioStarClient::fetch(HttpMethod method, std::string_view relative_path,
                               const std::string* json_body) {
    HttpReply reply =
        exchange(method, url + std::string(relative_path), json_body, SessionHeader::Session);
    return takeReply(std::move(reply.body));
}

JsonValue BioStarClient::getUsers(std::string_view search_text) {
    try {
        const std::string body = "{\"limit\": 0,\"search_text\": \"" + jsonEscape(search_text) +
                                 "\"," + "\"user_group_id\": \"1\"," +
                                 "\"order_by\": \"name:false\"" + "}";
        return call(HttpMethod::Post, "v2/users/search", &body);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getUsersList(UserList& users, std::string_view search_text) {
    try {
        const JsonValue reply = getUsers(search_text);
        forEachRow(reply, "UserCollection", [&](JsonValue row) { appendUser(row, users); });
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getUsers(std::int32_t group_id, std::string_view order_by) {
    try {
        std::string path = "users?limit=0&group_id=" + std::to_string(group_id);
        if (!order_by.empty()) {
            path += "&order_by=" + urlQueryValue(order_by);
        }
        return call(HttpMethod::Get, path, nullptr);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getUsersList(UserList& users, std::int32_t group_id,
                                      std::string_view order_by) {
    try {
        const JsonValue reply = getUsers(group_id, order_by);
        try {
            if (reply.at("UserCollection.total").asInt32() > 0) {
                appendUsers(reply.at("UserCollection.rows"), users);
            }
        } catch (const std::exception& e) {
            throw Error(kindOf(e, ErrorKind::protocol), "1" + messageOf(e));
        }
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getUsersParams(std::string_view parameters) {
    try {
        return call(HttpMethod::Get, "users?" + std::string(checkedQueryText(parameters)), nullptr);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getUsersParamsList(UserList& users, std::string_view parameters) {
    try {
        const JsonValue reply = getUsersParams(parameters);
        try {
            if (reply.find("UserCollection") && reply.at("UserCollection.total").asInt32() > 0) {
                appendUsers(reply.at("UserCollection.rows"), users);
            }
        } catch (const std::exception& e) {
            throw Error(kindOf(e, ErrorKind::protocol),
                        withoutSecrets(url + "users?" + std::string(parameters) + "\r\n" +
                                       reply.jsonText() + "\r\n" + e.what()));
        }
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getUser(UserRecord& user, std::string_view user_id) {
    try {
        const JsonValue reply = fetch(HttpMethod::Get, userPath(user_id), nullptr);
        for (const JsonMember& member : reply.members()) {
            if (member.name == "User") {
                user.load(member.value, true);
            }
        }
        checkEnvelope(reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

std::string BioStarClient::getUser(std::string_view user_id) {
    try {
        const JsonValue reply = fetch(HttpMethod::Get, userPath(user_id), nullptr);
        const std::optional<JsonValue> user = reply.find("User");
        if (!user) {
            throw Error(ErrorKind::protocol, "ERROR: JSON->" + reply.jsonText());
        }
        return user->jsonText();
    } catch (...) {
        raiseAgain();
    }
}

bool BioStarClient::assignedCustomUserField(std::string_view field_name, std::string& field_id) {
    try {
        const JsonValue reply = fetch(HttpMethod::Get, kCustomFields, nullptr);
        if (reply.at("CustomFieldCollection.total").asInt32() > 0) {
            for (const JsonValue row : reply.at("CustomFieldCollection.rows").elements()) {
                if (equalsIgnoreCaseAscii(row.at("name").text(), field_name)) {
                    field_id = row.textAt("id");
                    return true;
                }
            }
        }
        return false;
    } catch (const std::exception& e) {
        throw Error(kindOf(e, ErrorKind::protocol),
                    "ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> " + messageOf(e));
    }
}

std::string BioStarClient::customFieldNames() {
    try {
        const JsonValue reply = fetch(HttpMethod::Get, kCustomFields, nullptr);
        std::string names;
        if (reply.at("CustomFieldCollection.total").asInt32() > 0) {
            bool first = true;
            for (const JsonValue row : reply.at("CustomFieldCollection.rows").elements()) {
                names += first ? "" : ";";
                names += row.at("name").text();
                first = false;
            }
        }
        return names;
    } catch (const std::exception& e) {
        throw Error(kindOf(e, ErrorKind::protocol),
                    "ERROR getCUF: Biostar2 - /api/setting/custom_fields -> " + messageOf(e));
    }
}

JsonValue BioStarClient::addUser(UserRecord& user, std::string* request_description) {
    std::string body;
    try {
        clampDatesFrom2001(user);
        sanitise(user);
        std::string cards;
        if (!user.Cards.empty()) {
            cards = ",\"cards\":[";
            for (const auto& card : user.Cards) {
                cards += "{\"id\":\"" + jsonEscape(card->Id) + "\"},";
            }
            cards.pop_back();
            cards += "]";
        }
        body = "{\"User\": {";
        appendTextMember(body, "user_id", user.UserId, ",");
        appendTextMember(body, "name", user.Name.str());
        if (!trim(user.Email).empty()) {
            body += ',';
            appendTextMember(body, "email", user.Email);
        }
        body += ',';
        appendTextMember(body, "phone", user.PhoneNumber);
        body += ",\"user_group_id\":{\"id\":";
        body += groupIdOf(user);
        body += "},";
        appendTextMember(body, "disabled", user.Disabled, ",");
        appendTextMember(body, "start_datetime", formatUtc(user.StartDatetime), ",");
        appendTextMember(body, "expiry_datetime", formatUtc(user.ExpiryDatetime), ",");
        appendTextMember(body, "user_title", user.UserTitle, ",");
        appendTextMember(body, "department", user.Department);
        body += cards;
        body += "}}";
        const JsonValue reply = fetch(HttpMethod::Post, "users", &body);
        if (request_description != nullptr) {
            *request_description = "POST " + url + "users" + "\r\n" + body;
        }
        checkEnvelope(reply);
        return reply;
    } catch (const std::exception& e) {
        // The body carries no secret.
        raiseWithMessage(e, body + "\r\n" + messageOf(e));
    }
}

JsonValue BioStarClient::deleteUser(std::string_view user_id) {
    try {
        return call(HttpMethod::Delete, "users?id=" + urlQueryValue(user_id), nullptr);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::putUser(UserRecord& user, bool send_name, bool send_email, bool send_phone,
                                 bool send_group, bool send_disabled, bool send_start,
                                 bool send_expiry, bool send_title, bool send_department) {
    std::string body;
    try {
        clampDatesFrom2001(user);
        clampDatesTo2030(user);
        sanitise(user);
        body = "{\"User\": {";
        if (send_name) {
            appendTextMember(body, "name", user.Name.str(), ",");
        }
        if (send_email) {
            appendTextMember(body, "email", user.Email, ",");
        }
        if (send_phone) {
            appendTextMember(body, "phone", user.PhoneNumber, ",");
        }
        if (send_group) {
            body += "\"user_group_id\":{\"id\":";
            body += groupIdOf(user);
            body += "},";
        }
        if (send_disabled) {
            appendTextMember(body, "disabled", user.Disabled, ",");
        }
        if (send_start) {
            appendTextMember(body, "start_datetime", formatUtc(user.StartDatetime), ",");
        }
        if (send_expiry) {
            appendTextMember(body, "expiry_datetime", formatUtc(user.ExpiryDatetime), ",");
        }
        if (send_title) {
            appendTextMember(body, "user_title", user.UserTitle, ",");
        }
        if (send_department) {
            appendTextMember(body, "department", user.Department, ",");
        }
        if (body.back() == ',') {
            body.pop_back();
        }
        body += "}";
        body += "}";
        return call(HttpMethod::Put, userPath(user.UserId), &body);
    } catch (const std::exception& e) {
        raiseWithMessage(e, messageOf(e) + "[" + body + "]");
    }
}

JsonValue BioStarClient::putUser(std::string_view user_id, std::string_view field,
                                 std::string_view value) {
    try {
        std::string body = "{\"User\": {";
        appendTextMember(body, field, value, "}}");
        return call(HttpMethod::Put, userPath(user_id), &body);
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::putUser(std::string_view user_id, std::string_view body) {
    try {
        const std::string text(checkedJsonObject("The body of a user update", body));
        return call(HttpMethod::Put, userPath(user_id), &text);
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
