#pragma once

// The roll call: musters (started, ended, named by their start time), the marks of the people
// the wardens have seen (safe, unsafe, left the site, or back to unknown), the walk-ups added on
// the spot, and the audit of every mark, login and muster change, kept in muster.db beside the
// settings file. Every change is one transaction, durable when the call returns, so a crash or a
// restart of the program keeps the open muster and its marks. Several programs (the desktop,
// watch, the board) may write the file at once: each change waits for the others' and the last
// one made is the person's final state, every one of them in the audit.

#include "core/attendance/attendance_table.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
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

// What a warden says of a person: not seen yet, safe, unsafe (needs help), or left the site.
// Safe and left are accounted for.
enum class MarkStatus { Unknown, Safe, Unsafe, Left };

// "unknown", "safe", "unsafe", "left".
std::string_view markStatusName(MarkStatus status);
// The status of one of those names; nullopt for any other text.
std::optional<MarkStatus> markStatusNamed(std::string_view name);
inline bool isAccounted(MarkStatus status) {
    return status == MarkStatus::Safe || status == MarkStatus::Left;
}

// A person marked: who, where they were listed, when and by which operator's account (the
// stored "bs2-userid" login, or the warden's account on the board), and what was said of them.
// A walk-up is a person the list does not hold, added by name on the spot (user id
// "walkup-<n>").
struct RollCallMark {
    std::string userid;
    std::string name;
    std::string zone;
    std::string marked_at; // "yyyy-mm-dd hh:nn:ss"
    std::string marked_by;
    MarkStatus status = MarkStatus::Safe;
    bool walk_up = false;
    // A mark made by a punch at a muster point: the reader's name; and when that point is not
    // one of the person's own group's, flagged with the names of their group's points.
    std::string point{};
    bool wrong_point = false;
    std::string own_point{};

    friend bool operator==(const RollCallMark&, const RollCallMark&) = default;
};

// When a roll call (its CSV, its print) was last saved, by whom, and the fingerprint of what it
// said (rollCallFingerprint), so that a later change can be said to make it out of date.
struct RollCallSave {
    std::string at; // "yyyy-mm-dd hh:nn:ss"
    std::string account;
    std::string address;
    std::string fingerprint;
    friend bool operator==(const RollCallSave&, const RollCallSave&) = default;
};

// Who made a change and from where ("desktop", "watch", the address of a warden's phone).
struct Actor {
    std::string account;
    std::string address;
};

// One line of the audit: every mark, login (and refused login), muster start and end.
struct AuditEntry {
    std::int64_t id = 0;
    std::string at; // "yyyy-mm-dd hh:nn:ss"
    std::string account;
    std::string address;
    std::string action;  // "mark", "walk-up", "login", "login refused", "muster start", ...
    std::int64_t muster_id = 0; // 0: outside any muster
    std::string subject; // the user id marked, or empty
    std::string detail;  // the status given, or empty

    friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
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

    // Starts a muster at `at`. Raises Error while another muster is open. With an actor, the
    // start is audited in the same transaction.
    Muster start(const std::string& at, const std::optional<Actor>& by = std::nullopt);
    // Ends the open muster at `at`. Raises Error when none is open.
    Muster end(const std::string& at, const std::optional<Actor>& by = std::nullopt);
    // The open muster, if any.
    std::optional<Muster> openMuster();
    // Every muster, the newest first.
    std::vector<Muster> musters();

