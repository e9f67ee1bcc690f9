// The Live list: what a front end shows after each refresh of a live session.

#include "core/attendance/live_list.h"

#include <utility>

namespace quillmere {

LiveList::LiveList(std::unique_ptr<LiveSession> session, const RunnerMaker& make_runner)
    : session_(std::move(session)), runner_(make_runner(*session_)) {
    const LiveRequest& request = session_->request();
    filter_ = AttendanceFilter{request.clock_types, request.zone};
    order_ = request.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone;
}

LiveList::~LiveList() {
    runner_.reset();
}

LiveListView LiveList::refresh(LiveListForm form, const std::stop_token& stop) {
    return view(form, runner_->refresh(stop));
}

void LiveList::run(LiveListForm form, const std::stop_token& stop,
                   const std::function<bool(const LiveListView&)>& on_view) {
    runner_->run(stop, [&](const LiveRefresh& refresh) { return on_view(view(form, refresh)); });
}

LiveListView LiveList::view(LiveListForm form, const LiveRefresh& refresh) {
    if (!refresh.ok) {
        // The last good list, marked stale; nothing changed.
        LiveListView stale = shown_;
        stale.at = refresh.at;
        stale.stale = true;
        stale.stale_reason = refresh.error;
        stale.first = false;
        stale.arrived.clear();
        stale.left.clear();
        stale.punches.clear();
        stale.late.clear();
        stale.devices = session_->devices();
        return stale;
    }
    LiveListView shown;
    shown.at = refresh.at;
    shown.as_of = refresh.at;
    shown.from = refresh.from;
    shown.form = form;
    if (form == LiveListForm::EachPersonOnce) {
        // The last good list was of each person once (the first list of the session is of rows):
        // who changed is said against it.
        const bool people_listed = shown_.form == LiveListForm::EachPersonOnce;
        shown.rows = session_->people(filter_, order_);
        shown.first = !people_listed;
        PeopleChanges changes =
            peopleChanges(people_listed ? shown_.rows : std::vector<AttendanceRow>{}, shown.rows);
        shown.arrived = std::move(changes.arrived);
        shown.left = std::move(changes.left);
    } else {
        shown.rows = refresh.list->copy();
        // The session says what changed since its refresh before, whatever form that one showed.
        shown.first = session_->refreshes() <= 1;
        shown.arrived = refresh.arrived;
        shown.left = refresh.left;
    }
    shown.inside = session_->peopleInside(order_);
    shown.counts = countsPerZone(shown.rows);
    shown.listed_per_zone = rowsInEachZone(shown.rows);
    shown.skipped = shown_.skipped + refresh.skipped;
    shown.devices = session_->devices();
    shown_ = shown;
    // The punches and late uploads are this refresh's: the view kept for a stale one holds none.
    shown_.punches.clear();
    shown_.late.clear();
    shown.punches = refresh.punches;
    shown.late = refresh.late;
    return shown;
}

} // namespace quillmere
