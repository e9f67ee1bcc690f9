/*
 * Runs the muster store against a real SQLite file in a temporary config folder, and checks both
 * what its calls return and what separate queries find in the file. A muster is opened with start,
 * people are marked in it, and end closes it; mark, unmark and end throw when no muster is open.
 * Some tests put a second store, a raw SQLite connection or a forked process on the same file, so
 * that a rule kept only in one object's memory would not pass. The last two tests need no file:
 * they feed attendance rows and marks to the functions that build the CSV and the roll call lines.
 */
#include "../biostar/error_of.h"
#include "../settings/temp_config.h"
#include "../support/killed_writer.h"
#include "core/attendance/muster_store.h"
#include "core/settings/registry.h"
#include "stored_rows.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere {
namespace {

using testing::modeOf;
using testing::readBytes;
using testing::storedRows;
using testing::TempConfigDir;
using testing::writeBytes;

class MusterStoreTest : public ::testing::Test {
protected:
    TempConfigDir config;
    // Must stay below config: members are initialized in the order they are declared, and this
    // path is built from config.folder().
    std::filesystem::path file = config.folder() / "muster.db";
};

TEST_F(MusterStoreTest, LivesBesideTheSettingsFileAndIsCreatedPrivate) {
    EXPECT_EQ(musterFilePath(), settingsFilePath().parent_path() / "muster.db");
    EXPECT_EQ(musterFilePath(), file);
    // With the mask cleared, the modes checked below can only come from the store itself. Under a
    // mask of 0077, a file created as 0666 would end up 0600 as well and hide a missing mode. The
    // mask belongs to the whole process, so the old one is put back at once.
    mode_t old = ::umask(0);
    MusterStore store(musterFilePath());
    ::umask(old);
    EXPECT_EQ(modeOf(config.folder()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(MusterStoreTest, StartMarkUnmarkEndStoreExactlyTheseRows) {
    MusterStore store(file);
    EXPECT_EQ(store.openMuster(), std::nullopt);
    EXPECT_EQ(errorOf([&] {
                  store.mark({"7", "Ona", "Plant", "2026-12-20 09:00:00", "w"});
              }),
              "Roll call: no muster is open");

    Muster muster = store.start("2026-12-20 09:15:00");
    EXPECT_EQ(muster.started, "2026-12-20 09:15:00");
    EXPECT_EQ(store.openMuster(), muster);
    store.mark({"12", "Núria Puig", "Plant#Hall", "2026-12-20 09:16:02", "warden1"});
    store.mark({"5", "Pau", "Plant#Yard", "2026-12-20 09:16:30", "warden1"});
    store.mark({"9", "Joan", "Plant", "2026-12-20 09:17:00", "warden2"});
    // The result tells whether a mark was there to remove: a second unmark of the same person is
    // false, not an error. Only a missing open muster makes it throw, as checked further down.
    EXPECT_TRUE(store.unmark("5"));
    EXPECT_FALSE(store.unmark("5"));
    // Marked again: the new mark replaces the first and comes last.
    store.mark({"12", "Núria Puig", "Plant#Hall", "2026-12-20 09:18:00", "warden2"});

    // 12, 5 and 9 were marked, 5 was removed and 12 marked again. That leaves 9, then 12, with a
    // single row for 12 that carries the later time and warden2.
    EXPECT_EQ(storedRows(file, "SELECT muster_id, userid, name, zone, marked_at, marked_by "
                               "FROM marks ORDER BY seq"),
              (std::vector<std::string>{
                  "1|9|Joan|Plant|2026-12-20 09:17:00|warden2",
                  "1|12|Núria Puig|Plant#Hall|2026-12-20 09:18:00|warden2",
              }));
    // A NULL in ended is what makes a muster open.
    EXPECT_EQ(storedRows(file, "SELECT id, started, ended FROM musters"),
              (std::vector<std::string>{"1|2026-12-20 09:15:00|NULL"}));

    Muster ended = store.end("2026-12-20 09:40:00");
    EXPECT_EQ(ended, (Muster{1, "2026-12-20 09:15:00", "2026-12-20 09:40:00"}));
    EXPECT_EQ(store.openMuster(), std::nullopt);
    EXPECT_EQ(storedRows(file, "SELECT id, started, ended FROM musters"),
              (std::vector<std::string>{"1|2026-12-20 09:15:00|2026-12-20 09:40:00"}));
    EXPECT_EQ(errorOf([&] { store.unmark("9"); }), "Roll call: no muster is open");
    EXPECT_EQ(errorOf([&] { store.end("2026-12-20 09:41:00"); }), "Roll call: no muster is open");

    // Marks belong to one muster by its id: the new muster begins with none, while the ended one
    // keeps its two. musters() gives the newest first.
    Muster second = store.start("2026-12-20 11:00:00");
    EXPECT_EQ(store.marks(second.id), std::vector<RollCallMark>{});
    EXPECT_EQ(store.musters(), (std::vector<Muster>{second, ended}));
    EXPECT_EQ(store.marks(ended.id).size(), 2u);
}

TEST_F(MusterStoreTest, ASecondOpenMusterIsRefusedAlsoFromAnotherConnection) {
    MusterStore store(file);
    store.start("2026-12-20 09:15:00");
    // The message names the start of the muster that is open, 09:15, not the 09:20 that was asked
    // for.
    const std::string refused = "Roll call: the muster of 2026-12-20 09:15:00 is still open; end "
                                "it before starting another";
    EXPECT_EQ(errorOf([&] { store.start("2026-12-20 09:20:00"); }), refused);
    // This store never saw the start call, so its refusal has to come from what the file holds.
    MusterStore other(file);
    EXPECT_EQ(errorOf([&] { other.start("2026-12-20 09:20:00"); }), refused);
    // The open muster has to end first, or the next start would be refused for that reason and the
    // shared start time would never be tested.
    store.end("2026-12-20 09:30:00");
    // A muster is named by its start time: two cannot share one.
    EXPECT_EQ(errorOf([&] { other.start("2026-12-20 09:15:00"); }),
              "Roll call: a muster started at 2026-12-20 09:15:00 exists already");
    // None of the three refused starts left a row behind.
    EXPECT_EQ(store.musters().size(), 1u);
}

TEST_F(MusterStoreTest, TheOpenMusterAndItsMarksSurviveAReopen) {
    const RollCallMark mark{"12", "Núria", "Plant#Hall", "2026-12-20 09:16:02", "warden1"};
    {
        MusterStore store(file);
        store.start("2026-12-20 09:15:00");
        store.mark(mark);
    }
    // An ASSERT that fails in here returns from the lambda only, so the rest of the test still
    // runs.
    auto expectTheRollCall = [&] {
        MusterStore reopened(file);
        std::optional<Muster> open = reopened.openMuster();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->started, "2026-12-20 09:15:00");
        EXPECT_EQ(reopened.marks(open->id), std::vector<RollCallMark>{mark});
    };
    expectTheRollCall();
    // Also after a writer was stopped in the middle of a transaction (the muster ended and
    // thousands of marks added, none of it committed).
    testing::killWriterInTransaction(
        file, "UPDATE musters SET ended = '2026-12-20 10:00:00'; "
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
              "INSERT INTO marks (muster_id, userid, name, zone, marked_at, marked_by, seq) "
              "SELECT 1, 'u' || i, printf('%.200c', 'n'), 'z', 't', 'w', i "
              "FROM n;");
    // The killed writer adds 20000 rows with names of 200 characters, about 4 MB, which is more
    // than SQLite's default page cache of about 2 MB. Changed pages can thus reach the file before
    // any commit, and reopening has to roll them back. Otherwise the muster would read as ended or
    // the extra marks would show.
    expectTheRollCall();
}

TEST_F(MusterStoreTest, AFileOfTheFirstVersionKeepsItsMarksAsSafeAndGainsTheAudit) {
    // muster.db as the first version wrote it: an open muster with one mark.
    std::filesystem::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0700);
    // SQLite takes an empty file for a new database, so the file can be given its mode before
    // anything is stored in it.
    testing::writeBytes(file, "");
    ::chmod(file.c_str(), 0600);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // This layout has no status column in marks and no audit table, so opening the store has to
    // add both without losing the row. The index covers only rows whose ended is NULL, and its
    // value is 1 for each of them, so two open musters would collide.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE musters (id INTEGER PRIMARY KEY, started TEXT NOT NULL "
                           "UNIQUE, ended TEXT);"
                           "CREATE UNIQUE INDEX one_open_muster ON musters (ended IS NULL) WHERE "
                           "ended IS NULL;"
                           "CREATE TABLE marks (muster_id INTEGER NOT NULL REFERENCES musters "
                           "(id), userid TEXT NOT NULL, name TEXT NOT NULL, zone TEXT NOT NULL, "
                           "marked_at TEXT NOT NULL, marked_by TEXT NOT NULL, seq INTEGER NOT "
                           "NULL, PRIMARY KEY (muster_id, userid)) WITHOUT ROWID;"
                           "PRAGMA application_id = 1363955021; PRAGMA user_version = 1;"
                           "INSERT INTO musters (started) VALUES ('2026-12-20 09:15:00');"
                           "INSERT INTO marks VALUES (1, '12', 'Núria', 'Plant#Hall', "
                           "'2026-12-20 09:16:02', 'warden1', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Opening the store is what upgrades the file. The old mark carries no status and must read
    // back as Safe.
    MusterStore store(file);
    const std::optional<Muster> open = store.openMuster();
    ASSERT_TRUE(open);
    EXPECT_EQ(store.marks(open->id),
              (std::vector<RollCallMark>{{"12", "Núria", "Plant#Hall", "2026-12-20 09:16:02",
                                          "warden1", MarkStatus::Safe, false}}));
    store.mark({"5", "Pau", "Plant", "2026-12-20 09:17:00", "ona", MarkStatus::Unsafe, false},
               Actor{"ona", "10.0.0.7"});
    // The account and address come from the Actor, the subject is the marked userid and the detail
    // is the status name. The mark that was there before the upgrade gets no audit row.
    EXPECT_EQ(storedRows(file, "SELECT account, address, action, muster_id, subject, detail "
                               "FROM audit"),
              (std::vector<std::string>{"ona|10.0.0.7|mark|1|5|unsafe"}));
    EXPECT_EQ(storedRows(file, "PRAGMA user_version"), (std::vector<std::string>{"3"}));
    // Unsafe is not accounted for; safe and left are.
    const RollCallView view = rollCallView(
        {{"5", "Pau", "Staff", "2026-12-20 08:00:00", "Plant", "in"},
         {"12", "Núria", "Staff", "2026-12-20 08:01:00", "Plant#Hall", "in"}},
        store.marks(open->id));
    EXPECT_EQ(view.unaccounted, 1u);
    EXPECT_EQ(view.marked, (std::set<std::string>{"12"}));
}

TEST_F(MusterStoreTest, TwoProcessesMarkingAtOnceLoseNoMarkAndEndInOneState) {
    { MusterStore(file).start("2026-12-20 09:15:00"); }
    constexpr int kMarks = 40;
    // Both processes mark the same person, with different statuses, so they compete for a single
    // row. Each opens its own store in here, after the fork, because an SQLite connection must not
    // be carried into a child process.
    auto marker = [&](const char* by, MarkStatus status) {
        MusterStore store(file);
        for (int i = 0; i < kMarks; ++i) {
            store.mark({"12", "Núria", "Plant#Hall", "2026-12-20 09:16:02", by, status, false},
                       Actor{by, "10.0.0.1"});
        }
    };
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child must leave through _exit whatever happens. An exception that got out would let
        // it run on as a second copy of the test program, with the parent's destructors and exit
        // handlers.
        try {
            marker("pau", MarkStatus::Unsafe);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    marker("ona", MarkStatus::Safe);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child exits with 1 when one of its marks threw, for instance because the other process
    // held the file.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    MusterStore store(file);
    const std::vector<AuditEntry> audit = store.auditTrail(1);
    // Each mark leaves its own audit entry, 2 * 40 = 80 in all, even though each one replaces the
    // mark before it.
    EXPECT_EQ(audit.size(), 2u * kMarks);
    const std::vector<RollCallMark> marks = store.marks(1);
    ASSERT_EQ(marks.size(), 1u);
    // Whichever process wrote last, the remaining mark and the last audit entry must name the same
    // account and status. If the two were written in separate transactions, the other process
    // could slip in between and they could differ.
    EXPECT_EQ(marks[0].marked_by, audit.back().account);
    EXPECT_EQ(markStatusName(marks[0].status), audit.back().detail);
}

TEST_F(MusterStoreTest, AMarkThatReturnedSurvivesTheProcessBeingKilled) {
    { MusterStore(file).start("2026-12-20 09:15:00"); }
    // The child uses this pipe to say that its first mark has returned. From then on that mark
    // must survive, whenever the kill comes.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        MusterStore store(file);
        store.mark({"12", "Núria", "Plant#Hall", "2026-12-20 09:16:02", "warden1"});
        char done = 1;
        if (::write(ready[1], &done, 1) != 1) {
            ::_exit(1); // the parent then reads nothing and the test fails
        }
        for (int i = 0;; ++i) { // keeps writing until it is killed
            // The userids run 1000, 1001 and so on, so these marks never replace the one of 12,
            // and the kill is likely to land in the middle of a write.
            store.mark({std::to_string(1000 + i), "n", "z", "2026-12-20 09:17:00", "warden1"});
        }
    }
    ::close(ready[1]);
    char done = 0;
    // Waits for the child's byte. The parent's own write end is closed first, so a child that dies
    // early gives end of file here instead of a wait without end.
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Holds only if the signal ended the child; one that left by itself through _exit(1) fails
    // here.
    ASSERT_TRUE(WIFSIGNALED(status));

    MusterStore store(file);
    std::optional<Muster> open = store.openMuster();
    ASSERT_TRUE(open);
    std::vector<RollCallMark> marks = store.marks(open->id);
    ASSERT_FALSE(marks.empty());
    // How many marks follow depends on when the kill came, so only the first is compared.
    EXPECT_EQ(marks.front(),
              (RollCallMark{"12", "Núria", "Plant#Hall", "2026-12-20 09:16:02", "warden1"}));
    store.mark({"13", "Pere", "Plant", "2026-12-20 09:18:00", "warden1"}); // still writable
    EXPECT_EQ(store.marks(open->id).back().userid, "13");
}

// The file itself holds to one open muster: a second one written past start()'s check, as
// another program or an older version might, is refused by the file.
TEST_F(MusterStoreTest, TheFileRefusesASecondOpenMusterWrittenPastStart) {
    { MusterStore(file).start("2026-12-20 09:15:00"); }
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, so the insert can only meet the file
    // the store made.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const int written = sqlite3_exec(
        db, "INSERT INTO musters (started, ended) VALUES ('2026-12-20 09:20:00', NULL)", nullptr,
        nullptr, nullptr);
    // Read before the close, since the code and message belong to the connection. The new start
    // time differs from the stored one, so it is the index on open musters that refuses the row,
    // not the UNIQUE on started.
    EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_CONSTRAINT_UNIQUE) << sqlite3_errmsg(db);
    sqlite3_close(db);
    EXPECT_EQ(written, SQLITE_CONSTRAINT);
    MusterStore store(file);
    ASSERT_EQ(store.musters().size(), 1u);
    EXPECT_EQ(store.openMuster()->started, "2026-12-20 09:15:00");
}

