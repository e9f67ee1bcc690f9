#pragma once

// The board's own accounts (wardens), kept in board.db beside the settings file: each account's
// role and its password hashed with Argon2id (libsodium's crypto_pwhash_str, salt and cost in
// the hash), never the password itself; and the bearer token of /metrics, made the first time
// it is asked for. The file is created 0600 in the private settings folder, as muster.db is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quillmere::board {

// viewer: sees the board; warden: marks people and starts and ends musters; admin: as a warden,
// and sees the report page; operator: sees the board as a viewer does, and the report page.
// The names are what board.db stores: a file made before "operator" keeps its meaning.
enum class WardenRole { Viewer, Warden, Admin, Operator };

// "viewer", "warden", "admin", "operator".
std::string_view wardenRoleName(WardenRole role);
std::optional<WardenRole> wardenRoleNamed(std::string_view name);

struct Warden {
    std::string account;
    WardenRole role = WardenRole::Viewer;
    std::string created; // "yyyy-mm-dd hh:nn:ss"

    friend bool operator==(const Warden&, const Warden&) = default;
};

// board.db in the settings folder.
std::filesystem::path boardFilePath();

class WardenStore {
public:
    // Opens the file, creating it when missing. A file that is not the board's raises Error
    // "Board accounts: <file> ..." and is left as it was.
    explicit WardenStore(const std::filesystem::path& file);
    ~WardenStore();
    WardenStore(const WardenStore&) = delete;
    WardenStore& operator=(const WardenStore&) = delete;

    // Adds an account. Raises Error of kind input for a name that is empty, longer than 64
    // bytes or holds a control character or a blank at either end, for a password shorter than
    // 8 characters, and when the account exists.
    void add(const std::string& account, WardenRole role, const std::string& password,
             const std::string& at);
    // False when there was no such account.
    bool remove(const std::string& account);
    // Raises Error when there is no such account or the password is too short.
    void setPassword(const std::string& account, const std::string& password);
    // Every account, by name.
    std::vector<Warden> list();
    // The account when the password is its own. An unknown account costs the same work as a
    // known one, so the answer's time does not tell which accounts exist.
    std::optional<Warden> verify(const std::string& account, const std::string& password);
    // The account of that name as it is stored now, without any password check; nullopt when
    // there is none. Safe beside a verify on another thread (one serialized SQLite connection).
    std::optional<Warden> find(const std::string& account);

    // The bearer token of /metrics (64 hex digits), made at the first call and kept.
    std::string metricsToken();

private:
    sqlite3* db_ = nullptr;
    std::string file_;
};

} // namespace quillmere::board
