#pragma once

// The report run: logs in to the server through its punch source, reads the punches of every
// device that takes part in reports within the read window, gives each punch the clock type and
// zone of its device's T&A key, keeps the latest punch of every user in every zone, and answers
// with the rows that the clock types and the zone select, in the list order. The desktop app and
// the CLI both run it; they differ only in how they show the result.
//
// Threads. The run blocks its caller until it ends. It searches several devices at once over a
// few connections, each a source of its own that carries the run's session, and reads the
// replies on more threads than connections (a connection carries the next search while a reply
// is read); it feeds their punches to the table in device-list order, so the result is the one a
// search of one device after the other gives.
// Progress is reported, and cancellation is honoured, on the caller's thread.

#include "core/attendance/attendance_table.h"
#include "core/attendance/punch_source.h"
#include "core/settings/report_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// What both front ends put before the message of a failed run.
inline constexpr std::string_view kReportErrorPrefix = "--> ERROR: PDF Report: ";
// kReportErrorPrefix + message: the text the operator sees for a failed run.
std::string reportErrorMessage(std::string_view message);

// The most connections a run searches over, whatever "report-connections" says.
inline constexpr int kMaxReportConnections = 16;

// One step of a run's progress: the run is on device `device` of `devices` (1-based, counting
// only the devices that take part).
struct ReportProgress {
    int device = 0;
    int devices = 0;
    std::string device_id;
    std::string device_name;
    std::size_t events_read = 0; // events of the devices before this one
};

struct ReportRunRequest {
    // The ticked clock types among "in", "out" and "count". Empty: the run does nothing.
    std::vector<std::string> clock_types;
    // The read window, as the presence window gives it: `from` is ISO 8601 and never empty;
    // `until` is empty for the current presence.
    std::string from;
    std::string until;
    // The selected zone's full name; empty for all zones.
    std::string zone;
    // The list order: group, zone, clock type, name when set; else zone, clock type, name.
    bool by_group = false;
    // Each person once: the rows are the people whose latest punch in any zone the clock types
    // and the zone select (see selectPeople), not the rows of every zone.
    bool per_person = false;
    // How many connections the searches go over (at most that many searches at once); nullopt:
    // settings.connections. Brought within 1 to kMaxReportConnections, and never more than the
    // taking-part devices.
    std::optional<int> connections;
    // How long the whole run may take, login included; nullopt: settings.deadline. A run still
    // going then fails with a message that says so.
    std::optional<std::chrono::milliseconds> deadline;
    // The stored settings the run reads with (the front end reads them from the store).
    ReportSettings settings;
    // The source to log in with (the desktop app's over its shared client, whose session then
    // stays after the run); the run's other connections carry its session. Required.
    PunchSource* source = nullptr;

    // Called on the caller's thread as the run comes to each taking-part device, in list order.
    std::function<void(const ReportProgress&)> on_progress;
    // Stops the run between requests and pages; a stopped run gives ReportOutcome::Cancelled.
    std::stop_token stop;
};

enum class ReportOutcome {
    Completed, // the rows are the answer
    NotRun,    // no clock type was ticked: nothing was read, shown or changed
    Cancelled, // stopped through the stop token; no rows
};

struct ReportRunResult {
    ReportOutcome outcome = ReportOutcome::NotRun;
    // The rows that pass the clock types and the zone, in the list order.
    std::vector<AttendanceRow> rows;
    std::size_t count() const { return rows.size(); }
    // The people inside the zone (peopleInside), whatever the clock types and the form: what
    // the count and the roll call are of.
    std::vector<AttendanceRow> inside;

    // What the run did, for diagnostics.
    int devices_searched = 0;       // taking-part devices whose events were read
    std::size_t event_searches = 0; // event search requests
    std::size_t events_read = 0;    // distinct events read
    // Event rows that could not be read (a value that does not convert, a date that is none):
    // left out of the list, which the front ends say beside the count.
    std::size_t skipped = 0;
    std::size_t key_lookups = 0;    // (device, T&A key) pairs looked up in the settings
    std::size_t table_rows = 0;     // rows of the attendance table before the filter
};

// --- Shared with the live session ---------------------------------------------------------

// "The report run did not finish within its deadline of N s ("report-deadline")".
std::string reportDeadlineMessage(std::chrono::milliseconds allowed);

// What a run reads: the device list and the devices that take part in reports (in list order,
// pointing into `devices`).
struct ReportSource {
    std::vector<PunchDevice> devices;
    std::vector<const PunchDevice*> taking_part;
};

// Logs `client` in and reads the device list and the devices of it that take part (`settings`)
// into `source`. False when `stop` was requested on the way; raises the run's "Invalid Login",
// "Error Login" and "Error getDevicesList: ..." errors.
bool openReportSource(PunchSource& client, const ReportSettings& settings, ReportSource& source,
                      const std::stop_token& stop);

// Runs a report. Failures raise Error with the message the operator is shown after
// kReportErrorPrefix: "Invalid Login" (login refused), "Error Login" (login reply not ok),
// "Error getDevicesList: <server message> (code C)" (the device list not ok),
// "Error getEvents: device <id> "<name>": <cause>" (an event search reply not ok or not a list
// of events, a device whose paging does not advance or takes more than "report-max-pages"
// pages), "The report run did not finish within its deadline of N s" (see `deadline`), a read
// window whose start is not before its end, or the message of a failing call (transport, HTTP
// status such as "HTTPProtocolError:503", malformed reply). Rows that cannot be
// read are left out and counted (`skipped`). Whatever happens, the run's attendance table is
// released before it returns, and nothing partial is returned.
ReportRunResult runReport(const ReportRunRequest& request);

} // namespace quillmere