TEST_F(MusterStoreTest, AForeignOrNewerFileIsRefusedAndLeftByteIdentical) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        // The end of the expected message, after "Roll call: " and the path of the file.
        std::string cause;
    };
    // sqlite3_open creates the file when it is missing, which the cases rely on because the loop
    // removes it first.
    auto sql = [&](const char* text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    const Case cases[] = {
        {"garbage", [&] { writeBytes(file, std::string(3000, '\x5a') + "\n\x01"); },
         ": command failed: file is not a database"},
        {"another program's database",
         [&] { sql("CREATE TABLE notes(x); INSERT INTO notes VALUES(1)"); },
         " belongs to another program"},
        {"the settings store",
         [&] { sql("PRAGMA application_id = 1363955026; CREATE TABLE registry_keys(path)"); },
         " belongs to another program"},
        {"a newer layout",
         [&] {
             // The store writes its own current layout first, so the raised version number is the
             // only thing that makes this file newer.
             MusterStore(file).start("2026-12-20 09:15:00");
             sql("PRAGMA user_version = 9");
         },
         " was written by a newer version"},
    };
    for (const Case& c : cases) {
        ::mkdir(config.folder().c_str(), 0700);
        // Each case starts without a file; remove does not throw when there is none.
        std::filesystem::remove(file);
        c.prepare();
        ::chmod(file.c_str(), 0600);
        // Taken after the case has finished writing, so a later difference can only come from
        // opening the store.
        const std::string before = readBytes(file);
        std::string error = errorOf([&] { MusterStore store(file); });
        EXPECT_EQ(error, "Roll call: " + file.string() + c.cause) << c.what;
        EXPECT_EQ(readBytes(file), before) << c.what;
        // A journal left beside the file would show that a write had been started on it.
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal")) << c.what;
    }
}

