#include "ui/attendance/live_refresher.h"

#include <QEventLoop>
#include <QThread>
#include <exception>
#include <utility>

namespace quillmere {

LiveRefresher::LiveRefresher(QObject* parent) : QObject(parent), timer_(this) {
    timer_.setObjectName(QStringLiteral("live_timer"));
    connect(&timer_, &QTimer::timeout, this, &LiveRefresher::refreshNow);
}

LiveRefresher::~LiveRefresher() {
    stop();
}

void LiveRefresher::start(LiveRequest request, std::chrono::milliseconds interval, bool per_person,
                          std::string stream_url, bool use_stream) {
    stop();
    per_person_ = per_person;
    interval_ = interval;
    LiveRunnerOptions options;
    options.interval = interval;
    options.use_stream = use_stream;
    options.stream_url = std::move(stream_url);
    live_ = std::make_shared<LiveList>(
        std::make_unique<LiveSession>(std::move(request)), [&options](LiveSession& session) {
            return std::make_unique<LiveRunner>(session, std::move(options));
        });
    live_stop_ = std::stop_source();
    const unsigned generation = ++live_generation_;
    // Told on the stream's thread: only queued to this object's thread from there.
    live_->runner().onWake([this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { streamWake(generation); }, Qt::QueuedConnection);
    });
    live_->runner().onStateChange([this, generation](StreamState state, const std::string& reason) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, state, reason] {
                if (generation != live_generation_ || live_ == nullptr) {
                    return;
                }
                stream_state_ = state;
                stream_reason_ = reason;
                stream_told_ = true;
                emit streamChanged();
            },
            Qt::QueuedConnection);
    });
    live_->runner().start(live_stop_.get_token());
    timer_.setInterval(static_cast<int>(interval.count()));
    timer_.start();
    refreshNow();
}

void LiveRefresher::finish(QThread* thread) {
    // The window paints meanwhile.
    QEventLoop loop;
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    if (thread->isRunning()) {
        loop.exec();
    }
    thread->wait();
    delete thread;
}

void LiveRefresher::stop() {
    timer_.stop();
    ++generation_;
    ++live_generation_;
    live_stop_.request_stop(); // the stream's thread ends at once
    stop_.request_stop();
    // Taken before waiting: a Live switched on again while this waits (the window paints
    // meanwhile) starts a worker and a session of its own, which this stop leaves alone.
    QThread* worker = std::exchange(worker_, nullptr);
    std::shared_ptr<LiveList> live = std::move(live_);
    pending_.reset();
    again_ = false;
    stream_state_ = StreamState::Polling;
    stream_reason_.clear();
    stream_told_ = false;
    last_ = {};
    if (worker != nullptr) {
        // The worker ends at its next request at the latest; the window paints meanwhile.
        QEventLoop loop;
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        if (worker->isRunning()) {
            loop.exec();
        }
        worker->wait();
        delete worker;
    }
    if (live != nullptr) {
        // The runner waits for its stream's thread, which may be within a request to the
        // server: off this thread, as the refreshes are.
        finish(QThread::create([live = std::move(live)]() mutable { live.reset(); }));
    }
}

void LiveRefresher::streamWake(unsigned generation) {
    if (generation != live_generation_ || live_ == nullptr) {
        return;
    }
    if (live_->runner().failures() > 0) {
        return; // a failing server is asked at the backoff, not at every event
    }
    if (worker_ != nullptr) {
        again_ = true; // one more when the one that runs ends
        return;
    }
    refreshNow();
}

void LiveRefresher::refreshNow() {
    if (live_ == nullptr || worker_ != nullptr) {
        return;
    }
    again_ = false;
    stop_ = std::stop_source();
    auto result = std::make_shared<LiveListView>();
    pending_ = result;
    const std::shared_ptr<LiveList> live = live_;
    const LiveListForm form = per_person_ ? LiveListForm::EachPersonOnce : LiveListForm::EachRow;
    const std::stop_token stop = stop_.get_token();
    worker_ = QThread::create([live, form, stop, result] {
        try {
            *result = live->refresh(form, stop);
        } catch (const std::exception& e) {
            result->stale = true;
            result->stale_reason = e.what();
        }
    });
    worker_->setObjectName(QStringLiteral("live_refresh"));
    const unsigned generation = ++generation_;
    connect(worker_, &QThread::finished, this, [this, generation] { collect(generation); });
    ++started_;
    worker_->start();
}

void LiveRefresher::collect(unsigned generation) {
    if (generation != generation_ || worker_ == nullptr) {
        return; // stopped meanwhile: nothing of it is shown
    }
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    if (pending_ == nullptr || live_ == nullptr) {
        return;
    }
    // The next refresh by the clock: the interval after a good one, the backoff after failures.
    timer_.start(static_cast<int>(live_->runner().nextWait().count()));
    last_ = std::move(*pending_);
    pending_.reset();
    emit refreshed();
    if (again_ && !last_.stale) {
        refreshNow(); // events came while it ran
    }
}

} // namespace quillmere
