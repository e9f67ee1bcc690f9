#pragma once

// A presence list that keeps itself current: the attendance table of a run over a sliding window
// ("the last 12 h"), and per device the high-water mark of what has been read from it. Each
// refresh reads only the events that came after the marks, in one event search for all taking-part
// devices, feeds them to the same table, drops the rows whose latest punch fell out of the window,
// and says what changed. After any sequence of refreshes the rows are those a report run over the
// same window at the same moment gives.
//
// A mark never passes the moment of the refresh: an event dated later (a clock that is wrong) is
// read again by every refresh, which records it again without changing the table.
//
// A refresh that fails (login, device list, an event search, the deadline) leaves the session as
// it was and marks it stale with the reason; the next good refresh reads on from the marks and
// catches up.
//
// An event a device uploads late (a device that was offline sends what it recorded meanwhile)
// is dated before the device's mark, so a refresh that reads on from the marks never sees it.
// The server's event stream pushes it when it is stored: noteEvent() then lowers that device's
// mark to the event's date-time for the next refresh, which reads the device from there again
// (what it had read already is recorded again without changing the table). Without the stream
// nothing says an event came late: polling alone misses it until the session is opened again.

#include "core/attendance/attendance_table.h"
#include "core/attendance/punch_feed.h"
#include "core/attendance/punch_source.h"
#include "core/attendance/report_run.h"
#include "core/base/time.h"
#include "core/settings/report_settings.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmere {

struct LiveRequest {
    // What the list shows, as for a report run: the clock types, the zone (empty: all zones), and
    // the order (group first when `by_group`). The table itself holds every clock type and zone.
    std::vector<std::string> clock_types;
    std::string zone;
    bool by_group = false;
    // The sliding window: the punches of the last `window_hours` hours before each refresh.
    int window_hours = 12;
    // The current moment; empty: the system clock.
    std::function<Moment()> now;
    // How long one refresh may take, login included; nullopt: settings.deadline.
    std::optional<std::chrono::milliseconds> deadline;
    // The stored settings the session reads with (the front end reads them from the store).
    ReportSettings settings;
    // Where the punches come from: the first refresh logs it in, the next ones use its session.
    // Required; the session keeps it for its whole life.
    std::shared_ptr<PunchSource> source;
    // The devices whose new punches each refresh hands over as read (LiveRefresh::punches),
    // whatever their keys map to: the muster points' readers.
    std::vector<std::string> watched_devices;
    // A punch the server stored this much after its own date-time came late
    // (LiveRefresh::late); none: not looked for.
    std::optional<std::chrono::minutes> late_after;
};

// A punch the server stored long after its own date-time: a device that was offline uploaded
// it late, so the list showed the person elsewhere meanwhile.
struct LateUpload {
    std::string userid;
    std::string device_id;
    std::string date_time; // the punch's own, "yyyy-mm-dd hh:nn:ss" local
    Moment when{};
    Moment stored{};
    friend bool operator==(const LateUpload&, const LateUpload&) = default;
};

// What a session knows of one taking-part device: its name, the date-time of the newest punch
// read from it (none in the window), and whether the last refresh failed to read it.
struct DeviceActivity {
    std::string id;
    std::string name;
    std::optional<Moment> last_punch;
    bool search_failed = false;
    std::string failure; // why, when it failed
    friend bool operator==(const DeviceActivity&, const DeviceActivity&) = default;
};

