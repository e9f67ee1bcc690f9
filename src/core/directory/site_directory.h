#pragma once

// The people and doors of a site as its server lists them, and what the users' and doors'
// listings ask of that server. The core knows no client: a front end wraps the client it logged
// in with (src/adapters/biostar_directory.h for BioStar 2) and hands it over.

#include "core/base/time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

struct DirectoryUser {
    std::string userId;
    std::string name;
    std::string group; // the user group's name
    std::string department;
    std::int32_t cards = 0; // how many cards the user holds
    bool disabled = false;
    bool expired = false;
    Moment start{}; // UTC
    Moment expiry{};
};

struct DirectoryGroup {
    std::string id;
    std::string name;
};

struct DirectoryDoor {
    std::string id;
    std::string name;
    std::string groupId; // the door group's id and name, "" when the server names none
    std::string groupName;
};

// Every read raises Error: of kind serverRefused when the server refused the list, of its own
// kind when the server could not be reached or its reply not read.
class SiteDirectory {
public:
    virtual ~SiteDirectory();

    // Every user whose name or id holds `search` (every user when it is empty), by name.
    virtual std::vector<DirectoryUser> usersMatching(const std::string& search) = 0;
    // The users of the user group and of the groups below it, by name.
    virtual std::vector<DirectoryUser> usersOfGroup(std::int32_t group_id) = 0;
    // Every user group.
    virtual std::vector<DirectoryGroup> userGroups() = 0;
    // Every door, by name.
    virtual std::vector<DirectoryDoor> doors() = 0;
};

} // namespace quillmere
