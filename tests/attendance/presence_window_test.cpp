// The presence moment and read-back window: entries, stored choice, captions and the search
// bounds in several time zones (TZ set per test), with a fixed clock.

#include "../base/scoped_time_zone.h"
#include "../settings/temp_config.h"
#include "core/attendance/presence_window.h"
#include "core/base/error.h"
#include "core/base/time.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;

class PresenceWindowTest : public ::testing::Test {
protected:
    testing::TempConfigDir config_;
    SettingsStore registry_{"BS2_Quillmere", true};

    // A window whose clock stands at `utc`, filled from the default list.
    PresenceWindow windowAt(const char* utc) {
        const Moment now = parseIso8601(utc);
        PresenceWindow window([now] { return now; });
        EXPECT_TRUE(
            window.startingValue(storedReadBackTag(registry_), PresenceWindow::kDefaultList));
        return window;
    }

    // The `from` text for read-back t, with the clock at `utc`.
    std::string fromFor(int t, const char* utc) {
        registry_.writeInteger("datetime_from_type", t);
        PresenceWindow window = windowAt(utc);
        EXPECT_EQ(window.entries()[*window.selectedIndex()].tag, t);
        std::string from;
        std::string until = "unchanged";
        window.getParameters(from, until);
        EXPECT_EQ(until, "");
        return from;
    }

    std::vector<std::string> texts(const PresenceWindow& window) {
        std::vector<std::string> out;
        for (const ReadBackEntry& entry : window.entries()) {
            out.push_back(entry.text);
        }
        return out;
    }
};

TEST_F(PresenceWindowTest, EntryTexts) {
    const std::pair<int, const char*> cases[] = {
        {1, "Read Events From -1h "},       {12, "Read Events From -12h "},
        {72, "Read Events From -72h "},     {0, "Read Events From Today"},
        {-1, "Read Events From Yesterday"}, {-2, "Read Events From -2 days"},
        {-30, "Read Events From -30 days"},
    };
    for (const auto& [t, text] : cases) {
        EXPECT_EQ(readBackEntryText(t), text) << t;
    }
}

TEST_F(PresenceWindowTest, DefaultListGivesEightEntriesAndTheFirstIsSelected) {
    PresenceWindow window = windowAt("2026-03-10T09:00:00Z");
    EXPECT_THAT(texts(window), ElementsAre("Read Events From -12h ", "Read Events From -24h ",
                                           "Read Events From -48h ", "Read Events From -72h ",
                                           "Read Events From Today", "Read Events From Yesterday",
                                           "Read Events From -2 days", "Read Events From -3 days"));
    EXPECT_EQ(window.selectedIndex(), 0u);
    EXPECT_TRUE(window.currentPresence());
    EXPECT_EQ(window.buttonCaption(), "Current presence (Read Events From -12h )");
    // Selecting the first entry by default stores nothing.
    EXPECT_FALSE(registry_.valueExists("datetime_from_type"));
}

TEST_F(PresenceWindowTest, StoredTagSelectsItsEntry) {
    struct Case {
        std::optional<int> stored;
        std::size_t selected;
    };
    const Case cases[] = {{48, 2}, {36, 0}, {-2, 6}, {0, 4}, {std::nullopt, 0}};
    for (const Case& c : cases) {
        if (c.stored) {
            registry_.writeInteger("datetime_from_type", *c.stored);
        } else {
            registry_.deleteValue("datetime_from_type");
        }
        EXPECT_EQ(windowAt("2026-03-10T09:00:00Z").selectedIndex(), c.selected)
            << c.stored.value_or(PresenceWindow::kNoStoredTag);
    }
    registry_.writeString("datetime_from_type", "48"); // not an integer value
    EXPECT_EQ(windowAt("2026-03-10T09:00:00Z").selectedIndex(), 0u);
}

TEST_F(PresenceWindowTest, ChangeStoresTheTag) {
    PresenceWindow window = windowAt("2026-03-10T09:00:00Z");
    storeReadBackTag(registry_, window.selectReadBack(5).value());
    EXPECT_EQ(registry_.readInteger("datetime_from_type"), -1);
    EXPECT_EQ(window.getDescription(), "Current presence (Read Events From Yesterday)");
    EXPECT_EQ(window.selectReadBack(8), std::nullopt); // no such entry: nothing to store
    EXPECT_EQ(window.selectedIndex(), std::nullopt);
    EXPECT_EQ(registry_.readInteger("datetime_from_type"), -1);
    // The next fill restores the stored choice.
    EXPECT_EQ(windowAt("2026-03-10T09:00:00Z").selectedIndex(), 5u);
}

