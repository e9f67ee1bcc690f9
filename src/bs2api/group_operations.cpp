// User groups: the flat list, the group tree, creating a group.

#include "base/error.h"
#include "base/text.h"
#include "bs2api/bs2api_client.h"
#include "bs2api/reply_rows.h"
#include "bs2api/request_text.h"

#include <string>

namespace quillmere {

namespace {

// Appends a record of type Record for every row of "UserGroupCollection" and loads it there.
template <typename Record, typename List> void appendGroups(JsonValue reply, List& list) {
    // Rows are added behind whatever the list already holds. Each record is stored before it is
    // loaded, so if Load throws, that record stays in the list as far as it was filled.
    forEachRow(reply, "UserGroupCollection", [&](JsonValue row) {
        list.push_back(std::make_unique<Record>());
        list.back()->Load(row);
    });
}

} // namespace

JsonValue TDM_BS2API::getUserGroups(TResponse& response, TUserGroups& userGroups) {
    try {
        const std::string body = "{}";
        // The search is a POST with an empty JSON object as its body; fetch takes the body by
        // pointer, hence the named string.
        const JsonValue reply = fetch(HttpMethod::Post, "v2/user_groups/search", &body);
        appendGroups<TIdName>(reply, userGroups.userGroup);
        // The list is filled before `response`, so an exception from ParseResponse leaves the
        // groups already appended.
        ParseResponse(response, reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue TDM_BS2API::BS2_getUserGroups(TResponse& response, T2UserGroups& userGroups) {
    try {
        // A GET has no body, hence the nullptr.
        const JsonValue reply = fetch(HttpMethod::Get, "user_groups", nullptr);
        appendGroups<T2UserGroup>(reply, userGroups.userGroup);
        ParseResponse(response, reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue TDM_BS2API::addUserGroups(TResponse& response, std::string_view t_name,
                                    std::string_view t_parent_id) {
    try {
        // The parent id goes in unquoted, so it must pass as an integer first, while the name is
        // escaped inside its quotes. Parent 1 and name Staff give {"UserGroup":
        // {"parent_id":{"id":1},"name":"Staff"}}.
        const std::string body = "{\"UserGroup\": {\"parent_id\":{\"id\":" +
                                 std::string(checkedJsonInteger("Parent group id", t_parent_id)) +
                                 "}" + ",\"name\":\"" + jsonEscape(t_name) + "\"" + "}" + "}";
        return call(response, HttpMethod::Post, "user_groups", &body);
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
