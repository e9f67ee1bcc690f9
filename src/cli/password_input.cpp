/*
 * Reads one line as a password and, on a terminal, keeps the echo off through a guard object that
 * lives exactly as long as the read. Piped input gets neither prompt nor guard.
 */
#include "cli/password_input.h"

#include "cli/interruption.h"
#include "core/base/error.h"

#include <istream>
#include <optional>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace quillmere::cli {

namespace {

// Turns the terminal's echo off for its lifetime and back on afterwards.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // With ECHO off, ECHONL still echoes the Enter key, so later output starts on a fresh
            // line.
            quiet.c_lflag |= ECHONL;
            active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
        if (active_) {
            // Ctrl-C at the prompt ends the process at once: the echo comes back first.
            restore_.emplace([saved = saved_] { ::tcsetattr(STDIN_FILENO, TCSANOW, &saved); });
        }
    }
    ~EchoOff() {
        restore_.reset();
        if (active_) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
    std::optional<ExitAction> restore_;
};

} // namespace

std::string readPassword(CliIo& io, const std::string& prompt) {
    std::string line;
    bool got = false;
    if (io.in_terminal) {
        io.err << prompt << std::flush;
        EchoOff quiet;
        got = static_cast<bool>(std::getline(io.in, line));
    } else {
        got = static_cast<bool>(std::getline(io.in, line));
    }
    // A last line without a line break still counts as read. Just pressing Enter is also a
    // successful read and returns an empty password; only a stream that yields nothing throws.
    if (!got && line.empty()) {
        throw Error(ErrorKind::input, "No password on standard input");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace quillmere::cli
