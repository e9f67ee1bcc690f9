// With the event stream, the time from POST /control/punch to the punch's row on the board, on
// the large benchmark site (200 punch devices with 5,000 punches each in the last 24 hours, 2,000
// users), served over HTTP on loopback: the live runner refreshes on the stream's events (the
// interval a minute, so only the stream brings a punch in time), and the clock stops when a
// refresh's rows hold the punch. Prints the median, the least and the most of 20 punches.
// Usage: bench_stream [punches]

#include "../tests/support/stored_report.h"
#include "bs2sim/server.h"
#include "core/attendance/live_runner.h"
#include "core/attendance/live_session.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/biostar/http_transport.h"
#include "site_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;

// The board as of the last refresh.
struct Board {
    // Guards rows and refreshes: the runner's callback writes them under it, and the wait for a
    // punch reads the rows under it.
    std::mutex mutex;
    std::condition_variable changed;
    // Shared with the refresh that brought it and replaced as a whole, so a failed refresh leaves
    // the last good list in place.
    std::shared_ptr<const LiveRows> rows;
    std::size_t refreshes = 0;

    // The visitor returns false at the row that matches both user and time, and a visit cut short
    // that way means the punch is there. Call it with the mutex held; before the first good
    // refresh it answers false.
    bool holds(const std::string& userid, const std::string& date_time) {
        if (!rows) {
            return false;
        }
        return !rows->visit([&](const AttendanceRow& row) {
            return row.userid != userid || row.date_time != date_time;
        });
    }
};

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so such an argument, like 0 or a negative one,
    // means one punch.
    const int punches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // Comes before anything else because it sets the time zone and the settings folder that the
    // later steps read from the environment.
    const std::filesystem::path root = benchSettingsFolder();

    int failed = 0;
    {
        const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        bs2sim::Server server(bs2sim::generateSite({.seed = 1,
                                                    .devices = 200,
                                                    .users = 2000,
                                                    .events_per_device = 5000,
                                                    .window_hours = 24,
                                                    .now_ms = now_ms}));
        const int port = server.start({.control = true, .stream = true});
        // The settings must be in the store, with the port the server was given, before
        // withStoredSettings reads them for the session.
        storeSiteSettings(server, port);

        LiveRequest request;
        request.clock_types = {"in", "out", "count"};
        LiveSession session(testing::withStoredSettings(request));
        LiveRunnerOptions options;
        // Far longer than the delay being measured, so the periodic refresh does not set the
        // result.
        options.interval = std::chrono::seconds(60);
        options.stream_url = server.streamUrl();
        LiveRunner runner(session, options);

        Board board;
        std::stop_source stop;
        std::jthread loop([&] {
            // A failed refresh changes nothing on the board but still wakes the waiter, which
            // checks its condition again. The callback always returns true, so the run is ended
            // through the stop token.
            runner.run(stop.get_token(), [&](const LiveRefresh& refresh) {
                if (refresh.ok) {
                    std::lock_guard lock(board.mutex);
                    board.rows = refresh.list;
                    ++board.refreshes;
                }
                board.changed.notify_all();
                return true;
            });
        });
        const auto first_until = Clock::now() + std::chrono::minutes(2);
        while ((runner.state() != StreamState::Streaming || board.refreshes < 2) &&
               Clock::now() < first_until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (runner.state() != StreamState::Streaming) {
            std::fprintf(stderr, "the event stream did not open: %s\n",
                         runner.stateReason().c_str());
            return 1;
        }
        std::printf("first read: %zu rows; the stream is open\n", board.rows->size());

        HttpTransport http;
        HttpRequest punch;
        punch.method = HttpMethod::Post;
        punch.url = server.url() + "/control/punch";
        std::vector<double> latency_ms;
        for (int i = 0; i < punches; ++i) {
            // The clock starts before the request, so the time includes the POST itself and the
            // reading of its reply.
            const auto t0 = Clock::now();
            const HttpReply reply = http.perform(punch);
            const JsonDocument event = JsonDocument::parse(reply.body);
            const std::string userid = event.find("user_id")->str();
            // The board's rows carry local time in whole seconds, so the reply's moment is cut
            // down to match: 07:15:30.750 UTC in January becomes 08:15:30 in the zone set above.
            // Rounding up instead would look for a row that never comes.
            const std::string date_time = formatDateTime(
                "yyyy-mm-dd hh:nn:ss", localParts(std::chrono::floor<std::chrono::seconds>(
                                           parseIso8601(event.find("datetime")->str()))));
            std::unique_lock lock(board.mutex);
            // The condition is tested before the first wait, so a refresh that came in ahead of
            // the lock still counts. Between tests the mutex is released, which lets the callback
            // store new rows.
            const bool seen = board.changed.wait_for(
                lock, std::chrono::seconds(30), [&] { return board.holds(userid, date_time); });
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // Released before the pause below, or the runner's callback would be blocked through
            // it.
            lock.unlock();
            // One lost punch ends the run with exit code 1; the times gathered before it are still
            // printed.
            if (!seen) {
                std::fprintf(stderr, "punch %d of user %s never reached the board\n", i,
                             userid.c_str());
                ++failed;
                break;
            }
            latency_ms.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The run watches this stop source and not the jthread's own token, so the stop must be
        // requested here before the join. After the join the runner is idle and its event count is
        // final.
        stop.request_stop();
        loop.join();
        if (!latency_ms.empty()) {
            // Sorting puts the least first and the most last. With 20 times the median is taken at
            // index 10, the eleventh smallest; there is no averaging of the middle two.
            std::sort(latency_ms.begin(), latency_ms.end());
            std::printf("POST /control/punch to the row on the board (%zu punches, stream "
                        "events %zu): median %.1f ms, least %.1f ms, most %.1f ms\n",
                        latency_ms.size(), runner.eventsReceived(),
                        latency_ms[latency_ms.size() / 2], latency_ms.front(),
                        latency_ms.back());
        }
    }
    std::error_code ignored;
    // The error code overload does not throw for a failed removal, so leftovers do not change the
    // exit code.
    std::filesystem::remove_all(root, ignored);
    return failed > 0 ? 1 : 0;
}
