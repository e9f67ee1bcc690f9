/*
 * Keeps the values of one settings key as rows of a SQLite table, found by the folded key path and
 * the folded value name. The constructor does all the preparation: it checks or creates the folder
 * and file, opens the connection, then checks the layout and the key, or lays them out when it
 * may. After that, reads turn rows into typed values and changes go through one transaction. A
 * read-only accessor that finds nothing stored ends up without a connection, and the reading
 * methods then answer as for an empty key.
 */
#include "core/settings/sqlite_backend.h"

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/sqlite_file.h"

#include <limits>
#include <sqlite3.h>

namespace quillmere {

namespace {

using namespace sqlite_file;

// "QLMR": marks a database as this program's settings file.
constexpr int kApplicationId = 0x514C4D52;
// Written to the file as user_version. layoutReady refuses a higher number than this, so a file
// marked 2 is rejected while this is 1.
constexpr int kSchemaVersion = 1;

// A null db_ is a valid state, reached only with read-only access: read gives nullopt, list gives
// nothing and verify passes. Code that uses db_ outside the constructor must allow for it, as
// these methods do, or refuse read-only access first, as apply does.
class SqliteBackend final : public SettingsBackend {
public:
    SqliteBackend(const std::filesystem::path& file, const std::string& keyPath, bool canCreate,
                  SettingsAccess access)
        : key_(toLowerAscii(keyPath)), file_(file.string()),
          read_only_(access == SettingsAccess::ReadOnly) {
        std::error_code error;
        bool exists = std::filesystem::exists(file, error);
        if (error) {
            throw Error(ErrorKind::store,
                        "Settings store: cannot reach " + file_ + ": " + error.message());
        }
        refuseFolder(file, "Settings store");
        keepPrivate(file.parent_path(), "the settings folder ", true);
        if (!exists && read_only_) {
            return; // nothing is stored yet: a key without values
        }
        if (!exists && !canCreate) {
            throw Error(ErrorKind::store, "Settings store: " + file_ + " does not exist");
        }
        // The file must exist before SQLite opens it, since the open flags do not let SQLite
        // create one. A new file is empty, which SQLite takes for a database without tables, and
        // prepareSchema then fills it.
        if (!exists) {
            createFolder(file.parent_path());
            createFile(file);
        } else {
            keepPrivate(file, "the settings file ", false);
        }
        // Never SQLITE_OPEN_CREATE: the file is ours to create, with its permissions, above.
        const int flags = read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        db_ = openDatabase(file, flags);
        // The destructor does not run when a constructor throws, so the connection has to be
        // closed here before the error goes on.
        try {
            if (read_only_) {
                // The integrity check comes before the first query for settings, so damage is
                // reported as damage and not taken for a missing layout or key.
                verify();
                if (!schemaReady() || !keyExists()) {
                    closeDatabase(); // an empty file or another key: nothing is stored
                }
                return;
            }
            // SQLite may open a file for reading only although writing was asked for, when the
            // file's permissions do not allow it. Asking here gives a clear error now instead of a
            // failure at the first write.
            if (sqlite3_db_readonly(db_, "main") != 0) {
                throw Error(ErrorKind::store, "Settings store: " + file_ + " is not writable");
            }
            // With a rollback journal the commit is the journal's deletion; EXTRA also syncs the
            // folder after it, so a write that returned survives a power cut.
            exec(db_, "PRAGMA synchronous = EXTRA");
            // The layout comes before the key, because the key's row goes into a table that the
            // layout creates.
            prepareSchema(canCreate);
            prepareKey(canCreate);
        } catch (...) {
            closeDatabase();
            throw;
        }
    }

    ~SqliteBackend() override { closeDatabase(); }

