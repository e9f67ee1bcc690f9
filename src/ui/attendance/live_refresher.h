#pragma once

// The report page's Live list: a LiveList (a LiveSession kept current by a LiveRunner), each
// refresh on a worker thread so the window never waits for the server. The runner's stream thread
// listens to the server's event stream and asks for a refresh when an event comes; the timer
// refreshes at the interval in any case (after failed refreshes, at the runner's backoff). One
// refresh runs at a time: a timer tick while one runs is not started, an event while one runs makes
// one more. refreshNow() is the one trigger.

#include "core/attendance/live_list.h"
#include "core/attendance/live_runner.h"
#include "core/attendance/live_session.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

class QThread;

namespace quillmere {

class LiveRefresher : public QObject {
    Q_OBJECT

public:
    explicit LiveRefresher(QObject* parent = nullptr);
    ~LiveRefresher() override;
    LiveRefresher(const LiveRefresher&) = delete;
    LiveRefresher& operator=(const LiveRefresher&) = delete;

    // Opens a session for `request` and refreshes it now, then every `interval` and whenever
    // the event stream of `stream_url` (empty: the one of the API's address) pushes an event;
    // without `use_stream`, at the interval only.
    void start(LiveRequest request, std::chrono::milliseconds interval, bool per_person,
               std::string stream_url = {}, bool use_stream = true);
    // Stops the timer, the event stream and the refresh that runs (waiting for them while the
    // window keeps painting); nothing of it is shown.
    void stop();
    bool active() const { return live_ != nullptr; }
    // True while a refresh runs on the worker thread.
    bool busy() const { return worker_ != nullptr; }
    // Each person once from the next refresh on.
    // A change while a refresh runs makes one more when it ends, in the new form.
    void setPerPerson(bool per_person) {
        again_ = again_ || (per_person != per_person_ && worker_ != nullptr);
        per_person_ = per_person;
    }
    // What the last refresh that ended gave to show, good or failed.
    const LiveListView& last() const { return last_; }
    // Refreshes started since the program began.
    std::size_t started() const { return started_; }
    // The interval between two refreshes by the clock.
    std::chrono::milliseconds interval() const { return interval_; }
    // What the event stream does, as last told (Polling until it was tried), and why it is not
    // streaming ("" while it is).
    StreamState streamState() const { return stream_state_; }
    const std::string& streamReason() const { return stream_reason_; }
    // Whether the stream was tried and is not in use: the list refreshes at the interval only.
    bool streamLost() const { return stream_told_ && stream_state_ != StreamState::Streaming; }

public slots:
    // Starts a refresh unless one runs or the list is not live.
    void refreshNow();

signals:
    // A refresh ended; last() says how.
    void refreshed();
    // The event stream's state changed; streamState() says to what.
    void streamChanged();

private:
    void collect(unsigned generation);
    // An event came on the stream of session `generation`.
    void streamWake(unsigned generation);
    // Starts `thread` and waits for it to end while the window keeps painting, then deletes it.
    static void finish(QThread* thread);

    std::shared_ptr<LiveList> live_;
    std::stop_source live_stop_; // ends the stream's thread of `live_`
    unsigned live_generation_ = 0;
    std::chrono::milliseconds interval_{0};
    StreamState stream_state_ = StreamState::Polling;
    std::string stream_reason_;
    bool stream_told_ = false;
    bool again_ = false; // an event came while a refresh ran
    bool per_person_ = false;
    QTimer timer_;
    QThread* worker_ = nullptr;
    std::stop_source stop_;
    std::shared_ptr<LiveListView> pending_;
    LiveListView last_;
    unsigned generation_ = 0;
    std::size_t started_ = 0;
};

} // namespace quillmere
