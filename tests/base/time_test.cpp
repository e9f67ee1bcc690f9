/*
 * Checks how dates are read, written and moved between UTC and local time. Many cases are tables
 * of text pairs: the input is parsed and written back as UTC with three decimals, so one
 * comparison covers both directions. An exhaustive loop then compares two ways of writing the same
 * date, and further tests go through broken-down parts, offsets and display patterns. The
 * local-time tests depend on the process's time zone, so a ScopedTimeZone must be alive before the
 * first local conversion.
 */
#include "core/base/error.h"
#include "core/base/time.h"
#include "scoped_time_zone.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quillmere {
namespace {

TEST(Iso8601, ParsesEveryAcceptedShapeToUtc) {
    // An offset is subtracted to reach UTC: 10:30 at +0130 gives 09:00, and 00:30 at -03:30 gives
    // 04:00. The subtraction may cross midnight, as 00:30 at +01:00 on March 1 lands on February
    // 29 in 2024.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-01T08:15:00.00Z", "2024-03-01T08:15:00.000Z"},
        {"2024-03-01T08:15:00Z", "2024-03-01T08:15:00.000Z"},
        {"2024-03-01T08:15:00", "2024-03-01T08:15:00.000Z"}, // no designator: UTC
        {"2024-03-01T08:15Z", "2024-03-01T08:15:00.000Z"},
        {"2024-03-01T08:15:00.123456Z", "2024-03-01T08:15:00.123Z"},
        {"2024-03-01T08:15:00.9999Z", "2024-03-01T08:15:00.999Z"}, // truncated, not rounded
        {"2024-03-01T08:15:00.5", "2024-03-01T08:15:00.500Z"},
        {"2024-03-01T10:30:00.000+01:00", "2024-03-01T09:30:00.000Z"},
        {"2024-03-01T10:30:00+0130", "2024-03-01T09:00:00.000Z"},
        {"2024-03-01T10:30:00+02", "2024-03-01T08:30:00.000Z"},
        {"2024-03-01T00:30:00-03:30", "2024-03-01T04:00:00.000Z"},
        {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00.000Z"}, // leap day
        {"2024-03-01", "2024-03-01T00:00:00.000Z"},                // date only: midnight UTC
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& [text, utc] : cases) {
        EXPECT_EQ(normalizeIso8601(text), utc) << text;
    }
}

TEST(Iso8601, RefusesEverythingElse) {
    // The rules behind these: field widths are fixed, T and Z are upper case, a fraction needs a
    // digit, and offsets stay below 24:00 with minutes below 60. Blanks at the ends, hour 24 and a
    // leap second (:60) are not taken, and a bare date may not carry a Z.
    for (const char* bad : {"",
                            "2024",
                            "2024-03",
                            "2024-3-01T08:15:00Z",
                            "2024-03-01 08:15:00",
                            "2024-03-01t08:15:00",
                            "2024-03-01T08:15:00z",
                            "2024-03-01T8:15:00Z",
                            "2024-03-01T08",
                            "2024-03-01T08:15:00.",
                            "2024-03-01T08:15:00.Z",
                            "2024-03-01T08:15:00+1",
                            "2024-03-01T08:15:00+01:0",
                            "2024-03-01T08:15:00+24:00",
                            "2024-03-01T08:15:00+01:60",
                            "2024-03-01T08:15:00Z ",
                            " 2024-03-01T08:15:00Z",
                            "2024-13-01T00:00:00Z",
                            "2024-00-01T00:00:00Z",
                            "2023-02-29T00:00:00Z",
                            "2024-04-31T00:00:00Z",
                            "2024-03-01T24:00:00Z",
                            "2024-03-01T23:60:00Z",
                            "2024-03-01T23:59:60Z",
                            "2024-03-01Z",
                            "abc"}) {
        EXPECT_FALSE(tryParseIso8601(bad)) << bad;
    }
    try {
        parseIso8601("yesterday");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "'yesterday' is not a valid ISO 8601 date and time");
    }
}

