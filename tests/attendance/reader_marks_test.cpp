// The muster points' rule and the devices' freshness, as every front end applies them: which
// punches mark whom, flagged or not; a reader's mark written once by several programs and never
// over a later mark; the devices named silent at an injected moment; the roll call's fingerprint.

#include "../settings/temp_config.h"
#include "core/attendance/reader_marks.h"
#include "core/base/time.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Builds one punch the way the cases need it. The name is derived from the user id, so "7" becomes
// "User 7", and an empty user still gets the name "User ". The case of a punch without a user
// therefore rests on the empty userid, not on an empty name.
ReadPunch punchOf(const char* user, const char* group, const char* device, int key,
                  const char* at) {
    ReadPunch punch;
    punch.userid = user;
    // The explicit std::string is needed because two character pointers cannot be added.
    punch.name = std::string("User ") + user;
    punch.group = group;
    punch.device_id = device;
    punch.tna_key = key;
    punch.date_time = at;
    return punch;
}

// Points and punches refer to devices by id, while marks and flags carry the names given here. Id
// "99" is left out on purpose, for the case of a device that is no point.
const std::vector<DeviceActivity> kDevices{{"10", "Dock reader", {}, false, {}},
                                           {"20", "Car park", {}, false, {}},
                                           {"30", "Gate", {}, false, {}}};
// The start is the lower bound for punches and is inclusive: 10:00:00 marks, 09:59:59 does not.
const Muster kOpen{1, "2027-01-01 10:00:00", {}};

// One punch judged against one list of points. wrong_point and own_point are compared only when
// marked is true.
struct PointCase {
    const char* why;
    std::vector<MusterPoint> points;
    ReadPunch punch;
    bool marked;
    bool wrong_point;
    std::string own_point;
};

TEST(ReaderMarks, APunchAtAPointMarksSafeByTheReaderFlaggedWhenNotTheGroupsPoint) {
    // A point is a device, an optional key and a group. Without a key the point takes a punch with
    // any key, and an empty group means everyone. Here Office has two points, device 20 with key 3
    // only and device 30 with any key.
    const std::vector<MusterPoint> per_group{
        {"10", std::nullopt, "Production"}, {"20", 3, "Office"}, {"30", std::nullopt, "Office"}};
    // Being at the wrong point never prevents the mark, it only flags it. A Production punch on
    // device 20 with key 3 is marked safe at Car park and names Dock reader as the person's own
    // point. The same device with key 2 gives no mark, since its point asks for key 3. Visitors
    // have no point of their own, so their mark is flagged with nothing to name.
    const std::vector<PointCase> cases{
        {"a point for everyone",
         {{"10", std::nullopt, ""}},
         punchOf("7", "Production", "10", 0, "2027-01-01 10:01:00"),
         true,
         false,
         ""},
        {"the group's own point", per_group,
         punchOf("7", "Production", "10", 1, "2027-01-01 10:01:00"), true, false, ""},
        {"another group's point, naming the person's own", per_group,
         punchOf("7", "Production", "20", 3, "2027-01-01 10:01:00"), true, true, "Dock reader"},
        {"a point for everyone when the group has its own",
         {{"10", std::nullopt, "Office"}, {"20", std::nullopt, ""}},
         punchOf("7", "Office", "20", 0, "2027-01-01 10:01:00"),
         true,
         true,
         "Dock reader"},
        {"a group without points at another group's", per_group,
         punchOf("7", "Visitors", "10", 0, "2027-01-01 10:01:00"), true, true, ""},
        {"the group's two points named",
         {{"10", std::nullopt, "Office"}, {"30", std::nullopt, "Office"}, {"20", std::nullopt, ""}},
         punchOf("7", "Office", "20", 0, "2027-01-01 10:01:00"),
         true,
         true,
         "Dock reader, Gate"},
        {"another key of a key's point", per_group,
         punchOf("7", "Office", "20", 2, "2027-01-01 10:01:00"), false, false, ""},
        {"a device that is no point", per_group,
         punchOf("7", "Office", "99", 0, "2027-01-01 10:01:00"), false, false, ""},
        {"before the muster started", per_group,
         punchOf("7", "Production", "10", 0, "2027-01-01 09:59:59"), false, false, ""},
        {"at the muster's start", per_group,
         punchOf("7", "Production", "10", 0, "2027-01-01 10:00:00"), true, false, ""},
        {"a punch without a user", per_group, punchOf("", "", "10", 0, "2027-01-01 10:01:00"),
         false, false, ""},
    };
    for (const PointCase& c : cases) {
        const std::vector<RollCallMark> marks = readerMarks({c.punch}, c.points, kOpen, kDevices);
        // Must be an assertion that ends the test, because marks[0] is read below and would be out
        // of range on an empty result.
        ASSERT_EQ(marks.size(), c.marked ? 1u : 0u) << c.why;
        if (!c.marked) {
            continue;
        }
        const RollCallMark& mark = marks[0];
        EXPECT_EQ(mark.status, MarkStatus::Safe) << c.why;
        EXPECT_EQ(mark.marked_at, c.punch.date_time) << c.why;
        // The mark must show the device's name, so the expected text is worked out here from the
        // punch's device id.
        const std::string reader = c.punch.device_id == "10"   ? "Dock reader"
                                   : c.punch.device_id == "20" ? "Car park"
                                                               : "Gate";
        EXPECT_EQ(mark.marked_by, "reader " + reader) << c.why;
        EXPECT_EQ(mark.point, reader) << c.why;
        EXPECT_EQ(mark.wrong_point, c.wrong_point) << c.why;
        EXPECT_EQ(mark.own_point, c.own_point) << c.why;
    }
}

