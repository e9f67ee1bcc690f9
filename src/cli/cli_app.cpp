#include "cli/cli_app.h"

#include "cli/cli_command.h"
#include "cli/interruption.h"
#include "cli/text_table.h"
#include "core/base/error.h"
#include "core/settings/app_identity.h"
#include "core/settings/settings_backend.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::cli {

namespace {

// The commands, in the order the help lists them. A new command file adds its function here.
using CommandAdder = void (*)(CommandSet&);
constexpr CommandAdder kCommands[] = {
    addLoginTestCommand, addSettingsCommand, addDevicesCommand,
    addUsersCommand,     addReportCommand,   addDemoCommand,     addWatchCommand,
    addServeCommand,     addWardensCommand,  addMusterPointsCommand,
};

// Sends the settings store's warnings to the run's standard error while the run lasts.
class WarningsTo {
public:
    explicit WarningsTo(std::ostream& err)
        : previous_(setSettingsWarningSink(
              [&err](const std::string& text) { err << "warning: " << text << "\n"; })) {}
    ~WarningsTo() { setSettingsWarningSink(std::move(previous_)); }
    WarningsTo(const WarningsTo&) = delete;
    WarningsTo& operator=(const WarningsTo&) = delete;

private:
    SettingsWarningSink previous_;
};

// For standard output on a pipe, whether its reader closed it before it read all that was
// written: the writes themselves succeed while the pipe has room, so `report | head -c 10` would
// otherwise end with 0 or 1 as the two processes happen to run. Waits while the reader still
// reads (at most kDrainLimit for a reader that neither reads nor closes).
bool pipeReaderLeftEarly(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return false;
    }
    constexpr auto kDrainLimit = std::chrono::seconds(30);
    const auto until = std::chrono::steady_clock::now() + kDrainLimit;
    while (std::chrono::steady_clock::now() < until) {
        // A reader that read it all and then left did not leave early: what is still unread
        // decides first, the closed read end only then.
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0) {
            return false;
        }
        pollfd poll_fd{fd, 0, 0};
        if (::poll(&poll_fd, 1, 0) > 0 && (poll_fd.revents & POLLERR) != 0) {
            // The reader has gone: early only when it left something unread (it may have read
            // the last of it and closed between the two looks).
            int left = 0;
            return ::ioctl(fd, FIONREAD, &left) == 0 && left > 0;
        }
        ::poll(nullptr, 0, 5);
    }
    return false;
}

// Flushes standard output; false when anything written to it was lost (a full disk, a closed
// pipe, a pipe its reader closed before reading it all). The cause is not kept: by the time the
// run ends, errno tells of later calls.
bool outputWritten(std::ostream& out) {
    out.flush();
    bool ok = static_cast<bool>(out);
    if (&out == &std::cout) {
        ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && ok &&
             !pipeReaderLeftEarly(STDOUT_FILENO);
    }
    return ok;
}

// The exit code of a run whose command gave `code`: 1 when its output could not be written.
int checkedExit(int code, std::ostream& out, std::ostream& err) {
    if (outputWritten(out)) {
        return code;
    }
    err << "The output could not be written to standard output\n";
    return code == 0 ? kExitFailure : code;
}

} // namespace

CLI::App* CommandSet::add(const std::string& name, const std::string& description,
                          CommandRunner runner, CLI::App* parent) {
    CLI::App* sub = (parent ? parent : &app_)->add_subcommand(name, description);
    entries_.push_back({sub, std::move(runner)});
    return sub;
}

const CommandRunner* CommandSet::selected(CLI::App*& selected) const {
    selected = &app_;
    while (!selected->get_subcommands().empty()) {
        selected = selected->get_subcommands().front();
    }
    for (const Entry& entry : entries_) {
        if (entry.app == selected && entry.runner) {
            return &entry.runner;
        }
    }
    return nullptr;
}

namespace {

int runParsed(int argc, const char* const* argv, std::istream& in, std::ostream& out,
              std::ostream& err) {
    const ApplicationIdentity& id = appIdentity();
    CLI::App app{id.Title + " " + id.Version +
                 ": who is present in each zone of a site guarded by a BioStar 2 server.\n"
                 "Settings are shared with the desktop application; QUILLMERE_CONFIG_DIR names "
                 "another settings folder."};
    app.name("quillmere-cli");
    app.set_version_flag("--version", id.Title + " " + id.Version);
    app.require_subcommand(0, 1);
    CommandSet commands(app);
    for (CommandAdder adder : kCommands) {
        adder(commands);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << e.what() << "\n"
            << "Run with --help for more information.\n";
        return kExitUsage;
    }
    CLI::App* selected = nullptr;
    const CommandRunner* runner = commands.selected(selected);
    if (!runner) {
        // The program or a command group alone names nothing to do: a wrong command line.
        err << selected->help();
        return kExitUsage;
    }
    CliIo io{in, out, err, &in == &std::cin && ::isatty(STDIN_FILENO) == 1,
             &err == &std::cerr && ::isatty(STDERR_FILENO) == 1};
    try {
        return (*runner)(io);
    } catch (const std::exception& e) {
        out.flush();
        if (kindOf(e, ErrorKind::internal) == ErrorKind::usage) {
            err << terminalText(e.what(), true) << "\n";
            return kExitUsage;
        }
        // A message may carry a server's own text: no control character reaches the terminal.
        // A run cut short by a stop signal may fail for that reason (Ctrl-C stops the
        // simulator of the demo too): it says it was interrupted.
        err << terminalText(stopSignal() ? interruptedMessage(stopSignal()) : e.what(), true)
            << "\n";
        return stopSignal() ? interruptedExitCode(stopSignal()) : kExitFailure;
    }
}

} // namespace

int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err) {
    setQuillmereIdentity();
    WarningsTo warnings(err);
    const int code = checkedExit(runParsed(argc, argv, in, out, err), out, err);
    // A command that stopped for a stop signal, or ended as it came, was interrupted; unless a
    // stop signal is its ordinary end (watch).
    return stopSignal() && !stopWasHandled() ? interruptedExitCode(stopSignal()) : code;
}

} // namespace quillmere::cli
