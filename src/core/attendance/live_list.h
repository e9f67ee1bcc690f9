#pragma once

// The Live list as every front end shows it: a live session kept current by its runner, and after
// each refresh a view of what to show: the rows (each row, or each person once), the rows that
// arrived and left since the refresh before, the counts per zone, the as-of time, whether the list
// is stale and why, and the roll call's view of the rows. The desktop's Live list and
// quillmere-cli watch show what it says, so they follow the same rules.
//
// One refresh runs at a time, on whatever thread the front end likes (the desktop's worker, the
// CLI's own). A view is a value: the front end reads it on its own thread while the next refresh
// runs.

#include "core/attendance/attendance_table.h"
#include "core/attendance/live_runner.h"
#include "core/attendance/live_session.h"
#include "core/attendance/muster_store.h"
#include "core/attendance/people_count.h"
#include "core/attendance/people_view.h"
#include "core/base/time.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmere {

// Every row (a person once in each zone they punched in), or each person once at their latest
// punch in any zone (selectPeople).
enum class LiveListForm { EachRow, EachPersonOnce };

struct LiveListView {
    Moment at{}; // the moment this refresh was made for
    // A failed refresh: the list shown is the one of the last good refresh, and `stale_reason`
    // says why this one failed.
    bool stale = false;
    std::string stale_reason;
    // The moment of the refresh the rows are of (`at` unless stale); none before the first good
    // refresh.
    std::optional<Moment> as_of;
    std::string from; // the start of the rows' window, ISO 8601 UTC
    LiveListForm form = LiveListForm::EachRow;
    // In the list order, filtered by the session's clock types and zone.
    std::vector<AttendanceRow> rows;
    // True when no list of this form came before it: the session's first list of rows, or the
    // first list of each person once after a list of rows (or none). The change lists are then
    // those against no list at all.
    bool first = false;
    // What changed since the refresh before (empty when stale). Of each row: a new row, or a row
    // whose clock type changed, that the clock types select, arrived; a row that changed to "out"
    // or fell out of the window left (LiveRefresh). Of each person once: the people listed now who
    // were not, or whose zone or clock type changed, arrived; those listed before and not now left
    // (peopleChanges).
    std::vector<AttendanceRow> arrived;
    std::vector<AttendanceRow> left;
    // The rows per zone and clock type, a zone with its sub-zones (countsPerZone).
    std::map<std::string, ZoneCounts> counts;
    // The rows listed in each zone itself, its sub-zones apart (rowsInEachZone).
    std::map<std::string, std::size_t> listed_per_zone;
    // The people inside (peopleInside over the session's zone), whatever the form and the clock
    // types: what the count and the roll call are of.
    std::vector<AttendanceRow> inside;
    // Event rows that could not be read and were left out, by every good refresh of the session
    // so far (a row that a later refresh reads again counts again): the list may miss their
    // punches, as a report run's "skipped" says.
    std::size_t skipped = 0;
    // This refresh's new punches at the watched devices and its late uploads (none when stale),
    // and the taking-part devices with their newest punch (LiveSession::devices).
    std::vector<ReadPunch> punches;
    std::vector<LateUpload> late;
    std::vector<DeviceActivity> devices;

    bool changed() const { return !arrived.empty() || !left.empty(); }
    // The roll call of the people inside with the marks of a muster (rollCallView).
    RollCallView rollCall(const std::vector<RollCallMark>& marks) const {
        return rollCallView(inside, marks);
    }
    // The count of the list with the marks of a muster (none: no muster).
    PeopleCount count(const std::vector<RollCallMark>& marks = {}) const {
        return countPeople(rows.size(), inside, marks);
    }
};

class LiveList {
public:
    // Makes the runner that keeps the session current.
    using RunnerMaker = std::function<std::unique_ptr<LiveRunner>(LiveSession&)>;

    LiveList(std::unique_ptr<LiveSession> session, const RunnerMaker& make_runner);
    // The runner goes first: its stream's thread uses the session.
    ~LiveList();
    LiveList(const LiveList&) = delete;
    LiveList& operator=(const LiveList&) = delete;

    LiveSession& session() { return *session_; }
    LiveRunner& runner() { return *runner_; }

    // A refresh now (LiveRunner::refresh) and the list it gives in `form`. Not while another runs.
    LiveListView refresh(LiveListForm form, const std::stop_token& stop = {});
    // Refreshes and waits in a loop (LiveRunner::run), each refresh's view to `on_view`, until
    // `stop` or until it answers false.
    void run(LiveListForm form, const std::stop_token& stop,
             const std::function<bool(const LiveListView&)>& on_view);

private:
    LiveListView view(LiveListForm form, const LiveRefresh& refresh);

    std::unique_ptr<LiveSession> session_;
    std::unique_ptr<LiveRunner> runner_;
    AttendanceFilter filter_;
    AttendanceOrder order_ = AttendanceOrder::ByZone;
    // The last good view, shown again (stale) while refreshes fail; its form says whether the
    // next list of each person once is said against it.
    LiveListView shown_;
};

} // namespace quillmere
