/*
 * Wraps the SQLite C interface and the file handling around it for databases that only their owner
 * may read. Folders and files are created with private permissions before SQLite sees them, and
 * existing ones that are open to others are tightened or reported. Failed SQLite calls become
 * Errors of kind store that carry SQLite's own message. openPrivateFile joins these steps for a
 * writable database, and layoutReady then tells an empty file from one that is already laid out.
 */
#include "core/settings/sqlite_file.h"

#include "core/base/error.h"
#include "core/settings/settings_backend.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::sqlite_file {

namespace {

[[noreturn]] void failSystem(std::string_view label, const std::string& what,
                             const std::filesystem::path& path) {
    throw Error(ErrorKind::store, std::string(label) + ": " + what + " " + path.string() + ": " +
                                      std::strerror(errno));
}

// Works as far as it can: a path that cannot be opened or synced is passed over without an error.
void syncPath(const std::filesystem::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a regular file
// of mode 0100644 gives "0644".
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

// Always throws. Statement::step counts on that, as it ends with this call and has no value to
// return after it.
void failSqlite(sqlite3* db, std::string_view label, const std::string& what) {
    const char* file = sqlite3_db_filename(db, "main");
    throw Error(ErrorKind::store, std::string(label) + ": " + std::string(file ? file : "") + ": " +
                                      what + ": " + sqlite3_errmsg(db));
}

void createFolder(const std::filesystem::path& folder, std::string_view label) {
    std::error_code error;
    if (folder.empty() || std::filesystem::exists(folder, error)) {
        return;
    }
    // Parents come first, and the recursion ends at a folder that exists or at an empty path. With
    // only /a present, /a/b/c makes /a/b and then /a/b/c, each with mode 0700.
    createFolder(folder.parent_path(), label);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST) {
            return; // another process made it first
        }
        failSystem(label, "cannot create the folder", folder);
    }
    // The umask can take bits away from mkdir's mode: a umask of 0100 would leave 0600, a folder
    // its owner cannot enter. chmod is not subject to it.
    if (::chmod(folder.c_str(), 0700) != 0) {
        failSystem(label, "cannot set the permissions of", folder);
    }
}

void createFile(const std::filesystem::path& file, std::string_view label) {
    // O_EXCL makes sure that only a file created by this call is prepared below. If another
    // process was faster, its file is used as it is.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return;
        }
        failSystem(label, "cannot create", file);
    }
    bool ok = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        failSystem(label, "cannot prepare", file);
    }
    // Syncing the file does not cover its name, which is an entry of the folder, so the folder is
    // synced as well.
    syncPath(file.parent_path(), O_RDONLY | O_DIRECTORY);
}

void keepPrivate(const std::filesystem::path& path, const std::string& what, bool folder) {
    struct stat info {};
    // Only the bits of the group and of others matter here. A path that is empty or cannot be
    // examined is passed over in silence, and the step that really needs it reports the trouble.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || (info.st_mode & 077) == 0) {
        return;
    }
    const std::string named = what + path.string();
    const std::string mode = octal(info.st_mode);
    if (info.st_uid != ::geteuid()) {
        settingsWarning(named + " is open to other users (mode " + mode +
                        ") and belongs to another user; it is left as it is");
        return;
    }
    // A sticky folder is meant to be shared, and closing it would lock out its other users, so it
    // is only reported.
    if (folder && (info.st_mode & S_ISVTX) != 0) {
        settingsWarning(named + " is shared with other users (mode " + mode +
                        "); keep the settings in a folder of your own");
        return;
    }
    // Keeps the owner's bits as they are and adds none: 0644 becomes 0600, 0755 becomes 0700 and
    // 0550 becomes 0500.
    const mode_t private_mode = info.st_mode & 0700;
    if (::chmod(path.c_str(), private_mode) != 0) {
        settingsWarning(named + " is open to other users (mode " + mode +
                        ") and could not be made private: " + std::strerror(errno));
        return;
    }
    settingsWarning(named + " was open to other users (mode " + mode + "); it is now " +
                    octal(private_mode));
}

Statement::Statement(sqlite3* db, const char* sql, std::string_view label)
    : db_(db), label_(label) {
    // When preparing fails, SQLite leaves stmt_ null, so there is no statement to release although
    // the destructor will not run.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        failSqlite(db, label_, "cannot prepare a query");
    }
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, which lets callers bind temporaries
    // such as the result of toLowerAscii.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        failSqlite(db_, label_, "cannot bind a parameter");
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        failSqlite(db_, label_, "cannot bind a parameter");
    }
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        failSqlite(db_, label_, "cannot bind a parameter");
    }
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    failSqlite(db_, label_, "query failed");
}

std::string Statement::text(int column) const {
    // The text is fetched before its size, because fetching may convert the value and the size
    // must be that of the converted text. NULL gives an empty string, so a caller that must tell
    // the two apart asks isNull.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

void exec(sqlite3* db, const char* sql, std::string_view label) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        failSqlite(db, label, "command failed");
    }
}

sqlite3* openDatabase(const std::filesystem::path& file, int flags, std::string_view label) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the message and has to be
        // closed. The message is copied first, since closing frees it.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw Error(ErrorKind::store,
                    std::string(label) + ": " + file.string() + " cannot be opened: " + message);
    }
    sqlite3_extended_result_codes(db, 1);
    // Waits for a lock held by another connection up to this limit before a call fails as busy.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

sqlite3* openPrivateFile(const std::filesystem::path& file, std::string_view label,
                         const std::string& what) {
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    if (error) {
        throw Error(ErrorKind::store, std::string(label) + ": cannot reach " + file.string() +
                                          ": " + error.message());
    }
    keepPrivate(file.parent_path(), "the settings folder ", true);
    if (!exists) {
        createFolder(file.parent_path(), label);
        createFile(file, label);
    } else {
        keepPrivate(file, what, false);
    }
    // Never SQLITE_OPEN_CREATE: the file is ours to create, with its permissions, above.
    return openDatabase(file, SQLITE_OPEN_READWRITE, label);
}

bool layoutReady(sqlite3* db, int application_id, int version, const std::string& file,
                 std::string_view label) {
    // One SELECT reads all three numbers, so they describe the same state of the file even while
    // another process is laying it out.
    Statement query(db,
                    "SELECT (SELECT count(*) FROM sqlite_schema), "
                    "(SELECT application_id FROM pragma_application_id), "
                    "(SELECT user_version FROM pragma_user_version)",
                    label);
    query.step();
    const std::int64_t objects = query.integer(0);
    const std::int64_t application = query.integer(1);
    const std::int64_t stored_version = query.integer(2);
    // Both must be zero for a file to count as empty. Tables without an application id, or another
    // program's id without tables, go on to the check below and are refused.
    if (objects == 0 && application == 0) {
        return false;
    }
    if (application != application_id) {
        throw Error(ErrorKind::store,
                    std::string(label) + ": " + file + " belongs to another program");
    }
    if (stored_version > version) {
        throw Error(ErrorKind::store,
                    std::string(label) + ": " + file + " was written by a newer version");
    }
    return true;
}

} // namespace quillmere::sqlite_file