TEST(ReaderMarks, ThePersonsLatestPunchAtAPointGivesTheirOneMark) {
    const std::vector<MusterPoint> points{{"10", std::nullopt, "Production"},
                                          {"20", std::nullopt, "Office"}};
    // User 7's later punch (10:05) comes before the earlier one (10:02) in the list. Picking the
    // last element instead of the latest time would give Car park and a flag.
    const std::vector<RollCallMark> marks =
        readerMarks({punchOf("7", "Production", "10", 0, "2027-01-01 10:05:00"),
                     punchOf("7", "Production", "20", 0, "2027-01-01 10:02:00"),
                     punchOf("8", "Office", "10", 0, "2027-01-01 10:03:00")},
                    points, kOpen, kDevices);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].userid, "7");
    EXPECT_EQ(marks[0].point, "Dock reader");
    EXPECT_FALSE(marks[0].wrong_point);
    EXPECT_EQ(marks[1].userid, "8");
    EXPECT_TRUE(marks[1].wrong_point);
    EXPECT_EQ(readerMarkText(marks[1]),
              "by reader Dock reader, not at their group's point Car park");
    EXPECT_EQ(readerMarkText(marks[0]), "by reader Dock reader");
}

class ReaderMarksStored : public ::testing::Test {
protected:
    testing::TempConfigDir config;
    // Initialised from config, so it must stay declared after it: members are built in declaration
    // order.
    std::filesystem::path file = config.folder() / "muster.db";
};

TEST_F(ReaderMarksStored, TwoProgramsReadingThePunchWriteOneMarkAndALaterWardensMarkStands) {
    const std::vector<MusterPoint> points{{"10", std::nullopt, ""}};
    const std::vector<ReadPunch> punches{
        punchOf("7", "Production", "10", 0, "2027-01-01 10:01:00")};
    // Two stores opened on one file stand in for two programs, so what one writes has to be seen
    // by the other.
    MusterStore board(file);
    MusterStore watch(file);
    // No muster: nothing.
    EXPECT_TRUE(applyReaderMarks(board, punches, points, kDevices, "board").empty());
    board.start("2027-01-01 10:00:00");
    // The result holds the marks written by this call, which is why the same punch gives one here
    // and none for the second store.
    EXPECT_EQ(applyReaderMarks(board, punches, points, kDevices, "board").size(), 1u);
    EXPECT_TRUE(applyReaderMarks(watch, punches, points, kDevices, "watch").empty());
    // Read through the other store: the single entry carries "board", the program that wrote
    // first.
    std::vector<AuditEntry> audit = watch.auditTrail();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].account, "reader Dock reader");
    EXPECT_EQ(audit[0].address, "board");
    EXPECT_EQ(audit[0].detail, "safe at Dock reader");

    // A warden says otherwise later; the punch read again changes nothing, a later punch does.
    watch.mark({"7", "User 7", "", "2027-01-01 10:03:00", "ona", MarkStatus::Unsafe, false},
               Actor{"ona", "10.0.0.7"});
    // The punch of 10:01 is older than the warden's mark of 10:03, so Unsafe stays.
    EXPECT_TRUE(applyReaderMarks(board, punches, points, kDevices, "board").empty());
    EXPECT_EQ(board.marks(1).at(0).status, MarkStatus::Unsafe);
    // 10:04 is later than the warden's 10:03, so this punch replaces the mark and turns the status
    // back to Safe.
    EXPECT_EQ(applyReaderMarks(board, {punchOf("7", "Production", "10", 0, "2027-01-01 10:04:00")},
                               points, kDevices, "board")
                  .size(),
              1u);
    const RollCallMark stored = watch.marks(1).at(0);
    EXPECT_EQ(stored.status, MarkStatus::Safe);
    EXPECT_EQ(stored.point, "Dock reader");
    EXPECT_EQ(stored.marked_at, "2027-01-01 10:04:00");
    // The stored point comes back through a roll call line.
    const std::vector<RollCallLine> lines = rollCallLines({}, watch.marks(1));
    // Nobody is passed as inside, so this line comes from the mark alone.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].point, "Dock reader");
    EXPECT_TRUE(lines[0].accounted);
}

