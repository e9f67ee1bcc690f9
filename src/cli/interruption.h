#pragma once

// Ctrl-C (SIGINT) and SIGTERM end quillmere-cli with exit code 130 or 143 (128 + the signal).
//
// main() calls watchStopSignals() before any other thread starts: the two signals are then
// blocked in every thread, and a thread of their own waits for them. When one comes:
// - while a command that can stop cleanly runs (a StopScope lives), stopToken() asks it to stop:
//   the report run ends between requests, the command throws Interrupted where it notices, its
//   destructors remove what it made (a temporary file, the demo's simulator and folder), and
//   runCli gives 128 + the signal. A command still running kStopGrace later, or a second
//   signal, ends the process at once, as below;
// - else the process ends at once with 128 + the signal, after the exit actions (ExitAction)
//   have run: a terminal's echo is back on, the demo's folder is removed.
// Without watchStopSignals() (commands run in-process by tests) both signals keep their default
// action and stopToken() never stops.

#include "core/base/error.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace quillmere::cli {

inline constexpr std::chrono::seconds kStopGrace{10};

void watchStopSignals();

// The stop signal that came (SIGINT or SIGTERM); 0 while none came.
int stopSignal();
// Stops when a stop signal comes.
std::stop_token stopToken();

// 128 + the signal: 130 for SIGINT, 143 for SIGTERM.
int interruptedExitCode(int signal);
// "Interrupted by SIGINT" / "Interrupted by SIGTERM".
std::string interruptedMessage(int signal);

// A command stopped by a stop signal.
class Interrupted : public Error {
public:
    explicit Interrupted(int signal)
        : Error(ErrorKind::cancelled, interruptedMessage(signal)), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

// Throws Interrupted when a stop signal came.
void throwIfInterrupted();

// True once watchStopSignals() ran (false for commands run in-process by tests).
bool stopSignalsWatched();
// A command whose ordinary end is a stop signal (watch) calls this once it stopped for one:
// runCli then gives the command's own exit code, not 128 + the signal.
void stopHandled();
bool stopWasHandled();

// While one lives, a stop signal asks the running command to stop (stopToken()) instead of ending
// the process at once.
class StopScope {
public:
    StopScope();
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
};

// While one lives, `action` runs (on the signal thread) when a stop signal ends the process at
// once. It must be safe to run while the command's own thread goes on.
class ExitAction {
public:
    explicit ExitAction(std::function<void()> action);
    ~ExitAction();
    ExitAction(const ExitAction&) = delete;
    ExitAction& operator=(const ExitAction&) = delete;

private:
    unsigned long id_;
};

// Blocks until a stop signal comes (returns at once when one came already). Without
// watchStopSignals(), waits for SIGINT or SIGTERM itself.
void waitForStopSignal();

} // namespace quillmere::cli
