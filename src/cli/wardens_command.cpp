// quillmere-cli wardens add|remove|list|passwd: the accounts of the warden's board.

#include "board/board_state.h"
#include "board/warden_store.h"
#include "cli/cli_command.h"
#include "cli/password_input.h"
#include "cli/text_table.h"
#include "core/base/time.h"

#include <algorithm>
#include <memory>
#include <ostream>

namespace quillmere::cli {

namespace {

using board::WardenRole;
using board::WardenStore;

// What the command line fills in for add, remove and passwd. The role is read by add alone, and
// its default stands when --role is not given.
struct WardenOptions {
    std::string account;
    std::string role = "warden";
};

// The password, typed twice at a terminal; one line of standard input otherwise.
std::string newPassword(CliIo& io, const std::string& account) {
    std::string password = readPassword(io, "New password for " + account + ": ");
    if (io.in_terminal) {
        // Both callers pass the result straight to the store call, so a mismatch throws before
        // that call is made.
        if (readPassword(io, "The same password again: ") != password) {
            throw Error(ErrorKind::input, "The two passwords differ; nothing was changed");
        }
    }
    return password;
}

// Works on a list already read, so remove can count admins in the same snapshot it searched.
std::size_t adminCount(const std::vector<board::Warden>& wardens) {
    return static_cast<std::size_t>(std::count_if(
        wardens.begin(), wardens.end(),
        [](const board::Warden& warden) { return warden.role == WardenRole::Admin; }));
}

int add(CliIo& io, const WardenOptions& options) {
    // An unknown name gives an empty optional. The names are also listed in the --role check in
    // addWardensCommand, so a new role has to be added there as well.
    const std::optional<WardenRole> role = board::wardenRoleNamed(options.role);
    if (!role) {
        throw UsageError("--role is one of viewer, warden, admin, operator");
    }
    WardenStore store(board::boardFilePath());
    // The test looks for admins, not for accounts, and comes before the password prompt. On an
    // empty board a plain add has the default role "warden" and is refused; it passes with --role
    // admin.
    if (adminCount(store.list()) == 0 && *role != WardenRole::Admin) {
        throw UsageError("The board has no admin yet: the first account is made with --role "
                         "admin");
    }
    store.add(options.account, *role, newPassword(io, options.account),
              formatLocalDateTime(board::nowMoment()));
    // The store gets the account name as typed; only the echoed name goes through terminalText.
    io.out << "Added " << terminalText(options.account) << " (" << board::wardenRoleName(*role)
           << ")\n";
    return 0;
}

int remove(CliIo& io, const WardenOptions& options) {
    WardenStore store(board::boardFilePath());
    const std::vector<board::Warden> wardens = store.list();
    // The name must match exactly, upper and lower case included.
    const auto found = std::find_if(wardens.begin(), wardens.end(), [&](const auto& warden) {
        return warden.account == options.account;
    });
    if (found == wardens.end()) {
        throw UsageError("There is no board account " + terminalText(options.account));
    }
    // Keeps at least one admin in the list: with two admins either can go, with one the removal is
    // refused. Accounts with other roles are not held back by the count.
    if (found->role == WardenRole::Admin && adminCount(wardens) == 1) {
        throw Error(ErrorKind::input, "The last admin cannot be removed; add another first");
    }
    store.remove(options.account);
    io.out << "Removed " << terminalText(options.account) << "\n";
    return 0;
}

int list(CliIo& io) {
    WardenStore store(board::boardFilePath());
    // The headings are an ordinary first row, so they count towards the column widths, and a board
    // without accounts prints just them.
    std::vector<std::vector<std::string>> rows{{"account", "role", "created"}};
    for (const board::Warden& warden : store.list()) {
        rows.push_back({warden.account, std::string(board::wardenRoleName(warden.role)),
                        warden.created});
    }
    writeColumns(io.out, rows);
    return 0;
}

int passwd(CliIo& io, const WardenOptions& options) {
    WardenStore store(board::boardFilePath());
    const std::vector<board::Warden> wardens = store.list();
    // Checked before newPassword is called, so a mistyped account name fails without asking for a
    // password.
    if (std::none_of(wardens.begin(), wardens.end(),
                     [&](const auto& warden) { return warden.account == options.account; })) {
        throw UsageError("There is no board account " + terminalText(options.account));
    }
    store.setPassword(options.account, newPassword(io, options.account));
    io.out << "Changed the password of " << terminalText(options.account) << "\n";
    return 0;
}

} // namespace

void addWardensCommand(CommandSet& commands) {
    CLI::App* wardens = commands.add(
        "wardens", "The accounts of the warden's board (quillmere-cli serve)", nullptr);
    // The parent has no handler of its own, so exactly one subcommand must be named; "wardens"
    // alone is a usage error.
    wardens->require_subcommand(1);
    wardens->footer("Passwords are read from the terminal without echo (twice), or as one line "
                    "of standard input, and kept only as Argon2id hashes in board.db beside the "
                    "settings. The first account is an admin.");

    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. The handler's copy of the shared pointer keeps the struct alive until then, and
    // the handler reads the parsed values from it.
    auto add_options = std::make_shared<WardenOptions>();
    CLI::App* add_command = commands.add(
        "add", "Adds an account: viewer (sees the board), warden (marks people, starts and ends "
               "musters), admin (a warden who also sees the report page) or operator (sees the "
               "board and the report page)",
        [add_options](CliIo& io) { return add(io, *add_options); }, wardens);
    add_command->add_option("account", add_options->account, "the account's name")->required();
    add_command
        ->add_option("--role", add_options->role, "viewer, warden (default), admin or operator")
        ->check(CLI::IsMember({"viewer", "warden", "admin", "operator"}));

    auto remove_options = std::make_shared<WardenOptions>();
    CLI::App* remove_command = commands.add(
        "remove", "Removes an account",
        [remove_options](CliIo& io) { return remove(io, *remove_options); }, wardens);
    remove_command->add_option("account", remove_options->account, "the account's name")
        ->required();

    commands.add("list", "Lists the accounts and their roles", [](CliIo& io) { return list(io); },
                 wardens);

    // A struct of its own, so the account parsed here is not shared with add or remove.
    auto passwd_options = std::make_shared<WardenOptions>();
    CLI::App* passwd_command = commands.add(
        "passwd", "Sets an account's password",
        [passwd_options](CliIo& io) { return passwd(io, *passwd_options); }, wardens);
    passwd_command->add_option("account", passwd_options->account, "the account's name")
        ->required();
}

} // namespace quillmere::cli