TEST_F(PresenceWindowTest, ANonIntegerElementStopsTheFillingAndLeavesTheCaption) {
    registry_.writeInteger("datetime_from_type", 24);
    PresenceWindow window([] { return parseIso8601("2026-03-10T09:00:00Z"); });
    ASSERT_TRUE(window.startingValue(storedReadBackTag(registry_), "12,24,48"));
    EXPECT_EQ(window.buttonCaption(), "Current presence (Read Events From -24h )");

    registry_.writeInteger("datetime_from_type", 72);
    EXPECT_FALSE(window.startingValue(storedReadBackTag(registry_), "12,24,1x,72"));
    EXPECT_THAT(texts(window), ElementsAre("Read Events From -12h ", "Read Events From -24h "));
    EXPECT_EQ(window.selectedIndex(), std::nullopt); // 72 was never reached; no default
    EXPECT_EQ(window.buttonCaption(), "Current presence (Read Events From -24h )");
    std::string from;
    std::string until;
    EXPECT_THROW(window.getParameters(from, until), Error);

    // A list without the trailing comma, and an empty element.
    EXPECT_TRUE(window.startingValue(storedReadBackTag(registry_), "6,"));
    EXPECT_THAT(texts(window), ElementsAre("Read Events From -6h "));
    EXPECT_FALSE(window.startingValue(storedReadBackTag(registry_), "6,,12"));
    EXPECT_THAT(texts(window), ElementsAre("Read Events From -6h "));
}

TEST_F(PresenceWindowTest, ChosenMomentCaptionsAndUntil) {
    ScopedTimeZone zone("<+01>-1");
    registry_.writeInteger("datetime_from_type", 0);
    PresenceWindow window = windowAt("2026-03-10T09:00:00Z");

    window.setNow(false); // released: the fields take the current moment
    EXPECT_EQ(window.toggleCaption(), "Presence on");
    EXPECT_EQ(window.presenceMoment(), (DateTimeParts{2026, 3, 10, 10, 0, 0, 0}));
    window.setPresenceDate(2026, 3, 1);
    window.setPresenceTime(14, 30);
    EXPECT_EQ(window.getDescription(), "Presence on 2026-03-01 14:30 (Read Events From Today)");
    EXPECT_EQ(window.buttonCaption(), "Current presence (Read Events From Today)");
    window.setParameters(); // the dialog closed
    EXPECT_EQ(window.buttonCaption(), "Presence on 2026-03-01 14:30 (Read Events From Today)");

    std::string from;
    std::string until;
    window.getParameters(from, until);
    EXPECT_EQ(from, "2026-03-01T00:00:00+01:00"); // midnight of the chosen date, not of today
    EXPECT_EQ(until, "2026-03-01T14:30:00.000+01:00");

    window.setNow(true);
    EXPECT_EQ(window.getDescription(), "Current presence (Read Events From Today)");
    window.getParameters(from, until);
    EXPECT_EQ(until, "");

    // The next fill forgets the chosen moment.
    window.setNow(false);
    window.startingValue(storedReadBackTag(registry_), PresenceWindow::kDefaultList);
    EXPECT_TRUE(window.currentPresence());
}

TEST_F(PresenceWindowTest, AChosenMomentCountsItsReadBackFromThatMoment) {
    ScopedTimeZone zone("<+01>-1");
    struct Case {
        int t;
        const char* from;
    };
    // The clock stands at 2026-03-10 10:00; presence on 2026-03-09 09:00 (yesterday).
    const Case cases[] = {
        {12, "2026-03-08T21:00:00.000+01:00"}, // 21:00 the day before
        {72, "2026-03-06T09:00:00.000+01:00"},
        {0, "2026-03-09T00:00:00+01:00"}, // "Today": midnight of the chosen date
        {-1, "2026-03-08T00:00:00+01:00"},
        {-3, "2026-03-06T00:00:00+01:00"},
    };
    for (const Case& c : cases) {
        registry_.writeInteger("datetime_from_type", c.t);
        PresenceWindow window = windowAt("2026-03-10T09:00:00Z");
        window.setNow(false);
        window.setPresenceDate(2026, 3, 9);
        window.setPresenceTime(9, 0);
        std::string from;
        std::string until;
        window.getParameters(from, until);
        EXPECT_EQ(from, c.from) << "t=" << c.t;
        EXPECT_EQ(until, "2026-03-09T09:00:00.000+01:00") << "t=" << c.t;
    }
}

