// quillmere-cli serve: the warden's board, an HTTPS server for the site's network that shows
// the Live list and the muster to the wardens' phones.

#include "adapters/biostar_punch_source.h"
#include "board/board_api.h"
#include "board/board_server.h"
#include "board/board_sessions.h"
#include "board/board_state.h"
#include "board/qr_text.h"
#include "board/report_api.h"
#include "board/report_runs.h"
#include "board/tls_identity.h"
#include "board/warden_store.h"
#include "cli/board_report.h"
#include "cli/cli_command.h"
#include "cli/interruption.h"
#include "cli/report_command.h"
#include "cli/stored_connection.h"
#include "cli/text_table.h"
#include "core/attendance/live_list.h"
#include "core/attendance/muster_store.h"
#include "core/attendance/reader_marks.h"
#include "core/settings/connection.h"
#include "core/settings/muster_points.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/value_map.h"
#include "frontend/login_test.h"
#include "frontend/running_board.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace quillmere::cli {

namespace {

struct ServeOptions {
    std::string listen = "0.0.0.0:8443";
    std::optional<std::string> certificate;
    std::optional<std::string> key;
    std::size_t max_connections = 256;
    double interval = 10;
    double session_hours = 12;
    bool show_metrics_token = false;
    std::size_t max_report_runs = 2; // report runs of the report page at once
};

// "ADDR:PORT" ("[v6]:PORT" for IPv6).
std::pair<std::string, std::uint16_t> listenAddress(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        throw UsageError("--listen takes ADDR:PORT, as 0.0.0.0:8443");
    }
    std::string address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    const std::optional<std::int32_t> port = tryToInt32(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535 || address.empty()) {
        throw UsageError("--listen takes ADDR:PORT, as 0.0.0.0:8443");
    }
    return {address, static_cast<std::uint16_t>(*port)};
}

// The addresses a phone on the site's network can reach this computer at: the listening one,
// or for 0.0.0.0 each IPv4 address of an interface that is up and not the loopback.
std::vector<std::string> reachableAddresses(const std::string& listening) {
    if (listening != "0.0.0.0" && listening != "::") {
        return {listening};
    }
    std::vector<std::string> found;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) == 0) {
        for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
                (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
                continue;
            }
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) {
                found.emplace_back(text);
            }
        }
        ::freeifaddrs(all);
    }
    if (found.empty()) {
        found.emplace_back("127.0.0.1");
    }
    return found;
}

