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
#include "cli/muster_alarm.h"
#include "cli/muster_snapshots.h"
#include "cli/report_command.h"
#include "cli/report_mail.h"
#include "cli/stored_connection.h"
#include "cli/text_table.h"
#include "core/attendance/live_list.h"
#include "core/attendance/muster_store.h"
#include "core/attendance/people_count.h"
#include "core/base/atomic_file.h"
#include "core/base/error.h"
#include "core/attendance/reader_marks.h"
#include "core/settings/connection.h"
#include "core/settings/muster_points.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/value_map.h"
#include "frontend/login_test.h"
#include "frontend/running_board.h"
#include "painter/report_common.h"

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <ostream>
#include <thread>
#include <utility>
#include <unistd.h>

namespace quillmere::cli {

namespace {

// The options of one serve call, with the values that hold when a flag is absent. addServeCommand
// binds the flags to these fields and repeats the defaults in its help texts, so a changed default
// has to change in both places.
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
    // The last colon parts off the port, so the colons inside an IPv6 address stay in it:
    // [::]:8443 gives the address :: and the port 8443. A text without a colon, or with nothing
    // behind it, is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        throw UsageError("--listen takes ADDR:PORT, as 0.0.0.0:8443");
    }
    std::string address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    const std::optional<std::int32_t> port = tryToInt32(text.substr(colon + 1));
    // Port 0 passes and leaves the choice to the system; runServe reads the port it got back from
    // the server. An empty address is refused, so :8443 alone does not stand for all interfaces.
    if (!port || *port < 0 || *port > 65535 || address.empty()) {
        throw UsageError("--listen takes ADDR:PORT, as 0.0.0.0:8443");
    }
    return {address, static_cast<std::uint16_t>(*port)};
}

// The addresses a phone on the site's network can reach this computer at: the listening one,
// or for 0.0.0.0 each IPv4 address of an interface that is up and not the loopback.
std::vector<std::string> reachableAddresses(const std::string& listening) {
    // Only the two wildcard addresses need a look at the interfaces. For :: as well, just the IPv4
    // addresses are collected.
    if (listening != "0.0.0.0" && listening != "::") {
        return {listening};
    }
    std::vector<std::string> found;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) == 0) {
        for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
            // An interface may come without an address, so the pointer is tested before the family
            // is read through it.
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
    // The result is never empty, which runServe relies on when it takes front() for the printed
    // URL. Without a network the board can still be opened on this computer.
    if (found.empty()) {
        found.emplace_back("127.0.0.1");
    }
    return found;
}

