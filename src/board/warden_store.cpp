/*
 * Keeps the board's accounts, with their roles and password hashes, and the metrics token in a
 * private SQLite file. The constructor opens the file and creates the tables if they are not there
 * yet; the methods then share that one connection until the destructor closes it. Changes run
 * inside a transaction, while the plain lookups are single queries. Passwords are stored only as
 * libsodium hashes, which carry their own salt and cost settings, so checking one needs nothing
 * but the stored text.
 */
#include "board/warden_store.h"

#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/settings/sqlite_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <sodium.h>
#include <sqlite3.h>

namespace quillmere::board {

namespace {

using namespace sqlite_file;

constexpr std::string_view kLabel = "Board accounts";
// "QLMB": marks a database as the board's accounts.
constexpr int kApplicationId = 0x514C4D42;
constexpr int kSchemaVersion = 1;
// Compared with the string's size, so it counts bytes.
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxAccount = 64;
// In the order of WardenRole.
constexpr std::array<std::string_view, 4> kRoleNames{"viewer", "warden", "admin", "operator"};

// sodium_init returns 1 when the library is already running, so only a negative result is a
// failure and repeated calls do no harm.
void requireSodium() {
    if (sodium_init() < 0) {
        throw Error(ErrorKind::internal, "Board accounts: libsodium could not start");
    }
}

// Each call draws a new salt, so hashing the same password twice gives different texts. Hashes
// must therefore be checked with crypto_pwhash_str_verify and cannot be compared as strings.
std::string hashPassword(const std::string& password) {
    if (password.size() < kMinPassword) {
        throw Error(ErrorKind::input, "Board accounts: a password needs at least " +
                                          std::to_string(kMinPassword) + " characters");
    }
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (crypto_pwhash_str(hash.data(), password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw Error(ErrorKind::internal, "Board accounts: out of memory hashing the password");
    }
    return std::string(hash.data());
}

void checkAccountName(const std::string& account) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter such as "é" would be
    // negative there, fall below 0x20 and be refused as control characters.
    const bool control = std::any_of(account.begin(), account.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // The empty test comes first, so front() and back() are not reached for an empty name.
    if (account.empty() || account.size() > kMaxAccount || control || account.front() == ' ' ||
        account.back() == ' ') {
        throw Error(ErrorKind::input,
                    "Board accounts: an account name is 1 to 64 characters, without control "
                    "characters or blanks at either end");
    }
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a terminating zero, so the buffer has one character more, which
    // is dropped afterwards: 16 bytes give 33 characters, then 32.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

} // namespace

std::string_view wardenRoleName(WardenRole role) {
    return kRoleNames[static_cast<std::size_t>(role)];
}

// The name's position in kRoleNames is the enum's value, so reordering either one alone would give
// stored accounts other roles. The match is exact, including case.
std::optional<WardenRole> wardenRoleNamed(std::string_view name) {
    const auto* found = std::find(kRoleNames.begin(), kRoleNames.end(), name);
    if (found == kRoleNames.end()) {
        return std::nullopt;
    }
    return static_cast<WardenRole>(found - kRoleNames.begin());
}

std::filesystem::path boardFilePath() {
    return settingsFilePath().parent_path() / "board.db";
}

WardenStore::WardenStore(const std::filesystem::path& file) : file_(file.string()) {
    requireSodium();
    // A constructor that throws does not run its class's destructor, so until the layout stands a
    // local owner holds the connection and closes it on failure.
    db_ = openPrivateFile(file, kLabel, "the board's accounts file ");
    // Closes the file again when its layout cannot be read or made.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> opened(db_, sqlite3_close);
    {
        // This setting belongs to the connection and is not stored in the file, so it is made at
        // every opening. EXTRA has SQLite also sync the folder after removing its rollback
        // journal, so a commit survives a power cut.
        exec(db_, "PRAGMA synchronous = EXTRA", kLabel);
        auto layout = [&] {
            return layoutReady(db_, kApplicationId, kSchemaVersion, file_, kLabel);
        };
        // Looked at twice: first without a transaction, for the usual case of a finished file,
        // then again inside it, because another process may have created the tables in between.
        if (!layout()) {
            inTransaction(
                db_,
                [&] {
                    if (layout()) {
                        return;
                    }
                    exec(db_,
                         "CREATE TABLE wardens ("
                         " account TEXT PRIMARY KEY,"
                         " role TEXT NOT NULL,"
                         " hash TEXT NOT NULL,"
                         " created TEXT NOT NULL)",
                         kLabel);
                    exec(db_, "CREATE TABLE secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
                         kLabel);
                    exec(db_, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str(),
                         kLabel);
                    exec(db_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(),
                         kLabel);
                },
                kLabel);
        }
    }
    db_ = opened.release(); // laid out: the store owns the file from here
}

WardenStore::~WardenStore() {
    sqlite3_close(db_);
}

// The name is checked before the costly hash, and the hash is made before the transaction opens,
// so the database is not kept in a transaction while hashing.
void WardenStore::add(const std::string& account, WardenRole role, const std::string& password,
                      const std::string& at) {
    checkAccountName(account);
    const std::string hash = hashPassword(password);
    inTransaction(
        db_,
        [&] {
            Statement find(db_, "SELECT 1 FROM wardens WHERE account = ?1", kLabel);
            // Looking first gives an error that names the account; the primary key alone would
            // also refuse the duplicate.
            if (find.bind(1, account).step()) {
                throw Error(ErrorKind::input,
                            std::string(kLabel) + ": the account " + account + " exists already");
            }
            Statement insert(db_,
                             "INSERT INTO wardens (account, role, hash, created) "
                             "VALUES (?1, ?2, ?3, ?4)",
                             kLabel);
            insert.bind(1, account).bind(2, wardenRoleName(role)).bind(3, hash).bind(4, at).run();
        },
        kLabel);
}

bool WardenStore::remove(const std::string& account) {
    bool removed = false;
    inTransaction(
        db_,
        [&] {
            Statement erase(db_, "DELETE FROM wardens WHERE account = ?1", kLabel);
            erase.bind(1, account).run();
            // sqlite3_changes reports on the connection's latest finished change, so it is read
            // straight after the DELETE. Zero means there was no such account, and the caller gets
            // false.
            removed = sqlite3_changes(db_) > 0;
        },
        kLabel);
    return removed;
}

void WardenStore::setPassword(const std::string& account, const std::string& password) {
    const std::string hash = hashPassword(password);
    inTransaction(
        db_,
        [&] {
            Statement update(db_, "UPDATE wardens SET hash = ?2 WHERE account = ?1", kLabel);
            // The placeholders are numbered, so ?1 is the account although ?2 stands before it in
            // the statement.
            update.bind(1, account).bind(2, hash).run();
            // An UPDATE that matches no row succeeds in SQLite, so a missing account shows only in
            // this count.
            if (sqlite3_changes(db_) == 0) {
                throw Error(ErrorKind::input,
                            std::string(kLabel) + ": there is no account " + account);
            }
        },
        kLabel);
}

std::vector<Warden> WardenStore::list() {
    Statement query(db_, "SELECT account, role, created FROM wardens ORDER BY account", kLabel);
    std::vector<Warden> all;
    while (query.step()) {
        // A stored role that is not in kRoleNames is read as Viewer, so one odd row does not make
        // the whole list fail. verify() and find() do the same.
        all.push_back(Warden{query.text(0),
                             wardenRoleNamed(query.text(1)).value_or(WardenRole::Viewer),
                             query.text(2)});
    }
    return all;
}

// An unknown account and a wrong password both give nullopt, so the caller cannot tell which it
// was.
std::optional<Warden> WardenStore::verify(const std::string& account,
                                          const std::string& password) {
    Statement query(db_, "SELECT role, hash, created FROM wardens WHERE account = ?1", kLabel);
    query.bind(1, account);
    if (!query.step()) {
        // The same cost as a known account's check, against a hash of nothing anyone typed.
        static const std::string unknown = hashPassword(randomHex(16));
        if (crypto_pwhash_str_verify(unknown.c_str(), password.data(), password.size()) == 0) {
            return std::nullopt; // nobody knows it; no account either way
        }
        return std::nullopt;
    }
    const std::string hash = query.text(1);
    // Returns 0 on a match. Salt and cost are read from the stored hash, so hashes made under
    // other limits still verify after the constants change.
    if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0) {
        return std::nullopt;
    }
    return Warden{account, wardenRoleNamed(query.text(0)).value_or(WardenRole::Viewer),
                  query.text(2)};
}

// Asks for no password: a result shows that the account exists and which role it has now, not who
// is asking.
std::optional<Warden> WardenStore::find(const std::string& account) {
    Statement query(db_, "SELECT role, created FROM wardens WHERE account = ?1", kLabel);
    query.bind(1, account);
    if (!query.step()) {
        return std::nullopt;
    }
    return Warden{account, wardenRoleNamed(query.text(0)).value_or(WardenRole::Viewer),
                  query.text(1)};
}

// The first call makes the token and stores it; later calls, also after a restart, return the same
// one. The name is the table's primary key, so two tokens cannot be stored side by side.
std::string WardenStore::metricsToken() {
    std::string token;
    inTransaction(
        db_,
        [&] {
            Statement find(db_, "SELECT value FROM secrets WHERE name = 'metrics-token'", kLabel);
            if (find.step()) {
                token = find.text(0);
                // Leaves only the lambda: the transaction still ends normally and the token found
                // is returned below.
                return;
            }
            // 32 random bytes, written as 64 hex digits.
            token = randomHex(32);
            Statement insert(db_,
                             "INSERT INTO secrets (name, value) VALUES ('metrics-token', ?1)",
                             kLabel);
            insert.bind(1, token).run();
        },
        kLabel);
    return token;
}

} // namespace quillmere::board