// The rows a live session lists, in the list order, in short runs of rows. A refresh that changes a
// few rows makes only their runs anew: the other runs, and every row, are shared with the list
// before. The rows as one vector are made the first time they are asked for.
class LiveRows {
public:
    LiveRows() = default;
    LiveRows(const LiveRows&) = delete;
    LiveRows& operator=(const LiveRows&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const AttendanceRow& operator[](std::size_t i) const;
    // Each row in the list order, until `visit` answers false; false then.
    bool visit(const std::function<bool(const AttendanceRow&)>& each) const;
    // The rows as one vector, made once (safe from several threads at a time).
    const std::vector<AttendanceRow>& rows() const;
    // A vector of the rows of its own.
    std::vector<AttendanceRow> copy() const;

private:
    friend class LiveSession;
    // Where a row sorts in the list order: the rank of each text the order compares, in the
    // order's fields (texts that compare equal share a rank); an unused last one is 0.
    struct SortKey {
        std::array<std::uint32_t, 4> ranks{};
        friend bool operator<(const SortKey& a, const SortKey& b) { return a.ranks < b.ranks; }
        friend bool operator==(const SortKey& a, const SortKey& b) { return a.ranks == b.ranks; }
    };
    struct Entry {
        SortKey key;
        std::shared_ptr<const AttendanceRow> row;
    };
    using Run = std::vector<Entry>; // never empty in a list made
    // Rows to a run when the list is made whole; a run that grows past twice as many is split.
    static constexpr std::size_t kRun = 32;
    // The key of each run's first and last row and its size, read from the runs; then count().
    void describe();
    // The place of each run's first row, and the size, from the runs' sizes.
    void count();
    // Run r replaced by the rows `made`: none (the run goes), in the run's own room when `own`
    // (`made` then holds the old room), or split in runs of kRun when too long.
    void replaceRun(std::size_t r, Run& made, bool own);
    // Run r changed where it stands: what is kept beside it made anew (the run goes when empty).
    void changedRun(std::size_t r);

    std::vector<std::shared_ptr<Run>> runs_;
    // Beside each run: the key of its first and last row, its size and the place of its first.
    std::vector<SortKey> firsts_;
    std::vector<SortKey> lasts_;
    std::vector<std::size_t> sizes_;
    std::vector<std::size_t> starts_;
    std::size_t size_ = 0;
    mutable std::once_flag made_;
    mutable std::vector<AttendanceRow> made_rows_;
};

struct LiveRefresh {
    bool ok = false;
    std::string error;     // why the refresh failed; the list is then the previous one
    Moment at{};           // the moment the refresh was made for
    std::string from;      // the window's start, ISO 8601 UTC
    // The rows the clock types and the zone select, in the list order; shared with the session
    // while they stay the same.
    std::shared_ptr<const LiveRows> list;
    const std::vector<AttendanceRow>& rows() const { return list->rows(); }
    // What changed in the selected zone: `arrived` a new row, or a row whose clock type changed,
    // that the clock types select; `left` a row that changed to "out" or fell out of the window.
    std::vector<AttendanceRow> arrived;
    std::vector<AttendanceRow> left;
    bool changed() const { return !arrived.empty() || !left.empty(); }

    std::size_t event_searches = 0; // event search requests of this refresh
    std::size_t requests = 0;       // every request of this refresh (login and devices included)
    std::size_t events_read = 0;    // new events read
    std::size_t skipped = 0;        // event rows that could not be read
    std::size_t dropped = 0;        // rows that fell out of the window

    // The new punches of the watched devices (LiveRequest::watched_devices), as read.
    std::vector<ReadPunch> punches;
    // The new punches that came late (LiveRequest::late_after), with a user.
    std::vector<LateUpload> late;
};

// The order of AttendanceRowLess, made cheaper for a list kept in order: a field with the same
// text in both rows is passed over, and texts without a Latin-1 letter are compared by their ASCII
// lower case without building their keys.
class ListedRowLess {
public:
    explicit ListedRowLess(AttendanceOrder order) : by_group_(order == AttendanceOrder::ByGroup) {}
    bool operator()(const AttendanceRow& a, const AttendanceRow& b) const;

private:
    bool by_group_;
};

class LiveSession {
public:
    explicit LiveSession(LiveRequest request);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // The first refresh logs in, reads the device list and the whole window; the next ones read
    // on from the marks. Never raises for a failure of the server or the settings: the answer
    // says it (`ok`, `error`) and the session is stale until a refresh succeeds. A refresh
    // stopped through `stop` fails with "Cancelled" and changes nothing.
    LiveRefresh refresh(const std::stop_token& stop = {});