std::string urlOf(const std::string& address, std::uint16_t port) {
    const bool v6 = address.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

// The muster the board shows: the open one, or else the last one ended, with its marks and
// its last saved roll call.
struct ShownMuster {
    std::optional<Muster> muster;
    std::vector<RollCallMark> marks;
    std::optional<RollCallSave> saved;
};
ShownMuster shownMuster(MusterStore& store) {
    std::optional<Muster> muster = store.openMuster();
    if (!muster) {
        std::vector<Muster> all = store.musters();
        if (!all.empty()) {
            muster = all.front();
        }
    }
    ShownMuster shown{muster, {}, std::nullopt};
    if (muster) {
        shown.marks = store.marks(muster->id);
        shown.saved = store.lastRollCallSave(muster->id);
    }
    return shown;
}

int runServe(CliIo& io, const ServeOptions& options) {
    board::WardenStore wardens(board::boardFilePath());
    if (options.show_metrics_token) {
        io.out << wardens.metricsToken() << "\n";
        return 0;
    }
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    requireConnection(registry);
    const std::vector<board::Warden> accounts = wardens.list();
    if (std::none_of(accounts.begin(), accounts.end(), [](const board::Warden& warden) {
            return warden.role == board::WardenRole::Admin;
        })) {
        throw UsageError("The board has no admin: make one first with quillmere-cli wardens add "
                         "NAME --role admin");
    }
    if (options.certificate.has_value() != options.key.has_value()) {
        throw UsageError("--certificate and --key go together");
    }
    const auto [address, port] = listenAddress(options.listen);
    std::vector<std::string> names = reachableAddresses(address);
    if (const std::string host = hostName(); !host.empty()) {
        names.push_back(host);
    }
    names.emplace_back("localhost");
    names.emplace_back("127.0.0.1");
    const board::TlsIdentity identity =
        options.certificate
            ? board::readTlsIdentity(*options.certificate, *options.key)
            : board::selfSignedIdentity(settingsFilePath().parent_path(), names);

    LiveRequest request;
    request.clock_types = listedClockTypes(registry, std::string("in,count"));
    request.zone = "";
    request.settings = readReportSettings(registry);
    const MusterPointSettings points = readMusterPointSettings(registry);
    for (const MusterPoint& point : points.points) {
        request.watched_devices.push_back(point.device_id);
    }
    request.late_after = points.late_after;
    request.source = std::make_unique<BioStarPunchSource>(
        BioStarClient(transportOptionsFromSettings(registry)), storedLoginReader());
    LiveRunnerOptions live;
    live.interval = std::chrono::milliseconds(
        std::max<long long>(1, std::llround(options.interval * 1000)));
    live.max_backoff = std::max(live.interval, std::chrono::milliseconds(std::chrono::seconds(60)));
    live.stream_url = readStringOrDefault(registry, "bs2-api-stream-url");

    MusterStore musters(musterFilePath());
    std::mutex musters_mutex;
    board::BoardState state;
    state.setSilentAfter(points.silent_after, request.window_hours);
    auto reload = [&] {
        ShownMuster shown;
        {
            std::lock_guard lock(musters_mutex);
            shown = shownMuster(musters);
        }
        state.takeRollCall(shown.muster, std::move(shown.marks), std::move(shown.saved));
    };
    board::SessionTable sessions(std::chrono::seconds(
        std::max<long long>(60, std::llround(options.session_hours * 3600))));
    board::LoginLimiter limiter(5, std::chrono::minutes(15));
    board::BoardApi api(state, musters, musters_mutex, wardens, sessions, limiter,
                        wardens.metricsToken(), reload);

    // The report page's runs, on worker threads of their own.
    StoredReportEngine report_engine;
    board::ReportRuns report_runs(report_engine, options.max_report_runs);
    board::ReportApi report_api(report_runs);
    api.setReportApi(&report_api);

    board::BoardServerOptions server_options;
    server_options.address = address;
    server_options.port = port;
    server_options.certificate_pem = identity.certificate_pem;
    server_options.key_pem = identity.key_pem;
    server_options.max_connections = options.max_connections;
    board::BoardServer server(api, server_options);
    state.onChange([&server](const std::string& json) { server.broadcast(json); });
    reload();

    const std::uint16_t bound = server.port();
    const std::string url = urlOf(reachableAddresses(address).front(), bound);
    const std::string fingerprint = board::certificateFingerprint(identity.certificate_pem);
    // The desktop shows the board from this file while it runs (written before the address is
    // printed, so whoever reads the address finds the file).
    const std::filesystem::path running_file = runningBoardPath();
    writeRunningBoard(running_file,
                      {url, fingerprint, board::certificatePublicKeyPin(identity.certificate_pem)});
    struct RunningFileRemover {
        std::filesystem::path file;
        ~RunningFileRemover() { removeRunningBoard(file); }
    } const remove_at_end{running_file};
    io.out << "The warden's board: " << url << "\n"
           << "Listening on " << (address.find(':') != std::string::npos ? "[" + address + "]" : address)
           << ":" << bound << "\n"
           << "Certificate SHA-256: " << fingerprint << "\n";
    if (io.out.rdbuf() != nullptr) {
        io.out << board::qrText(url);
    }
    io.out << std::flush;

    const StopScope stoppable;
    std::stop_source stopper;
    const std::stop_callback forward(stopToken(), [&stopper] { stopper.request_stop(); });
    const std::stop_token stop = stopper.get_token();

    // Marks made by the desktop or watch in the same muster.db, seen within a second.
    std::jthread outside([&](const std::stop_token& own) {
        std::int64_t seen = -1;
        std::mutex wait_mutex;
        std::condition_variable_any wake;
        while (!own.stop_requested() && !stop.stop_requested()) {
            std::int64_t now = 0;
            {
                std::lock_guard lock(musters_mutex);
                now = musters.outsideChanges();
            }
            if (now != seen) {
                seen = now;
                reload();
            }
            std::unique_lock lock(wait_mutex);
            wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        }
    });

    {
        LiveList list(
            std::make_unique<LiveSession>(std::move(request)),
            [&live](LiveSession& session) { return std::make_unique<LiveRunner>(session, live); });
        list.runner().onStateChange([&](StreamState stream, const std::string& reason) {
            state.takeStream(stream, reason);
            io.err << "Board: the event stream is " << streamStateName(stream)
                   << (reason.empty() ? "" : ": " + terminalText(reason)) << "\n"
                   << std::flush;
        });
        bool was_stale = false;
        std::size_t skipped = 0; // event rows no refresh could read, since the start
        list.run(LiveListForm::EachPersonOnce, stop, [&](const LiveListView& view) {
            skipped += view.skipped;
            // A punch at a muster point marks the person safe before the board shows the list.
            std::size_t marked = 0;
            {
                std::lock_guard lock(musters_mutex);
                marked = applyReaderMarks(musters, view.punches, points.points, view.devices,
                                          "board")
                             .size();
            }
            if (marked > 0) {
                reload();
            }
            state.takeView(view, skipped);
            if (view.stale != was_stale) {
                was_stale = view.stale;
                io.err << (view.stale ? "Board: the list is stale: " + terminalText(view.stale_reason)
                                      : std::string("Board: the list is current again"))
                       << "\n"
                       << std::flush;
            }
            return true;
        });
    }
    outside.request_stop();
    server.stop();
    if (stop.stop_requested()) {
        stopHandled();
    }
    return 0;
}

} // namespace

