#pragma once

#include "cli/cli_command.h"
#include "cli/report_output.h"
#include "core/attendance/layout/report_layout.h"
#include "core/attendance/report_run.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {
class SettingsStore;
}

namespace quillmere::cli {

// The options of quillmere-cli report; unset ones take what the desktop app would use.
struct ReportOptions {
    std::optional<std::string> zone;        // a zone's full name; "" with --all-zones
    std::optional<std::string> clock_types; // "in,out,count"
    std::optional<int> read_back;           // a read-back tag: hours (>= 1) or days (<= 0)
    std::optional<std::string> at;          // "YYYY-MM-DD hh:nn", local time
    bool by_group = false;
    bool per_person = false; // each person once, at their latest punch in any zone
    std::optional<int> connections;
    std::optional<double> deadline; // seconds the whole run may take
    ReportFormat format = ReportFormat::Table;
    bool csv_excel = false; // CSV for a spreadsheet: byte order mark, the locale's separator
    std::optional<std::string> pdf;    // write the printed report to this PDF file instead
    std::optional<std::string> output; // write the report in its format to this file instead
    std::vector<std::string> mail_to;  // mail the printed report and its CSV to these instead
};

// Shared with watch.
// The clock types to list: `given` ("in,out,count") or the stored ticks; raises when none.
std::vector<std::string> listedClockTypes(SettingsStore& registry,
                                          const std::optional<std::string>& given);
// The zone to list: options.zone (checked against the zone list), "" for --all-zones, or the
// stored choice of the zone selector.
std::string listedZone(CliIo& io, SettingsStore& registry, const ReportOptions& options);

// Shared with the board's report page.
// The run's request for `options` as report makes it from the stored settings: the clock types,
// the zone (checked), the read window, the order, the form, the connections, the deadline and
// the settings. The source, progress and stop are the caller's. Warnings go to io.err.
ReportRunRequest reportRunRequest(CliIo& io, SettingsStore& registry, const ReportOptions& options);
// What the printed report of a run of `request` shows.
report::ReportContent printedContent(SettingsStore& registry, std::vector<AttendanceRow> rows,
                                     bool by_group, const ReportRunRequest& request);
// The name of a report's files: "presence-yyyy-mm-dd-hhnn" of the printing moment.
std::string reportFileName(const std::string& printed_at);
// The printed report of `content` as the bytes of its PDF file.
std::string printedPdf(const report::ReportContent& content);

// Runs the report with the stored settings and writes it to io.out, or replaces the file of
// `pdf` or `output` in one step (AtomicFile); 0 when it ran. The messages of a failed run go to
// io.err with exit code 1; a run stopped by a stop signal throws Interrupted and leaves the file.
int runReportCommand(CliIo& io, const ReportOptions& options);

} // namespace quillmere::cli
