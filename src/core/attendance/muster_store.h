#pragma once

// The roll call: musters (started, ended, named by their start time) and the marks of the people
// the warden has accounted for, kept in muster.db beside the settings file. Every change is one
// transaction, durable when the call returns, so a crash or a restart of the program keeps the
// open muster and its marks.

#include "core/attendance/attendance_table.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace quillmere {

struct Muster {
    std::int64_t id = 0;
    std::string started; // "yyyy-mm-dd hh:nn:ss": also the muster's name
    std::string ended;   // empty while the muster is open

    friend bool operator==(const Muster&, const Muster&) = default;
};

// A person accounted for: who, where they were listed, when and by which operator's account
// (the stored "bs2-userid" login).
struct RollCallMark {
    std::string userid;
    std::string name;
    std::string zone;
    std::string marked_at; // "yyyy-mm-dd hh:nn:ss"
    std::string marked_by;

    friend bool operator==(const RollCallMark&, const RollCallMark&) = default;
};

class MusterStore {
public:
    // Opens the file, creating it (0600, its folder 0700) when missing. A file that is not this
    // program's roll call (garbage, another program's database) or was written by a newer
    // version raises Error "Roll call: <file> ..." and is left exactly as it was.
    explicit MusterStore(const std::filesystem::path& file);
    ~MusterStore();
    MusterStore(const MusterStore&) = delete;
    MusterStore& operator=(const MusterStore&) = delete;

    // Starts a muster at `at`. Raises Error while another muster is open.
    Muster start(const std::string& at);
    // Ends the open muster at `at`. Raises Error when none is open.
    Muster end(const std::string& at);
    // The open muster, if any.
    std::optional<Muster> openMuster();
    // Every muster, the newest first.
    std::vector<Muster> musters();

    // Marks the person accounted for in the open muster; marking them again replaces the mark.
    // Raises Error when no muster is open.
    void mark(const RollCallMark& mark);
    // Takes the person's mark away in the open muster; false when they had none.
    bool unmark(const std::string& userid);
    // The marks of a muster, in the order they were made.
    std::vector<RollCallMark> marks(std::int64_t muster_id);

private:
    Muster requireOpen();

    sqlite3* db_ = nullptr;
    std::string file_;
};

// One person of a muster's roll call: where they were listed and since when, and whether, by
// whom and when they were marked accounted for.
struct RollCallLine {
    std::string userid;
    std::string name;
    std::string group;
    std::string zone;
    std::string since; // the listed row's date-time; empty for a marked person no longer listed
    bool accounted = false;
    std::string marked_by;
    std::string marked_at;

    friend bool operator==(const RollCallLine&, const RollCallLine&) = default;
};

// The roll call of the rows listed: each person once, at their row of the latest date-time
// (the first of equal ones), in the list's order; rows without a user are no person. Then the
// people marked who are no longer listed, in the order they were marked.
std::vector<RollCallLine> rollCallLines(const std::vector<AttendanceRow>& rows,
                                        const std::vector<RollCallMark>& marks);
// The people of the lines not accounted for.
std::size_t unaccountedCount(const std::vector<RollCallLine>& lines);

// What a list shows of the roll call: its lines (rollCallLines), how many of them are not
// accounted for, and the user ids marked, whose rows carry a tick.
struct RollCallView {
    std::vector<RollCallLine> lines;
    std::size_t unaccounted = 0;
    std::set<std::string> marked;
};
RollCallView rollCallView(const std::vector<AttendanceRow>& rows,
                          const std::vector<RollCallMark>& marks);

// The muster's roll call as CSV (csvRecord): a header
// "userid,name,zone,since,accounted,marked_by,marked_at", then one record per person listed
// (their row's zone and date-time), "yes" with who marked them and when, or "no"; then the people
// marked who are no longer listed ("since" empty).
std::string musterCsv(const std::vector<AttendanceRow>& people,
                      const std::vector<RollCallMark>& marks);

} // namespace quillmere
