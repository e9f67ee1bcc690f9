#pragma once

// The report runs of the board's report page: each account runs one at a time on a worker thread
// of its own (never on the server's threads), at most `max_running` run at once on the server,
// and each account keeps its own last list: a failed or cancelled run leaves that list, marked
// stale with the reason. The run itself is the engine's: the report run of the CLI and the
// desktop, with their limits and messages.

#include "core/attendance/attendance_table.h"
#include "core/attendance/presence_window.h"
#include "core/attendance/report_run.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::board {

// What the operator chose on the page.
struct ReportChoice {
    std::string zone; // a zone's full name; "" for every zone
    std::vector<std::string> clock_types;
    int read_back = 12;            // a read-back tag, as the presence dialog's entries
    std::optional<std::string> at; // "YYYY-MM-DD hh:nn" local time; none: the current presence
    bool per_person = false;       // each person once
    bool by_group = false;         // ordered by user group first
};

// What the page offers: the zone tree, the read-back entries and the stored choices.
struct ReportForm {
    std::vector<std::string> zones; // full names ("Plant#Hall"), in the zone list's order
    std::string zone;               // the stored selection; "" for every zone
    std::vector<ReadBackEntry> read_backs;
    int read_back = 12;                   // the stored entry's tag
    std::vector<std::string> clock_types; // the stored ticks
};

// What a completed run gives: the rows and, written as the CLI writes them, its downloads.
struct ReportList {
    std::vector<AttendanceRow> rows;
    std::size_t skipped = 0;
    std::size_t inside = 0;   // people inside (countPeople)
    std::string count_text;   // "41 people in 233 zone rows"
    std::string window;       // the read window and zone, as the printed report says them
    std::string as_of;        // "yyyy-mm-dd hh:nn:ss", when the run ended
    std::string file_name;    // "presence-yyyy-mm-dd-hhnn", without extension
    std::string csv;
    std::string json;
    std::string pdf;
};

// The report run as the front end runs it, over the stored settings.
class ReportEngine {
public:
    virtual ~ReportEngine() = default;
    virtual ReportForm form() = 0;
    // Raises Error of kind input (or usage) with the reason when `choice` cannot be run.
    virtual void check(const ReportChoice& choice) = 0;
    // Runs the report; raises Error with the run's message when it fails; nullopt when stopped.
    virtual std::optional<ReportList> run(const ReportChoice& choice,
                                          const std::function<void(const ReportProgress&)>& progress,
                                          const std::stop_token& stop) = 0;
};

enum class RunState { None, Running, Done, Failed, Cancelled };
std::string_view runStateName(RunState state);

// What an account's page shows of its runs.
struct ReportStatus {
    RunState state = RunState::None;
    std::optional<ReportProgress> progress; // while running, once the run reached a device
    std::string message;                    // the failed run's message
    std::shared_ptr<const ReportList> list; // the last completed run's list
    std::size_t list_number = 0;            // 1 for the account's first list, and on
    std::optional<ReportChoice> list_choice;
    bool stale = false;
    std::string stale_reason;
    // The failed run's message behind a stale list (empty after a cancel): unlike `message` it
    // stays while the next run is under way.
    std::string stale_message;
};

enum class RunStart { Started, AccountBusy, ServerBusy };

class ReportRuns {
public:
    ReportRuns(ReportEngine& engine, std::size_t max_running);
    // Stops every run and waits for their threads.
    ~ReportRuns();
    ReportRuns(const ReportRuns&) = delete;
    ReportRuns& operator=(const ReportRuns&) = delete;

    ReportEngine& engine() { return engine_; }
    std::size_t maxRunning() const { return max_running_; }

    // Starts a run of `account` on a worker thread, unless one of its runs or max_running runs
    // are under way.
    RunStart start(const std::string& account, const ReportChoice& choice);
    // Asks the account's run to stop; false when none runs.
    bool cancel(const std::string& account);
    ReportStatus status(const std::string& account);
    // Waits until the account runs nothing (for a test or the end).
    void waitIdle(const std::string& account);
    // Stops the account's run and drops its list (the account is gone).
    void forget(const std::string& account);
    // Accounts with a run or a list kept.
    std::size_t accounts();

private:
    struct Slot {
        ReportStatus status;
        std::stop_source stop;
        std::jthread worker;
    };
    void work(const std::string& account, const ReportChoice& choice, const std::stop_token& stop);

    ReportEngine& engine_;
    std::size_t max_running_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t running_ = 0;
    std::map<std::string, Slot> slots_;
    // Runs of forgotten accounts, stopped, joined at the end.
    std::vector<std::jthread> retired_;
};

} // namespace quillmere::board
