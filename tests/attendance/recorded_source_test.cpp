// The report run and the live session on recorded BioStar 2 replies, with no HTTP at all: the
// rows the operator sees, what each search asked for, and the messages of replies that are no
// list of events or that the server refused.

#include "../base/scoped_time_zone.h"
#include "../support/recorded_source.h"
#include "core/attendance/live_session.h"
#include "core/attendance/report_run.h"
#include "core/base/error.h"
#include "core/base/time.h"

#include <algorithm>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testing::RecordedSource;

const std::string kRecording = std::string(QUILLMERE_TEST_DATA_DIR) + "/fixtures/recorded_site.json";

// Gate (keys 1 in Plant, 2 out Plant) and Hall (no key: count in Offices, key 1 in Plant#Hall;
// key 5 has no clock type), as the store would hold them.
ReportSettings siteSettings() {
    ReportSettings settings;
    settings.event_types = {4865, 4867};
    settings.connections = 1;
    settings.taking_part = {"1", "2"};
    settings.keys = {{{"1", 1}, {"in", "Plant"}},
                     {{"1", 2}, {"out", "Plant"}},
                     {{"2", 0}, {"count", "Offices"}},
                     {{"2", 1}, {"in", "Plant#Hall"}}};
    return settings;
}

// The day's rows in the list order (local time one hour after UTC).
const std::vector<AttendanceRow> kRows = {
    {"5", "Dídac Font", "Offices", "2026-03-01 12:00:00", "Offices", "count"},
    {"3", "Bruno Vidal", "Offices", "2026-03-01 10:00:00", "Plant", "in"},
    {"2", "Ana Puig", "Production", "2026-03-01 18:00:00", "Plant", "out"},
    {"4", "Carla Serra", "Production", "2026-03-01 11:00:00", "Plant#Hall", "in"},
};

class RecordedSourceTest : public ::testing::Test {
protected:
    ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(RecordedSourceTest, AReportRunListsTheRecordedPunches) {
    for (const int connections : {1, 4}) {
        RecordedSource source(kRecording);
        ReportRunRequest request;
        request.clock_types = {"in", "out", "count"};
        request.from = "2026-03-01T00:00:00Z";
        request.settings = siteSettings();
        request.connections = connections;
        request.source = &source;
        const ReportRunResult result = runReport(request);
        EXPECT_EQ(result.outcome, ReportOutcome::Completed);
        EXPECT_EQ(result.rows, kRows) << connections;
        // Gate's row whose id is no number is left out and counted; Bruno's punch on Hall's key
        // 5 has no clock type and is not listed.
        EXPECT_EQ(result.skipped, 1u);
        EXPECT_EQ(result.key_lookups, 5u);
        std::vector<std::string> searches = source.searches();
        std::sort(searches.begin(), searches.end());
        EXPECT_THAT(searches, ::testing::ElementsAre("1 from 2026-03-01T00:00:00Z",
                                                     "2 from 2026-03-01T00:00:00Z"));
    }
}

TEST_F(RecordedSourceTest, ARunThatMeetsAReplyItCannotUseSaysWhy) {
    struct Case {
        const char* from;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"2026-02-28T00:00:00Z",
         "Error getEvents: device 1 \"Gate\": Value 'EventCollection' is not an object"},
        {"2026-02-27T00:00:00Z", "Error getEvents: device 1 \"Gate\": Query failed (code 20)"},
    };
    for (const Case& c : cases) {
        RecordedSource source(kRecording);
        ReportRunRequest request;
        request.clock_types = {"in", "out", "count"};
        request.from = c.from;
        request.settings = siteSettings();
        request.settings.taking_part = {"1"};
        request.source = &source;
        try {
            runReport(request);
            ADD_FAILURE() << c.from << ": the run did not fail";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message) << c.from;
        }
    }
}

TEST_F(RecordedSourceTest, ALiveSessionReadsOnFromItsMarks) {
    auto source = std::make_shared<RecordedSource>(kRecording);
    Moment now = parseIso8601("2026-03-01T18:00:00Z");
    LiveRequest request;
    request.clock_types = {"in", "out", "count"};
    request.now = [&now] { return now; };
    request.settings = siteSettings();
    request.source = source;
    LiveSession session(std::move(request));

    const LiveRefresh first = session.refresh();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.rows(), kRows);

    // Half an hour later Eva has come into the hall; the reply holds Ana's last punch again,
    // which was read already.
    now = parseIso8601("2026-03-01T18:30:00Z");
    const LiveRefresh later = session.refresh();
    ASSERT_TRUE(later.ok) << later.error;
    const AttendanceRow eva{"6",          "Eva Mas", "Production", "2026-03-01 19:10:00",
                            "Plant#Hall", "in"};
    EXPECT_EQ(later.arrived, std::vector<AttendanceRow>{eva});
    EXPECT_TRUE(later.left.empty());
    EXPECT_EQ(later.events_read, 1u);
    std::vector<AttendanceRow> rows = kRows;
    rows.push_back(eva);
    EXPECT_EQ(later.rows(), rows);
    EXPECT_THAT(source->searches(), ::testing::ElementsAre("1,2 from 2026-03-01T06:00:00.000Z",
                                                           "1,2 from 2026-03-01T16:59:59.999Z"));
}

} // namespace
} // namespace quillmere
