/*
 * Records roll calls in an SQLite file: musters, of which one at a time may be open, the marks
 * people get in each, and an audit trail. The constructor opens the file and brings its tables up
 * to the current layout before any other method can run. Changes to rows go through inTransaction,
 * so the look at the open muster, the mark and its audit row belong together. A muster has to be
 * started before marks are taken, and marks go to whichever one is open. The free functions at the
 * end touch no database: they join attendance rows with marks into the lines that the view, the
 * count, the fingerprint and the CSV are made from.
 */
#include "core/attendance/muster_store.h"

#include "core/attendance/people_view.h"
#include "core/base/csv.h"
#include "core/base/error.h"
#include "core/settings/sqlite_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sqlite3.h>
#include <unordered_map>
#include <unordered_set>

namespace quillmere {

namespace {

using namespace sqlite_file;

constexpr std::string_view kLabel = "Roll call";
// "QLMM": marks a database as this program's roll call.
constexpr int kApplicationId = 0x514C4D4D;
// 1: musters and marks; 2: a status and a walk-up flag per mark, and the audit; 3: the muster
// point of a reader's mark.
constexpr int kSchemaVersion = 3;

// Expects the columns id, started, ended in that order, so each query that feeds it must select
// them so. A null end, which is how an open muster is stored, becomes an empty string.
Muster musterRow(const Statement& row) {
    return Muster{row.integer(0), row.text(1), row.isNull(2) ? std::string() : row.text(2)};
}

// SQLite reports 0 for a database whose version was never set, so a file just laid out counts as
// older than version 1.
int userVersion(sqlite3* db) {
    Statement query(db, "PRAGMA user_version", kLabel);
    return query.step() ? static_cast<int>(query.integer(0)) : 0;
}

// What the third version adds: the muster point of a mark, none for the marks already there.
void addMusterPoints(sqlite3* db) {
    // SQLite adds a NOT NULL column to an existing table only with a non-null default, and the
    // rows already there then read as that default.
    exec(db, "ALTER TABLE marks ADD COLUMN point TEXT NOT NULL DEFAULT ''", kLabel);
    exec(db, "ALTER TABLE marks ADD COLUMN wrong_point INTEGER NOT NULL DEFAULT 0", kLabel);
    exec(db, "ALTER TABLE marks ADD COLUMN own_point TEXT NOT NULL DEFAULT ''", kLabel);
    exec(db, "PRAGMA user_version = 3", kLabel);
}

// What the second version adds; a file of the first keeps its rows, each mark "safe".
void addStatusAndAudit(sqlite3* db) {
    // The default has to be one of the texts in markStatusNames, since marks() turns it back into
    // a status.
    exec(db, "ALTER TABLE marks ADD COLUMN status TEXT NOT NULL DEFAULT 'safe'", kLabel);
    exec(db, "ALTER TABLE marks ADD COLUMN walk_up INTEGER NOT NULL DEFAULT 0", kLabel);
    exec(db,
         "CREATE TABLE audit ("
         " id INTEGER PRIMARY KEY,"
         " at TEXT NOT NULL,"
         " account TEXT NOT NULL,"
         " address TEXT NOT NULL,"
         " action TEXT NOT NULL,"
         " muster_id INTEGER NOT NULL,"
         " subject TEXT NOT NULL,"
         " detail TEXT NOT NULL)",
         kLabel);
    // The step's own number, not kSchemaVersion: upgrade() reads the version again and must still
    // see that the third version's step is due.
    exec(db, "PRAGMA user_version = 2", kLabel);
}

// Brings a file of an older version up to this one.
void upgrade(sqlite3* db) {
    // The steps run in rising order and each sets the version it reaches. A file at 0 or 1 goes
    // through both, one at 2 only through the second; a further version needs its own step after
    // these.
    if (userVersion(db) < 2) {
        addStatusAndAudit(db);
    }
    if (userVersion(db) < 3) {
        addMusterPoints(db);
    }
}

// In the order of MarkStatus.
const std::array<std::string_view, 4>& markStatusNames() {
    // These texts are stored in marks.status and written into audit details. Renaming one makes
    // marks already stored under the old text read back as Unknown.
    static constexpr std::array<std::string_view, 4> names{"unknown", "safe", "unsafe", "left"};
    return names;
}

} // namespace

// The status value is used directly as the index, so the enumerators must run from 0 without gaps
// and match the array in number.
std::string_view markStatusName(MarkStatus status) {
    const auto& names = markStatusNames();
    return names[static_cast<std::size_t>(status)];
}

// The reverse of markStatusName: the offset of the match is the enumerator's value, so "unsafe",
// found at offset 2, gives the third status. The match is exact, case included; other text gives
// nullopt.
std::optional<MarkStatus> markStatusNamed(std::string_view name) {
    const auto& names = markStatusNames();
    const auto* found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        return std::nullopt;
    }
    return static_cast<MarkStatus>(found - names.begin());
}

