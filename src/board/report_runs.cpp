/*
 * Runs reports on background threads, one at a time per account and up to a server-wide limit, and
 * keeps the outcome for the page to poll. start() books a slot and launches work(), which calls
 * the engine without the lock and then records done, failed or cancelled. Slots, the running count
 * and the retired threads are shared under one mutex. The workers take that mutex too, so a thread
 * that has yet to record its outcome must be joined with the mutex free. Stopping is cooperative:
 * a stop request only sets a token that the engine is given.
 */
#include "board/report_runs.h"

#include "core/base/error.h"

#include <array>
#include <utility>

namespace quillmere::board {

std::string_view runStateName(RunState state) {
    // Indexed by the enum's value, so the names must stay in RunState's order and grow with it.
    static constexpr std::array<std::string_view, 5> names{"none", "running", "done", "failed",
                                                           "cancelled"};
    return names[static_cast<std::size_t>(state)];
}

// A limit of 0 would turn every start() away as ServerBusy, so it is raised to 1.
ReportRuns::ReportRuns(ReportEngine& engine, std::size_t max_running)
    : engine_(engine), max_running_(max_running == 0 ? 1 : max_running) {}

ReportRuns::~ReportRuns() {
    // Threads are moved out under the lock and joined after it is released: work() needs the mutex
    // to record its outcome, so joining while holding it would deadlock.
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [account, slot] : slots_) {
            slot.stop.request_stop();
            if (slot.worker.joinable()) {
                workers.push_back(std::move(slot.worker));
            }
        }
        for (std::jthread& worker : retired_) {
            workers.push_back(std::move(worker));
        }
    }
    workers.clear(); // joins each, outside the lock the workers end under
}

RunStart ReportRuns::start(const std::string& account, const ReportChoice& choice) {
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(account);
    if (found != slots_.end() && found->second.status.state == RunState::Running) {
        return RunStart::AccountBusy;
    }
    if (running_ >= max_running_) {
        return RunStart::ServerBusy; // no slot for an account whose run did not start
    }
    Slot& slot = found != slots_.end() ? found->second : slots_[account];
    if (slot.worker.joinable()) {
        slot.worker.join(); // ended: its last step under the lock is done
    }
    // Paired with the decrement at the end of work(). The earlier list and its stale marks stay as
    // they are, so the page can still show them during the new run.
    ++running_;
    slot.status.state = RunState::Running;
    slot.status.progress.reset();
    slot.status.message.clear();
    // A stop source stays stopped once asked, so reusing the one of a cancelled run would stop the
    // new run at once.
    slot.stop = std::stop_source();
    slot.worker = std::jthread(
        [this, account, choice, stop = slot.stop.get_token()] { work(account, choice, stop); });
    return RunStart::Started;
}

bool ReportRuns::cancel(const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(account);
    if (found == slots_.end() || found->second.status.state != RunState::Running) {
        return false;
    }
    // The state stays Running until work() records the end. A run that still delivers its list
    // after this request ends as Done, not Cancelled.
    found->second.stop.request_stop();
    return true;
}

ReportStatus ReportRuns::status(const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(account);
    // Returns a copy, so the caller reads it without the lock. The list is shared through its
    // pointer and outlives a later run that replaces it.
    return found == slots_.end() ? ReportStatus{} : found->second.status;
}

void ReportRuns::waitIdle(const std::string& account) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] {
        const auto found = slots_.find(account);
        return found == slots_.end() || found->second.status.state != RunState::Running;
    });
}

void ReportRuns::forget(const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(account);
    if (found == slots_.end()) {
        return;
    }
    // The run goes on counting towards max_running_ until its thread really ends, because only
    // work() lowers running_.
    found->second.stop.request_stop();
    if (found->second.worker.joinable()) {
        retired_.push_back(std::move(found->second.worker)); // it may still end under the lock
    }
    slots_.erase(found);
}

std::size_t ReportRuns::accounts() {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

void ReportRuns::work(const std::string& account, const ReportChoice& choice,
                      const std::stop_token& stop) {
    // These two carry the outcome out of the try block: a list means done, a failure text means
    // failed, and neither means the engine returned nullopt, so cancelled.
    std::optional<ReportList> list;
    std::optional<std::string> failure;
    try {
        // Called without the lock, so status() and cancel() answer during a long run. The progress
        // callback locks briefly and looks the slot up anew each time, since forget() may have
        // erased it.
        list = engine_.run(
            choice,
            [&](const ReportProgress& step) {
                std::lock_guard lock(mutex_);
                if (const auto found = slots_.find(account); found != slots_.end()) {
                    found->second.status.progress = step;
                }
            },
            stop);
    } catch (const std::exception& e) {
        const auto* error = dynamic_cast<const Error*>(&e);
        failure = error ? error->message() : std::string(e.what());
    }
    {
        std::lock_guard lock(mutex_);
        const auto found = slots_.find(account);
        ReportStatus forgotten; // the account is gone: its outcome is nobody's
        ReportStatus& status = found != slots_.end() ? found->second.status : forgotten;
        status.progress.reset();
        if (list) {
            status.state = RunState::Done;
            status.list = std::make_shared<const ReportList>(std::move(*list));
            status.list_choice = choice;
            ++status.list_number;
            status.stale = false;
            status.stale_reason.clear();
            status.stale_message.clear();
        } else if (failure) {
            status.state = RunState::Failed;
            status.message = *failure;
            // Only an existing list can be stale: if an account's first run fails, the flag stays
            // false although the reason is filled in.
            status.stale = status.list != nullptr;
            status.stale_reason = "the last run failed: " + *failure;
            status.stale_message = *failure;
        } else {
            status.state = RunState::Cancelled;
            status.stale = status.list != nullptr;
            status.stale_reason = "the last run was cancelled";
            status.stale_message.clear();
        }
        // Lowered even for a forgotten account, and under the same lock as the state change, so
        // start() cannot see an ended run that still counts.
        --running_;
    }
    ended_.notify_all();
}

} // namespace quillmere::board