TEST_F(PresenceWindowTest, AWindowThatStartsAtItsEndIsRefused) {
    ScopedTimeZone zone("<+01>-1");
    registry_.writeInteger("datetime_from_type", 0);
    PresenceWindow window = windowAt("2026-03-10T09:00:00Z");
    window.setNow(false);
    window.setPresenceDate(2026, 3, 9);
    window.setPresenceTime(0, 0); // "Today" from midnight to midnight
    std::string from;
    std::string until;
    try {
        window.getParameters(from, until);
        ADD_FAILURE() << "an empty window was given";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "The read window is empty: it starts at 2026-03-09T00:00:00+01:00, "
                               "not before the presence moment 2026-03-09T00:00:00.000+01:00");
    }
}

TEST_F(PresenceWindowTest, HoursBackAreLocalTimeWithTheOffsetOfThatMoment) {
    {
        ScopedTimeZone zone("<+01>-1");
        // 10:00 local: the previous day at 10:00.
        EXPECT_EQ(fromFor(24, "2026-03-10T09:00:00Z"), "2026-03-09T10:00:00.000+01:00");
    }
    {
        ScopedTimeZone zone("<-0330>3:30");
        EXPECT_EQ(fromFor(12, "2026-03-10T09:15:30.250Z"), "2026-03-09T17:45:30.250-03:30");
    }
    {
        // Twelve hours before 12:00 summer time is 23:00 winter time of the day before.
        ScopedTimeZone zone("Europe/Madrid");
        EXPECT_EQ(fromFor(12, "2026-03-29T10:00:00Z"), "2026-03-28T23:00:00.000+01:00");
    }
}

TEST_F(PresenceWindowTest, DaysBackStartAtLocalMidnight) {
    struct Case {
        const char* zone;
        int t;
        const char* now;
        const char* from;
    };
    const Case cases[] = {
        // 2026-03-10 11:30 in India, 12:00 in Sao Paulo.
        {"Asia/Kolkata", -1, "2026-03-10T06:00:00Z", "2026-03-09T00:00:00+05:30"},
        {"<+0530>-5:30", -1, "2026-03-10T06:00:00Z", "2026-03-09T00:00:00+05:30"},
        {"America/Sao_Paulo", -1, "2026-03-10T15:00:00Z", "2026-03-09T00:00:00-03:00"},
        // The local date differs from the UTC date: 01:30 on the 10th in India, 21:30 on the
        // 9th in Sao Paulo.
        {"Asia/Kolkata", 0, "2026-03-09T20:00:00Z", "2026-03-10T00:00:00+05:30"},
        {"America/Sao_Paulo", 0, "2026-03-10T00:30:00Z", "2026-03-09T00:00:00-03:00"},
        {"America/Sao_Paulo", -3, "2026-03-01T12:00:00Z", "2026-02-26T00:00:00-03:00"},
        {"UTC", -2, "2026-03-10T23:59:59Z", "2026-03-08T00:00:00+00:00"},
        // Havana skips midnight on 2025-03-09 (00:00 -> 01:00) and has it twice on 2025-11-02
        // (01:00 -> 00:00): the first moment of the day.
        {"America/Havana", 0, "2025-03-09T15:00:00Z", "2025-03-09T01:00:00-04:00"},
        {"America/Havana", -1, "2025-03-10T15:00:00Z", "2025-03-09T01:00:00-04:00"},
        {"America/Havana", 0, "2025-11-02T15:00:00Z", "2025-11-02T00:00:00-04:00"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(fromFor(c.t, c.now), c.from) << c.zone << " t=" << c.t << " at " << c.now;
    }
}

TEST_F(PresenceWindowTest, FirstLocalMomentOfSkippedAndRepeatedWallTimes) {
    ScopedTimeZone zone("Europe/Madrid");
    // 02:30 does not exist on 2026-03-29 (02:00 -> 03:00): the change at 01:00Z.
    EXPECT_EQ(formatUtc(firstLocalMoment({2026, 3, 29, 2, 30, 0, 0})), "2026-03-29T01:00:00.000Z");
    // 02:30 occurs twice on 2026-10-25: the first, in summer time.
    EXPECT_EQ(formatUtc(firstLocalMoment({2026, 10, 25, 2, 30, 0, 0})), "2026-10-25T00:30:00.000Z");
    EXPECT_EQ(formatUtc(firstLocalMoment({2026, 7, 1, 8, 15, 5, 120})), "2026-07-01T06:15:05.120Z");
}

} // namespace
} // namespace quillmere
