// The live session driven by the event stream and the interval.

#include "core/attendance/live_runner.h"

#include "core/base/error.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quillmere {

// Keeps one live session refreshed from two threads. The caller's thread refreshes and waits,
// while streamLoop, on a thread of its own, turns pushed events into a due flag. They meet under
// mutex_: a good refresh leaves a login that streamLoop waits for, so no stream opens before one;
// wake sets due_, and changed_ rouses the sleeping side. The callbacks run after the lock is
// released, so they may call getters such as state().
std::string_view streamStateName(StreamState state) {
    switch (state) {
    case StreamState::Streaming:
        return "streaming";
    case StreamState::Reconnecting:
        return "reconnecting";
    case StreamState::Polling:
        break;
    }
    // Outside the switch, so a value that is no enumerator gets a name too.
    return "polling";
}

LiveRunner::LiveRunner(LiveSession& session, LiveRunnerOptions options)
    : session_(session), options_(std::move(options)), next_wait_(options_.interval) {
    options_.interval = std::max(options_.interval, std::chrono::milliseconds(1));
    options_.first_reconnect = std::max(options_.first_reconnect, std::chrono::milliseconds(1));
    // Raised after first_reconnect is clamped: with both given as 0, both end at 1 ms, and the
    // doubling in streamLoop never starts from zero.
    options_.max_reconnect = std::max(options_.max_reconnect, options_.first_reconnect);
}

LiveRunner::~LiveRunner() {
    // Goes first: destroying the stop callback waits for one running on another thread, so none
    // touches stream_thread_ during the join.
    forward_stop_.reset();
    stream_thread_.request_stop();
    if (stream_thread_.joinable()) {
        stream_thread_.join();
    }
}

void LiveRunner::onWake(std::function<void()> wake) {
    on_wake_ = std::move(wake);
}

void LiveRunner::onEvent(std::function<void(const PushedEvent&)> seen) {
    on_event_ = std::move(seen);
}

void LiveRunner::onStateChange(std::function<void(StreamState, const std::string&)> changed) {
    on_state_ = std::move(changed);
}

void LiveRunner::start(std::stop_token stop) {
    // A finished thread stays joinable until the destructor joins it, so a runner starts its
    // stream at most once.
    if (!options_.use_stream || stream_thread_.joinable()) {
        return;
    }
    stream_thread_ = std::jthread([this](const std::stop_token& own) { streamLoop(own); });
    // Made after the thread, because a token already stopped runs the callback right here, and it
    // must find the thread to stop.
    forward_stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        std::move(stop), std::function<void()>([this] { stream_thread_.request_stop(); }));
}

StreamState LiveRunner::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string LiveRunner::stateReason() const {
    std::lock_guard lock(mutex_);
    return state_reason_;
}

std::size_t LiveRunner::eventsReceived() const {
    std::lock_guard lock(mutex_);
    return events_;
}

int LiveRunner::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::chrono::milliseconds LiveRunner::nextWait() const {
    std::lock_guard lock(mutex_);
    return next_wait_;
}

void LiveRunner::setState(StreamState state, const std::string& reason) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = !reported_ || state != state_;
        reported_ = true;
        state_ = state;
        // Kept even when the state is the same, so stateReason() gives the latest failure although
        // on_state_ is not called again.
        state_reason_ = reason;
    }
    if (changed && on_state_) {
        on_state_(state, reason);
    }
}

void LiveRunner::wake() {
    bool became_due = false;
    {
        std::lock_guard lock(mutex_);
        became_due = !std::exchange(due_, true);
    }
    changed_.notify_all();
    // Told once until the refresh that answers it: a burst of events is one call, not one each.
    if (became_due && on_wake_) {
        on_wake_();
    }
}

bool LiveRunner::sleepFor(std::chrono::milliseconds span, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // The predicate is constantly false, so notifications meant for other waiters do not shorten
    // the span; only a stop does.
    changed_.wait_for(lock, stop, span, [] { return false; });
    return !stop.stop_requested();
}

