#pragma once

// Runs a built program as a child process: standard input from a text, standard output and
// standard error captured, extra environment variables set for the child only.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillmere::testing {

struct ProgramResult {
    int code = -1; // the exit code; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A built program running as a child process, its standard output and standard error going to
// files read back when it ends (or meanwhile, with output()). With `stdout_fd` the child's
// standard output is that descriptor (a pipe, /dev/full) instead of a captured file; `out` stays
// empty then. A child still running when this goes away is killed.
class StartedProgram {
public:
    StartedProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   const std::string& input = "", int stdout_fd = -1) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "qm-run-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        std::ofstream(folder_ / "in", std::ios::binary) << input;

        std::vector<std::string> strings{path};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            variables[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
        }
        for (const auto& [name, value] : env) {
            variables[name] = value;
        }
        std::vector<std::string> env_strings;
        for (const auto& [name, value] : variables) {
            env_strings.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& s : env_strings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, (folder_ / "in").c_str(), O_RDONLY, 0);
        if (stdout_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "out").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~StartedProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // What the program has written to its standard output so far.
    std::string output() const { return read("out"); }

    // Asks the program to end (SIGTERM) and waits for it, up to `grace`; then kills it (SIGKILL).
    // A program ended this way cleans up after itself, as an operator's Ctrl-C lets it.
    void end(std::chrono::seconds grace = std::chrono::seconds(20)) {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + grace;
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = 0;
    }

    // Waits for the program to end.
    ProgramResult wait() {
        ProgramResult result;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = 0;
            result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        result.out = read("out");
        result.err = read("err");
        return result;
    }

private:
    std::string read(const char* name) const {
        std::ifstream file(folder_ / name, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
    pid_t pid_ = 0;
};

inline ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {},
                                const std::string& input = "", int stdout_fd = -1) {
    return StartedProgram(path, args, env, input, stdout_fd).wait();
}

} // namespace quillmere::testing
