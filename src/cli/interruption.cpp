#include "cli/interruption.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace quillmere::cli {

namespace {

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// What the signal thread and the command's thread share. Never destroyed: the signal thread may
// still use it while the process exits.
struct StopState {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::stop_source source;
    std::atomic<int> signal{0};
    std::atomic<int> scopes{0}; // live StopScopes
    std::atomic<bool> watching{false};
    std::atomic<bool> handled{false}; // the command ended as a stop signal asked
    std::map<unsigned long, std::function<void()>> actions;
    unsigned long next_action = 0;
};

StopState& state() {
    static StopState* shared = new StopState;
    return *shared;
}

// Runs the exit actions and ends the process with 128 + `signal`.
[[noreturn]] void exitNow(int signal) {
    StopState& s = state();
    // Held to the end: an ExitAction's owner that is going away waits, its action stays valid.
    s.mutex.lock();
    for (auto it = s.actions.rbegin(); it != s.actions.rend(); ++it) {
        try {
            it->second();
        } catch (...) {
            // The process ends anyway; the other actions still run.
        }
    }
    const std::string message = interruptedMessage(signal) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(interruptedExitCode(signal));
}

void watch() {
    const sigset_t signals = stopSignals();
    int first = 0;
    while (sigwait(&signals, &first) != 0) {
    }
    StopState& s = state();
    bool stoppable = false;
    {
        std::lock_guard lock(s.mutex);
        // Whether a command that stops cleanly ran when the signal came, taken with the signal:
        // a command that stops at once (a watch between refreshes) may be gone a moment later,
        // and must not be ended as though it had never been asked.
        stoppable = s.scopes > 0;
        s.signal = first;
    }
    s.source.request_stop();
    s.changed.notify_all();
    if (!stoppable) {
        exitNow(first);
    }
    // The command stops on its own; a second signal, or the end of the grace, does not wait.
    // The wait is taken up again when something else interrupts it (a debugger or the leak
    // checker stopping the threads at exit), so it never ends the process early.
    const auto end = std::chrono::steady_clock::now() + kStopGrace;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        const timespec grace{static_cast<std::time_t>(left.count() / 1'000'000'000),
                             static_cast<long>(left.count() % 1'000'000'000)};
        if (sigtimedwait(&signals, nullptr, &grace) > 0 || errno != EINTR) {
            break;
        }
    }
    exitNow(first);
}

} // namespace

void watchStopSignals() {
    StopState& s = state();
    if (s.watching.exchange(true)) {
        return;
    }
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(watch).detach();
}

int stopSignal() {
    return state().signal;
}

std::stop_token stopToken() {
    return state().source.get_token();
}

int interruptedExitCode(int signal) {
    return 128 + signal;
}

std::string interruptedMessage(int signal) {
    return std::string("Interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM");
}

void throwIfInterrupted() {
    if (const int signal = stopSignal()) {
        throw Interrupted(signal);
    }
}

bool stopSignalsWatched() {
    return state().watching;
}

void stopHandled() {
    state().handled = true;
}

bool stopWasHandled() {
    return state().handled;
}

// Counted under the mutex, so the signal thread sees a scope either before the signal (the
// command is asked to stop) or not at all.
StopScope::StopScope() {
    StopState& s = state();
    std::lock_guard lock(s.mutex);
    ++s.scopes;
}

StopScope::~StopScope() {
    StopState& s = state();
    std::lock_guard lock(s.mutex);
    --s.scopes;
}

ExitAction::ExitAction(std::function<void()> action) {
    StopState& s = state();
    std::lock_guard lock(s.mutex);
    id_ = s.next_action++;
    s.actions.emplace(id_, std::move(action));
}

ExitAction::~ExitAction() {
    StopState& s = state();
    std::lock_guard lock(s.mutex);
    s.actions.erase(id_);
}

void waitForStopSignal() {
    StopState& s = state();
    if (s.watching) {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&s] { return s.signal != 0; });
        return;
    }
    const sigset_t signals = stopSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    int received = 0;
    sigwait(&signals, &received);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace quillmere::cli