    bool stale() const { return stale_; }
    const std::string& staleReason() const { return stale_reason_; }
    // Refreshes that succeeded so far.
    std::size_t refreshes() const { return refreshes_; }
    // Each person once over the rows in the window (see selectPeople).
    std::vector<AttendanceRow> people(const AttendanceFilter& filter, AttendanceOrder order) const;
    // The people inside the session's zone over the rows in the window (see peopleInside).
    std::vector<AttendanceRow> peopleInside(AttendanceOrder order) const;
    const LiveRequest& request() const { return request_; }
    // The taking-part devices in device-list order, as of the last refresh; none before the
    // first refresh read the device list.
    std::vector<DeviceActivity> devices() const;
    // An event the server's stream pushed, of `device_id` at `when`: when it is older than what
    // has been read from the device, the next refresh reads the device again from it. Safe to
    // call from any thread, while a refresh runs too.
    void noteEvent(std::string_view device_id, Moment when);

    // A new source carrying the session's login (its own connection), for calls beside the
    // refreshes such as the event stream's; null until a refresh logged in. Not to be called
    // while a refresh runs.
    std::unique_ptr<PunchSource> sessionClient() const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // A taking-part device's place in the device list, by its id.
    using Positions = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
    // The newest date-time read from a device and the ids of its events read at that moment
    // (an event is known by its id, date-time and device); `held` false: nothing read from it.
    struct Mark {
        bool held = false;
        Moment newest{};
        std::vector<std::int32_t> ids;
    };
    // The marks of the taking-part devices by their place in the device list, and those of any
    // other device an event named.
    struct Marks {
        std::vector<Mark> listed;
        std::unordered_map<std::string, Mark, TextHash, std::equal_to<>> others;
        // The mark of a device, found by its place in `positions` (one not held yet when it has
        // none); nullptr for a device not in the list when `add` is false.
        Mark* find(const Positions& positions, std::string_view device_id, bool add);
        bool empty() const;
        // Each held mark.
        template <typename Each> void forEach(Each&& each) const {
            for (const Mark& mark : listed) {
                if (mark.held) {
                    each(mark);
                }
            }
            for (const auto& entry : others) {
                each(entry.second);
            }
        }
    };

    // The events noted by the stream: per device the oldest date-time; beyond kMaxNotes devices
    // the oldest of the rest, which lowers every device's mark.
    struct Notes {
        std::unordered_map<std::string, Moment> devices;
        std::optional<Moment> all;
        void add(const std::string& device_id, Moment when);
    };
    static constexpr std::size_t kMaxNotes = 4096;
    Notes takeNotes();
    void giveBackNotes(const Notes& notes);
    // Lowers the marks to the noted date-times inside the window (after `from`, not after `at`).
    void lowerMarks(Marks& marks, const Notes& notes, Moment from, Moment at) const;

