#pragma once

// Runs a report off the user-interface thread: the window keeps repainting while a modal
// progress dialog says which device is being read ("Reading device n of m") and its Cancel
// button stops the run between requests.

#include "core/attendance/report_run.h"

#include <QString>
#include <optional>
#include <string>

class QWidget;

namespace quillmere {

struct ReportRunAnswer {
    ReportRunResult result;
    // The failed run's message (without kReportErrorPrefix); empty when the run did not fail.
    std::optional<std::string> error;
};

// Runs `request` on a worker thread and waits for it, processing the window's events meanwhile.
// `request.on_progress` and `request.stop` are set here (anything given is replaced). The caller
// keeps everything else that uses `request.client` idle until this returns. Once the operator
// cancels, the answer is ReportOutcome::Cancelled with no rows and no error.
ReportRunAnswer runReportWithProgress(QWidget* parent, ReportRunRequest request);

// The progress dialog's label for one step of the run.
QString progressText(const ReportProgress& progress);

} // namespace quillmere
