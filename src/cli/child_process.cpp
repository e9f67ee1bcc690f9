#include "cli/child_process.h"

#include "core/base/error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillmere::cli {

namespace {

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> strings;
    strings.push_back(path);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw Error(ErrorKind::internal, systemError("Cannot start " + path));
    }
    // The child reports a failed exec through this pipe; a successful exec closes it.
    int exec_fds[2];
    if (::pipe2(exec_fds, O_CLOEXEC) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw Error(ErrorKind::internal, systemError("Cannot start " + path));
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {pipe_fds[0], pipe_fds[1], exec_fds[0], exec_fds[1]}) {
            ::close(fd);
        }
        throw Error(ErrorKind::internal, systemError("Cannot start " + path));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // This process may block the stop signals (to take them on a thread of its own); the
        // child takes them as a program does.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
        }
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        int error = errno;
        [[maybe_unused]] ssize_t written = ::write(exec_fds[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ::close(exec_fds[1]);
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(exec_fds[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(exec_fds[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        ::close(pipe_fds[0]);
        ::waitpid(pid, nullptr, 0);
        throw Error(ErrorKind::store, "Cannot start " + path + ": " + std::strerror(exec_error));
    }
    pid_ = pid;
    out_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
    stop();
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (std::size_t eol = buffer_.find('\n'); eol != std::string::npos) {
            std::string line = buffer_.substr(0, eol);
            buffer_.erase(0, eol + 1);
            return line;
        }
        if (out_ < 0) {
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw Error(ErrorKind::deadline, "No answer from the program within " +
                                                 std::to_string(timeout.count() / 1000) +
                                                 " seconds");
        }
        pollfd wanted{out_, POLLIN, 0};
        int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            throw Error(ErrorKind::internal, systemError("Cannot read the program's output"));
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            if (buffer_.empty()) {
                return std::nullopt;
            }
            std::string line;
            line.swap(buffer_);
            return line;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // Kept raw for later calls: exit code 1 reads as 256, death by SIGTERM as 15. Clearing
        // pid_ keeps a second call from signalling a process that has since been given the same
        // id.
        status_ = status;
        pid_ = -1;
    }
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
    return status_;
}

std::string besideThisProgram(const std::string& name) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return name;
    }
    return (self.parent_path() / name).string();
}

} // namespace quillmere::cli
