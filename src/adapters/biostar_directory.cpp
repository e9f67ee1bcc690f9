/*
 * Answers directory queries by having the borrowed client fill its own record lists and copying
 * these into plain directory entries. Each query runs its client call through requireListed, so a
 * refusal leaves as an Error before any copying starts. Both user queries share one conversion,
 * while the door query also goes back to the raw reply for the door groups. Nothing is kept
 * between calls, so each one asks the server again.
 */
#include "adapters/biostar_directory.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/user_records.h"

#include <optional>

namespace quillmere {

namespace {

// Runs `read`; raises a refusal of it as the refusal of a list the server would not give.
template <typename Read> void requireListed(std::string_view what, Read read) {
    // With "door list" the message starts "The door list could not be read: ".
    raiseRefusalAs("The " + std::string(what) + " could not be read: ", read);
}

std::vector<DirectoryUser> directoryUsers(const UserList& users) {
    std::vector<DirectoryUser> listed;
    listed.reserve(users.user.size());
    for (const auto& user : users.user) {
        // Disabled arrives as text, and only the exact text "true" counts as disabled; an empty or
        // different text leaves the user enabled.
        listed.push_back({user->UserId, user->Name.str(), user->UserGroup.Name, user->Department,
                          user->CardCount, user->Disabled == "true", user->Expired,
                          user->StartDatetime, user->ExpiryDatetime});
    }
    return listed;
}

} // namespace

std::vector<DirectoryUser> BioStarDirectory::usersMatching(const std::string& search) {
    UserList users;
    requireListed("user list", [&] { client_.getUsersList(users, search); });
    return directoryUsers(users);
}

std::vector<DirectoryUser> BioStarDirectory::usersOfGroup(std::int32_t group_id) {
    UserList users;
    requireListed("user list", [&] { client_.getUsersList(users, group_id, "name:false"); });
    return directoryUsers(users);
}

std::vector<DirectoryGroup> BioStarDirectory::userGroups() {
    UserGroupList groups;
    requireListed("user group list", [&] { client_.getUserGroups(groups); });
    std::vector<DirectoryGroup> listed;
    listed.reserve(groups.userGroup.size());
    for (const auto& group : groups.userGroup) {
        listed.push_back({group->Id, group->Name});
    }
    return listed;
}

std::vector<DirectoryDoor> BioStarDirectory::doors() {
    IdNames doors;
    std::optional<JsonValue> reply;
    // The call gives both the parsed doors and the reply they came from. A refusal raises here, so
    // reply is set whenever the lines below run.
    requireListed("door list", [&] { reply = client_.doorList(doors); });
    std::vector<DirectoryDoor> listed;
    listed.reserve(doors.size());
    // The rows the doors were read from, in the same order, name each door's group.
    const std::optional<JsonValue> rows = reply->findPath("DoorCollection.rows");
    // Pairs doors and rows by position: the third door takes its group from rows element 2. This
    // holds only while the loop keeps the list's order.
    std::size_t index = 0;
    for (const auto& door : doors) {
        DirectoryDoor entry{door->Id, door->Name, "", ""};
        if (rows && index < rows->size()) {
            const JsonValue row = rows->element(index);
            // A row without a group, or a door without a row, leaves the group texts empty and the
            // door still listed.
            entry.groupId = row.findText("door_group_id.id").value_or("");
            entry.groupName = row.findText("door_group_id.name").value_or("");
        }
        ++index;
        listed.push_back(std::move(entry));
    }
    return listed;
}

} // namespace quillmere
