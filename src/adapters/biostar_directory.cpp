#include "adapters/biostar_directory.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/user_records.h"

#include <optional>

namespace quillmere {

namespace {

// Raises the refusal of a list the server would not give.
void requireListed(std::string_view what, const ServerResponse& response) {
    if (!response.ok) {
        throw Error(ErrorKind::serverRefused,
                    "The " + std::string(what) + " could not be read: " +
                        (response.message.empty() ? response.code : response.message));
    }
}

std::vector<DirectoryUser> directoryUsers(const UserList& users) {
    std::vector<DirectoryUser> listed;
    listed.reserve(users.user.size());
    for (const auto& user : users.user) {
        listed.push_back({user->UserId, user->Name.str(), user->UserGroup.Name, user->Department,
                          user->CardCount, user->Disabled == "true", user->Expired,
                          user->StartDatetime, user->ExpiryDatetime});
    }
    return listed;
}

} // namespace

std::vector<DirectoryUser> BioStarDirectory::usersMatching(const std::string& search) {
    ServerResponse response;
    UserList users;
    client_.getUsersList(response, users, search);
    requireListed("user list", response);
    return directoryUsers(users);
}

std::vector<DirectoryUser> BioStarDirectory::usersOfGroup(std::int32_t group_id) {
    ServerResponse response;
    UserList users;
    client_.getUsersList(response, users, group_id, "name:false");
    requireListed("user list", response);
    return directoryUsers(users);
}

std::vector<DirectoryGroup> BioStarDirectory::userGroups() {
    ServerResponse response;
    UserGroupList groups;
    client_.getUserGroups(response, groups);
    requireListed("user group list", response);
    std::vector<DirectoryGroup> listed;
    listed.reserve(groups.userGroup.size());
    for (const auto& group : groups.userGroup) {
        listed.push_back({group->Id, group->Name});
    }
    return listed;
}

std::vector<DirectoryDoor> BioStarDirectory::doors() {
    ServerResponse response;
    IdNames doors;
    const JsonValue reply = client_.DoorList(response, doors);
    requireListed("door list", response);
    std::vector<DirectoryDoor> listed;
    listed.reserve(doors.size());
    // The rows the doors were read from, in the same order, name each door's group.
    const std::optional<JsonValue> rows = reply.findPath("DoorCollection.rows");
    std::size_t index = 0;
    for (const auto& door : doors) {
        DirectoryDoor entry{door->Id, door->Name, "", ""};
        if (rows && index < rows->size()) {
            const JsonValue row = rows->element(index);
            entry.groupId = row.findText("door_group_id.id").value_or("");
            entry.groupName = row.findText("door_group_id.name").value_or("");
        }
        ++index;
        listed.push_back(std::move(entry));
    }
    return listed;
}

} // namespace quillmere
