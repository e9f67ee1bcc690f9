#pragma once

// The report page's Live list: a LiveSession refreshed on a timer, each refresh on a worker
// thread so the window never waits for the server. One refresh runs at a time: a refresh asked
// for while one runs is not started. refreshNow() is the one trigger (the timer calls it; so can
// anything else that knows a punch came).

#include "attendance/attendance_table.h"
#include "attendance/live_session.h"
#include "base/time.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class QThread;

namespace quillmere {

// What one refresh gave, copied out of the session on the worker thread.
struct LiveUpdate {
    bool ok = false;
    std::string error; // why the refresh failed
    Moment at{};       // the moment the refresh was made for
    std::string from;  // the window's start, ISO 8601 UTC
    bool per_person = false;
    // The list: the rows per zone, or each person once when `per_person`.
    std::vector<AttendanceRow> rows;
    // The rows that arrived or left since the refresh before (of the same kind of list).
    std::vector<AttendanceRow> arrived;
    std::vector<AttendanceRow> left;
};

class TLiveRefresher : public QObject {
    Q_OBJECT

public:
    explicit TLiveRefresher(QObject* parent = nullptr);
    ~TLiveRefresher() override;
    TLiveRefresher(const TLiveRefresher&) = delete;
    TLiveRefresher& operator=(const TLiveRefresher&) = delete;

    // Opens a session for `request` and refreshes it now and then every `interval`.
    void start(LiveRequest request, std::chrono::milliseconds interval, bool per_person);
    // Stops the timer and the refresh that runs (waiting for it while the window keeps
    // painting); nothing of it is shown.
    void stop();
    bool active() const { return session_ != nullptr; }
    // True while a refresh runs on the worker thread.
    bool busy() const { return worker_ != nullptr; }
    // Each person once from the next refresh on.
    void setPerPerson(bool per_person) { per_person_ = per_person; }
    // The last refresh that ended, good or failed.
    const LiveUpdate& last() const { return last_; }
    // Refreshes started since the program began.
    std::size_t started() const { return started_; }

public slots:
    // Starts a refresh unless one runs or the list is not live.
    void refreshNow();

signals:
    // A refresh ended; last() says how.
    void refreshed();

private:
    void collect(unsigned generation);

    std::shared_ptr<LiveSession> session_;
    AttendanceFilter filter_;
    bool per_person_ = false;
    QTimer timer_;
    QThread* worker_ = nullptr;
    std::stop_source stop_;
    std::shared_ptr<LiveUpdate> pending_;
    // The people listed by the last per-person refresh, to say who arrived or left.
    std::vector<AttendanceRow> people_;
    bool people_listed_ = false;
    LiveUpdate last_;
    unsigned generation_ = 0;
    std::size_t started_ = 0;
};

} // namespace quillmere
