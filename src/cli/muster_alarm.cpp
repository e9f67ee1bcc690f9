/*
 * Reads and checks the settings of the muster alarm, decides whether an alarm event may open a
 * muster, and prints a file through lp. The functions share no state; a caller joins them. Printer
 * names and mail addresses are checked when the settings are read, so a bad one shows up then and
 * not in the middle of an alarm. programOnPath yields an absolute path, which suits printWithLp
 * because posix_spawn does not search PATH.
 */
#include "cli/muster_alarm.h"

#include "cli/cli_command.h"
#include "cli/report_mail.h"
#include "cli/text_table.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/settings/value_map.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX has the program declare this itself. It is passed on so that lp runs with this process's
// environment.
extern char** environ;

namespace quillmere::cli {

namespace {

// The items of a list separated by `separator`, spaces around each taken away, empty ones
// dropped.
std::vector<std::string> listed(const std::string& text, char separator = ',') {
    std::vector<std::string> items;
    std::size_t begin = 0;
    // With "a, ,b" the rounds begin at 0, 2 and 4 and give "a", nothing and "b"; begin is then 6,
    // past the size of 5, and the loop ends. An empty text gets one round that adds nothing.
    while (begin <= text.size()) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(begin, end - begin);
        const std::size_t first = item.find_first_not_of(' ');
        const std::size_t last = item.find_last_not_of(' ');
        if (first != std::string::npos) {
            items.push_back(item.substr(first, last - first + 1));
        }
        begin = end + 1;
    }
    return items;
}

bool printerNameGood(const std::string& name) {
    if (name.empty() || name.front() == '-' || name.size() > 127) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, a byte above 0x7f would be negative where char is signed and fail the
        // test below; with it, UTF-8 names pass.
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == '/' || c == '#' || c == '\\' || c == '\'' ||
               c == '"';
    });
}

} // namespace

AlarmSettings readAlarmSettings(SettingsStore& registry) {
    AlarmSettings settings;
    const std::string type = readStringOrDefault(registry, "muster-alarm-event-type");
    if (!type.empty()) {
        // An empty setting leaves the event type unset, which means no alarm. Text that is no
        // number is an error, so a typing mistake does not quietly switch the alarm off.
        settings.event_type = tryToInt32(type);
        if (!settings.event_type) {
            throw UsageError("\"muster-alarm-event-type\" is not an event type code: " +
                             terminalText(type));
        }
    }
    for (std::string& printer : listed(readStringOrDefault(registry, "muster-alarm-printers"))) {
        if (!printerNameGood(printer)) {
            throw UsageError("\"muster-alarm-printers\" holds a name that is no printer's: " +
                             terminalText(printer));
        }
        settings.printers.push_back(std::move(printer));
    }
    for (const std::string& address :
         listed(readStringOrDefault(registry, "muster-alarm-mail-to"))) {
        settings.mail_to.push_back(checkedMailAddress(address));
    }
    return settings;
}

std::optional<std::string> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    // An empty entry means the current folder, and a relative one depends on it: neither is
    // taken.
    for (const std::string& folder : listed(path, ':')) {
        // listed() drops empty items, so front() has a character to read. Folders are tried in
        // PATH order and the first hit wins.
        if (folder.front() == '/') {
            std::string candidate = folder;
            candidate.append("/").append(name);
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

bool alarmMayStart(const std::optional<Moment>& when, Moment now, const std::string& last_ended) {
    // With `now` at 12:00:00, an event of 11:58:00 still counts and one of 11:57:59 does not.
    if (!when || *when < now - std::chrono::minutes(2)) {
        return false;
    }
    if (last_ended.empty()) {
        return true;
    }
    const std::optional<std::string> ended = localWallTimeIso8601(last_ended);
    const std::optional<Moment> end = ended ? tryParseIso8601(*ended) : std::nullopt;
    // The end is kept to the second: an alarm within that second is not later than it.
    return end && std::chrono::floor<std::chrono::seconds>(*when) > *end;
}

std::string printWithLp(const std::string& lp, const std::string& printer,
                        const std::string& file, const std::stop_token& stop,
                        int timeout_seconds) {
    std::vector<std::string> args{lp, "-d", printer, "--",
                                  std::filesystem::absolute(file).string()};
    // posix_spawn takes char pointers closed by a null one. They point into `args`, which must
    // therefore stay unchanged until the spawn is done.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // lp gets /dev/null for its three standard streams, so it can neither take this process's
    // input nor write into its output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, lp.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        return "cannot run " + lp + ": " + std::strerror(spawned);
    }
    // The steady clock keeps the limit right when the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while lp runs, which leaves room to look at `stop` and the time limit
        // in each round. Asking for the child first means that an lp that has already finished is
        // judged by its own result, even if a stop came too.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return std::string("lost lp: ") + std::strerror(errno);
        }
        // SIGKILL cannot be blocked or ignored, so the blocking waitpid after it has an end to
        // wait for and leaves no zombie.
        if (stop.stop_requested()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return "the board was ended while lp ran";
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return "lp did not finish within " + std::to_string(timeout_seconds) + " s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    if (WIFEXITED(status)) {
        return "lp ended with exit code " + std::to_string(WEXITSTATUS(status));
    }
    return "lp was ended by signal " + std::to_string(WTERMSIG(status));
}

} // namespace quillmere::cli
