#pragma once

// The report run of quillmere-cli report, for the board's report page: the same request from the
// stored settings, the same limits and messages, and the downloads written as report writes them
// (--format csv, --format json, --pdf).

#include "board/report_runs.h"
#include "cli/report_command.h"

namespace quillmere::cli {

// The report options that run what `choice` asks for.
ReportOptions reportOptionsOf(const board::ReportChoice& choice);

class StoredReportEngine final : public board::ReportEngine {
public:
    board::ReportForm form() override;
    void check(const board::ReportChoice& choice) override;
    std::optional<board::ReportList>
    run(const board::ReportChoice& choice,
        const std::function<void(const ReportProgress&)>& progress,
        const std::stop_token& stop) override;
};

} // namespace quillmere::cli
