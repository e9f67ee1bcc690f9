// quillmere-cli demo: a simulated BioStar 2 site, a fresh settings store configured for it the
// way an operator configures a real one, and a report of who is present.

#include "cli/child_process.h"
#include "cli/cli_command.h"
#include "cli/interruption.h"
#include "cli/login_test_command.h"
#include "cli/report_command.h"
#include "cli/watch_command.h"
#include "core/base/error.h"
#include "core/settings/connection.h"
#include "core/settings/reg_file.h"
#include "core/settings/registry.h"
#include "core/zones/zone_tree.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace quillmere::cli {

namespace {

namespace fs = std::filesystem;

// The simulator's own account (its defaults): the demo types this password in the login test.
constexpr const char* kSimulatorLogin = "admin";
constexpr const char* kSimulatorPassword = "admin";

// The parsed command line. An optional left empty is not passed on, so the simulator's own default
// applies; `live_rate` has a value from the start but is passed only with `live`.
struct DemoOptions {
    bool serve = false;
    bool keep = false;
    bool https = false;
    std::optional<int> seed;
    std::optional<int> devices;
    std::optional<int> users;
    std::optional<int> events_per_device;
    bool live = false;
    double live_rate = 20;
    std::optional<int> refreshes;
};

// A new folder under the temporary folder, removed with everything in it unless kept - also
// when a stop signal ends the process at once.
class DemoFolder {
public:
    // The path must exist before the exit action can refer to it. If create() throws, no action is
    // registered. The action captures `this`, which is why the class cannot be copied.
    DemoFolder() : path_(create()), removal_([this] { remove(); }) {}
    // The exit action is still registered while this body runs and is dropped before `path_` is
    // destroyed, so the signal thread never sees a dead path. Removing the folder a second time
    // does no harm: remove_all does not treat a missing path as an error.
    ~DemoFolder() { remove(); }
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    const fs::path& path() const { return path_; }
    void keep() { keep_ = true; }

private:
    // mkdtemp creates the folder and writes its final name over the X characters, so it needs a
    // writable buffer; `pattern` then holds the real path.
    static fs::path create() {
        std::string pattern = (fs::temp_directory_path() / "quillmere-demo-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw Error(ErrorKind::store, "Cannot create a temporary folder for the demo");
        }
        return pattern;
    }
    void remove() const {
        if (!keep_) {
            // The error_code overload keeps remove_all from throwing on a file system error, which
            // matters because this runs in a destructor and in an exit action.
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }

    fs::path path_;
    // Atomic because the signal thread may read it through the exit action while the command's
    // thread sets it.
    std::atomic<bool> keep_{false};
    // Declared last, so it is destroyed first: its destructor takes the action off the list while
    // the members that action uses are still alive.
    ExitAction removal_;
};

// Points this process's settings store at `folder` and gives the variable back afterwards.
class ConfigDirOverride {
public:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv below.
    explicit ConfigDirOverride(const fs::path& folder) {
        if (const char* previous = std::getenv("QUILLMERE_CONFIG_DIR")) {
            previous_ = previous;
        }
        ::setenv("QUILLMERE_CONFIG_DIR", folder.c_str(), 1);
    }
    // An unset variable and one set to empty text are told apart: the first is unset again, the
    // second gets its empty value back.
    ~ConfigDirOverride() {
        if (previous_) {
            ::setenv("QUILLMERE_CONFIG_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("QUILLMERE_CONFIG_DIR");
        }
    }
    ConfigDirOverride(const ConfigDirOverride&) = delete;
    ConfigDirOverride& operator=(const ConfigDirOverride&) = delete;

private:
    std::optional<std::string> previous_;
};

// An empty QUILLMERE_BS2SIM counts as not set, so the simulator beside this program is used.
std::string simulatorPath() {
    if (const char* path = std::getenv("QUILLMERE_BS2SIM"); path && *path) {
        return path;
    }
    return besideThisProgram("bs2sim");
}

std::string readFileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw Error(ErrorKind::store, "Cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// "listening on http://127.0.0.1:PORT": the URL.
std::string listeningUrl(ChildProcess& simulator) {
    std::optional<std::string> line = simulator.readLine(std::chrono::seconds(60));
    const std::string prefix = "listening on ";
    if (!line || !line->starts_with(prefix)) {
        throw Error(ErrorKind::protocol,
                    "The simulator did not start" + (line ? ": " + *line : std::string()));
    }
    return line->substr(prefix.size());
}

// Starts the simulator, imports the settings it wrote, logs in, then either watches live or prints
// one report and, with --serve, waits. A failed step throws or returns its exit code, and the
// locals clean up in reverse order: first the environment variable is restored, then the simulator
// object goes, then the folder. Keep their declarations in this order.
int runDemo(CliIo& io, const DemoOptions& options) {
    // Ctrl-C stops the demo between its steps; its simulator stops and its folder goes.
    StopScope stoppable;
    // Port 0 lets the system pick a free port; the real one is known only from the URL the
    // simulator prints.
    std::vector<std::string> args = {"--port", "0"};
    auto pass = [&args](const char* name, const std::optional<int>& value) {
        if (value) {
            args.emplace_back(name);
            args.push_back(std::to_string(*value));
        }
    };
    pass("--seed", options.seed);
    pass("--devices", options.devices);
    pass("--users", options.users);
    pass("--events-per-device", options.events_per_device);
    if (options.https) {
        args.emplace_back("--https");
    }
    if (options.live) {
        // Punches keep coming, and the server pushes each one on its event stream.
        args.emplace_back("--live-rate");
        // A stream writes 20 as "20" and 0.5 as "0.5", where std::to_string would give
        // "20.000000".
        std::ostringstream rate;
        rate << options.live_rate;
        args.push_back(rate.str());
        args.emplace_back("--stream");
    }

    // Declared before the simulator so that it outlives it: the simulator writes site.reg in here,
    // and the folder is removed only after the child object is gone.
    DemoFolder folder;
    const fs::path config = folder.path() / "config";
    const fs::path site_reg = folder.path() / "site.reg";
    args.emplace_back("--write-site-settings");
    args.push_back(site_reg.string());

    io.out << "Quillmere demo: a simulated BioStar 2 site on this computer.\n";
    const std::string simulator_path = simulatorPath();
    // Checked before the start so that a missing program gives a message with its path and the
    // variable that changes it.
    if (::access(simulator_path.c_str(), X_OK) != 0) {
        throw Error(ErrorKind::store,
                    "Cannot find the simulator at " + simulator_path +
                        " (it is built next to quillmere-cli; QUILLMERE_BS2SIM names another)");
    }
    ChildProcess simulator(simulator_path, args);
    const std::string url = listeningUrl(simulator);
    throwIfInterrupted();
    // Stays at its defaults without --https; with it, only the pinned key is set.
    CertificateSettings certificates;
    if (options.https) {
        // The operator would compare this pin with the server's own certificate; the demo takes
        // it from the simulator it started.
        std::optional<std::string> pin = simulator.readLine(std::chrono::seconds(10));
        // The simulator's lines are read strictly in order: the URL, then the pin with --https,
        // then the stream with --live. Each is read only when its option was passed, since waiting
        // for a line that never comes would fail the demo. The 4 characters of "pin " are cut off.
        if (!pin || !pin->starts_with("pin ")) {
            throw Error(ErrorKind::protocol, "The simulator did not report its certificate's pin");
        }
        certificates.pinned_key = pin->substr(4);
    }
    std::string stream_url;
    if (options.live) {
        std::optional<std::string> line = simulator.readLine(std::chrono::seconds(10));
        if (!line || !line->starts_with("stream on ")) {
            throw Error(ErrorKind::protocol, "The simulator did not report its event stream");
        }
        // Skips the 10 characters of "stream on ".
        stream_url = line->substr(10);
    }
    io.out << "Simulator: " << url << " (bs2sim, process " << simulator.pid() << ")\n";
    if (options.live) {
        io.out << "Event stream: " << stream_url << "; " << options.live_rate
               << " new punches a minute\n";
    }

    // Must come before the first settingsFolder() call below, so that the import, the login test
    // and the report all work on the demo's store and not on the user's own.
    ConfigDirOverride store(config);
    io.out << "Settings: a fresh store in " << config.string() << "\n";
    {
        // The store object lives only in this block, so it is gone before later steps open their
        // own. Nothing waits for site.reg here: it has to be written by the time the simulator has
        // printed its lines, else readFileBytes throws.
        SettingsStore registry(settingsFolder(), true);
        const RegFileContent content =
            parseRegText(readFileBytes(site_reg), registry.currentPath());
        registry.apply(content.changes);
        io.out << "Imported the site's settings (" << site_reg.filename().string()
               << "): " << content.changes.size()
               << " values - zones, devices that take part, T&A key mappings, event types, "
                  "connection.\n";
        io.out << "Zones:";
        const char* separator = " ";
        for (const std::string& zone :
             ZoneTree::parse(registry.readString("json_zones")).fullNames()) {
            io.out << separator << zone;
            separator = ", ";
        }
        io.out << "\n";
    }

    throwIfInterrupted();
    io.out << "\nConnection test (login-test with the simulator's password):\n";
    ConnectionFields fields;
    {
        SettingsStore registry(settingsFolder(), true);
        fields = loadConnectionFields(registry);
    }
    // The imported user id wins and the simulator's login is only a fallback, while the password
    // is always the simulator's.
    fields.user_id = fields.user_id.empty() ? kSimulatorLogin : fields.user_id;
    fields.password = kSimulatorPassword;
    if (int code = runLoginTest(io, fields, certificates); code != 0) {
        return code;
    }
    throwIfInterrupted();

    if (options.live) {
        io.out << "\nLive presence (quillmere-cli watch): a new list whenever a punch changes it; "
                  "Ctrl-C ends the demo.\n\n"
               << std::flush;
        WatchOptions watch;
        watch.refreshes = options.refreshes;
        const int code = runWatchCommand(io, watch);
        // Stopped by hand so that "Stopped." is true when printed; the watch's exit code is still
        // what the demo returns.
        simulator.stop();
        if (options.keep) {
            folder.keep();
            io.out << "The demo's settings stay in " << config.string() << ".\n";
        }
        io.out << "Stopped.\n" << std::flush;
        return code;
    }

    io.out << "\nReport (current presence; read-back, clock types and zone as the desktop app "
              "stores them):\n\n";
    if (int code = runReportCommand(io, ReportOptions{}); code != 0) {
        return code;
    }

    // Only decides which hint is printed; the demo never starts the desktop application itself.
    const std::string desktop = besideThisProgram("quillmere");
    const bool desktop_built = ::access(desktop.c_str(), X_OK) == 0;
    // The override above reaches only this process and its children, so the commands printed for
    // another shell must carry the variable themselves.
    const std::string config_env = "QUILLMERE_CONFIG_DIR=" + config.string();
    io.out << "\n";
    if (!options.serve) {
        io.out << "To open the desktop application on this demo, run quillmere-cli demo --serve: "
                  "it keeps the simulator running and prints the command.\n";
        if (!desktop_built) {
            io.out << "(The desktop application is not installed here: it is the package "
                      "quillmere.)\n";
        }
        if (options.keep) {
            folder.keep();
            io.out << "The demo's settings stay in " << config.string()
                   << " (the simulator stops now).\n";
        }
        io.out.flush();
        return 0;
    }

    io.out << "The simulator keeps running at " << url << " (login " << kSimulatorLogin
           << ", password " << kSimulatorPassword << ").\n";
    if (desktop_built) {
        io.out << "Open the desktop application on this demo with:\n  " << config_env << " "
               << desktop << "\n";
    } else {
        io.out << "The desktop application is not installed here (it is the package quillmere); "
                  "once it is, open it on this demo with:\n  "
               << config_env << " quillmere\n";
    }
    io.out << "The CLI works on the same demo now, for example:\n  " << config_env << " "
           << besideThisProgram("quillmere-cli") << " report --format json\n"
           << "Press Ctrl-C to stop the simulator"
           << (options.keep ? "" : " and remove the demo's settings") << ".\n";
    // Without the flush, the commands the user needs could sit in the buffer for the whole wait.
    io.out.flush();
    // Set before the wait, because a stop signal can end the process through the exit action,
    // which reads this flag.
    if (options.keep) {
        folder.keep();
    }
    // The StopScope at the top lets this return and the cleanup run when signals are watched; a
    // second signal or the end of the grace period ends the process at once.
    waitForStopSignal();
    simulator.stop();
    io.out << "Stopped.\n";
    return 0;
}

} // namespace

void addDemoCommand(CommandSet& commands) {
    // Shared with the runner: CLI11 writes the options here while parsing, after this function has
    // returned, and the runner reads them later.
    auto options = std::make_shared<DemoOptions>();
    CLI::App* demo = commands.add(
        "demo", "Start a simulated site, configure a fresh settings store for it, print a report",
        [options](CliIo& io) { return runDemo(io, *options); });
    demo->add_flag(
        "--serve", options->serve,
        "keep the simulator running after the report, print how to open the desktop "
        "application on the demo, and wait for Ctrl-C (or SIGTERM), which ends it with 130 (143)");
    demo->add_flag("--keep", options->keep, "keep the demo's settings store on exit");
    demo->add_flag("--https", options->https,
                   "serve HTTPS with a self-signed certificate, trusted by its pinned key");
    demo->add_option("--seed", options->seed, "seed of the generated site (bs2sim --seed)");
    demo->add_option("--devices", options->devices, "punch devices of the site")
        ->check(CLI::Range(1, 10000));
    demo->add_option("--users", options->users, "users of the site")->check(CLI::Range(1, 1000000));
    demo->add_option("--events-per-device", options->events_per_device,
                     "punches per device in the last 24 hours")
        ->check(CLI::Range(0, 1000000));
    CLI::Option* live = demo->add_flag(
        "--live", options->live,
        "after the connection test, watch the presence list live (as quillmere-cli watch) while "
        "the simulator adds punches and pushes them on its event stream, until Ctrl-C or "
        "SIGTERM (exit code 0)");
    // runDemo returns from its live branch before it looks at `serve`, so the two together are
    // refused while parsing.
    live->excludes(demo->get_option("--serve"));
    demo->add_option("--live-rate", options->live_rate,
                     "with --live: new punches a minute (default 20)")
        ->check(CLI::Range(0.1, 6000.0))
        ->needs(live);
    // Zero is refused; leaving the option out is how to ask for no limit.
    demo->add_option("--refreshes", options->refreshes,
                     "with --live: stop after this many refreshes")
        ->check(CLI::PositiveNumber)
        ->needs(live);
    demo->footer(
        "Runs bs2sim (next to quillmere-cli, or $QUILLMERE_BS2SIM) on a free loopback port, "
        "imports the .reg file it writes into a temporary settings store (QUILLMERE_CONFIG_DIR "
        "for this process), tests and stores the connection with login-test, and prints the "
        "report the desktop app would show. The simulator stops and the store is removed on "
        "exit, unless --keep.");
}

} // namespace quillmere::cli
