#pragma once

// The BioStar 2 client as the SiteDirectory of the users' and doors' listings.

#include "core/directory/site_directory.h"

namespace quillmere {

class BioStarClient;

class BioStarDirectory final : public SiteDirectory {
public:
    // Borrows the client, which stays logged in and used by one thread at a time meanwhile.
    explicit BioStarDirectory(BioStarClient& client) : client_(client) {}

    // A refused list raises Error (serverRefused) "The user list could not be read: ", "The
    // user group list could not be read: " or "The door list could not be read: " followed by
    // the server's message (its code when it gave none).
    std::vector<DirectoryUser> usersMatching(const std::string& search) override;
    std::vector<DirectoryUser> usersOfGroup(std::int32_t group_id) override;
    std::vector<DirectoryGroup> userGroups() override;
    std::vector<DirectoryDoor> doors() override;

private:
    BioStarClient& client_;
};

} // namespace quillmere
