#pragma once

// The report page's routes on the board: /report (the page), /api/report/form (the zone tree,
// read-back entries and stored choices), /api/report (the account's run: state, progress, its
// last list), POST /api/report/run and /api/report/cancel, and the last list's downloads
// /api/report.pdf, .csv and .json, as the CLI writes them. Operators and admins only: every
// other account gets 403.

#include "board/board_api.h"
#include "board/report_runs.h"

#include <string>

namespace quillmere::board {

// Whether an account of `role` sees the report page.
bool canReport(WardenRole role);

class ReportApi {
public:
    explicit ReportApi(ReportRuns& runs) : runs_(runs) {}

    // Whether `path` is one of the report's routes.
    static bool handles(const std::string& path);
    // A GET (or HEAD) of a logged-in session.
    HttpAnswer get(const std::string& path, const SessionInfo& session);
    // A POST whose CSRF token was good; `next` is the session's next token.
    HttpAnswer post(const HttpQuery& query, const std::string& path, const SessionInfo& session,
                    const std::string& next);
    // Drops the run and the list of the session's account, once it is gone.
    void forget(const SessionInfo& session);

private:
    ReportRuns& runs_;
};

} // namespace quillmere::board
