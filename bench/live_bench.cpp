// The live session on the large benchmark site (200 punch devices with 5,000 punches each, 2,000
// users), served over HTTP on loopback:
// - its first read against a full report run's wall time (target: at most 1.1 x);
// - then a refresh that brings 100 new punches: the client's time (CPU time of the refreshing
//   thread; the server runs on its own threads), the requests it makes, and its wall time against
//   a full report run's (targets: at most 20 ms, at most 2 requests, at most 0.02 x) and against
//   the bare transfer of its own searches, sent again with libcurl alone right after it (target:
//   at most 1.5 x);
// - the resident memory after 1,000 refreshes against after the first (no growth).
// Prints the figures and exits with 1 when a target is missed.
// Usage: bench_live [refreshes] [every]: one refresh in `every` (50 unless told) brings punches.

#include "../tests/support/stored_report.h"
#include "bare_transfer.h"
#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/attendance/live_session.h"
#include "core/attendance/report_run.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "proc_status.h"
#include "site_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;

const int64_t kNowMs = *bs2sim::parseIsoMs("2026-03-01T12:00:00Z");
const bs2sim::SiteOptions kLargeSite{.seed = 1,
                                     .devices = 200,
                                     .users = 2000,
                                     .events_per_device = 5000,
                                     .window_hours = 24,
                                     .now_ms = kNowMs};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int total_refreshes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const std::filesystem::path root = benchSettingsFolder();

    int failed = 0;
    {
        bs2sim::Server server(bs2sim::generateSite(kLargeSite));
        const int port = server.start();
        storeSiteSettings(server, port);

        // The site's moment, moving on with real time, and a second more at each refresh when
        // every refresh brings punches (so that no moment gets more punches than a page holds).
        const Clock::time_point started = Clock::now();
        std::chrono::milliseconds moved{0};
        auto now = [&] {
            return Moment(std::chrono::milliseconds(kNowMs)) + moved +
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        };
        const std::vector<std::string> types = {"in", "out", "count"};

        ReportRunRequest full;
        full.clock_types = types;
        full.from = formatUtc(now() - std::chrono::hours(12));
        auto t0 = Clock::now();
        const ReportRunResult report = testing::runStoredReport(full);
        const double full_ms = msSince(t0);

        LiveRequest request;
        request.clock_types = types;
        request.now = now;
        LiveSession session(testing::withStoredSettings(request));
        t0 = Clock::now();
        const LiveRefresh first = session.refresh();
        const double first_ms = msSince(t0);
        if (!first.ok) {
            std::fprintf(stderr, "the first refresh failed: %s\n", first.error.c_str());
            return 1;
        }
        const long rss_first = statusKb("VmRSS");
        std::printf("full report run: %.0f ms, %zu rows; live session's first read: %.0f ms "
                    "= %.2f x the full run, %zu searches, %zu rows\n",
                    full_ms, report.rows.size(), first_ms, first_ms / full_ms,
                    first.event_searches, first.rows().size());
        failed += first_ms / full_ms > 1.1 ? 1 : 0;
        // The bare transfer of a refresh's searches: one connection kept open, as the session's.
        BareConnection bare;
        const std::string api = server.apiUrl();
        CurlHeaders bare_headers(searchHeaders(bareSession(api)));
        auto bareMs = [&](const std::vector<bs2sim::RecordedRequest>& requests) {
            std::size_t bytes = 0;
            const auto start = Clock::now();
            for (const bs2sim::RecordedRequest& sent : requests) {
                if (sent.path == "/api/events/search") {
                    bare.post(api + "events/search", sent.body, bare_headers.list, countBytes,
                              &bytes);
                }
            }
            return msSince(start);
        };
        std::vector<double> bare_ms;

        bs2sim::LivePunches punches(7);
        int64_t last_at = kNowMs;
        std::vector<double> client_ms;
        std::vector<double> wall_ms;
        std::vector<double> quiet_ms; // refreshes that bring nothing
        std::size_t most_requests = 0;
        std::size_t events_read = 0;
        for (int n = 1; n < total_refreshes; ++n) {
            const bool brings = n % every == 1 % every; // 20 of 1,000 bring 100 punches
            if (every == 1) {
                moved += std::chrono::seconds(1);
            }
            if (brings) {
                // Punches come now, never before those already stored (some at the moment of
                // the last ones, which the marks hold).
                std::vector<bs2sim::Event> batch;
                last_at = std::max(
                    last_at,
                    std::chrono::floor<std::chrono::seconds>(now()).time_since_epoch().count() *
                        1000);
                server.readSite([&](const bs2sim::Site& site) {
                    for (int i = 0; i < 100; ++i) {
                        batch.push_back(*punches.next(site, last_at));
                    }
                });
                server.addEvents(std::move(batch));
                server.clearRequests();
            }
            const double cpu0 = threadCpuMs();
            t0 = Clock::now();
            const LiveRefresh refresh = session.refresh();
            const double wall = msSince(t0);
            const double cpu = threadCpuMs() - cpu0;
            if (!refresh.ok) {
                std::fprintf(stderr, "refresh %d failed: %s\n", n, refresh.error.c_str());
                return 1;
            }
            if (!brings) {
                quiet_ms.push_back(cpu);
            }
            if (brings) {
                client_ms.push_back(cpu);
                wall_ms.push_back(wall);
                const std::vector<bs2sim::RecordedRequest> sent = server.requests();
                most_requests = std::max(most_requests, sent.size());
                events_read += refresh.events_read;
                bare_ms.push_back(bareMs(sent));
            }
        }
        const long rss_last = statusKb("VmRSS");
        const double client = median(client_ms);
        const double wall = median(wall_ms);
        std::printf("refresh bringing 100 punches (median of %zu): client %.2f ms, wall %.2f ms "
                    "= %.4f x the full run; at most %zu requests; %zu events read in all\n",
                    client_ms.size(), client, wall, wall / full_ms, most_requests, events_read);
        const double bare_wall = median(bare_ms);
        std::printf("the same searches sent bare (median of %zu): %.2f ms beside the refresh's "
                    "wall %.2f ms: the refresh = %.2f x\n",
                    bare_ms.size(), bare_wall, wall, wall / bare_wall);
        failed += wall / bare_wall > 1.5 ? 1 : 0;
        if (!quiet_ms.empty()) {
            std::printf("refresh bringing nothing (median of %zu): client %.2f ms\n",
                        quiet_ms.size(), median(quiet_ms));
        }
        std::printf("resident memory: %ld kB after the first refresh, %ld kB after %d (%+ld kB)\n",
                    rss_first, rss_last, total_refreshes, rss_last - rss_first);
        failed += client > 20 ? 1 : 0;
        failed += most_requests > 2 ? 1 : 0;
        failed += wall / full_ms > 0.02 ? 1 : 0;
        failed += events_read < 100 * client_ms.size() ? 1 : 0;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (failed > 0) {
        std::printf("%d target(s) missed\n", failed);
    }
    return failed > 0 ? 1 : 0;
}