    // Prepared once per accessor: callers such as the report run read many values in a row.
    std::optional<SettingValue> read(std::string_view name) override {
        if (!db_) {
            return std::nullopt;
        }
        if (!read_) {
            read_ = std::make_unique<Statement>(
                db_, "SELECT name, kind, text_value, int_value FROM registry_values "
                     "WHERE key_path = ?1 AND folded_name = ?2");
        }
        Statement& query = *read_;
        Statement::Rewind rewind{query}; // an unfinished read would hold the file's read lock
        query.bind(1, key_).bind(2, toLowerAscii(name));
        if (!query.step()) {
            return std::nullopt;
        }
        // The row is copied into the result before `rewind` is destroyed and resets the statement.
        return rowValue(query);
    }

    std::vector<SettingValue> list() override {
        if (!db_) {
            return {};
        }
        Statement query(db_, "SELECT name, kind, text_value, int_value FROM registry_values "
                             "WHERE key_path = ?1 ORDER BY folded_name, name");
        query.bind(1, key_);
        std::vector<SettingValue> values;
        while (query.step()) {
            values.push_back(rowValue(query));
        }
        return values;
    }

    void apply(const std::vector<SettingChange>& changes) override {
        if (read_only_) {
            throw Error(ErrorKind::store, "Settings store: " + file_ + " is open for reading only");
        }
        inTransaction(db_, [&] {
            // A conflict leaves the name column alone, which keeps the first spelling: writing
            // "Port" and then "PORT" changes the value, and the name stays "Port". Once the value
            // is deleted, the next write sets the spelling anew.
            Statement upsert(db_, "INSERT INTO registry_values "
                                  "(key_path, folded_name, name, kind, text_value, int_value) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                                  "ON CONFLICT (key_path, folded_name) DO UPDATE SET "
                                  "kind = excluded.kind, text_value = excluded.text_value, "
                                  "int_value = excluded.int_value");
            Statement erase(db_, "DELETE FROM registry_values "
                                 "WHERE key_path = ?1 AND folded_name = ?2");
            // Changes run in the order given, so the last one wins when two of them name the same
            // value. Deleting a name that is not stored matches no row and is no error.
            for (const SettingChange& change : changes) {
                const SettingValue& value = change.value;
                if (change.remove) {
                    erase.bind(1, key_).bind(2, toLowerAscii(value.name)).run();
                    continue;
                }
                upsert.bind(1, key_).bind(2, toLowerAscii(value.name)).bind(3, value.name);
                upsert.bind(4, kindName(value.kind));
                // One of the two value columns is filled and the other set to NULL, so a value
                // that changes its kind leaves nothing of the old one behind.
                if (value.kind == ValueKind::Text) {
                    upsert.bind(5, value.text).bindNull(6);
                } else {
                    upsert.bindNull(5).bind(6, std::int64_t{value.integer});
                }
                upsert.run();
            }
        });
    }

    void verify() override {
        if (!db_) {
            return;
        }
        std::string first;
        try {
            // The argument 1 stops the check at the first fault. A sound database answers with the
            // single row "ok".
            Statement query(db_, "PRAGMA integrity_check(1)");
            first = query.step() ? query.text(0) : "no answer";
        } catch (const Error&) {
            // The connection reports extended codes, which carry the primary code in their low
            // byte: 267 (SQLITE_CORRUPT_VTAB) masked with 0xff gives 11, SQLITE_CORRUPT.
            const int code = sqlite3_errcode(db_) & 0xff; // the primary code
            if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) {
                // A lock, a full disk, a missing permission: the file may be whole.
                throw Error(ErrorKind::store, "Settings store: " + file_ +
                                                  " cannot be read: " + sqlite3_errmsg(db_));
            }
            first = sqlite3_errmsg(db_);
        }
        if (first != "ok") {
            throw Error(ErrorKind::store,
                        "Settings store: " + file_ + " is damaged (" + first +
                            "); restore it from a backup or import an exported .reg file into a "
                            "new one");
        }
    }

private:
    void closeDatabase() {
        // sqlite3_close refuses to close a connection that still has statements. Calling this
        // twice does no harm, since closing a null connection does nothing.
        read_.reset(); // statements go before the connection
        sqlite3_close(db_);
        db_ = nullptr;
    }

