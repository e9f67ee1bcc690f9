#pragma once

// Keeps a live session current: a refresh whenever the server's event stream pushes an event,
// and at the interval in any case. The refresh stays the one source of truth (the stream only
// says "something happened"), so the rows are always those of a fresh full run; events that come
// while a refresh runs make one more refresh, not one each. An event dated before what the
// session has read from its device (a late upload) is noted to the session, whose next refresh
// reads that device again from it.
//
// The stream runs on a thread of its own, started with start(). It opens the source's push of
// events with the session of the last good refresh (for BioStar 2: the WebSocket of
// "bs2-api-stream-url", or the one of the API base URL, then "events/start") and waits for them.
// When the server refuses the stream or it drops, the refreshes go on at the interval and the
// stream is tried again after 1 s, then twice as long each time, up to 60 s.
//
// Two ways to drive it. run() refreshes and waits in a loop on the calling thread (the CLI's
// watch). Or the caller refreshes when it likes (refresh(), on its own thread) and asks
// waitForRefresh() or the wake callback when the next one is due (the desktop's timer).

#include "core/attendance/live_session.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace quillmere {

// What the stream does: `Streaming` (open, refreshes come with events), `Polling` (not used, or
// the server refused it: refreshes at the interval, tried again later), `Reconnecting` (it
// dropped or could not be reached: refreshes at the interval until it is back).
enum class StreamState { Polling, Streaming, Reconnecting };

// "polling", "streaming", "reconnecting".
std::string_view streamStateName(StreamState state);

struct LiveRunnerOptions {
    std::chrono::milliseconds interval{std::chrono::seconds(10)};
    bool use_stream = true;
    std::string stream_url; // empty: the stream of the API base URL
    // The wait before the stream is tried again: first, then doubled up to the most.
    std::chrono::milliseconds first_reconnect{std::chrono::seconds(1)};
    std::chrono::milliseconds max_reconnect{std::chrono::seconds(60)};
    // A failed refresh is tried again after the interval, then twice as long each time, up to
    // this or the interval, whichever is longer.
    std::chrono::milliseconds max_backoff{std::chrono::seconds(60)};
    std::size_t max_frame_bytes = std::size_t{1} << 20;
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
};

class LiveRunner {
public:
    LiveRunner(LiveSession& session, LiveRunnerOptions options);
    // Stops the stream's thread and waits for it.
    ~LiveRunner();
    LiveRunner(const LiveRunner&) = delete;
    LiveRunner& operator=(const LiveRunner&) = delete;

    // Starts the stream's thread (when the options use the stream); it ends at `stop` or when
    // the runner goes.
    void start(std::stop_token stop);

    // A refresh of the session now; events that came before it are answered by it. Then the
    // stream's thread may use the session's login.
    LiveRefresh refresh(const std::stop_token& stop = {});
    // The wait until the next refresh by the clock: the interval after a good refresh, the
    // backoff after failed ones.
    std::chrono::milliseconds nextWait() const;
    // Failed refreshes in a row.
    int failures() const;

    // Waits until a refresh is due: an event came on the stream (or it opened) since the last
    // refresh began, or `wait` passed. False when stopped. After a failed refresh only the
    // wait counts, so a failing server is not asked at every event.
    bool waitForRefresh(std::chrono::milliseconds wait, const std::stop_token& stop);

    // Called on the stream's thread when a refresh becomes due by the stream, and when the
    // state changes (the first state it reaches too), with the reason of a failure. Set before
    // start().
    void onWake(std::function<void()> wake);
    void onStateChange(std::function<void(StreamState, const std::string& reason)> changed);
    // Called on the stream's thread with every event the stream brings, before the refresh it
    // makes due. Set before start().
    void onEvent(std::function<void(const PushedEvent&)> seen);

    StreamState state() const;
    // The reason the stream is not streaming ("" while it is, or when it is not used).
    std::string stateReason() const;
    // Frames that held an event, since start.
    std::size_t eventsReceived() const;

    // Refreshes and waits in a loop until `stop`, or until `on_refresh` answers false.
    void run(const std::stop_token& stop,
             const std::function<bool(const LiveRefresh&)>& on_refresh);

private:
    void streamLoop(const std::stop_token& stop);
    void setState(StreamState state, const std::string& reason);
    void wake();
    // Waits `span` or until stop; false when stopped.
    bool sleepFor(std::chrono::milliseconds span, const std::stop_token& stop);

    LiveSession& session_;
    LiveRunnerOptions options_;
    std::function<void()> on_wake_;
    std::function<void(StreamState, const std::string&)> on_state_;
    std::function<void(const PushedEvent&)> on_event_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool due_ = false;                     // an event came since the last refresh began
    std::unique_ptr<PunchSource> login_;   // the session of the last good refresh
    StreamState state_ = StreamState::Polling;
    bool reported_ = false; // the first state is always told
    std::string state_reason_;
    std::size_t events_ = 0;
    int failures_ = 0;
    std::chrono::milliseconds next_wait_{0};

    std::jthread stream_thread_;
    // Asks the stream's thread to stop when the token given to start() does.
    std::unique_ptr<std::stop_callback<std::function<void()>>> forward_stop_;
};

} // namespace quillmere