// A date-time with seconds is read by the positions of its fields; one without them, or a date
// alone, by the general reading. Both give the same moment, or both refuse the date, for every
// month's last days of every year that four digits write.
TEST(Iso8601, WithOrWithoutSecondsEveryDateReadsAlike) {
    int refused = 0;
    for (int year = 0; year <= 9999; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (const int day : {1, 28, 29, 30, 31}) {
                char date[40]; // room for any int, as the compiler counts it
                std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
                const std::string d(date);
                // The two optionals must be equal, so both readings have to refuse the same dates
                // as well as agree on the moment. ASSERT stops at the first mismatch, which keeps
                // one error from being printed for thousands of dates.
                const std::optional<Moment> with_seconds = tryParseIso8601(d + "T13:47:00Z");
                ASSERT_EQ(with_seconds, tryParseIso8601(d + "T13:47Z")) << d;
                ASSERT_EQ(tryParseIso8601(d + "T00:00:00"), tryParseIso8601(d)) << d;
                refused += with_seconds ? 0 : 1;
            }
        }
    }
    // Per year: February 30 and 31, four months' 31, and February 29 in three years of four but
    // the century years that 400 does not divide.
    int common_years = 0;
    // Leap years among 0 to 9999: 2500 divisible by 4, less 100 century years, plus the 25 that
    // 400 divides, makes 2425. That leaves 7575 common years, so 60000 + 7575 = 67575 dates are
    // refused. Year 0 counts as a leap year.
    for (int year = 0; year <= 9999; ++year) {
        common_years += year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 0 : 1;
    }
    EXPECT_EQ(refused, 10000 * 6 + common_years);
}

// The same moment in each of the layouts that servers write, with offsets that move it across a
// day, a month and a year.
TEST(Iso8601, FixedLayoutsGiveTheWrittenMoment) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-12-31T23:30:00.25-01:00", "2027-01-01T00:30:00.250Z"},
        {"2027-01-01T00:30:00.250+00:00", "2027-01-01T00:30:00.250Z"},
        {"2027-01-01T01:00:00.2509+0030", "2027-01-01T00:30:00.250Z"},
        {"2027-01-01T00:30:00.25", "2027-01-01T00:30:00.250Z"},
        {"2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z"},
        {"2000-02-29T12:00:00Z", "2000-02-29T12:00:00.000Z"},
        {"0000-03-01T00:00:00+01", "0000-02-29T23:00:00.000Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
        {"1583-10-15T00:00:00Z", "1583-10-15T00:00:00.000Z"},
    };
    for (const auto& [text, utc] : cases) {
        EXPECT_EQ(normalizeIso8601(text), utc) << text;
        // The same text goes through the form that writes into a caller's Moment, which must agree
        // with the form above.
        Moment into;
        ASSERT_TRUE(parseIso8601Into(text, into)) << text;
        EXPECT_EQ(formatUtc(into), utc) << text;
    }
    // A refused text leaves the moment as it was.
    const Moment kept = parseIso8601("2001-02-03T04:05:06Z");
    for (const char* bad : {"2024-02-30T00:00:00Z", "2024-03-01T08:1", "2024-03-01T08:15:00+1"}) {
        // A new copy for each text, so a change made by one refused input cannot hide behind the
        // next.
        Moment into = kept;
        EXPECT_FALSE(parseIso8601Into(bad, into)) << bad;
        EXPECT_EQ(into, kept) << bad;
    }
    // These include a wrong character where a digit is expected, such as a sign inside the year or
    // hour, and text left over after a complete value. 1900 is no leap year because 400 does not
    // divide it.
    for (const char* bad : {"1900-02-29T00:00:00Z", "2024-03-01T08:15:0aZ", "2024-03-01T08:1:00Z",
                            "+024-03-01T08:15:00Z", "2024-03-01T08:15:00.Z", "2024-03-01T08:15:00ZZ",
                            "2024-03-01T08:15:00+01:00:00", "2024-03-01T-8:15:00Z"}) {
        EXPECT_FALSE(tryParseIso8601(bad)) << bad;
    }
}

TEST(Iso8601, WritesPartsWithAnyZoneText) {
    const DateTimeParts parts{2024, 3, 1, 9, 5, 7, 42};
    EXPECT_EQ(formatIso8601(parts, "+01:00"), "2024-03-01T09:05:07.042+01:00");
    EXPECT_EQ(formatIso8601(parts, "Z"), "2024-03-01T09:05:07.042Z");
    EXPECT_EQ(utcParts(fromUtcParts(parts)), parts);
    EXPECT_EQ(formatOffset(120), "+02:00");
    EXPECT_EQ(formatOffset(-90), "-01:30");
    EXPECT_EQ(formatOffset(0), "+00:00");
    // Hours are not wrapped at 24 or cut to two digits: 6000 minutes are 100 hours.
    EXPECT_EQ(formatOffset(-6000), "-100:00");
}

