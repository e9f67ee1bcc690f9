/*
 * Runs a LiveSession's refreshes on worker threads and hands the results to the object's own
 * thread. refreshNow() copies what the worker needs, starts it and leaves an empty LiveUpdate in
 * pending_; the worker fills that, and its finished signal brings collect() to move it into last_
 * and emit refreshed(). worker_ doubles as the busy flag, so it must be null before another
 * refresh can start. generation_ ties a finished signal to the run it belongs to, which lets
 * stop() disown a worker whose signal is still queued.
 */
#include "attendance/ui/live_refresher.h"

#include "attendance/people_view.h"

#include <QEventLoop>
#include <QThread>
#include <exception>
#include <utility>

namespace quillmere {

TLiveRefresher::TLiveRefresher(QObject* parent) : QObject(parent), timer_(this) {
    timer_.setObjectName(QStringLiteral("live_timer"));
    connect(&timer_, &QTimer::timeout, this, &TLiveRefresher::refreshNow);
}

TLiveRefresher::~TLiveRefresher() {
    stop();
}

void TLiveRefresher::start(LiveRequest request, std::chrono::milliseconds interval,
                           bool per_person) {
    stop();
    // Copied before the request is moved into the session below; the other way round, the filter
    // would read a moved-from object.
    filter_ = AttendanceFilter{request.clock_types, request.zone};
    per_person_ = per_person;
    session_ = std::make_shared<LiveSession>(std::move(request));
    timer_.setInterval(static_cast<int>(interval.count()));
    timer_.start();
    refreshNow();
}

void TLiveRefresher::stop() {
    timer_.stop();
    // Makes the running worker's number stale before the event loop below can deliver its finished
    // signal, so collect() ignores it and leaves the deletion to this method.
    ++generation_;
    if (worker_ != nullptr) {
        stop_.request_stop();
        // The worker ends at its next request at the latest; the window paints meanwhile. A
        // stop asked for again meanwhile (a second close) may end it first.
        QEventLoop loop;
        connect(worker_, &QThread::finished, &loop, &QEventLoop::quit);
        connect(worker_, &QObject::destroyed, &loop, &QEventLoop::quit);
        if (worker_->isRunning()) {
            loop.exec();
        }
        // Checked again because a nested stop() during loop.exec() may have deleted the worker
        // already.
        if (worker_ != nullptr) {
            worker_->wait();
            delete worker_;
            worker_ = nullptr;
        }
    }
    session_.reset();
    pending_.reset();
    people_.clear();
    people_listed_ = false;
    last_ = {};
}

void TLiveRefresher::refreshNow() {
    if (session_ == nullptr || worker_ != nullptr) {
        return;
    }
    // A stop_source stays stopped once asked, so a new run needs a new one.
    stop_ = std::stop_source();
    auto result = std::make_shared<LiveUpdate>();
    pending_ = result;
    result->per_person = per_person_;
    const std::shared_ptr<LiveSession> session = session_;
    const AttendanceFilter filter = filter_;
    // Arrivals are worked out only against an earlier per-person list; people_ is kept through a
    // failed refresh, so the next good one compares with the last good list.
    const bool changes = per_person_ && people_listed_;
    std::vector<AttendanceRow> before = per_person_ ? people_ : std::vector<AttendanceRow>{};
    const std::stop_token stop = stop_.get_token();
    worker_ = QThread::create([session, filter, changes, before = std::move(before), stop,
                               result] {
        try {
            LiveRefresh refresh = session->refresh(stop);
            result->ok = refresh.ok;
            result->error = refresh.error;
            result->at = refresh.at;
            result->from = refresh.from;
            if (!refresh.ok) {
                return;
            }
            if (result->per_person) {
                result->rows = session->people(filter, AttendanceOrder::ByZone);
                if (changes) {
                    PeopleChanges moved = peopleChanges(before, result->rows);
                    result->arrived = std::move(moved.arrived);
                    result->left = std::move(moved.left);
                }
            } else {
                result->rows = refresh.rows();
                // Every row of the first list is new: highlighting them all would show nothing.
                if (session->refreshes() > 1) {
                    result->arrived = std::move(refresh.arrived);
                    result->left = std::move(refresh.left);
                }
            }
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the program.
            result->ok = false;
            result->error = e.what();
        }
    });
    worker_->setObjectName(QStringLiteral("live_refresh"));
    const unsigned generation = ++generation_;
    connect(worker_, &QThread::finished, this, [this, generation] { collect(generation); });
    ++started_;
    worker_->start();
}

void TLiveRefresher::collect(unsigned generation) {
    if (generation != generation_ || worker_ == nullptr) {
        return; // stopped meanwhile: nothing of it is shown
    }
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    if (pending_ == nullptr) {
        return;
    }
    last_ = std::move(*pending_);
    pending_.reset();
    if (last_.ok && last_.per_person) {
        people_ = last_.rows;
        people_listed_ = true;
    } else if (last_.ok) {
        // A per-zone list came between, so people_ is too old to compare with.
        people_listed_ = false;
    }
    emit refreshed();
}

} // namespace quillmere