MusterStore::MusterStore(const std::filesystem::path& file) : file_(file.string()) {
    refuseFolder(file, kLabel);
    db_ = openPrivateFile(file, kLabel, "the roll call file ");
    // The destructor does not run for an object whose constructor threw, so the handler below has
    // to close the connection itself before passing the error on.
    try {
        // SQLite may open a write-protected file for reading only without reporting an error.
        // Asking here makes that fail at opening rather than at the first mark.
        if (sqlite3_db_readonly(db_, "main") != 0) {
            throw Error(ErrorKind::store, "Roll call: " + file_ + " is not writable");
        }
        // Rollback journal; EXTRA also syncs the folder after the commit, so a mark that
        // returned survives a power cut.
        exec(db_, "PRAGMA synchronous = EXTRA", kLabel);
        // SQLite keeps this setting per connection and ignores a change to it inside a
        // transaction, so it has to come before the layout work below.
        exec(db_, "PRAGMA foreign_keys = ON", kLabel);
        // Checked before anything is written: a foreign or newer file stays as it was.
        auto layout = [&] {
            return layoutReady(db_, kApplicationId, kSchemaVersion, file_, kLabel);
        };
        // The first look is made outside a transaction, so that a file already laid out needs no
        // write here. The second look, inside it, is the one that decides whether the tables are
        // created.
        if (!layout()) {
            inTransaction(
                db_,
                [&] {
                    if (layout()) {
                        return; // another process laid it out while this one waited
                    }
                    exec(db_,
                         "CREATE TABLE musters ("
                         " id INTEGER PRIMARY KEY,"
                         " started TEXT NOT NULL UNIQUE,"
                         " ended TEXT)",
                         kLabel);
                    // At most one open muster, also between processes.
                    exec(db_,
                         "CREATE UNIQUE INDEX one_open_muster ON musters (ended IS NULL) "
                         "WHERE ended IS NULL",
                         kLabel);
                    // This is the table as the first version had it; the later columns come from
                    // upgrade(), so a new file and an old one reach the same layout by the same
                    // steps. The key allows one mark per person and muster. WITHOUT ROWID leaves
                    // no insertion order to read back, hence the seq column.
                    exec(db_,
                         "CREATE TABLE marks ("
                         " muster_id INTEGER NOT NULL REFERENCES musters (id),"
                         " userid TEXT NOT NULL,"
                         " name TEXT NOT NULL,"
                         " zone TEXT NOT NULL,"
                         " marked_at TEXT NOT NULL,"
                         " marked_by TEXT NOT NULL,"
                         " seq INTEGER NOT NULL,"
                         " PRIMARY KEY (muster_id, userid)) WITHOUT ROWID",
                         kLabel);
                    exec(db_, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str(),
                         kLabel);
                    upgrade(db_);
                },
                kLabel);
        } else if (userVersion(db_) < kSchemaVersion) {
            // Not yet done by another process: upgrade looks at the version again.
            inTransaction(db_, [&] { upgrade(db_); }, kLabel);
        }
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// Each Statement in this class is a local of the method that runs it, so none outlives the
// connection closed here.
MusterStore::~MusterStore() {
    sqlite3_close(db_);
}

Muster MusterStore::start(const std::string& at, const std::optional<Actor>& by) {
    Muster started;
    inTransaction(
        db_,
        [&] {
            // Looked up first to give a readable message. The index one_open_muster holds the rule
            // in any case: it covers only rows without an end, and each of those has the same key
            // 1, so a second one collides.
            if (std::optional<Muster> open = openMuster()) {
                throw Error(ErrorKind::input, "Roll call: the muster of " + open->started +
                                                  " is still open; end it before starting another");
            }
            Statement find(db_, "SELECT 1 FROM musters WHERE started = ?1", kLabel);
            if (find.bind(1, at).step()) {
                throw Error(ErrorKind::input,
                            "Roll call: a muster started at " + at + " exists already");
            }
            Statement insert(db_, "INSERT INTO musters (started) VALUES (?1)", kLabel);
            insert.bind(1, at).run();
            // The id column is an alias of the rowid, so this is the new muster's id. It has to be
            // read before writeAudit, whose own insert would replace the value.
            started = Muster{sqlite3_last_insert_rowid(db_), at, {}};
            if (by) {
                writeAudit({0, at, by->account, by->address, "muster start", started.id, {}, {}});
            }
        },
        kLabel);
    return started;
}

Muster MusterStore::end(const std::string& at, const std::optional<Actor>& by) {
    Muster ended;
    inTransaction(
        db_,
        [&] {
            // Throws when no muster is open, before anything is written. The copy was read ahead
            // of the update, so its end is filled in by hand afterwards.
            ended = requireOpen();
            Statement update(db_, "UPDATE musters SET ended = ?1 WHERE id = ?2", kLabel);
            update.bind(1, at).bind(2, ended.id).run();
            ended.ended = at;
            if (by) {
                writeAudit({0, at, by->account, by->address, "muster end", ended.id, {}, {}});
            }
        },
        kLabel);
    return ended;
}

// No ORDER BY or LIMIT is needed because the index one_open_muster lets at most one row match.
std::optional<Muster> MusterStore::openMuster() {
    Statement query(db_, "SELECT id, started, ended FROM musters WHERE ended IS NULL", kLabel);
    if (!query.step()) {
        return std::nullopt;
    }
    return musterRow(query);
}

// The start is compared as text, so newest first holds as long as the moments are written in one
// format that sorts by time.
std::vector<Muster> MusterStore::musters() {
    Statement query(db_, "SELECT id, started, ended FROM musters ORDER BY started DESC, id DESC",
                    kLabel);
    std::vector<Muster> all;
    while (query.step()) {
        all.push_back(musterRow(query));
    }
    return all;
}

Muster MusterStore::requireOpen() {
    std::optional<Muster> open = openMuster();
    if (!open) {
        throw Error(ErrorKind::input, "Roll call: no muster is open");
    }
    return *open;
}

// Replaces the person's mark in that muster, if any, and gives it the next seq: with marks
// numbered 1, 2 and 3, marking the first person again gives 4 and moves them to the end of the
// list. The first mark of a muster gets 1. REPLACE removes the old row whole, so a column left out
// here would fall back to its default instead of keeping its value. Callers run this inside their
// transaction.
void MusterStore::writeMark(std::int64_t muster_id, const RollCallMark& mark) {
    Statement upsert(db_,
                     "INSERT OR REPLACE INTO marks "
                     "(muster_id, userid, name, zone, marked_at, marked_by, seq, status, walk_up, "
                     "point, wrong_point, own_point) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                     "(SELECT coalesce(max(seq), 0) + 1 FROM marks WHERE muster_id = ?1), ?7, ?8, "
                     "?9, ?10, ?11)",
                     kLabel);
    upsert.bind(1, muster_id)
        .bind(2, mark.userid)
        .bind(3, mark.name)
        .bind(4, mark.zone)
        .bind(5, mark.marked_at)
        .bind(6, mark.marked_by)
        .bind(7, markStatusName(mark.status))
        .bind(8, std::int64_t{mark.walk_up ? 1 : 0})
        .bind(9, mark.point)
        .bind(10, std::int64_t{mark.wrong_point ? 1 : 0})
        .bind(11, mark.own_point)
        .run();
}

// Opens no transaction of its own, because SQLite does not nest them and the callers are already
// in one; audit() is the form to call from outside. The entry's id is not bound: SQLite assigns
// it, which is why callers pass 0.
void MusterStore::writeAudit(const AuditEntry& entry) {
    Statement insert(db_,
                     "INSERT INTO audit (at, account, address, action, muster_id, subject, detail) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     kLabel);
    insert.bind(1, entry.at)
        .bind(2, entry.account)
        .bind(3, entry.address)
        .bind(4, entry.action)
        .bind(5, entry.muster_id)
        .bind(6, entry.subject)
        .bind(7, entry.detail)
        .run();
}

void MusterStore::mark(const RollCallMark& mark, const std::optional<Actor>& by,
                       const std::string& received_at) {
    inTransaction(
        db_,
        [&] {
            Muster open = requireOpen();
            writeMark(open.id, mark);
            if (by) {
                std::string detail(markStatusName(mark.status));
                // A mark that reached the store later than it was made is audited at the time it
                // was received, with its own time in the detail: made at 10:00 and received at
                // 10:05, it gives an entry at 10:05 reading "safe, made at 10:00". The two are
                // compared as text, so both must use the same format. An empty received_at means
                // there is no separate time.
                const bool late = !received_at.empty() && received_at != mark.marked_at;
                if (late) {
                    detail += ", made at " + mark.marked_at;
                }
                writeAudit({0, late ? received_at : mark.marked_at, by->account, by->address,
                            "mark", open.id, mark.userid, detail});
            }
        },
        kLabel);
}

// Unlike mark(), this does not throw when no muster is open: it answers false and writes nothing,
// as it does for a punch that is not newer than the person's mark.
bool MusterStore::markFromReader(const RollCallMark& mark, const Actor& by) {
    bool written = false;
    inTransaction(
        db_,
        [&] {
            const std::optional<Muster> open = openMuster();
            if (!open) {
                return;
            }
            Statement find(db_,
                           "SELECT marked_at FROM marks WHERE muster_id = ?1 AND userid = ?2",
                           kLabel);
            // Times are compared as text. With a mark at 10:05, a punch of 10:03 or 10:05 is
            // passed over, while one of 10:07 replaces the mark, even one made by hand. Passing
            // over the equal time also lets the same punch be handed in twice without a second
            // audit row.
            if (find.bind(1, open->id).bind(2, mark.userid).step() &&
                find.text(0) >= mark.marked_at) {
                return; // marked since, or this very punch written by another program
            }
            writeMark(open->id, mark);
            // A punch at point North by someone whose own point is South gives "safe at North, not
            // their group's point South"; the last name is left out when no own point is known.
            std::string detail(markStatusName(mark.status));
            detail += " at " + mark.point;
            if (mark.wrong_point) {
                detail += ", not their group's point" +
                          (mark.own_point.empty() ? std::string() : " " + mark.own_point);
            }
            writeAudit({0, mark.marked_at, by.account, by.address, "mark", open->id, mark.userid,
                        detail});
            written = true;
        },
        kLabel);
    return written;
}

// The audit row is the only record of the save: the fingerprint goes into its detail, and
// lastRollCallSave finds it by this exact action text, so the two literals must change together.
void MusterStore::noteRollCallSaved(std::int64_t muster_id, const std::string& at,
                                    const Actor& by, const std::string& fingerprint) {
    audit({0, at, by.account, by.address, "roll call saved", muster_id, {}, fingerprint});
}

std::optional<RollCallSave> MusterStore::lastRollCallSave(std::int64_t muster_id) {
    Statement query(db_,
                    "SELECT at, account, address, detail FROM audit "
                    "WHERE muster_id = ?1 AND action = 'roll call saved' ORDER BY id DESC LIMIT 1",
                    kLabel);
    query.bind(1, muster_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return RollCallSave{query.text(0), query.text(1), query.text(2), query.text(3)};
}

RollCallMark MusterStore::addWalkUp(RollCallMark mark, const Actor& by) {
    inTransaction(
        db_,
        [&] {
            Muster open = requireOpen();
            // "walkup-" is 7 characters long and substr counts from 1, so the number starts at
            // character 8. The cast makes the maximum numeric: after walkup-9 and walkup-10 the
            // next is walkup-11, whereas as text "9" would beat "10". Numbering starts at 1 in
            // each muster.
            Statement last(db_,
                           "SELECT coalesce(max(CAST(substr(userid, 8) AS INTEGER)), 0) "
                           "FROM marks WHERE muster_id = ?1 AND walk_up = 1",
                           kLabel);
            // An aggregate without GROUP BY yields exactly one row even over no marks, so the
            // result of step() needs no check.
            last.bind(1, open.id).step();
            mark.userid = "walkup-" + std::to_string(last.integer(0) + 1);
            mark.walk_up = true;
            // Written after the id and the flag are set, since both are stored. The caller learns
            // the new id from the returned copy; whatever userid it passed in is overwritten.
            writeMark(open.id, mark);
            writeAudit({0, mark.marked_at, by.account, by.address, "walk-up", open.id, mark.userid,
                        std::string(markStatusName(mark.status)) + " " + mark.name});
        },
        kLabel);
    return mark;
}

void MusterStore::audit(const AuditEntry& entry) {
    inTransaction(db_, [&] { writeAudit(entry); }, kLabel);
}

// One query serves both uses: a null parameter makes the condition true for each row, and a number
// keeps only that muster's entries. Ordering by id gives the order in which they were written.
std::vector<AuditEntry> MusterStore::auditTrail(std::optional<std::int64_t> muster_id) {
    Statement query(db_,
                    "SELECT id, at, account, address, action, muster_id, subject, detail "
                    "FROM audit WHERE ?1 IS NULL OR muster_id = ?1 ORDER BY id",
                    kLabel);
    if (muster_id) {
        query.bind(1, *muster_id);
    } else {
        query.bindNull(1);
    }
    std::vector<AuditEntry> all;
    while (query.step()) {
        all.push_back(AuditEntry{query.integer(0), query.text(1), query.text(2), query.text(3),
                                 query.text(4), query.integer(5), query.text(6), query.text(7)});
    }
    return all;
}

// SQLite changes this number when another connection has committed to the file, but not for
// commits made through this one. The value means something only when compared with an earlier one
// from the same connection.
std::int64_t MusterStore::outsideChanges() {
    Statement query(db_, "PRAGMA data_version", kLabel);
    return query.step() ? query.integer(0) : 0;
}

bool MusterStore::unmark(const std::string& userid) {
    bool removed = false;
    inTransaction(
        db_,
        [&] {
            Muster open = requireOpen();
            Statement erase(db_, "DELETE FROM marks WHERE muster_id = ?1 AND userid = ?2", kLabel);
            erase.bind(1, open.id).bind(2, userid).run();
            // Counts the rows of the latest completed write on this connection, so it must be read
            // before any other statement changes rows. It is 0 when the person had no mark, which
            // is answered with false rather than an error.
            removed = sqlite3_changes(db_) > 0;
        },
        kLabel);
    return removed;
}

// Listed in the order of marking, where a person marked again stands at their newest place. The
// select list sets the column numbers used below, so a new column has to be added in both.
std::vector<RollCallMark> MusterStore::marks(std::int64_t muster_id) {
    Statement query(db_,
                    "SELECT userid, name, zone, marked_at, marked_by, status, walk_up, point, "
                    "wrong_point, own_point FROM marks WHERE muster_id = ?1 ORDER BY seq",
                    kLabel);
    query.bind(1, muster_id);
    std::vector<RollCallMark> all;
    while (query.step()) {
        all.push_back(RollCallMark{query.text(0), query.text(1), query.text(2), query.text(3),
                                   query.text(4),
                                   markStatusNamed(query.text(5)).value_or(MarkStatus::Unknown),
                                   query.integer(6) != 0, query.text(7), query.integer(8) != 0,
                                   query.text(9)});
    }
    return all;
}

std::vector<RollCallLine> rollCallLines(const std::vector<AttendanceRow>& rows,
                                        const std::vector<RollCallMark>& marks) {
    // Holds pointers into `marks`, which stays unchanged during the call. Should a user occur
    // twice, emplace keeps the first mark; those of one muster hold each user once.
    std::unordered_map<std::string, const RollCallMark*> by_user;
    for (const RollCallMark& mark : marks) {
        by_user.emplace(mark.userid, &mark);
    }
    // A person listed in several zones counts where their latest punch is, as in the list of
    // each person once.
    std::vector<bool> latest(rows.size(), false);
    // The chosen rows are flagged instead of visited directly, so that the lines keep the order of
    // `rows` whatever order the indexes come in.
    for (const std::size_t i : latestRowOfEachUser(rows)) {
        latest[i] = true;
    }
    std::vector<RollCallLine> lines;
    std::unordered_set<std::string> listed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AttendanceRow& row = rows[i];
        if (!latest[i]) {
            continue;
        }
        listed.insert(row.userid);
        // A person without a mark keeps this state: not accounted for, with no marker and no time.
        RollCallLine line{row.userid, row.name, row.group, row.zone, row.date_time, false, {}, {}};
        if (auto found = by_user.find(row.userid); found != by_user.end()) {
            line.status = found->second->status;
            line.accounted = isAccounted(line.status);
            line.marked_by = found->second->marked_by;
            line.marked_at = found->second->marked_at;
            line.point = found->second->point;
            line.wrong_point = found->second->wrong_point;
            line.own_point = found->second->own_point;
        }
        lines.push_back(std::move(line));
    }
    // Marked people with no attendance row, such as walk-ups or someone whose row has since left
    // the list, follow in the order of `marks`. Their name and zone come from the mark; group and
    // time of presence stay empty.
    for (const RollCallMark& mark : marks) {
        if (listed.count(mark.userid) == 0) {
            lines.push_back(RollCallLine{mark.userid, mark.name, {}, mark.zone, {},
                                         isAccounted(mark.status), mark.marked_by, mark.marked_at,
                                         mark.status, mark.walk_up, mark.point, mark.wrong_point,
                                         mark.own_point});
        }
    }
    return lines;
}

std::string rollCallFingerprint(const std::vector<RollCallLine>& lines) {
    // FNV-1a of each line's fields, each line's hash summed so that the order does not count.
    std::uint64_t sum = 0;
    for (const RollCallLine& line : lines) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        auto add = [&hash](std::string_view text) {
            for (const char c : text) {
                // Without the cast a byte above 0x7F would be sign-extended where char is signed
                // and flip the upper bits of the hash, so the result would depend on the platform.
                hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
            }
            // The byte 0xFF does not occur in UTF-8 text, so it marks a field's end unambiguously:
            // "ab" then "c" hashes differently from "a" then "bc".
            hash = (hash ^ 0xFFU) * 0x100000001b3ULL; // between fields
        };
        // These fields and their order define the fingerprint: altering either gives the same roll
        // call another value than one saved before. The group and the person's own point are not
        // part of it, so a change in those alone goes unnoticed.
        for (const std::string* field : {&line.userid, &line.name, &line.zone, &line.since,
                                         &line.marked_by, &line.marked_at, &line.point}) {
            add(*field);
        }
        add(markStatusName(line.status));
        add(line.wrong_point ? "1" : "0");
        // Unsigned overflow wraps, which keeps the sum independent of order. With XOR instead, two
        // identical lines would cancel each other out.
        sum += hash;
    }
    // Sixteen hex digits and the terminating null. Leading zeros are kept, so the text has a fixed
    // length, and an empty list gives sixteen zeros.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sum));
    return std::string(text, 16);
}

std::size_t unaccountedCount(const std::vector<RollCallLine>& lines) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const RollCallLine& line) { return !line.accounted; }));
}

// The count is taken over the lines, so it includes listed people without any mark. The set is
// taken from the marks themselves, so it also holds accounted people who have no attendance row.
RollCallView rollCallView(const std::vector<AttendanceRow>& rows,
                          const std::vector<RollCallMark>& marks) {
    RollCallView view;
    view.lines = rollCallLines(rows, marks);
    view.unaccounted = unaccountedCount(view.lines);
    for (const RollCallMark& mark : marks) {
        if (isAccounted(mark.status)) {
            view.marked.insert(mark.userid);
        }
    }
    return view;
}

std::string musterCsv(const std::vector<AttendanceRow>& people,
                      const std::vector<RollCallMark>& marks) {
    // The header and the records below are matched by position only, so a column has to be added
    // at the same place in both.
    std::string csv =
        csvRecord({"userid", "name", "zone", "since", "accounted", "marked_by", "marked_at",
                   "status"});
    for (const RollCallLine& line : rollCallLines(people, marks)) {
        csv += csvRecord({line.userid, line.name, line.zone, line.since,
                          line.accounted ? "yes" : "no", line.marked_by, line.marked_at,
                          std::string(markStatusName(line.status))});
    }
    return csv;
}

} // namespace quillmere