    // Expects the columns name, kind, text_value and int_value in this order, as the queries of
    // read and list select them. A row whose kind and value columns do not agree raises an error
    // instead of giving a default.
    SettingValue rowValue(const Statement& row) {
        SettingValue value;
        value.name = row.text(0);
        std::string kind = row.text(1);
        if (kind == kindName(ValueKind::Text) && !row.isNull(2)) {
            value.kind = ValueKind::Text;
            value.text = row.text(2);
            return value;
        }
        std::int64_t number = row.integer(3);
        // SQLite reads NULL as the integer 0, so NULL needs its own test. The range test keeps the
        // cast below exact: 2147483648 is reported as damaged and not turned into a negative
        // number.
        bool fits = !row.isNull(3) && number >= std::numeric_limits<std::int32_t>::min() &&
                    number <= std::numeric_limits<std::int32_t>::max();
        for (ValueKind word : {ValueKind::Integer, ValueKind::Boolean}) {
            if (fits && kind == kindName(word)) {
                value.kind = word;
                value.integer = static_cast<std::int32_t>(number);
                return value;
            }
        }
        throw Error(ErrorKind::store, "Settings store: " + file_ + ": the stored value \"" +
                                          value.name + "\" is damaged");
    }

    // Lays out a new, empty file; checks that an existing one is ours and not newer.
    void prepareSchema(bool canCreate) {
        if (schemaReady()) {
            return;
        }
        // Without leave to create, an empty file counts as an error and stays empty.
        if (!canCreate) {
            throw Error(ErrorKind::store, "Settings store: " + file_ + " holds no settings");
        }
        inTransaction(db_, [&] {
            if (schemaReady()) {
                return; // another process laid it out while this one waited for the lock
            }
            exec(db_, "CREATE TABLE registry_keys (path TEXT PRIMARY KEY NOT NULL) "
                      "WITHOUT ROWID");
            exec(db_, "CREATE TABLE registry_values ("
                      " key_path TEXT NOT NULL,"
                      " folded_name TEXT NOT NULL,"
                      " name TEXT NOT NULL,"
                      " kind TEXT NOT NULL CHECK (kind IN ('text', 'integer', 'boolean')),"
                      " text_value TEXT,"
                      " int_value INTEGER,"
                      " PRIMARY KEY (key_path, folded_name)) WITHOUT ROWID");
            exec(db_, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
            exec(db_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        });
    }

    // True when the file already holds this program's layout; false when it is still empty.
    bool schemaReady() { return layoutReady(db_, kApplicationId, kSchemaVersion, file_); }

    bool keyExists() {
        Statement query(db_, "SELECT 1 FROM registry_keys WHERE path = ?1");
        return query.bind(1, key_).step();
    }

    void prepareKey(bool canCreate) {
        if (keyExists()) {
            return;
        }
        if (!canCreate) {
            throw Error(ErrorKind::store,
                        "Settings store: " + file_ + " holds no such settings key");
        }
        inTransaction(db_, [&] {
            // Another process may add the same key after keyExists has looked. OR IGNORE makes
            // that a success, because the row is there either way.
            Statement insert(db_, "INSERT OR IGNORE INTO registry_keys (path) VALUES (?1)");
            insert.bind(1, key_).run();
        });
    }

    sqlite3* db_ = nullptr;
    // The statement of read(), made on its first call. It belongs to db_ and must not outlive it.
    std::unique_ptr<Statement> read_;
    std::string key_; // folded: key paths compare without regard to case, as value names do
    std::string file_;
    bool read_only_ = false;
};

} // namespace

std::unique_ptr<SettingsBackend> openSqliteBackend(const std::filesystem::path& file,
                                                   const std::string& keyPath, bool canCreate,
                                                   SettingsAccess access) {
    return std::make_unique<SqliteBackend>(file, keyPath, canCreate, access);
}

} // namespace quillmere
