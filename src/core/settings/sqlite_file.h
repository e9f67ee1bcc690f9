#pragma once

// What every SQLite file of the settings folder shares: the folder and file created private
// (0700, 0600) whatever the umask, an existing one of this user made private, statements with
// bound parameters, and immediate transactions. `label` starts every error message
// ("Settings store", "Roll call").

#include <cstdint>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace quillmere::sqlite_file {

// Milliseconds a writer waits for another process's transaction to end.
constexpr int kBusyTimeoutMs = 15000;

[[noreturn]] void failSqlite(sqlite3* db, std::string_view label, const std::string& what);

// Creates the folder and any missing parent, each with mode 0700 whatever the umask.
void createFolder(const std::filesystem::path& folder, std::string_view label = "Settings store");

// Creates an empty file readable and writable by its owner only. SQLite gives its journal the
// same mode. An existing file (made meanwhile by another process) is left alone.
void createFile(const std::filesystem::path& file, std::string_view label = "Settings store");

// Takes group and other users' access away from an existing folder or file of this user, and
// names what it changed (settingsWarning); `what` names it ("the settings folder "). Another
// user's, or a shared folder such as /tmp (sticky bit), is only named: changing it could lock
// others out of their own files.
void keepPrivate(const std::filesystem::path& path, const std::string& what, bool folder);

// Opens an existing file with `flags` (never SQLITE_OPEN_CREATE: the file is created with its
// permissions by createFile), extended result codes on and a writer waiting up to
// kBusyTimeoutMs for another process's transaction. Raises Error "<label>: <file> cannot be
// opened: <cause>".
sqlite3* openDatabase(const std::filesystem::path& file, int flags,
                      std::string_view label = "Settings store");

// A file of the settings folder opened read-write: created (0600, its folder 0700) when missing,
// else made private (keepPrivate; `what` names it, "the roll call file "), then opened with
// openDatabase.
sqlite3* openPrivateFile(const std::filesystem::path& file, std::string_view label,
                         const std::string& what);

// True when the file holds the layout of the store marked `application_id` (a user_version up to
// `version`); false while it is still empty. Raises Error "<label>: <file> belongs to another
// program" or "... was written by a newer version". Reads only: a refused file stays as it was.
bool layoutReady(sqlite3* db, int application_id, int version, const std::string& file,
                 std::string_view label = "Settings store");

class Statement {
public:
    Statement(sqlite3* db, const char* sql, std::string_view label = "Settings store");
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bindNull(int index);

    // True while there is a row to read.
    bool step();
    // Runs the statement to its end and makes it ready to run again with new parameters.
    void run() {
        Rewind rewind{*this};
        while (step()) {
        }
    }

    // Resets the statement when it goes out of scope, also on failure.
    struct Rewind {
        Statement& statement;
        ~Rewind() { sqlite3_reset(statement.stmt_); }
    };

    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string_view label_;
};

void exec(sqlite3* db, const char* sql, std::string_view label = "Settings store");

// Runs `body` inside an immediate transaction: the write lock is taken up front, so two
// processes writing at once queue on the busy timeout instead of failing on a lock upgrade.
template <typename Body>
void inTransaction(sqlite3* db, Body&& body, std::string_view label = "Settings store") {
    exec(db, "BEGIN IMMEDIATE", label);
    try {
        body();
        exec(db, "COMMIT", label);
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace quillmere::sqlite_file