TEST(LocalTime, FollowsTheTimeZoneOfTheEnvironment) {
    ScopedTimeZone zone("Europe/Madrid");
    const Moment winter = parseIso8601("2024-03-01T08:15:00Z");
    const Moment summer = parseIso8601("2024-07-01T08:15:00.250Z");
    // 08:15 UTC is 09:15 in Madrid in winter and 10:15 in summer. The parts carry no zone, so
    // fromLocalParts has to find the offset from the date itself.
    EXPECT_EQ(localOffsetMinutes(winter), 60);
    EXPECT_EQ(localOffsetMinutes(summer), 120);
    EXPECT_EQ(localParts(summer), (DateTimeParts{2024, 7, 1, 10, 15, 0, 250}));
    EXPECT_EQ(fromLocalParts(DateTimeParts{2024, 7, 1, 10, 15, 0, 250}), summer);
    EXPECT_EQ(fromLocalParts(DateTimeParts{2024, 3, 1, 9, 15, 0, 0}), winter);
    // The last Sunday of March: 02:00 local becomes 03:00 at 01:00 UTC.
    EXPECT_EQ(localOffsetMinutes(parseIso8601("2024-03-31T00:59:59Z")), 60);
    EXPECT_EQ(localOffsetMinutes(parseIso8601("2024-03-31T01:00:00Z")), 120);
    // Before 1970 too.
    EXPECT_EQ(localParts(parseIso8601("1969-12-31T23:59:59.500Z")),
              (DateTimeParts{1970, 1, 1, 0, 59, 59, 500}));
}

TEST(LocalTime, WallTimeWithItsOffset) {
    struct Case {
        const char* zone;
        const char* wall_time;
        std::optional<std::string> iso;
    };
    const Case cases[] = {
        {"UTC", "2026-12-20 09:15:02", "2026-12-20T09:15:02+00:00"},
        {"Europe/Madrid", "2026-12-20 09:15:02", "2026-12-20T09:15:02+01:00"},
        {"Europe/Madrid", "2026-07-20 09:15:02", "2026-07-20T09:15:02+02:00"},
        // The last Sunday of March: 01:59:59 is still winter time, 03:00:00 already summer.
        {"Europe/Madrid", "2026-03-29 01:59:59", "2026-03-29T01:59:59+01:00"},
        {"Europe/Madrid", "2026-03-29 03:00:00", "2026-03-29T03:00:00+02:00"},
        {"America/Sao_Paulo", "2026-01-05 23:30:00", "2026-01-05T23:30:00-03:00"},
        {"Asia/Kolkata", "2026-01-05 23:30:00", "2026-01-05T23:30:00+05:30"},
        {"UTC", "2026-02-30 09:15:02", std::nullopt},
        {"UTC", "2026-12-20T09:15:02", std::nullopt},
        {"UTC", "2026-12-20 09:15", std::nullopt},
        {"UTC", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // One zone per row, created inside the loop so that it is gone before the next row makes
        // its own.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(localWallTimeIso8601(c.wall_time), c.iso) << c.zone << " " << c.wall_time;
    }
    ScopedTimeZone zone("Europe/Madrid");
    // Written to whole seconds: the 750 milliseconds are dropped, not rounded up.
    EXPECT_EQ(formatLocalIso8601(parseIso8601("2026-12-20T08:15:02.750Z")),
              "2026-12-20T09:15:02+01:00");
}

TEST(LocalTime, WestOfUtcAndUtcItself) {
    {
        // The braces end the first zone before the second one starts.
        ScopedTimeZone zone("America/Sao_Paulo");
        const Moment m = parseIso8601("2024-03-01T08:15:00Z");
        EXPECT_EQ(localOffsetMinutes(m), -180);
        EXPECT_EQ(localParts(m), (DateTimeParts{2024, 3, 1, 5, 15, 0, 0}));
    }
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(localOffsetMinutes(parseIso8601("2024-07-01T08:15:00Z")), 0);
    }
}

TEST(FormatDateTime, Patterns) {
    const DateTimeParts p{2024, 3, 1, 9, 5, 7, 42};
    // Letter case does not matter, nn gives minutes, and mm means the month unless it comes right
    // after hh. Other characters are copied as they stand.
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-01 09:05:07"},
        {"dd/mm/yyyy", "01/03/2024"},
        {"hh:mm", "09:05"},             // mm right after hh: minutes
        {"hh:mm dd/mm", "09:05 01/03"}, // a later mm after dd: the month again
        {"YYYY-MM-DD HH:NN:SS", "2024-03-01 09:05:07"},
        {"[dd] at hh.nn", "[01] at 09.05"},
        {"", ""},
    };
    for (const auto& [pattern, text] : cases) {
        EXPECT_EQ(formatDateTime(pattern, p), text) << pattern;
    }
}

} // namespace
} // namespace quillmere