void addServeCommand(CommandSet& commands) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App* serve = commands.add(
        "serve", "The warden's board: the Live list and the muster on any phone, over HTTPS",
        [options](CliIo& io) { return runServe(io, *options); });
    serve->add_option("--listen", options->listen,
                      "ADDR:PORT to listen on (default 0.0.0.0:8443; port 0: any free port)");
    serve->add_option("--certificate", options->certificate,
                      "the PEM certificate (chain) to serve; default: a self-signed one made at "
                      "the first start beside the settings");
    serve->add_option("--key", options->key, "the PEM private key of --certificate");
    serve->add_option("--max-connections", options->max_connections,
                      "connections open at once (default 256); more are closed at once")
        ->check(CLI::PositiveNumber);
    serve
        ->add_option("--interval", options->interval,
                     "seconds between refreshes when no event comes (default 10)")
        ->check(CLI::PositiveNumber);
    serve->add_option("--session-hours", options->session_hours,
                      "hours a login lasts (default 12)")
        ->check(CLI::PositiveNumber);
    serve
        ->add_option("--max-report-runs", options->max_report_runs,
                     "report runs of the report page at once (default 2; each account runs one "
                     "at a time); one more is answered 503")
        ->check(CLI::Range(1, 64));
    serve->add_flag("--show-metrics-token", options->show_metrics_token,
                    "print the bearer token of /metrics (made the first time) and exit");
    serve->footer(
        "Reads the presence list as watch does (the event stream, refreshes at the interval, "
        "late uploads) and serves it to the wardens' phones with the muster of muster.db, shared "
        "with the desktop and watch. Prints the address, the certificate's SHA-256 fingerprint "
        "and a QR code of the address; logs to standard error. Accounts: quillmere-cli wardens. "
        "SIGINT and SIGTERM end it with exit code 0.");
}

} // namespace quillmere::cli
