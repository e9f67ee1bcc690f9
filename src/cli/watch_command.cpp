// quillmere-cli watch: the presence list kept current, a line for every refresh that changed it.

#include "cli/watch_command.h"

#include "adapters/biostar_punch_source.h"
#include "cli/cli_command.h"
#include "cli/interruption.h"
#include "cli/report_command.h"
#include "cli/report_output.h"
#include "cli/stored_connection.h"
#include "cli/text_table.h"
#include "core/attendance/live_list.h"
#include "core/attendance/live_runner.h"
#include "core/attendance/live_session.h"
#include "core/attendance/muster_store.h"
#include "core/attendance/reader_marks.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/settings/connection.h"
#include "core/settings/muster_points.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/value_map.h"
#include "frontend/login_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stop_token>
#include <thread>

namespace quillmere::cli {

namespace {

// The most a failed refresh waits before it is tried again, unless the interval is longer.
constexpr std::chrono::seconds kMaxBackoff{60};

// SIGINT and SIGTERM end the watch. In the program, the signal thread of interruption.h asks it
// to stop (stopToken()); run in-process, its own handlers set the flag.
std::atomic<bool> g_stop_requested{false};

extern "C" void requestStop(int) {
    // Storing the flag is all that happens in signal context; the polling thread in
    // runWatchCommand turns it into a stop request.
    g_stop_requested.store(true);
}

// The watch's own handlers of SIGINT and SIGTERM when no signal thread watches them, the
// previous ones put back when it ends.
class StopSignals {
public:
    StopSignals() {
        // Cleared before the handlers go in: a signal from an earlier watch in the same process
        // must not end this one, and one that arrives after installation must not be wiped out.
        g_stop_requested.store(false);
        struct sigaction action {};
        action.sa_handler = requestStop;
        // No further signals are blocked while the handler runs, and the flags stay zero from the
        // initializer, so SA_RESTART is not set.
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
    }
    // A copy would put the previous handlers back a second time, possibly while a later watch has
    // its own installed.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

// {"at","arrived","left","counts":{"total","people","zones":{zone: n}}} on one line: "total" the
// rows listed, "people" the people inside (as the table's count says them); "at" in ISO 8601
// with its UTC offset; and "skipped" once rows could not be read.
void writeChangeLine(std::ostream& out, const LiveListView& view) {
    JsonWriter json;
    json.beginObject().member("at", formatLocalIso8601(view.at));
    appendReportRows(json.key("arrived"), view.arrived);
    appendReportRows(json.key("left"), view.left);
    json.key("counts")
        .beginObject()
        .member("total", view.rows.size())
        .member("people", view.count().inside)
        .key("zones")
        .beginObject();
    for (const auto& [zone, count] : view.listed_per_zone) {
        json.member(zone, count);
    }
    json.endObject().endObject();
    if (view.skipped > 0) {
        json.member("skipped", view.skipped);
    }
    json.endObject();
    out << json.str() << "\n" << std::flush;
}

// The marks the muster points' readers made: a line each (table), or one line of them all
// (jsonl: {"at","marked":[{"userid","name","status","marked_at","marked_by","point",
// "wrong_point","own_point"}]}).
void writeReaderMarks(std::ostream& out, const LiveListView& view,
                      const std::vector<RollCallMark>& marks, bool jsonl) {
    if (marks.empty()) {
        return;
    }
    if (!jsonl) {
        for (const RollCallMark& mark : marks) {
            out << "Safe: " << terminalText(mark.name) << " (" << terminalText(mark.userid)
                << ") at " << mark.marked_at << " " << terminalText(readerMarkText(mark))
                << "\n";
        }
        out << std::flush;
        return;
    }
    JsonWriter json;
    json.beginObject().member("at", formatLocalIso8601(view.at)).key("marked").beginArray();
    for (const RollCallMark& mark : marks) {
        json.beginObject()
            .member("userid", mark.userid)
            .member("name", mark.name)
            .member("status", markStatusName(mark.status))
            .member("marked_at", mark.marked_at)
            .member("marked_by", mark.marked_by)
            .member("point", mark.point)
            .member("wrong_point", mark.wrong_point)
            .member("own_point", mark.own_point)
            .endObject();
    }
    json.endArray().endObject();
    out << json.str() << "\n" << std::flush;
}

// The list redrawn with its as-of time and counts; the first says nothing of changes.
void writeTable(std::ostream& out, const LiveListView& view) {
    out << "As of " << formatLocalDateTime(view.at) << ": " << peopleInRowsText(view.count());
    if (view.skipped > 0) {
        out << ", " << view.skipped << " skipped";
    }
    if (!view.first && view.changed()) {
        out << " (" << view.arrived.size() << " arrived, " << view.left.size() << " left)";
    }
    out << "\n";
    writeReportTable(out, view.rows, false);
    out << "\n" << std::flush;
}

// The line on stderr when the event stream changes state: its loss (refreshes go on at the
// interval) and its return.
class StreamNotices {
public:
    StreamNotices(std::ostream& err, std::chrono::milliseconds interval)
        : err_(err), interval_(interval) {}

