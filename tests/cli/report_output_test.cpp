// The report's CSV and JSON "datetime": each row's wall time with its UTC offset, the same text
// as the one-row conversion gives, in zones with and without summer time, across the hours when
// the clocks change.

#include "../base/scoped_time_zone.h"
#include "cli/report_output.h"
#include "core/base/time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere::cli {
namespace {

// Every quarter of an hour of the day, with the first and last second of each hour.
std::vector<std::string> dayOfWallTimes(const std::string& date) {
    std::vector<std::string> times;
    for (int hour = 0; hour < 24; ++hour) {
        for (const char* at : {"00:00", "00:01", "15:00", "30:00", "45:30", "59:59"}) {
            char text[32];
            std::snprintf(text, sizeof text, "%s %02d:%s", date.c_str(), hour, at);
            times.emplace_back(text);
        }
    }
    return times;
}

// What the rows show, one row at a time, in order.
std::vector<std::optional<std::string>> oneByOne(const std::vector<std::string>& times) {
    std::vector<std::optional<std::string>> shown;
    for (const std::string& time : times) {
        shown.push_back(localWallTimeIso8601(time));
    }
    return shown;
}

std::vector<std::optional<std::string>> together(const std::vector<std::string>& times) {
    WallTimesWithOffset wall_times;
    std::vector<std::optional<std::string>> shown;
    for (const std::string& time : times) {
        shown.push_back(wall_times.iso(time));
    }
    return shown;
}

TEST(ReportWallTimes, AreWhatEachRowAloneWouldShowInEveryZoneAndAcrossClockChanges) {
    struct Case {
        const char* zone;
        std::vector<std::string> dates; // days of a change of the clocks, and ordinary ones
    };
    const std::vector<Case> cases = {
        {"UTC", {"2026-03-29", "2027-01-01"}},
        {"Europe/Madrid", {"2026-03-29", "2026-10-25", "2026-07-14", "2027-01-01"}},
        {"America/New_York", {"2026-03-08", "2026-11-01"}},
        {"America/St_Johns", {"2026-03-08", "2026-11-01"}}, // -03:30 and -02:30
        {"Australia/Lord_Howe", {"2026-04-05", "2026-10-04"}}, // half an hour of summer time
        {"Asia/Kolkata", {"2026-06-01"}},
        {"Pacific/Apia", {"2011-12-29", "2011-12-30", "2011-12-31"}}, // a whole day skipped
        {"Pacific/Kwajalein", {"1969-09-30", "1969-10-01"}}, // a day shown twice
        {"America/Juneau", {"1867-10-18", "1867-10-19"}},    // back over the date line
    };
    // Texts that are no wall time, or not one of this form, between good ones.
    const std::vector<std::string> odd = {
        "2026-13-01 10:00:00", "2026-02-30 10:00:00", "2026-01-01 24:00:00",
        "2026-01-01 10:60:00", "2026-01-01 10:00:60", "2026-01-01T10:00:00",
        "2026-01-01 10:00",    "",                    "2026-01-01 1a:00:00",
    };
    for (const Case& c : cases) {
        const ScopedTimeZone zone(c.zone);
        std::vector<std::string> times;
        for (const std::string& date : c.dates) {
            const std::vector<std::string> day = dayOfWallTimes(date);
            times.insert(times.end(), day.begin(), day.end());
            // The same day again backwards: a wall time shown twice follows the rows before it.
            times.insert(times.end(), day.rbegin(), day.rend());
            times.insert(times.end(), odd.begin(), odd.end());
        }
        // Rows of summer and of winter, far from a change, each followed by every time of the
        // days of a change (rows come sorted by person, not by time).
        for (const std::string& date : c.dates) {
            for (const std::string& time : dayOfWallTimes(date)) {
                for (const char* far : {"2026-07-14 12:00:00", "2026-12-01 12:00:00"}) {
                    times.emplace_back(far);
                    times.push_back(time);
                }
            }
        }
        // Both from the same start: a row whose hour has no change of offset.
        (void)localWallTimeIso8601("2026-06-01 12:00:00");
        const auto expected = oneByOne(times);
        (void)localWallTimeIso8601("2026-06-01 12:00:00");
        const auto shown = together(times);
        ASSERT_EQ(shown.size(), expected.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_EQ(shown[i], expected[i]) << c.zone << " \"" << times[i] << "\" (row " << i << ")";
        }
    }
}

// Each list is written on its own (watch writes who arrived, then who left, each refresh): a
// list after one that ended far from a change starts where the last row left the clock.
TEST(ReportWallTimes, AListAfterAnotherFollowsTheRowsBeforeIt) {
    const ScopedTimeZone zone("Europe/Berlin");
    const std::vector<std::string> first = {"2024-12-01 12:00:00", "2024-10-27 02:30:00",
                                            "2024-07-01 12:00:00"};
    const std::vector<std::string> second = {"2024-10-27 02:30:00"};
    (void)localWallTimeIso8601("2026-06-01 12:00:00");
    const auto expected_first = oneByOne(first);
    const auto expected_second = oneByOne(second);
    (void)localWallTimeIso8601("2026-06-01 12:00:00");
    const auto shown_first = together(first);
    const auto shown_second = together(second);
    EXPECT_EQ(shown_first, expected_first);
    EXPECT_EQ(shown_second, expected_second);
    EXPECT_EQ(shown_second[0], std::optional<std::string>("2024-10-27T02:30:00+02:00"));
}

AttendanceRow rowAt(const char* userid, const char* date_time) {
    return {userid, "Ana", "Staff", date_time, "Plant#Hall", "in"};
}

TEST(ReportWallTimes, CsvAndJsonShowEachRowsOwnOffset) {
    const ScopedTimeZone zone("Europe/Madrid");
    const std::vector<AttendanceRow> rows = {
        rowAt("1", "2026-07-01 09:00:00"), rowAt("2", "2026-07-01 09:59:59"),
        rowAt("3", "2026-12-01 09:30:00"), rowAt("4", "2026-03-29 02:30:00"),
        rowAt("5", "2026-03-29 03:00:00"), rowAt("6", "not a time")};
    std::ostringstream csv;
    writeReportCsv(csv, rows);
    EXPECT_EQ(csv.str(),
              "userid,name,group,zone,datahora,event,datetime\r\n"
              "1,Ana,Staff,Plant#Hall,2026-07-01 09:00:00,in,2026-07-01T09:00:00+02:00\r\n"
              "2,Ana,Staff,Plant#Hall,2026-07-01 09:59:59,in,2026-07-01T09:59:59+02:00\r\n"
              "3,Ana,Staff,Plant#Hall,2026-12-01 09:30:00,in,2026-12-01T09:30:00+01:00\r\n"
              "4,Ana,Staff,Plant#Hall,2026-03-29 02:30:00,in,2026-03-29T03:30:00+02:00\r\n"
              "5,Ana,Staff,Plant#Hall,2026-03-29 03:00:00,in,2026-03-29T03:00:00+02:00\r\n"
              "6,Ana,Staff,Plant#Hall,not a time,in,\r\n");
    std::ostringstream json;
    writeReportJson(json, {rows[0], rows[2], rows[5]});
    const std::string text = json.str();
    EXPECT_NE(text.find("\"datetime\":\"2026-07-01T09:00:00+02:00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"datetime\":\"2026-12-01T09:30:00+01:00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"datetime\":null"), std::string::npos) << text;
}

} // namespace
} // namespace quillmere::cli
