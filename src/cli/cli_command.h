#pragma once

// What every quillmere-cli command shares: the streams it runs with, and the table that ties a
// CLI11 subcommand to the function that runs it. A command lives in a file of its own and adds
// itself with one function, add<Name>Command(CommandSet&); cli_app.cpp lists those functions.

#include "core/base/error.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace quillmere::cli {

// The streams of one run. `in_terminal` and `err_terminal` say whether they are the process's own
// standard input / standard error and those are terminals (the password prompt and progress
// depend on it).
struct CliIo {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool in_terminal = false;
    bool err_terminal = false;
};

// Runs a parsed command; returns the exit code. A quillmere::Error (or any std::exception) that
// escapes is shown on err and gives exit code 1; a UsageError gives exit code 2. Whatever the
// command returns, a failed write to io.out makes the exit code 1.
using CommandRunner = std::function<int(CliIo&)>;

// Exit codes: 0 done, 1 the operation failed, 2 the command line was wrong; 130 and 143 when
// SIGINT or SIGTERM interrupted it (interruption.h).
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A command line that names something that does not exist or cannot be used: an Error of kind
// usage (exit code 2).
class UsageError : public Error {
public:
    explicit UsageError(const std::string& message) : Error(ErrorKind::usage, message) {}
};

class CommandSet {
public:
    explicit CommandSet(CLI::App& app) : app_(app) {}

    CLI::App& app() { return app_; }

    // A subcommand of `parent` (the program itself when null) that runs `runner` when it is the
    // last subcommand on the command line. Options bind to state the runner captures (keep it in
    // a std::shared_ptr so it outlives this call).
    CLI::App* add(const std::string& name, const std::string& description, CommandRunner runner,
                  CLI::App* parent = nullptr);

    // The runner of the deepest subcommand the parsed command line selected; null when none has
    // one (then the caller prints the help of `selected`).
    const CommandRunner* selected(CLI::App*& selected) const;

private:
    struct Entry {
        CLI::App* app;
        CommandRunner runner;
    };
    CLI::App& app_;
    std::vector<Entry> entries_;
};

// One function per command (or command group); each adds its subcommands.
void addLoginTestCommand(CommandSet& commands);
void addSettingsCommand(CommandSet& commands);
void addDevicesCommand(CommandSet& commands);
void addUsersCommand(CommandSet& commands); // users and doors
void addReportCommand(CommandSet& commands);
void addDemoCommand(CommandSet& commands);
void addWatchCommand(CommandSet& commands);
void addServeCommand(CommandSet& commands);   // the warden's board
void addWardensCommand(CommandSet& commands); // the board's accounts
void addMusterPointsCommand(CommandSet& commands);

} // namespace quillmere::cli