    void changed(StreamState state, const std::string& reason) {
        std::lock_guard lock(mutex_);
        const std::string every = "refreshing every " + secondsText(interval_) + " s";
        if (state == StreamState::Streaming) {
            if (lost_) {
                err_ << "The event stream is back\n" << std::flush;
            }
            lost_ = false;
            streamed_ = true;
            return;
        }
        if (lost_) {
            return; // still without it
        }
        lost_ = true;
        // A reason that names the stream already ("The event stream went silent for 30 s")
        // says what happened on its own.
        const bool says_it = streamed_ && containsIgnoreCaseAscii(reason, "event stream");
        err_ << (says_it     ? ""
                 : streamed_ ? "The event stream dropped: "
                             : "The event stream is not available: ")
             << terminalText(reason) << "; " << every << "\n"
             << std::flush;
    }

private:
    std::ostream& err_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    bool lost_ = false;
    bool streamed_ = false;
};

} // namespace

int runWatchCommand(CliIo& io, const WatchOptions& options) {
    // A stop signal is the watch's ordinary end from its first moment: one that comes while the
    // settings are read stops it before its first refresh, with exit code 0 as any other.
    const StopScope stoppable;
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    requireConnection(registry);
    ReportOptions report;
    report.zone = options.all_zones ? std::optional<std::string>("") : options.zone;
    report.clock_types = options.clock_types;
    LiveRequest request;
    request.clock_types = listedClockTypes(registry, options.clock_types);
    request.zone = listedZone(io, registry, report);
    request.settings = readReportSettings(registry);
    // With muster points, a punch at one during the muster of muster.db marks the person safe.
    const MusterPointSettings points = readMusterPointSettings(registry);
    std::unique_ptr<MusterStore> musters;
    if (!points.points.empty()) {
        musters = std::make_unique<MusterStore>(musterFilePath());
        for (const MusterPoint& point : points.points) {
            request.watched_devices.push_back(point.device_id);
        }
    }
    request.source = std::make_unique<BioStarPunchSource>(
        BioStarClient(transportOptionsFromSettings(registry)), storedLoginReader());
    const bool jsonl = options.format == "jsonl";
    const auto interval =
        std::chrono::milliseconds(std::max<long long>(1, std::llround(options.interval * 1000)));
    LiveRunnerOptions live;
    live.interval = interval;
    live.max_backoff = kMaxBackoff;
    live.use_stream = !options.no_stream;
    live.stream_url = readStringOrDefault(registry, "bs2-api-stream-url");

    std::optional<StopSignals> own_signals;
    if (!stopSignalsWatched()) {
        own_signals.emplace();
    }
    // One stop for the refreshes, the waits and the stream: the program's signal thread asks
    // for it through stopToken(), the watch's own handlers through the flag.
    std::stop_source stopper;
    const std::stop_callback forward(stopToken(), [&stopper] { stopper.request_stop(); });
    std::jthread flag_watch([&stopper](const std::stop_token& own) {
        while (!own.stop_requested() && !stopper.stop_requested()) {
            if (g_stop_requested.load()) {
                stopper.request_stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::stop_token stop = stopper.get_token();

    StreamNotices notices(io.err, interval);
    int failures = 0;
    {
        LiveList list(
            std::make_unique<LiveSession>(std::move(request)),
            [&live](LiveSession& session) { return std::make_unique<LiveRunner>(session, live); });
        LiveRunner& runner = list.runner();
        runner.onStateChange([&notices](StreamState state, const std::string& reason) {
            notices.changed(state, reason);
        });
        const LiveListForm form =
            options.per_person ? LiveListForm::EachPersonOnce : LiveListForm::EachRow;
        int done = 0;
        list.run(form, stop, [&](const LiveListView& view) {
            ++done;
            if (view.stale) {
                failures = runner.failures();
                const std::chrono::milliseconds wait = runner.nextWait();
                if (jsonl) {
                    JsonWriter json;
                    json.beginObject()
                        .member("at", formatLocalIso8601(view.at))
                        .member("stale", view.stale_reason)
                        .member("retry_in_ms", static_cast<long long>(wait.count()))
                        .endObject();
                    io.out << json.str() << "\n" << std::flush;
                } else {
                    io.out << "Stale at " << formatLocalDateTime(view.at) << ": "
                           << terminalText(view.stale_reason) << "; retrying in "
                           << static_cast<double>(wait.count()) / 1000.0 << " s\n"
                           << std::flush;
                }
            } else {
                failures = 0;
                if (musters) {
                    writeReaderMarks(io.out, view,
                                     applyReaderMarks(*musters, view.punches, points.points,
                                                      view.devices, "watch"),
                                     jsonl);
                }
                if (view.first || view.changed()) {
                    if (jsonl) {
                        writeChangeLine(io.out, view);
                    } else {
                        writeTable(io.out, view);
                    }
                }
            }
            if (!io.out) {
                return false;
            }
            return !(options.refreshes && done >= *options.refreshes);
        });
    }
    flag_watch.request_stop();
    if (!io.out) {
        return kExitFailure;
    }
    if (stop.stop_requested()) {
        stopHandled(); // the ordinary end of a watch: exit code 0
        return 0;
    }
    if (failures > 0) {
        // --refreshes ran out on a failed refresh: the last list shown is not current.
        io.err << "The last refresh failed; the list is stale\n";
        return kExitFailure;
    }
    return 0;
}

void addWatchCommand(CommandSet& commands) {
    auto options = std::make_shared<WatchOptions>();
    CLI::App* watch = commands.add(
        "watch", "The presence list kept current: a line for every refresh that changed it",
        [options](CliIo& io) { return runWatchCommand(io, *options); });
    watch
        ->add_option("--interval", options->interval,
                     "seconds between refreshes when no event comes (default 10)")
        ->check(CLI::PositiveNumber);
    watch->add_flag("--per-person", options->per_person,
                    "each person once, at their latest punch in any zone");
    CLI::Option* zone = watch->add_option(
        "--zone", options->zone,
        "list this zone and its sub-zones (a zone of the zone list); default: the zone "
        "selector's stored choice");
    watch->add_flag("--all-zones", options->all_zones, "list every zone")->excludes(zone);
    watch->add_option("--clock-types", options->clock_types,
                      "comma-separated clock types to list among in, out and count; default: the "
                      "stored ticks");
    watch
        ->add_option("--format", options->format,
                     "table (the list redrawn with its as-of time) or jsonl (one JSON object a "
                     "line, its \"at\" in ISO 8601 with the UTC offset)")
        ->check(CLI::IsMember({"table", "jsonl"}));
    watch->add_flag("--no-stream", options->no_stream,
                    "refresh at the interval only, without the server's event stream");
    watch
        ->add_option("--refreshes", options->refreshes,
                     "stop after this many refreshes; default: until SIGINT or SIGTERM")
        ->check(CLI::PositiveNumber);
    watch->footer(
        "Reads the punches of the last 12 hours once, then only what came after, in one event "
        "search for every taking-part device: at once when the server's event stream (the "
        "WebSocket of \"bs2-api-stream-url\", empty: ws or wss on the API's address, /wsapi) "
        "pushes an event, and every --interval seconds in any case. When the server refuses the "
        "stream or it drops, a line on stderr says so and it is tried again after 1 s, then "
        "twice as long each time up to 60 s. Prints the list, then a new one (table) or a line "
        "(jsonl: {\"at\",\"arrived\",\"left\",\"counts\":{\"total\",\"people\",\"zones\"}}) for every "
        "refresh that changed it. A failed refresh prints a stale line (jsonl: {\"at\",\"stale\","
        "\"retry_in_ms\"}) and is tried again after twice the wait of the one before, up to 60 s "
        "or the interval. SIGINT and SIGTERM end it with exit code 0.");
}

} // namespace quillmere::cli