TEST(MusterCsv, ListsEveryoneAccountedOrNotWithWhoMarkedThemAndWhen) {
    const std::vector<AttendanceRow> people = {
        {"12", "Puig, Núria \"Nuri\"", "Staff", "2026-12-20 08:02:11", "Plant#Hall", "in"},
        {"5", "Pau", "Staff", "2026-12-20 07:55:00", "Plant#Yard", "in"},
    };
    const std::vector<RollCallMark> marks = {
        {"12", "Puig, Núria \"Nuri\"", "Plant#Hall", "2026-12-20 09:16:02", "warden1"},
        {"40", "Marta", "Plant", "2026-12-20 09:17:00", "warden2"}, // no longer listed
    };
    // The people come first, in the order given, then the mark of 40, who is not among them and so
    // has no since. The name holding a comma and quotes is quoted, with its inner quotes doubled.
    // Pau has no mark, which gives no, two empty fields and unknown.
    EXPECT_EQ(musterCsv(people, marks),
              "userid,name,zone,since,accounted,marked_by,marked_at,status\r\n"
              "12,\"Puig, Núria \"\"Nuri\"\"\",Plant#Hall,2026-12-20 08:02:11,yes,warden1,"
              "2026-12-20 09:16:02,safe\r\n"
              "5,Pau,Plant#Yard,2026-12-20 07:55:00,no,,,unknown\r\n"
              "40,Marta,Plant,,yes,warden2,2026-12-20 09:17:00,safe\r\n");
}