TEST(DeviceWarnings, ADeviceSilentPastTheThresholdOrWhoseSearchFailedIsNamed) {
    const Moment now = parseIso8601("2027-01-01T10:00:00Z");
    const std::vector<DeviceActivity> devices{
        {"1", "Dock reader", now - 37min - 20s, false, {}},
        {"2", "Gate", now - 29min, false, {}},
        {"3", "Car park", now - 30min, false, {}},
        {"4", "Yard", std::nullopt, false, {}},
        {"5", "Lab", now - 125min, false, {}},
        {"6", "", now - 1min, true, "Error getEvents: ..."},
    };
    // The 30 minute threshold is inclusive: Car park at exactly 30 is named, Gate at 29 is not.
    // Partial minutes are dropped, so 37 min 20 s reads 37, and 125 min reads 2 h 5 min. The 12
    // appears only in the text for a device with no known activity. A failed search is named even
    // though that device was active a minute ago, and its empty name falls back to the id.
    const std::vector<DeviceWarning> warnings = deviceWarnings(devices, now, 30min, 12);
    std::vector<std::string> texts;
    for (const DeviceWarning& warning : warnings) {
        texts.push_back(warning.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Dock reader: nothing for 37 min", "Car park: nothing for 30 min",
                         "Yard: nothing in the last 12 h", "Lab: nothing for 2 h 5 min",
                         "6: the last search failed"}));
    EXPECT_EQ(warnings[0].silent_minutes, 37);
    // Index 2 is Yard, because Gate gives no warning. With no last activity there is no number of
    // minutes to report.
    EXPECT_FALSE(warnings[2].silent_minutes);
    EXPECT_TRUE(warnings[4].search_failed);
    // The same devices a minute later with a threshold of an hour: only the lab and the yard.
    EXPECT_EQ(deviceWarnings(devices, now + 1min, 60min, 12).size(), 3u);
}

TEST(RollCallFingerprint, ChangesWithWhatALineSaysNotWithTheOrder) {
    const RollCallLine ana{
        "2", "Ana", "P", "Hall", "2027-01-01 09:00:00", false, "", "", MarkStatus::Unknown, false};
    const RollCallLine pau{"5",
                           "Pau",
                           "P",
                           "Yard",
                           "2027-01-01 09:10:00",
                           true,
                           "ona",
                           "2027-01-01 10:01:00",
                           MarkStatus::Safe,
                           false};
    // The baseline for the comparisons below, each of which changes one thing: the order, one
    // field, or the number of lines.
    const std::string base = rollCallFingerprint({ana, pau});
    EXPECT_EQ(base, rollCallFingerprint({pau, ana}));
    EXPECT_EQ(base.size(), 16u);
    RollCallLine moved = ana;
    moved.since = "2027-01-01 09:30:00";
    EXPECT_NE(base, rollCallFingerprint({moved, pau}));
    RollCallLine marked = ana;
    marked.status = MarkStatus::Safe;
    EXPECT_NE(base, rollCallFingerprint({marked, pau}));
    EXPECT_NE(base, rollCallFingerprint({ana}));
    // Fields do not run into each other.
    RollCallLine a = ana;
    // Name followed directly by zone reads "AnaHall" in both lines, "An" + "aHall" against "Ana" +
    // "Hall", yet the fingerprints must differ.
    RollCallLine b = ana;
    a.name = "An";
    a.zone = "aHall";
    EXPECT_NE(rollCallFingerprint({a}), rollCallFingerprint({b}));
}

} // namespace
} // namespace quillmere
