#pragma once

// Stops a real child process in the middle of a write to an SQLite file, as a crash or a
// `kill -9` does: the child opens the file, begins a transaction, runs `statements` with a page
// cache so small that changed pages reach the file before any commit, tells the parent, and the
// parent kills it. The file is left with the journal of the unfinished write beside it.

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::testing {

inline void killWriterInTransaction(const std::filesystem::path& file,
                                    const std::string& statements) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        sqlite3* db = nullptr;
        const std::string sql = "PRAGMA cache_size = 1; BEGIN IMMEDIATE; " + statements;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            ::_exit(1); // the parent then reads nothing and the test fails
        }
        char done = 1;
        if (::write(ready[1], &done, 1) != 1) {
            ::_exit(1);
        }
        for (;;) {
            ::pause(); // in the transaction until it is killed
        }
    }
    ::close(ready[1]);
    char done = 0;
    const bool reached = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(reached) << "the child could not write to " << file;
    ASSERT_TRUE(WIFSIGNALED(status));
    std::error_code error;
    ASSERT_GT(std::filesystem::file_size(file.string() + "-journal", error), 0u)
        << "no journal was left beside " << file;
}

} // namespace quillmere::testing
