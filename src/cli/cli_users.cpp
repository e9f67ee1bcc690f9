// quillmere-cli users and doors: read-only listings of the BioStar 2 server's users and doors.
// Opening a door is left to the server's own tools.

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "cli/cli_command.h"
#include "cli/listing_output.h"
#include "cli/stored_connection.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"

#include <algorithm>
#include <memory>
#include <ostream>

namespace quillmere::cli {

namespace {

struct ListingOptions {
    std::string search; // part of a name (or a user id), letters compared without case
    std::string group;  // a group's id or its exact name
    ReportFormat format = ReportFormat::Table;
};

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string failure(std::string_view what, const ServerResponse& response) {
    return "The " + std::string(what) +
           " could not be read: " + (response.message.empty() ? response.code : response.message);
}

std::string utcDate(Moment moment) {
    return formatDateTime("yyyy-mm-dd", utcParts(moment));
}

// The id of the user group named by `group`: itself when it is a number, else the id of the
// group of that exact name.
std::int32_t userGroupId(BioStarClient& api, const std::string& group) {
    if (allDigits(group)) {
        return toInt32(group);
    }
    ServerResponse response;
    UserGroupList groups;
    api.getUserGroups(response, groups);
    if (!response.ok) {
        throw Error(ErrorKind::serverRefused, failure("user group list", response));
    }
    const std::string id = groups.FindId(group);
    if (id.empty()) {
        throw Error(ErrorKind::input, "No user group is named \"" + group + "\"");
    }
    return toInt32(id);
}

// The users listing: with a group, the group's users (and those of the groups below it), else
// every user; narrowed to the names or ids holding the search text. Ordered by name.
Listing usersListing(BioStarClient& api, const std::string& search, const std::string& group) {
    ServerResponse response;
    UserList users;
    if (group.empty()) {
        api.getUsersList(response, users, search);
    } else {
        api.getUsersList(response, users, userGroupId(api, group), "name:false");
    }
    if (!response.ok) {
        throw Error(ErrorKind::serverRefused, failure("user list", response));
    }
    Listing listing({"ID", "NAME", "GROUP", "DEPARTMENT", "CARDS", "STATUS", "VALID (UTC)"},
                    {{"userid"},
                     {"name"},
                     {"group"},
                     {"department"},
                     {"cards", ListingField::Kind::Integer},
                     {"status"},
                     {"start_datetime"},
                     {"expiry_datetime"}},
                    "No user matches.");
    for (const auto& user : users.user) {
        if (!search.empty() && !containsIgnoreCaseAscii(user->Name.str(), search) &&
            !containsIgnoreCaseAscii(user->UserId, search)) {
            continue;
        }
        const std::string status = user->Disabled == "true" ? "disabled"
                                   : user->Expired          ? "expired"
                                                            : "active";
        const std::string cards = std::to_string(user->CardCount);
        listing.add({user->UserId, user->Name.str(), user->UserGroup.Name, user->Department, cards,
                     status, utcDate(user->StartDatetime) + " to " + utcDate(user->ExpiryDatetime)},
                    {user->UserId, user->Name.str(), user->UserGroup.Name, user->Department, cards,
                     status, formatUtc(user->StartDatetime), formatUtc(user->ExpiryDatetime)});
    }
    return listing;
}

// The doors listing: every door, or those of one door group (id or name), narrowed to the names
// holding the search text. Ordered by name.
Listing doorsListing(BioStarClient& api, const std::string& search, const std::string& group) {
    ServerResponse response;
    IdNames doors;
    const JsonValue reply = api.DoorList(response, doors);
    if (!response.ok) {
        throw Error(ErrorKind::serverRefused, failure("door list", response));
    }
    Listing listing({"ID", "NAME", "GROUP"}, {{"id"}, {"name"}, {"group_id"}, {"group"}},
                    "No door matches.");
    std::size_t index = 0;
    const std::optional<JsonValue> listed = reply.findPath("DoorCollection.rows");
    for (const auto& door : doors) {
        // The rows the doors were read from, in the same order, name each door's group.
        std::string group_id, group_name;
        if (listed && index < listed->size()) {
            const JsonValue row = listed->element(index);
            group_id = row.findText("door_group_id.id").value_or("");
            group_name = row.findText("door_group_id.name").value_or("");
        }
        ++index;
        if (!search.empty() && !containsIgnoreCaseAscii(door->Name, search)) {
            continue;
        }
        if (!group.empty() && group != group_id && group != group_name) {
            continue;
        }
        listing.add({door->Id, door->Name, group_name},
                    {door->Id, door->Name, group_id, group_name});
    }
    return listing;
}

} // namespace

namespace {

using ListingReader = Listing (*)(BioStarClient&, const std::string&, const std::string&);

// A read-only listing command with its --search and --group options.
CLI::App* addListing(CommandSet& commands, const std::string& name, const std::string& description,
                     ListingReader listing, const std::string& search_help,
                     const std::string& group_help) {
    auto options = std::make_shared<ListingOptions>();
    CLI::App* command = commands.add(name, description, [options, listing](CliIo& io) {
        SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
        BioStarClient api = loginWithStoredConnection(registry);
        writeListing(io.out, options->format, listing(api, options->search, options->group));
        return 0;
    });
    command->add_option("--search", options->search, search_help);
    command->add_option("--group", options->group, group_help);
    addFormatOption(command, options->format, "table, csv or json");
    return command;
}

} // namespace

void addUsersCommand(CommandSet& commands) {
    addListing(commands, "users", "List the BioStar 2 server's users", usersListing,
               "only the users whose name or id holds this text (any case)",
               "only the users of this user group (its id or exact name) and of the groups "
               "below it")
        ->footer("Logs in with the stored connection. Read-only. CSV and JSON fields: userid, "
                 "name, group, department, cards, status, start_datetime, expiry_datetime "
                 "(ISO 8601, UTC).");
    addListing(commands, "doors", "List the BioStar 2 server's doors", doorsListing,
               "only the doors whose name holds this text (any case)",
               "only the doors of this door group (its id or exact name)")
        ->footer("Logs in with the stored connection. Read-only: doors are not opened from "
                 "here. CSV and JSON fields: id, name, group_id, group.");
}

} // namespace quillmere::cli
