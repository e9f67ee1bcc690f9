// quillmere-cli users and doors: read-only listings of the BioStar 2 server's users and doors.
// Opening a door is left to the server's own tools.

#include "adapters/biostar_directory.h"
#include "cli/cli_command.h"
#include "cli/listing_output.h"
#include "cli/stored_connection.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/directory/site_directory.h"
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
    std::optional<double> deadline; // seconds; the stored "report-deadline" when not given
};

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string utcDate(Moment moment) {
    return formatDateTime("yyyy-mm-dd", utcParts(moment));
}

// The id of the user group named by `group`: itself when it is a number, else the id of the
// group of that exact name.
std::int32_t userGroupId(SiteDirectory& directory, const std::string& group) {
    if (allDigits(group)) {
        return toInt32(group);
    }
    const std::vector<DirectoryGroup> groups = directory.userGroups();
    const auto named = std::find_if(groups.begin(), groups.end(),
                                    [&](const DirectoryGroup& each) { return each.name == group; });
    if (named == groups.end() || named->id.empty()) {
        throw Error(ErrorKind::input, "No user group is named \"" + group + "\"");
    }
    return toInt32(named->id);
}

// The users listing: with a group, the group's users (and those of the groups below it), else
// every user; narrowed to the names or ids holding the search text. Ordered by name.
Listing usersListing(SiteDirectory& directory, const std::string& search,
                     const std::string& group) {
    const std::vector<DirectoryUser> users =
        group.empty() ? directory.usersMatching(search)
                      : directory.usersOfGroup(userGroupId(directory, group));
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
    for (const DirectoryUser& user : users) {
        if (!search.empty() && !containsIgnoreCaseAscii(user.name, search) &&
            !containsIgnoreCaseAscii(user.userId, search)) {
            continue;
        }
        const std::string status = user.disabled ? "disabled" : user.expired ? "expired" : "active";
        const std::string cards = std::to_string(user.cards);
        listing.add({user.userId, user.name, user.group, user.department, cards, status,
                     utcDate(user.start) + " to " + utcDate(user.expiry)},
                    {user.userId, user.name, user.group, user.department, cards, status,
                     formatUtc(user.start), formatUtc(user.expiry)});
    }
    return listing;
}

// The doors listing: every door, or those of one door group (id or name), narrowed to the names
// holding the search text. Ordered by name.
Listing doorsListing(SiteDirectory& directory, const std::string& search,
                     const std::string& group) {
    const std::vector<DirectoryDoor> doors = directory.doors();
    Listing listing({"ID", "NAME", "GROUP"}, {{"id"}, {"name"}, {"group_id"}, {"group"}},
                    "No door matches.");
    for (const DirectoryDoor& door : doors) {
        if (!search.empty() && !containsIgnoreCaseAscii(door.name, search)) {
            continue;
        }
        if (!group.empty() && group != door.groupId && group != door.groupName) {
            continue;
        }
        listing.add({door.id, door.name, door.groupName},
                    {door.id, door.name, door.groupId, door.groupName});
    }
    return listing;
}

} // namespace

namespace {

using ListingReader = Listing (*)(SiteDirectory&, const std::string&, const std::string&);

// A read-only listing command with its --search and --group options.
CLI::App* addListing(CommandSet& commands, const std::string& name, const std::string& description,
                     ListingReader listing, const std::string& search_help,
                     const std::string& group_help) {
    auto options = std::make_shared<ListingOptions>();
    CLI::App* command = commands.add(name, description, [options, listing, name](CliIo& io) {
        SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
        BioStarClient api =
            loginWithStoredConnection(registry, name + " command", options->deadline);
        BioStarDirectory directory(api);
        writeListing(io.out, options->format, listing(directory, options->search, options->group));
        return 0;
    });
    command->add_option("--search", options->search, search_help);
    command->add_option("--group", options->group, group_help);
    addFormatOption(command, options->format, "table, csv or json");
    addDeadlineOption(command, options->deadline);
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