LiveRefresh LiveRunner::refresh(const std::stop_token& stop) {
    {
        std::lock_guard lock(mutex_);
        due_ = false; // this refresh answers what came so far
    }
    // Runs without mutex_, so the stream's thread can call wake() meanwhile. As due_ was cleared
    // before, such an event stays due for another refresh.
    LiveRefresh answer = session_.refresh(stop);
    std::unique_ptr<PunchSource> login;
    if (answer.ok && options_.use_stream) {
        login = session_.sessionClient();
    }
    {
        std::lock_guard lock(mutex_);
        if (answer.ok) {
            failures_ = 0;
            next_wait_ = options_.interval;
            // Without a new login the earlier one stays for the next reconnect.
            if (login) {
                login_ = std::move(login);
            }
        } else {
            ++failures_;
            const auto cap = std::max(options_.interval, options_.max_backoff);
            // With an interval of 10 s and a cap of 60 s, failures in a row wait 10, 20, 40, then
            // 60 s. The shift stops at 16 so that a long run of failures cannot shift out of
            // range.
            next_wait_ = std::min<std::chrono::milliseconds>(
                options_.interval * (1LL << std::min(failures_ - 1, 16)), cap);
        }
    }
    changed_.notify_all();
    return answer;
}

bool LiveRunner::waitForRefresh(std::chrono::milliseconds wait,
                                const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // The result is ignored, since an event and a timeout both mean refresh now.
    changed_.wait_for(lock, stop, wait, [this] { return due_ && failures_ == 0; });
    return !stop.stop_requested();
}

void LiveRunner::run(const std::stop_token& stop,
                     const std::function<bool(const LiveRefresh&)>& on_refresh) {
    start(stop);
    while (!stop.stop_requested()) {
        const LiveRefresh answer = refresh(stop);
        // A refresh during which the stop came is not handed on. When on_refresh answers false,
        // the stream's thread still runs until the token stops or the runner is destroyed.
        if (stop.stop_requested() || !on_refresh(answer)) {
            break;
        }
        if (!waitForRefresh(nextWait(), stop)) {
            break;
        }
    }
}

void LiveRunner::streamLoop(const std::stop_token& stop) {
    auto reconnect = options_.first_reconnect;
    while (!stop.stop_requested()) {
        // When the stream last opened: the wait before reconnecting starts again from the first
        // only after a stream that stayed open a while, so a server that accepts the stream and
        // drops it at once is not reconnected to every second.
        std::optional<std::chrono::steady_clock::time_point> opened;
        PushOptions push_options;
        push_options.url = options_.stream_url;
        push_options.max_frame_bytes = options_.max_frame_bytes;
        push_options.idle_timeout = options_.idle_timeout;
        std::unique_ptr<PushedEvents> stream;
        {
            // The login of the last good refresh.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [this] { return login_ != nullptr; });
            if (stop.stop_requested()) {
                return;
            }
            // Called under the lock, so a refresh cannot replace login_ during the call.
            stream = login_->pushedEvents(push_options);
        }
        try {
            stream->open(stop);
            setState(StreamState::Streaming, "");
            opened = std::chrono::steady_clock::now();
            wake(); // what came while it was not open
            // Only an exception leaves this loop, one thrown by on_event_ included; an empty
            // answer from next just asks again.
            for (;;) {
                if (const std::optional<PushedEvent> event = stream->next(stop)) {
                    // A device's late upload is read by the next refresh from its moment.
                    if (!event->device_id.empty() && event->when) {
                        // Noted before wake(), so the refresh it makes due finds the note.
                        session_.noteEvent(event->device_id, *event->when);
                    }
                    if (on_event_) {
                        on_event_(*event);
                    }
                    {
                        std::lock_guard lock(mutex_);
                        ++events_;
                    }
                    wake();
                }
            }
        } catch (const std::exception& e) {
            // A stop that surfaces as an exception is not reported as a lost stream.
            if (stop.stop_requested()) {
                return;
            }
            setState(stream->refused() ? StreamState::Polling : StreamState::Reconnecting,
                     e.what());
        }
        if (opened && std::chrono::steady_clock::now() - *opened >= options_.max_reconnect) {
            reconnect = options_.first_reconnect;
        }
        if (!sleepFor(reconnect, stop)) {
            return;
        }
        // From 1 s with a 60 s limit the waits are 1, 2, 4, 8, 16, 32, then 60 s.
        reconnect = std::min(reconnect * 2, options_.max_reconnect);
    }
}

} // namespace quillmere
