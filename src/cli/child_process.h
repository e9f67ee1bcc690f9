#pragma once

// A program this process starts and stops again: its standard output comes through a pipe, its
// standard error is this process's, its standard input is /dev/null. The child is sent SIGTERM
// when this process dies, so a simulator never outlives the demo that started it.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillmere::cli {

class ChildProcess {
public:
    // Starts `path` with `args` (argv[1] on). Raises Error when it cannot be started.
    ChildProcess(const std::string& path, const std::vector<std::string>& args);
    // Stops the child (see stop()).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line the child writes (without its line feed); nullopt when its output ends first.
    // Raises Error when no line comes within `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Sends SIGTERM and waits for the child to end (SIGKILL after 5 seconds); returns its exit
    // status as waitpid gives it. Does nothing the second time.
    int stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;       // read end of the child's standard output
    std::string buffer_; // read but not yet returned
    int status_ = 0;
};

// The program called `name` in the folder of this process's executable.
std::string besideThisProgram(const std::string& name);

} // namespace quillmere::cli