TEST(RollCallLines, EachPersonOnceWhereTheyPunchedLastAndTheUnaccountedCounted) {
    // The list per zone: Núria is listed in the hall and, later, in the yard; a punch without a
    // user is no person.
    const std::vector<AttendanceRow> rows = {
        {"12", "Núria", "Staff", "2026-12-20 08:02:11", "Plant#Hall", "in"},
        {"", "", "", "2026-12-20 08:30:00", "Plant#Hall", "in"},
        {"5", "Pau", "Staff", "2026-12-20 07:55:00", "Plant#Hall", "in"},
        {"12", "Núria", "Staff", "2026-12-20 09:10:00", "Plant#Yard", "in"},
    };
    const std::vector<RollCallMark> marks = {
        {"5", "Pau", "Plant#Hall", "2026-12-20 09:16:02", "warden1"},
    };
    const std::vector<RollCallLine> lines = rollCallLines(rows, marks);
    // The 09:10 row of 12 wins over the one of 08:02, so the zone is the yard, and the row with an
    // empty userid is dropped. 5 comes before 12 although the rows list 12 first.
    EXPECT_EQ(lines, (std::vector<RollCallLine>{
                         {"5", "Pau", "Staff", "Plant#Hall", "2026-12-20 07:55:00", true,
                          "warden1", "2026-12-20 09:16:02", MarkStatus::Safe},
                         {"12", "Núria", "Staff", "Plant#Yard", "2026-12-20 09:10:00", false, "",
                          ""},
                     }));
    EXPECT_EQ(unaccountedCount(lines), 1u);

    // Two rows at the same moment: the one whose zone comes first, as in the list of each person
    // once, whichever the list shows first.
    const std::vector<AttendanceRow> tied = {
        {"7", "Joan", "Staff", "2026-12-20 09:00:00", "Plant#Yard", "in"},
        {"7", "Joan", "Staff", "2026-12-20 09:00:00", "Plant#Hall", "in"},
    };
    // The yard is listed first here, so simply keeping the first row seen would give the wrong
    // zone.
    const std::vector<RollCallLine> tied_lines = rollCallLines(tied, {});
    ASSERT_EQ(tied_lines.size(), 1u);
    EXPECT_EQ(tied_lines[0].zone, "Plant#Hall");
}

} // namespace
} // namespace quillmere