std::string urlOf(const std::string& address, std::uint16_t port) {
    // A colon in the address means IPv6, which a URL needs in brackets to keep the port apart from
    // the address.
    const bool v6 = address.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

std::string hostName() {
    char name[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the name even if
    // gethostname cut it short. A failure gives an empty name, which runServe leaves out.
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
    // Runs with the store's mutex held by the caller. An open muster wins; otherwise the first of
    // musters() is taken, so the list has to have the latest first, as startFromAlarm expects too.
    // With no muster at all, marks and save stay empty.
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

// Writes the shown muster's roll call into the snapshot folders while it is open: at once when it
// opens, then every interval, and once more when it ends. A folder that fails is a warning on
// the board until it is written again; the muster goes on either way.
class SnapshotKeeper {
public:
    SnapshotKeeper(board::BoardState& state, SnapshotSettings settings, std::string header,
                   std::function<void(const std::string&)> log)
        : state_(state), settings_(std::move(settings)), header_(std::move(header)),
          log_(std::move(log)) {
        for (const std::filesystem::path& folder : settings_.folders) {
            sweepStaleSnapshots(folder);
        }
    }

    // Called often (a few times a second): writes when a snapshot is due.
    void tick() {
        auto [muster, lines] = state_.rollCall();
        const bool open = muster && muster->ended.empty();
        const auto now = std::chrono::steady_clock::now();
        // A muster not written yet has an id other than written_, so it is due at once; after that
        // the interval counts from last_. With 30 seconds and a write at 12:00:00, the ticks until
        // 12:00:30 return without work.
        const bool due = open && (written_ != muster->id || now - last_ >= settings_.interval);
        // An ended muster is written again only if this keeper wrote it while it was open. One
        // that had ended before the board started finds written_ at 0 and gets no file.
        const bool last_one = !open && muster && written_ == muster->id;
        if (!due && !last_one) {
            return;
        }
        write(*muster, lines);
        // Set whatever the outcome, so a folder that failed is tried again after the interval and
        // not at the next tick.
        last_ = now;
        // Back at 0 after the final write, last_one is false on the next tick, so the ending is
        // written a single time.
        written_ = open ? muster->id : 0;
    }

private:
    void write(const Muster& muster, const std::vector<RollCallLine>& lines) {
        // One moment for both files, so the PDF and the HTML page carry the same printing time.
        const std::string at = report::printingMoment();
        // A PDF that cannot be painted (a full TMPDIR) is its own warning; the HTML is still
        // written, and no folder is blamed for it.
        std::string pdf;
        std::string pdf_error;
        try {
            pdf = rollCallPdf(muster, lines, at);
        } catch (const std::exception& e) {
            pdf_error = e.what();
        }
        const std::string pdf_warning =
            pdf_error.empty() ? "" : "The roll call's PDF could not be painted: " + pdf_error;
        // Handed over on success too: the empty text takes back a warning given earlier under the
        // same key.
        state_.takeWarning("snapshot pdf", pdf_warning);
        // The board hears of each write, the log only of a changed text, so a disk that stays full
        // does not add a line at every interval.
        if (said_["snapshot pdf"] != pdf_warning) {
            said_["snapshot pdf"] = pdf_warning;
            if (!pdf_warning.empty()) {
                log_("Board: " + pdf_warning);
            }
        }
        std::vector<SnapshotOutcome> outcomes = writeSnapshots(
            settings_, snapshotName(muster), pdf, rollCallHtml(muster, lines, header_, at));
        for (const SnapshotOutcome& outcome : outcomes) {
            const std::string key = "snapshot " + outcome.folder.string();
            const std::string warning = outcome.error.empty() ? "" : snapshotWarning(outcome);
            state_.takeWarning(key, warning);
            // A folder not seen before gets an empty entry, so a first success logs nothing; the
            // line that it is written again comes only after a warning.
            std::string& said = said_[key];
            if (said != warning) {
                log_(warning.empty() ? "Board: the roll call's snapshots are written to " +
                                           outcome.folder.string() + " again"
                                     : "Board: " + warning);
                said = warning;
            }
        }
    }

    // Held by reference, so the state has to outlive the keeper; runServe declares it well before
    // the thread that owns the keeper.
    board::BoardState& state_;
    SnapshotSettings settings_;
    std::string header_;
    std::function<void(const std::string&)> log_;
    std::int64_t written_ = 0; // the open muster last written
    std::chrono::steady_clock::time_point last_{};
    // The last warning logged for each key; empty when none stands.
    std::map<std::string, std::string> said_;
};

// Prints and mails the roll call of a muster the alarm started, off the event stream's thread.
void sendAlarmRollCall(board::BoardState& state, const AlarmSettings& alarm, const Muster& muster,
                       const std::function<void(const std::string&)>& log,
                       const std::stop_token& stop) {
    // The lines come from the board's state and not from the store, so the paper shows what the
    // wardens see on their phones.
    auto [shown, lines] = state.rollCall();
    if (!shown || shown->id != muster.id) {
        return; // ended meanwhile, or another is shown: nothing of this one to send
    }
    const std::string printed_at = report::printingMoment();
    std::string pdf;
    try {
        pdf = rollCallPdf(muster, lines, printed_at);
    } catch (const std::exception& e) {
        // Without the PDF there is nothing to print or attach, so this ends the mailing as well.
        state.takeWarning("print", std::string("The roll call could not be printed: ") + e.what());
        log(std::string("Board: the roll call could not be painted: ") + e.what());
        return;
    }
    const std::string name = snapshotName(muster);
    if (!alarm.printers.empty()) {
        const std::optional<std::string> lp = programOnPath("lp");
        // Collects the trouble of all printers, parted by semicolons, so one failing printer does
        // not keep the next from its copy. Still empty at the end, it clears the print warning.
        std::string failures;
        if (!lp) {
            failures = "lp is not installed";
        } else {
            // A file of its own for lp to read, in a private folder, gone once printed.
            std::string folder_pattern =
                (std::filesystem::temp_directory_path() / "quillmere-alarm-XXXXXX").string();
            // mkdtemp replaces the XXXXXX inside the string, so from here on folder_pattern holds
            // the real name. The folder is made for its owner alone, which keeps the names on the
            // roll call from other users.
            if (::mkdtemp(folder_pattern.data()) == nullptr) {
                failures = std::string("no temporary folder: ") + std::strerror(errno);
            } else {
                // Gone on every way out, a failed write or an ended board included.
                struct FolderRemover {
                    std::filesystem::path folder;
                    ~FolderRemover() {
                        std::error_code ignored;
                        std::filesystem::remove_all(folder, ignored);
                    }
                } const remove_at_end{folder_pattern};
                const std::filesystem::path file =
                    std::filesystem::path(folder_pattern) / (name + ".pdf");
                bool written = false;
                {
                    std::ofstream out(file, std::ios::binary);
                    out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
                    // Closing flushes what is buffered, so a late write error shows in fail()
                    // below. In that condition file_size has to stand before size_error, as it is
                    // the call that sets it.
                    out.close();
                    std::error_code size_error;
                    written = !out.fail() &&
                              std::filesystem::file_size(file, size_error) == pdf.size() &&
                              !size_error;
                }
                if (!written) {
                    failures = "the roll call's file could not be written in " + folder_pattern;
                }
                for (const std::string& printer : alarm.printers) {
                    // A stop leaves the remaining printers out without naming them as failures.
                    if (!written || stop.stop_requested()) {
                        break;
                    }
                    // The stop token goes along so that waiting for lp does not hold up the
                    // board's end. An empty answer is success, other text is the reason shown.
                    const std::string failed = printWithLp(*lp, printer, file.string(), stop);
                    if (failed.empty()) {
                        log("Board: the roll call went to the printer " + printer);
                    } else {
                        failures.append(failures.empty() ? "" : "; ")
                            .append(printer)
                            .append(": ")
                            .append(failed);
                    }
                }
            }
        }
        state.takeWarning("print", failures.empty()
                                       ? ""
                                       : "The roll call could not be printed: " + failures);
        if (!failures.empty()) {
            log("Board: the roll call could not be printed: " + terminalText(failures));
        }
    }
    // Independent of the printing: a printer that failed does not keep the mail back, only a stop
    // does.
    if (!alarm.mail_to.empty() && !stop.stop_requested()) {
        try {
            // Opened anew for each mail on this thread, so it does not share the store object of
            // runServe. The recipients, in contrast, are those read when the board started.
            SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
            const MailSettings settings = readMailSettings(registry);
            const PeopleCount count = countPeople(0, lines);
            MailMessage message;
            message.to = alarm.mail_to;
            message.subject = "Muster started by the alarm at " + muster.started;
            message.text = "The alarm started a muster at " + muster.started + ". " +
                           std::to_string(count.unaccounted) + " unaccounted, " +
                           std::to_string(count.accounted) + " accounted, as of " + printed_at +
                           ".\n\nThe roll call is attached (" + name + ".pdf).\n";
            message.attachments = {{name + ".pdf", "application/pdf", pdf}};
            sendMail(settings, message);
            state.takeWarning("mail", "");
            log("Board: the roll call was mailed to " + std::to_string(alarm.mail_to.size()) +
                (alarm.mail_to.size() == 1 ? " address" : " addresses"));
        } catch (const std::exception& e) {
            // Caught here because an exception that left the alarm thread would end the whole
            // process.
            state.takeWarning("mail", std::string("The roll call could not be mailed: ") +
                                          e.what());
            log(std::string("Board: the roll call could not be mailed: ") + terminalText(e.what()));
        }
    }
}

// The last good list, beside the settings (0600), for a board started while BioStar 2 is down.
std::filesystem::path lastListPath() {
    return settingsFilePath().parent_path() / "board-list.json";
}

void keepLastList(const LiveListView& view) {
    try {
        const std::filesystem::path path = lastListPath();
        AtomicFile file(path.string(), 0600);
        file.write(board::lastListJson(view));
        // The new list takes the old one's place only here, so an error before this line leaves
        // the earlier list to be read at the next start.
        file.commit();
    } catch (const Error&) {
        // Not kept this time: the board goes on, and the next list tries again.
    }
}

std::optional<LiveListView> keptLastList() {
    std::ifstream in(lastListPath(), std::ios::binary);
    // No file is the ordinary case of a first start: the board then begins without a list.
    if (!in) {
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return board::lastListView(text);
}

// Refuses unusable options and settings first, then builds the state, the API and the server,
// publishes the address, starts three helper threads and stays in list.run until a stop. Locals
// are destroyed in reverse order, so whatever the threads and callbacks refer to has to be
// declared above them; an exception on the way then still joins the threads before their data
// goes.
int runServe(CliIo& io, const ServeOptions& options) {
    board::WardenStore wardens(board::boardFilePath());
    // Needs the warden store alone, so the token can be had before a connection or an admin
    // exists.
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
    // These names serve the self-signed certificate alone, so that it fits whichever address a
    // phone or this computer uses for the board. With --certificate they are not used.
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
    // A fixed text instead of the stored ticks: the board lists these clock types, in all zones,
    // whatever the desktop has chosen for its own report.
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
    // 10 seconds become 10000 ms. The option check lets 0.0001 through, which rounds to 0, so 1 ms
    // is the floor.
    live.interval = std::chrono::milliseconds(
        std::max<long long>(1, std::llround(options.interval * 1000)));
    // The longest wait is 60 seconds but never shorter than the interval: --interval 120 makes it
    // 120 seconds.
    live.max_backoff = std::max(live.interval, std::chrono::milliseconds(std::chrono::seconds(60)));
    live.stream_url = readStringOrDefault(registry, "bs2-api-stream-url");

    const SnapshotSettings snapshot_settings = readSnapshotSettings(registry);
    const AlarmSettings alarm = readAlarmSettings(registry);
    const std::string header = readStringOrDefault(registry, "E_ReportHeader");

    MusterStore musters(musterFilePath());
    // Guards musters, which the request handlers and several threads below use. It is not
    // recursive, so code that holds it must not call reload.
    std::mutex musters_mutex;
    board::BoardState state;
    // The window is read while request is still whole; it is moved into the LiveSession further
    // down.
    state.setSilentAfter(points.silent_after, request.window_hours);
    // Brings the store's muster into the state that the pages are served from; needed after each
    // change to the store. The lock is let go before the state takes the result, so the store is
    // free again by then.
    auto reload = [&] {
        ShownMuster shown;
        {
            std::lock_guard lock(musters_mutex);
            shown = shownMuster(musters);
        }
        state.takeRollCall(shown.muster, std::move(shown.marks), std::move(shown.saved));
    };
    // 12 hours become 43200 seconds; however small the option is, 60 seconds remain.
    board::SessionTable sessions(std::chrono::seconds(
        std::max<long long>(60, std::llround(options.session_hours * 3600))));
    board::LoginLimiter limiter(5, std::chrono::minutes(15));
    board::BoardApi api(state, musters, musters_mutex, wardens, sessions, limiter,
                        wardens.metricsToken(), reload);

    // The report page's runs, on worker threads of their own.
    StoredReportEngine report_engine;
    // Engine, runs and API each refer to the one before, so their order here also takes them down
    // in the right one.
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
    // Tied to the server before the kept list and the muster are loaded, so these take the same
    // path as later changes.
    state.onChange([&server](const std::string& json) { server.broadcast(json); });
    // Gives the phones a list at once, before the first refresh has come through. The 0 is the
    // count of unread rows, as this run has read none yet.
    if (std::optional<LiveListView> kept = keptLastList()) {
        state.takeView(*kept, 0);
    }
    reload();

    // With port 0 only the server knows what it got, so the URL and the printed lines use bound
    // and not port.
    const std::uint16_t bound = server.port();
    const std::string url = urlOf(reachableAddresses(address).front(), bound);
    const std::string fingerprint = board::certificateFingerprint(identity.certificate_pem);
    // The desktop shows the board from this file while it runs (written before the address is
    // printed, so whoever reads the address finds the file).
    const std::filesystem::path running_file = runningBoardPath();
    writeRunningBoard(running_file,
                      {url, fingerprint, board::certificatePublicKeyPin(identity.certificate_pem)});
    // Removes the file on an exception as well, so the desktop is not led to a board that has
    // ended.
    struct RunningFileRemover {
        std::filesystem::path file;
        ~RunningFileRemover() { removeRunningBoard(file); }
    } const remove_at_end{running_file};
    io.out << "The warden's board: " << url << "\n"
           << "Listening on " << (address.find(':') != std::string::npos ? "[" + address + "]" : address)
           << ":" << bound << "\n"
           << "Certificate SHA-256: " << fingerprint << "\n";
    // A stream without a buffer shows nothing, so the QR code is not worked out for it.
    if (io.out.rdbuf() != nullptr) {
        io.out << board::qrText(url);
    }
    io.out << std::flush;

    const StopScope stoppable;
    std::stop_source stopper;
    // Carries the process's stop over to this run's own source. A callback registered after the
    // stop was requested runs at once, so a signal during the start is not lost.
    const std::stop_callback forward(stopToken(), [&stopper] { stopper.request_stop(); });
    const std::stop_token stop = stopper.get_token();

    // Marks made by the desktop or watch in the same muster.db, seen within a second.
    std::jthread outside([&](const std::stop_token& own) {
        // Stands for nothing seen yet, so the first pass reloads and picks up what changed during
        // the start.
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
            // The condition is never true and nobody notifies, so this is a sleep of half a second
            // that a stop cuts short. Only condition_variable_any can wait on a stop token.
            wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        }
    });

    std::mutex log_mutex;
    auto log = [&](const std::string& line) {
        std::lock_guard lock(log_mutex);
        io.err << line << "\n" << std::flush;
    };
    std::jthread snapshots([&](const std::stop_token& own) {
        // The keeper belongs to this thread alone, so its fields need no lock. A tick with nothing
        // due is cheap, and the wait of 250 ms bounds how late an opened muster gets its first
        // files.
        SnapshotKeeper keeper(state, snapshot_settings, header, log);
        std::mutex wait_mutex;
        std::condition_variable_any wake;
        while (!own.stop_requested() && !stop.stop_requested()) {
            keeper.tick();
            std::unique_lock lock(wait_mutex);
            wake.wait_for(lock, own, std::chrono::milliseconds(250), [] { return false; });
        }
    });

    // Musters the alarm started, waiting to be printed and mailed; and an alarm that could not
    // start one (the store busy), tried again each second while it is recent.
    std::mutex alarm_mutex;
    std::condition_variable_any alarm_wake;
    std::deque<Muster> alarmed;
    // Room for one event: a newer alarm that fails takes the place of an older one, as a single
    // muster answers both.
    std::optional<PushedEvent> alarm_again;
    // Starts the alarm's muster; false when it must be tried again.
    auto startFromAlarm = [&](const PushedEvent& event) {
        // event_type is set whenever this runs: onAlarm tests it first, and alarm_again is filled
        // only with events that passed there. The text, such as event 5 of device 7, is also
        // recorded as the origin of the muster.
        const std::string source = "event " + std::to_string(*alarm.event_type) +
                                   (event.device_id.empty() ? "" : " of device " + event.device_id);
        Muster started;
        {
            // Held from the test for an open muster to the start, so no request handler can open
            // one in between and leave two.
            std::lock_guard lock(musters_mutex);
            try {
                if (musters.openMuster()) {
                    state.takeWarning("alarm", "");
                    return true; // one is open already: the alarm changes nothing
                }
                const std::vector<Muster> before = musters.musters();
                // An event from before the last muster's end would reopen what has just been
                // closed. The answer true also ends the retries: an event that keeps failing is
                // dropped once it is too old.
                if (!alarmMayStart(event.when, board::nowMoment(),
                                   before.empty() ? std::string() : before.front().ended)) {
                    log("Board: the alarm (" + terminalText(source) +
                        ") is older than two minutes or than the last muster's end: no muster "
                        "started");
                    return true;
                }
                started = musters.start(formatLocalDateTime(board::nowMoment()),
                                        Actor{"alarm", terminalText(source)});
            } catch (const Error& error) {
                state.takeWarning("alarm", std::string("The alarm could not start a muster: ") +
                                               error.what());
                log(std::string("Board: the alarm could not start a muster: ") + error.what());
                // Tells both callers to keep the event for another try, which suits a store that
                // is busy only for a moment.
                return false;
            }
        }
        state.takeWarning("alarm", "");
        // Placed after the block because reload takes musters_mutex itself and would wait for ever
        // inside it.
        reload();
        log("Board: the alarm (" + terminalText(source) + ") started the muster of " +
            started.started);
        {
            std::lock_guard lock(alarm_mutex);
            // Queued and not sent from here, as this also runs in the event callback, and printing
            // or a mail of up to 300 seconds would hold up the events behind it.
            alarmed.push_back(started);
        }
        alarm_wake.notify_one();
        return true;
    };
    std::jthread alarm_sender([&](const std::stop_token& own) {
        for (;;) {
            std::optional<Muster> muster;
            std::optional<PushedEvent> again;
            {
                std::unique_lock lock(alarm_mutex);
                // With a retry pending the wait lasts a second at most, and only a new muster ends
                // it early. The retry must not be part of that condition: it would be true at once
                // and the loop would spin without a pause.
                if (alarm_again) {
                    alarm_wake.wait_for(lock, own, std::chrono::seconds(1),
                                        [&] { return !alarmed.empty(); });
                } else {
                    alarm_wake.wait(lock, own,
                                    [&] { return !alarmed.empty() || alarm_again.has_value(); });
                }
                // A stop goes before queued work: musters still waiting are neither printed nor
                // mailed.
                if (own.stop_requested()) {
                    return;
                }
                // One job a round, a started muster before a retry. It is taken out under the lock
                // and handled after it, so events can be queued during a long print. The exchange
                // empties alarm_again, leaving room for a fresh event while this one is tried.
                if (!alarmed.empty()) {
                    muster = alarmed.front();
                    alarmed.pop_front();
                } else if (alarm_again) {
                    again = std::exchange(alarm_again, std::nullopt);
                }
            }
            if (muster) {
                sendAlarmRollCall(state, alarm, *muster, log, own);
            } else if (again && !startFromAlarm(*again)) {
                std::lock_guard lock(alarm_mutex);
                // An event that came in during the attempt is newer and stays; the one that just
                // failed is then given up.
                if (!alarm_again) {
                    alarm_again = std::move(again);
                }
            }
        }
    });
    auto onAlarm = [&](const PushedEvent& event) {
        // With no event type set, each event is passed over here, and startFromAlarm never reads
        // the empty optional.
        if (!alarm.event_type || event.event_type != alarm.event_type) {
            return;
        }
        if (!startFromAlarm(event)) {
            {
                std::lock_guard lock(alarm_mutex);
                alarm_again = event;
            }
            // The sender may be in its wait without a time limit; the notification moves it on to
            // the one that retries each second.
            alarm_wake.notify_one();
        }
    };

    {
        // The list has a block of its own so that it is gone before the helper threads are
        // stopped, as its callbacks refer to the queue and the state those threads work with. live
        // is taken by reference and outlives it.
        LiveList list(
            std::make_unique<LiveSession>(std::move(request)),
            [&live](LiveSession& session) { return std::make_unique<LiveRunner>(session, live); });
        list.runner().onEvent(onAlarm);
        list.runner().onStateChange([&](StreamState stream, const std::string& reason) {
            state.takeStream(stream, reason);
            // With no alarm configured, polling loses nothing the wardens need to know of, so the
            // board shows no warning.
            if (alarm.event_type) {
                // Alarm events come on the stream only: while polling, none would start a muster.
                state.takeWarning("alarm-stream",
                                  stream == StreamState::Streaming
                                      ? ""
                                      : "The event stream is not live: an alarm event would "
                                        "start no muster");
            }
            io.err << "Board: the event stream is " << streamStateName(stream)
                   << (reason.empty() ? "" : ": " + terminalText(reason)) << "\n"
                   << std::flush;
        });
        bool was_stale = false;
        std::size_t skipped = 0; // event rows no refresh could read, since the start
        std::chrono::steady_clock::time_point kept_at{};
        list.run(LiveListForm::EachPersonOnce, stop, [&](const LiveListView& view) {
            // Summed over the run: refreshes with 2 and then 3 unread rows hand over 5.
            skipped += view.skipped;
            // A punch at a muster point marks the person safe before the board shows the list.
            std::size_t marked = 0;
            {
                std::lock_guard lock(musters_mutex);
                marked = applyReaderMarks(musters, view.punches, points.points, view.devices,
                                          "board")
                             .size();
            }
            // Reloaded only when a mark was made, which spares the store a read at each refresh,
            // and only after the lock above is released.
            if (marked > 0) {
                reload();
            }
            state.takeView(view, skipped);
            const auto now = std::chrono::steady_clock::now();
            // A stale view never replaces the kept list. A changed one is kept at once, an
            // unchanged one after 30 seconds: with refreshes at 0, 10, 20 and 30 seconds, the
            // first and the last are written.
            if (!view.stale &&
                (view.first || view.changed() || now - kept_at >= std::chrono::seconds(30))) {
                keepLastList(view);
                kept_at = now;
            }
            // Compared with the view before, so a long outage gives one line when it begins and
            // one when it is over.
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
    // All three are told to stop before the first join, so they wind down side by side. The two
    // joins stand before server.stop() because these threads still report to the state, whose
    // changes go to the server; outside is joined by its destructor.
    outside.request_stop();
    alarm_sender.request_stop();
    snapshots.request_stop();
    snapshots.join();
    alarm_sender.join(); // lp is ended at once; the roll call's temporary folder is gone
    server.stop();
    // A stop is the ordinary end of this command, so it returns 0 here, where report throws
    // Interrupted.
    if (stop.stop_requested()) {
        stopHandled();
    }
    return 0;
}

} // namespace

void addServeCommand(CommandSet& commands) {
    // The flags write into this object while the command line is parsed, after this function has
    // returned. The shared pointer in the callback keeps it alive until runServe reads it.
    auto options = std::make_shared<ServeOptions>();
    CLI::App* serve = commands.add(
        "serve", "The warden's board: the Live list and the muster on any phone, over HTTPS",
        [options](CliIo& io) { return runServe(io, *options); });
    serve->add_option("--listen", options->listen,
                      "ADDR:PORT to listen on (default 0.0.0.0:8443; port 0: any free port)");
    // Bound to an optional, as is the key, so runServe can tell an absent flag from a given one
    // and ask for both together.
    serve->add_option("--certificate", options->certificate,
                      "the PEM certificate (chain) to serve; default: a self-signed one made at "
                      "the first start beside the settings");
    serve->add_option("--key", options->key, "the PEM private key of --certificate");
    // A fixed cap on open connections keeps a crowd of phones from using up the computer's threads
    // or file handles; zero is refused, as the board could then serve nobody.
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
        "While a muster is open its roll call is written as a PDF and an HTML page every "
        "\"muster-snapshot-interval\" seconds (30) to \"muster-snapshot-folder\" and "
        "\"muster-snapshot-folder-2\"; an event of the type \"muster-alarm-event-type\" on the "
        "stream starts a muster, printed to \"muster-alarm-printers\" (lp) and mailed to "
        "\"muster-alarm-mail-to\". "
        "SIGINT and SIGTERM end it with exit code 0.");
}

} // namespace quillmere::cli