    // Marks the person in the open muster (safe unless the mark says otherwise); marking them
    // again replaces the mark. With an actor, the mark is audited in the same transaction.
    // Raises Error when no muster is open. A mark that reaches the store after it was made (a
    // phone that was offline) gives the moment it arrived as `received_at`: the audit line is
    // dated then and says when the mark was made, while the mark keeps its own time.
    void mark(const RollCallMark& mark, const std::optional<Actor>& by = std::nullopt,
              const std::string& received_at = {});
    // A mark a muster point's reader made: written (and audited as "mark") unless the person's
    // mark in the open muster is as new or newer (its time not before this one's), so that
    // every program that reads the same punch writes it once. False when not written or when
    // no muster is open.
    bool markFromReader(const RollCallMark& mark, const Actor& by);
    // Notes that the roll call of the muster was saved or printed now (audited as
    // "roll call saved", the fingerprint its detail).
    void noteRollCallSaved(std::int64_t muster_id, const std::string& at, const Actor& by,
                           const std::string& fingerprint);
    // The last such note of the muster.
    std::optional<RollCallSave> lastRollCallSave(std::int64_t muster_id);
    // Adds a walk-up to the open muster: the mark's user id becomes the next "walkup-<n>" of
    // the muster; the stored mark is returned. Audited as "walk-up".
    RollCallMark addWalkUp(RollCallMark mark, const Actor& by);
    // Writes one line of the audit (a login, a refused login).
    void audit(const AuditEntry& entry);
    // The audit, oldest first; of one muster when `muster_id` is given.
    std::vector<AuditEntry> auditTrail(std::optional<std::int64_t> muster_id = std::nullopt);
    // A number that changes whenever another connection (another program) changed the file
    // since the last call; cheap enough to ask every second.
    std::int64_t outsideChanges();
    // Takes the person's mark away in the open muster; false when they had none.
    bool unmark(const std::string& userid);
    // The marks of a muster, in the order they were made.
    std::vector<RollCallMark> marks(std::int64_t muster_id);

private:
    Muster requireOpen();
    void writeMark(std::int64_t muster_id, const RollCallMark& mark);
    void writeAudit(const AuditEntry& entry);

    sqlite3* db_ = nullptr;
    std::string file_;
};

// One person of a muster's roll call: where they were listed and since when, and what was said of
// them, by whom and when (accounted for: safe or left).
struct RollCallLine {
    std::string userid;
    std::string name;
    std::string group;
    std::string zone;
    std::string since; // the listed row's date-time; empty for a marked person no longer listed
    bool accounted = false;
    std::string marked_by;
    std::string marked_at;
    MarkStatus status = MarkStatus::Unknown;
    bool walk_up = false;
    std::string point{}; // as RollCallMark's
    bool wrong_point = false;
    std::string own_point{};

    friend bool operator==(const RollCallLine&, const RollCallLine&) = default;
};

// The roll call of the rows listed: each person once, at their row of the latest date-time
// (the first of equal ones), in the list's order; rows without a user are no person. Then the
// people marked who are no longer listed, in the order they were marked.
std::vector<RollCallLine> rollCallLines(const std::vector<AttendanceRow>& rows,
                                        const std::vector<RollCallMark>& marks);
// A short text that changes whenever anything the lines say changes (who, where, since when,
// their status, who marked them and when), whatever their order.
std::string rollCallFingerprint(const std::vector<RollCallLine>& lines);
// The people of the lines not accounted for.
std::size_t unaccountedCount(const std::vector<RollCallLine>& lines);

// What a list shows of the roll call: its lines (rollCallLines), how many of them are not
// accounted for, and the user ids accounted for (safe or left), whose rows carry a tick.
struct RollCallView {
    std::vector<RollCallLine> lines;
    std::size_t unaccounted = 0;
    std::set<std::string> marked;
};
RollCallView rollCallView(const std::vector<AttendanceRow>& rows,
                          const std::vector<RollCallMark>& marks);

// The muster's roll call as CSV (csvRecord): a header
// "userid,name,zone,since,accounted,marked_by,marked_at,status", then one record per person
// listed (their row's zone and date-time), "yes" when safe or left, else "no", with who marked
// them and when and the status; then the people marked who are no longer listed and the
// walk-ups ("since" empty).
std::string musterCsv(const std::vector<AttendanceRow>& people,
                      const std::vector<RollCallMark>& marks);

} // namespace quillmere
