#pragma once

#include "cli/cli_command.h"
#include "cli/report_output.h"

#include <optional>
#include <string>

namespace quillmere::cli {

// The options of quillmere-cli report; unset ones take what the desktop app would use.
struct ReportOptions {
    std::optional<std::string> zone;        // a zone's full name; "" with --all-zones
    std::optional<std::string> clock_types; // "in,out,count"
    std::optional<int> read_back;           // a read-back tag: hours (>= 1) or days (<= 0)
    std::optional<std::string> at;          // "YYYY-MM-DD hh:nn", local time
    bool by_group = false;
    std::optional<int> connections;
    std::optional<double> deadline; // seconds the whole run may take
    ReportFormat format = ReportFormat::Table;
    std::optional<std::string> pdf;    // write the printed report to this PDF file instead
    std::optional<std::string> output; // write the report in its format to this file instead
};

// Runs the report with the stored settings and writes it to io.out, or replaces the file of
// `pdf` or `output` in one step (AtomicFile); 0 when it ran. The messages of a failed run go to
// io.err with exit code 1; a run stopped by a stop signal throws Interrupted and leaves the file.
int runReportCommand(CliIo& io, const ReportOptions& options);

} // namespace quillmere::cli