    void open(const std::stop_token& stop);
    AttendanceFilter filter() const;
    // The rows listed, the table's rows at or before the cutoff left out.
    std::vector<AttendanceRow> listAlive(Moment start, const std::string& cutoff) const;
    using SortKey = LiveRows::SortKey;
    std::optional<SortKey> sortKey(const AttendanceRow& row) const; // nullopt: a text not ranked
    // Ranks every text of the table's rows anew.
    void rankTexts();
    // The rows listed, made anew from the table with their keys.
    void listWhole(Moment start, const std::string& cutoff);
    // The list without the rows `unlisted` names, with the rows `listed` (each with its position
    // in the table) put in their places. False, and nothing changed, when a row has a text that
    // has no rank.
    // The rows of `listed` are moved from.
    bool mergeList(const std::vector<const AttendanceRow*>& unlisted,
                   std::vector<std::pair<std::size_t, AttendanceRow>>& listed);
    // When a row of the table leaves the window: the moment its date-time stands for, in seconds
    // since 1970 (instantOf), and its place in the table. An entry whose row got a later punch
    // since is passed over when it comes up.
    struct Due {
        std::int64_t stamp = 0;
        std::uint32_t row = 0;
        friend bool operator>(const Due& a, const Due& b) {
            return a.stamp != b.stamp ? a.stamp > b.stamp : a.row > b.row;
        }
    };
    // The table's rows in the window (after `start`) indexed anew, and those out of it counted;
    // false when a date-time has not the fixed format (the rows are then scanned each refresh).
    bool indexWindow(Moment start);
    // The moment, in seconds since 1970, that a row's local date-time stands for; nullopt when
    // it has not the fixed format. A wall time that the change back from daylight saving time
    // repeats is the moment of the latest punch fed at that wall time (kept in `repeated_`).
    std::optional<std::int64_t> instantOf(const AttendanceRow& row) const;
    // The row is in the window that starts after `start` (its moment is later; by the text
    // against `cutoff`, the local date-time of `start`, when it has not the fixed format).
    bool inWindow(const AttendanceRow& row, Moment start, const std::string& cutoff) const;
    // Keeps the moment of a punch just recorded at a repeated wall time, when its row took it.
    void noteRepeated(std::string_view userid, std::string_view zone, std::string_view date_time,
                      Moment local_wall, Moment when);
    std::size_t devicePosition(const std::string& device_id) const;
    // Takes a new event of a device into its mark; false when it is older than the mark or was
    // read at the mark's moment already.
    static bool markEvent(Mark& mark, std::int32_t id, Moment when);
    // The first read, as a report run reads: one window per device, searched on as many
    // connections as settings.connections, fed to the empty table in device-list order while the
    // devices after them are read. `start` and `at` bound the window; `punches` counts those fed.
    // `late` and `watched_punches` get the late uploads and the watched devices' punches.
    DeviceWindowRead
    readFirstWindow(const std::string& from, Moment start, Moment at, const std::stop_token& stop,
                    const EventWindowOptions& options, Marks& marks, std::size_t& punches,
                    std::vector<LateUpload>& late, std::vector<ReadPunch>& watched_punches);
    bool watched(std::string_view device_id) const;

    LiveRequest request_;
    std::shared_ptr<PunchSource> client_;
    std::unique_ptr<ReportSource> source_;
    std::vector<std::string> device_ids_;
    Positions device_position_;
    std::unique_ptr<TnaKeyMap> keys_;
    std::unique_ptr<AttendanceTable> table_;
    Marks marks_; // empty until the first read succeeded
    // The marks a refresh reads with, made from marks_ in the room of the last ones (so that
    // nothing is allocated): they take the place of marks_ when the refresh succeeds.
    Marks next_marks_;
    // The local date-time at or before which the rows are out of the window, as of the last
    // good refresh ("" before the first), and the moment (whole seconds) it is of: a row is out
    // when the moment of its punch is not after it.
    std::string cutoff_;
    Moment start_ = Moment::min();
    // The rows whose date-time is a wall time the autumn clock change repeats: by user and zone,
    // the date-time and the moment of the latest punch fed at it.
    std::unordered_map<std::string, std::pair<std::string, Moment>> repeated_;
    // Local wall times to the moments they stand for (see live_session.cpp).
    class WallTimes;
    std::unique_ptr<WallTimes> wall_times_;
    std::shared_ptr<LiveRows> list_; // the rows listed, in the list order
    // The rank of each text of each field of the list order: equal under compareListText, equal
    // rank; a lower rank sorts first.
    std::array<std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>, 4> ranks_;
    // The table's rows in the window, the earliest first, and how many rows are out of it (at
    // or before `cutoff_`); kept while `indexed_`.
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
    // The moment (instantOf) of each row of the table, by its place; kept while `indexed_`.
    std::vector<std::int64_t> stamps_;
    std::size_t out_of_window_ = 0;
    bool indexed_ = false;
    bool read_once_ = false;
    bool stale_ = false;
    std::string stale_reason_;
    std::size_t refreshes_ = 0;
    // The newest punch read from each taking-part device, by its place in the device list.
    std::vector<std::optional<Moment>> last_punch_;
    std::mutex notes_mutex_;
    Notes notes_; // under notes_mutex_
};

} // namespace quillmere
