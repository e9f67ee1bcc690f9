// The live session's list on a generated site large enough that each refresh changes a few rows
// of many: after every refresh the list holds the rows of a report run over the same window at
// the same moment, in its order, and the same people inside, as the window slides (rows leave it one by one, and the local
// clock goes on an hour in spring and back an hour in autumn).

#include "../base/scoped_time_zone.h"
#include "../cli/simulated_site.h"
#include "../settings/temp_config.h"
#include "../support/stored_report.h"
#include "bs2sim/server.h"
#include "bs2sim/site_generator.h"
#include "core/attendance/live_session.h"
#include "core/attendance/report_run.h"
#include "core/base/time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quillmere {

namespace {

const std::vector<std::string> kAllTypes = {"in", "out", "count"};

// The fields the list order compares, with the user id, of each row in order: rows equal in the
// order's fields (two users of the same name) may come in either order, so each run of them is
// sorted by user id.
std::vector<std::string> orderedRows(const std::vector<AttendanceRow>& rows, bool by_group) {
    std::vector<std::string> out;
    std::string run_key;
    std::size_t run_start = 0;
    for (const AttendanceRow& row : rows) {
        const std::string key = (by_group ? row.group + "|" : "") + row.zone + "|" + row.event +
                                "|" + row.name;
        if (key != run_key) {
            std::sort(out.begin() + static_cast<std::ptrdiff_t>(run_start), out.end());
            run_key = key;
            run_start = out.size();
        }
        out.push_back(key + "|" + row.userid + "|" + row.group + "|" + row.date_time);
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(run_start), out.end());
    return out;
}

struct Case {
    const char* name;
    const char* time_zone;
    const char* start; // the site's moment at the first refresh
    bool by_group;
    // The window's start passes through both occurrences of a repeated local hour, and rows
    // leave the window in each.
    bool repeated_hour = false;
    // The answer of each refresh is held through the next one (as a window showing it does): its
    // list stays as it was while the session's changes.
    bool hold_last = false;
};

// 0: the moment's local wall time is not repeated; 1 or 2: it is the first or the second time
// the local clock shows it.
int repetition(Moment moment) {
    const std::string wall = formatLocalDateTime(moment);
    if (formatLocalDateTime(moment + std::chrono::hours(1)) == wall) {
        return 1;
    }
    return formatLocalDateTime(moment - std::chrono::hours(1)) == wall ? 2 : 0;
}

class LiveListOrderTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveListOrderTest, EveryRefreshListsTheRowsOfAFullRunInItsOrder) {
    const Case& c = GetParam();
    const ScopedTimeZone time_zone(c.time_zone);
    const testing::TempConfigDir config;
    Moment now = parseIso8601(c.start);
    const bs2sim::SiteOptions options{.seed = 3,
                                      .devices = 6,
                                      .users = 300,
                                      .events_per_device = 300,
                                      .window_hours = 14,
                                      .now_ms = now.time_since_epoch().count()};
    testing::SimulatedSite site(bs2sim::generateSite(options));
    site.configure();

    LiveRequest request;
    request.clock_types = kAllTypes;
    request.by_group = c.by_group;
    request.now = [&] { return now; };
    LiveSession session(testing::withStoredSettings(request));

    bs2sim::LivePunches punches(11);
    std::size_t dropped = 0;
    std::array<std::size_t, 3> dropped_by_repetition{};
    std::size_t listed_most = 0;
    std::optional<LiveRefresh> last;
    std::vector<AttendanceRow> last_rows;
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step > 0) {
            // Ten minutes pass and a few punches come; later an hour and a half and more punches,
            // so that rows that changed leave the window too.
            const bool later = step >= 12;
            now += std::chrono::minutes(later ? 90 : 10);
            const int64_t at = now.time_since_epoch().count() - 1000;
            std::vector<bs2sim::Event> batch;
            site.server.readSite([&](const bs2sim::Site& s) {
                for (int n = 0; n < (later ? 40 : 3 + step % 5); ++n) {
                    batch.push_back(*punches.next(s, at));
                }
            });
            site.server.addEvents(std::move(batch));
        }
        const LiveRefresh refresh = session.refresh();
        ASSERT_TRUE(refresh.ok) << refresh.error;
        dropped += refresh.dropped;
        dropped_by_repetition[static_cast<std::size_t>(repetition(parseIso8601(refresh.from)))] +=
            refresh.dropped;

        ReportRunRequest full;
        full.clock_types = kAllTypes;
        full.by_group = c.by_group;
        full.from = refresh.from;
        const ReportRunResult expected = testing::runStoredReport(full);
        ASSERT_EQ(orderedRows(refresh.rows(), c.by_group), orderedRows(expected.rows, c.by_group));
        ASSERT_EQ(refresh.list->size(), expected.rows.size());
        // The people inside, each once at their latest punch in the window, are the run's too.
        ASSERT_EQ(orderedRows(session.peopleInside(c.by_group ? AttendanceOrder::ByGroup
                                                              : AttendanceOrder::ByZone),
                              c.by_group),
                  orderedRows(expected.inside, c.by_group));
        if (!expected.rows.empty()) {
            // A row read by its place is the row of the list at that place.
            const std::size_t middle = expected.rows.size() / 2;
            EXPECT_EQ((*refresh.list)[middle], refresh.rows()[middle]);
            EXPECT_EQ((*refresh.list)[expected.rows.size() - 1], refresh.rows().back());
        }
        listed_most = std::max(listed_most, expected.rows.size());
        if (c.hold_last) {
            if (last) {
                ASSERT_EQ(last->list->copy(), last_rows) << "the list held changed";
            }
            last = refresh;
            last_rows = refresh.list->copy();
        }
    }
    // The case is the one it is meant to be: a long list, rows that left the window.
    EXPECT_GT(listed_most, 200U);
    EXPECT_GT(dropped, 0U);
    if (c.repeated_hour) {
        EXPECT_GT(dropped_by_repetition[1], 0U);
        EXPECT_GT(dropped_by_repetition[2], 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveListOrderTest,
    ::testing::Values(
        Case{"ByZoneInUtc", "UTC0", "2026-03-01T12:00:00Z", false},
        Case{"ByGroupInMadrid", "CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-01T12:00:00Z", true},
        // The window's start passes 02:00 local winter time, when the clock goes on to 03:00
        // (01:00 UTC on 29 March), twelve hours before the site's moment.
        Case{"AcrossTheSpringClockChange", "CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T12:00:00Z",
             false},
        // The clock goes back from 03:00 summer time to 02:00 (01:00 UTC on 25 October), so the
        // wall times 02:00-03:00 come twice. The window's start is at 02:20 of the first of them
        // at the first refresh and passes through both in steps of ten minutes, to 03:10.
        Case{"AcrossTheAutumnClockChange", "CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T12:20:00Z",
             false, true},
        Case{"ByGroupAcrossTheAutumnClockChange", "CET-1CEST,M3.5.0,M10.5.0/3",
             "2026-10-25T12:20:00Z", true, true},
        Case{"ByZoneWithTheLastListHeld", "UTC0", "2026-03-01T12:00:00Z", false, false, true},
        Case{"ByGroupAcrossTheAutumnClockChangeWithTheLastListHeld", "CET-1CEST,M3.5.0,M10.5.0/3",
             "2026-10-25T12:20:00Z", true, true, true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace

} // namespace quillmere
