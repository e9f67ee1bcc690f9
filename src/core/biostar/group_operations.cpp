// User groups: the flat list, the group tree, creating a group.

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/reply_rows.h"
#include "core/biostar/request_text.h"

#include <string>

namespace quillmere {

namespace {

// Appends a record of type Record for every row of "UserGroupCollection" and loads it there.
template <typename Record, typename List> void appendGroups(JsonValue reply, List& list) {
    // The record joins the list before it is loaded, so a load() that throws leaves it there
    // partly filled. Records already in the list are kept, as rows are only appended.
    forEachRow(reply, "UserGroupCollection", [&](JsonValue row) {
        list.push_back(std::make_unique<Record>());
        list.back()->load(row);
    });
}

} // namespace

JsonValue BioStarClient::getUserGroups(UserGroupList& userGroups) {
    try {
        const std::string body = "{}";
        const JsonValue reply = fetch(HttpMethod::Post, "v2/user_groups/search", &body);
        // The rows are added before the envelope is checked: if that check throws, the caller's
        // list already holds whatever rows the reply had.
        appendGroups<IdName>(reply, userGroups.userGroup);
        checkEnvelope(reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::getUserGroupTree(GroupTree& userGroups) {
    try {
        const JsonValue reply = fetch(HttpMethod::Get, "user_groups", nullptr);
        appendGroups<GroupInTree>(reply, userGroups.userGroup);
        checkEnvelope(reply);
        return reply;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::addUserGroups(std::string_view group_name, std::string_view parent_id) {
    try {
        // The parent id stands unquoted in the JSON, so it must pass as an integer; the name
        // stands in quotes and is escaped. Parent "1" and name "Staff" give {"UserGroup":
        // {"parent_id":{"id":1},"name":"Staff"}}.
        const std::string body = "{\"UserGroup\": {\"parent_id\":{\"id\":" +
                                 std::string(checkedJsonInteger("Parent group id", parent_id)) +
                                 "}" + ",\"name\":\"" + jsonEscape(group_name) + "\"" + "}" + "}";
        return call(HttpMethod::Post, "user_groups", &body);
    } catch (...) {
        raiseAgain();
    }
}

} // namespace quillmere
