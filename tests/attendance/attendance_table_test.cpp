// The attendance table: which punch a (user, zone) row keeps, the zone filter and the list
// orders.

#include "core/attendance/attendance_table.h"
#include "core/base/error.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// The fields stand in the order of insertOrUpdate's parameters, so a braced row in a case reads
// like the call it becomes. An empty event is a punch without clock type.
struct Punch {
    std::string userid, name, group, date_time, zone, event;
};

// The order of the list matters: of two punches at the same moment the first one stays, and rows
// are listed in the order they were first recorded.
void feed(AttendanceTable& table, const std::vector<Punch>& punches) {
    for (const Punch& p : punches) {
        table.insertOrUpdate(p.userid, p.name, p.group, p.date_time, p.zone, p.event);
    }
}

struct RecordCase {
    const char* what;
    std::vector<Punch> punches;
    std::vector<AttendanceRow> rows; // in the order first recorded
};

// A replaced row keeps its place: the row of the empty zone is updated at 10:00 and still comes
// before zone A's, recorded in between. The case of the odd digit guards against plain digit
// arithmetic: ':' minus '0' is 10, so "0:" would count as ten seconds, tie with "10" and keep the
// first punch. As text '0' sorts before '1', and the second punch wins.
TEST(AttendanceTableTest, KeepsTheLatestPunchOfEachUserInEachZone) {
    const std::string d = "2026-03-01 ";
    const std::vector<RecordCase> cases = {
        {"a later punch replaces, an older one does not",
         {{"7", "Ana", "G", d + "08:00:00", "A", "in"},
          {"7", "Ana", "G", d + "12:00:00", "A", "out"},
          {"7", "Ana", "G", d + "10:00:00", "A", "in"}},
         {{"7", "Ana", "G", d + "12:00:00", "A", "out"}}},
        {"of two punches at the same moment the first stays",
         {{"7", "Ana", "G", d + "08:00:00", "A", "in"},
          {"7", "Ana", "G2", d + "08:00:00", "A", "out"}},
         {{"7", "Ana", "G", d + "08:00:00", "A", "in"}}},
        {"a zone and its sub-zone are two rows",
         {{"7", "Ana", "G", d + "08:00:00", "A", "in"},
          {"7", "Ana", "G", d + "09:00:00", "A#B", "out"}},
         {{"7", "Ana", "G", d + "08:00:00", "A", "in"},
          {"7", "Ana", "G", d + "09:00:00", "A#B", "out"}}},
        {"a punch without clock type is ignored, for a new user and for a known one",
         {{"8", "Bea", "G", d + "08:00:00", "A", ""},
          {"7", "Ana", "G", d + "08:00:00", "A", "in"},
          {"7", "Ana", "G", d + "18:00:00", "A", ""}},
         {{"7", "Ana", "G", d + "08:00:00", "A", "in"}}},
        {"the empty zone is a zone of its own",
         {{"7", "Ana", "G", d + "08:00:00", "", "in"},
          {"7", "Ana", "G", d + "09:00:00", "A", "out"},
          {"7", "Ana", "G", d + "10:00:00", "", "count"}},
         {{"7", "Ana", "G", d + "10:00:00", "", "count"},
          {"7", "Ana", "G", d + "09:00:00", "A", "out"}}},
        {"the first name stays, the group follows the latest punch",
         {{"7", "Ana", "Production", d + "08:00:00", "A", "in"},
          {"7", "Anna", "Offices", d + "09:00:00", "A", "out"},
          {"7", "Annie", "Canteen", d + "07:00:00", "A", "in"}},
         {{"7", "Ana", "Offices", d + "09:00:00", "A", "out"}}},
        {"user and zone are told apart, not run together",
         {{"1", "x", "", d + "08:00:00", "23", "in"}, {"12", "y", "", d + "09:00:00", "3", "in"}},
         {{"1", "x", "", d + "08:00:00", "23", "in"}, {"12", "y", "", d + "09:00:00", "3", "in"}}},
        {"a datahora outside the fixed format is compared as text with the others",
         {{"7", "Ana", "G", d + "08:00:00", "A", "in"},
          {"7", "Ana", "G1", d + "08:00:00.5", "A", "out"}, // longer: later as text
          {"7", "Ana", "G2", d + "08:00:00", "A", "in"},    // earlier than the longer text
          {"7", "Ana", "G3", "2026-03-01T09:00:00", "A", "count"},
          {"7", "Ana", "G4", d + "23:00:00", "A", "in"}}, // ' ' < 'T': earlier as text
         {{"7", "Ana", "G3", "2026-03-01T09:00:00", "A", "count"}}},
        {"a digit field holding another character is compared as text",
         {{"7", "Ana", "G", "2026-03-01 08:00:0:", "A", "in"}, // not "ten seconds"
          {"7", "Ana", "G1", "2026-03-01 08:00:10", "A", "out"},
          {"8", "Bea", "G", "2026-03-01 08:00:0/", "A", "in"}, // '/' sorts before '0'
          {"8", "Bea", "G1", "2026-03-01 08:00:00", "A", "out"}},
         {{"7", "Ana", "G1", "2026-03-01 08:00:10", "A", "out"},
          {"8", "Bea", "G1", "2026-03-01 08:00:00", "A", "out"}}},
        {"long user ids and zone names are told apart in full",
         {{"user-000000000001", "x", "", d + "08:00:00", "Plant#Hall#Loading dock A", "in"},
          {"user-000000000002", "y", "", d + "08:00:00", "Plant#Hall#Loading dock A", "in"},
          {"user-000000000001", "x", "", d + "09:00:00", "Plant#Hall#Loading dock B", "out"},
          {"user-000000000001", "x", "", d + "10:00:00", "Plant#Hall#Loading dock A", "out"}},
         {{"user-000000000001", "x", "", d + "10:00:00", "Plant#Hall#Loading dock A", "out"},
          {"user-000000000002", "y", "", d + "08:00:00", "Plant#Hall#Loading dock A", "in"},
          {"user-000000000001", "x", "", d + "09:00:00", "Plant#Hall#Loading dock B", "out"}}},
        {"user ids that read as the same number are told apart",
         {{"7", "a", "", d + "08:00:00", "A", "in"},
          {"07", "b", "", d + "08:00:00", "A", "in"},
          {"0", "c", "", d + "08:00:00", "A", "in"},
          {"00", "d", "", d + "08:00:00", "A", "in"},
          {"999999999", "e", "", d + "08:00:00", "A", "in"},
          {"1000000000", "f", "", d + "08:00:00", "A", "in"},
          {"4294967295", "g", "", d + "08:00:00", "A", "in"},
          {"-7", "h", "", d + "08:00:00", "A", "in"},
          {"1000000000", "f", "", d + "09:00:00", "A", "out"},
          {"07", "b", "", d + "09:00:00", "A", "out"}},
         {{"7", "a", "", d + "08:00:00", "A", "in"},
          {"07", "b", "", d + "09:00:00", "A", "out"},
          {"0", "c", "", d + "08:00:00", "A", "in"},
          {"00", "d", "", d + "08:00:00", "A", "in"},
          {"999999999", "e", "", d + "08:00:00", "A", "in"},
          {"1000000000", "f", "", d + "09:00:00", "A", "out"},
          {"4294967295", "g", "", d + "08:00:00", "A", "in"},
          {"-7", "h", "", d + "08:00:00", "A", "in"}}},
        {"punches without user data share the empty user",
         {{"", "", "", d + "08:00:00", "A", "count"}, {"", "", "", d + "09:00:00", "A", "count"}},
         {{"", "", "", d + "09:00:00", "A", "count"}}},
    };
    for (const RecordCase& c : cases) {
        // A new table for each case, so no row carries over into the next one.
        AttendanceTable table;
        feed(table, c.punches);
        // Whole rows are compared as a list, so a wrong order fails as much as a wrong field.
        EXPECT_EQ(table.rows(), c.rows) << c.what;
    }
}

// The index against the rule applied by walking every row, over many punches and enough rows to
// make the index grow several times.
TEST(AttendanceTableTest, AgreesWithALinearWalkOverManyPunches) {
    // The fixed seed gives the same punches on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    AttendanceTable table;
    std::vector<AttendanceRow> walked;
    const std::vector<std::string> events = {"in", "out", "count", ""};
    // 3000 users in 4 zones make 12000 possible rows. About a quarter of the punches have no clock
    // type, which leaves some 45000 to record, enough to create nearly all rows and to update many
    // of them several times.
    for (int n = 0; n < 60000; ++n) {
        const std::string userid = std::to_string(random() % 3000);
        const std::string zone = std::string("Z").append(std::to_string(random() % 4));
        // The hours run from 10 to 19, two digits each, so comparing the texts below orders them
        // by time. With only ten different moments, ties are frequent and the rule that the first
        // one stays is tested often.
        const std::string date_time =
            std::string("2026-03-01 ").append(std::to_string(10 + random() % 10)).append(":00:00");
        const std::string& event = events[random() % events.size()];
        // Name and group carry the punch's number, so the kept row tells which punch gave it its
        // name and which one updated it last.
        const std::string name = std::string("N").append(std::to_string(n));
        const std::string group = std::string("G").append(std::to_string(n));
        table.insertOrUpdate(userid, name, group, date_time, zone, event);
        // The table has already been given this punch and must ignore it by itself; the walk just
        // leaves it out.
        if (event.empty()) {
            continue;
        }
        // User and zone are compared as two separate texts, the plain form of the rule that the
        // table's index has to match.
        auto row = std::find_if(walked.begin(), walked.end(), [&](const AttendanceRow& r) {
            return r.userid == userid && r.zone == zone;
        });
        // New rows go to the end, which gives the order of first recording that rows() is compared
        // with.
        if (row == walked.end()) {
            walked.push_back({userid, name, group, date_time, zone, event});
        } else if (row->date_time < date_time) {
            // The name is left alone, since the first one recorded stays. The strict comparison in
            // the condition leaves a row as it is when the new punch has the same time.
            row->group = group;
            row->date_time = date_time;
            row->event = event;
        }
    }
    // Guards the test itself: with few rows the index would hardly grow and the comparison would
    // show little.
    ASSERT_GT(walked.size(), 5000u);
    EXPECT_EQ(table.rows(), walked);
    const AttendanceRow& some = walked[walked.size() / 2];
    // Stops the test on a null result, because the next line reads through the pointer.
    ASSERT_NE(table.find(some.userid, some.zone), nullptr);
    EXPECT_EQ(*table.find(some.userid, some.zone), some);
    // The zone is a known one, so it is the user that makes the search fail; the answer is null
    // and not an error.
    EXPECT_EQ(table.find("no such user", "Z0"), nullptr);
}

// An id stands for one text within its table: asking again for the same text gives the same id,
// and rows can be recorded through ids, texts or a mix of both.
TEST(AttendanceTableTest, RecordsByIdsAsByTexts) {
    AttendanceTable table;
    const AttendanceTable::UserId ana = table.userId("7");
    const AttendanceTable::ZoneId hall = table.zoneId("Plant#Hall");
    EXPECT_EQ(table.userId("7"), ana);
    EXPECT_NE(table.userId("8"), ana);
    EXPECT_EQ(table.zoneId("Plant#Hall"), hall);
    EXPECT_TRUE(table.empty()); // an id alone records nothing
    // The three calls aim at one row. The first creates it at 08:00, the second, by texts,
    // replaces it at 09:00 but keeps the name "Ana", and the third is later still but has no clock
    // type, so group "G2" stays.
    table.insertOrUpdate(ana, "Ana", "G", "2026-03-01 08:00:00", hall, "in");
    table.insertOrUpdate("7", "Anna", "G2", "2026-03-01 09:00:00", "Plant#Hall", "out");
    table.insertOrUpdate(ana, "Ana", "G3", "2026-03-01 10:00:00", hall, "");
    EXPECT_EQ(table.rows(), (std::vector<AttendanceRow>{
                                {"7", "Ana", "G2", "2026-03-01 09:00:00", "Plant#Hall", "out"}}));
    // The calls below use ids this table has not given out, first for the user and then for the
    // zone, and each must throw Error instead of recording a row for nobody.
    const AttendanceTable::UserId bea = table.userId("bea");
    EXPECT_THROW(table.insertOrUpdate(bea + 100, "X", "G", "2026-03-01 08:00:00", hall, "in"),
                 Error);
    EXPECT_THROW(table.insertOrUpdate(ana, "X", "G", "2026-03-01 08:00:00", hall + 100, "in"),
                 Error);
    EXPECT_THROW(table.insertOrUpdate(1000000000, "X", "G", "2026-03-01 08:00:00", hall, "in"),
                 Error); // no numeric user id has ten digits
    // Neither the refused calls nor the ids asked for "8" and "bea" have added a row.
    EXPECT_EQ(table.size(), 1u);
}

// A punch's date-time given as its local parts keeps the row a punch with the text written from
// them keeps: the later punch wins, the first of equal ones stays, and a year the fixed format
// cannot hold is compared as its text, beside rows recorded from texts.
TEST(AttendanceTableTest, RecordsByDateTimePartsAsByTheirText) {
    struct Step {
        DateTimeParts local;
        bool as_text; // recorded by its written text instead
        // Marks the step in the kept row, so the result shows which punch won.
        const char* group;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The first six parts are year, month, day, hour, minute and second; noon below is written as
    // "2026-03-01 12:30:00".
    const DateTimeParts morning{2026, 3, 1, 8, 0, 5, 0};
    const DateTimeParts noon{2026, 3, 1, 12, 30, 0, 0};
    const DateTimeParts new_year{2027, 1, 1, 0, 0, 0, 0};
    // This year has five digits, so its text starts with '1' and sorts before "2027", although the
    // moment is later.
    const DateTimeParts far{10000, 1, 1, 0, 0, 0, 0};
    const DateTimeParts before{-1, 12, 31, 23, 59, 59, 0};
    const std::vector<Case> cases = {
        {"later wins", {{morning, false, "A"}, {noon, false, "B"}}},
        {"earlier stays", {{noon, false, "A"}, {morning, false, "B"}}},
        {"the first of equal ones stays", {{noon, false, "A"}, {noon, false, "B"}}},
        {"equal to a text row", {{noon, true, "A"}, {noon, false, "B"}}},
        {"later than a text row", {{morning, true, "A"}, {new_year, false, "B"}}},
        {"a text row later", {{morning, false, "A"}, {noon, true, "B"}}},
        {"a year of five digits", {{new_year, false, "A"}, {far, false, "B"}, {noon, false, "C"}}},
        {"a year before zero", {{before, false, "A"}, {morning, false, "B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tables get the same steps. This one takes parts or text as each step says, the
        // other takes only text and serves as the reference.
        AttendanceTable by_parts;
        AttendanceTable by_text;
        const AttendanceTable::UserId user = by_parts.userId("7");
        const AttendanceTable::ZoneId zone = by_parts.zoneId("Plant");
        for (const Step& step : c.steps) {
            char text[40];
            // writeLocalDateTime fills the buffer and returns the length, so the view covers just
            // the characters written. It points into the buffer of this pass and must not be used
            // after it.
            const std::string_view written(text, writeLocalDateTime(step.local, text));
            if (step.as_text) {
                by_parts.insertOrUpdate(user, "Ana", step.group, written, zone, "in");
            } else {
                by_parts.insertOrUpdate(user, "Ana", step.group, step.local, zone, "in");
            }
            by_text.insertOrUpdate("7", "Ana", step.group, written, "Plant", "in");
        }
        EXPECT_EQ(by_parts.rows(), by_text.rows());
    }
    // The cases above show only that the two tables agree; this one checks the actual text a row
    // gets when it was recorded from parts.
    AttendanceTable table;
    table.insertOrUpdate(table.userId("7"), "Ana", "A", noon, table.zoneId("Plant"), "in");
    EXPECT_EQ(table.rows(), (std::vector<AttendanceRow>{
                                {"7", "Ana", "A", "2026-03-01 12:30:00", "Plant", "in"}}));
}

// The table exists from startTable to releaseTable. Outside that span table() is null and a punch
// throws Error, so it is not lost silently.
TEST(AttendanceTableTest, ModuleHoldsATableOnlyBetweenStartAndEnd) {
    AttendanceList module;
    EXPECT_EQ(module.table(), nullptr);
    EXPECT_THROW(module.insertOrUpdate("7", "Ana", "G", "2026-03-01 08:00:00", "A", "in"), Error);
    module.startTable();
    module.insertOrUpdate("7", "Ana", "G", "2026-03-01 08:00:00", "A", "in");
    ASSERT_NE(module.table(), nullptr);
    // The count of one matters for the next step: it proves that the second startTable drops a row
    // and does not merely find the table empty.
    EXPECT_EQ(module.table()->size(), 1u);
    module.startTable(); // a new run starts empty
    EXPECT_EQ(module.table()->size(), 0u);
    module.releaseTable();
    EXPECT_EQ(module.table(), nullptr);
    module.releaseTable(); // nothing to release
}

// A zone lies within the selected one when the names are equal or when the selected name is
// followed by "#". "Plantation" starts with "Plant" but goes on with 'a', so it is not listed. An
// empty selection lists every zone, and case counts.
TEST(AttendanceFilterTest, SelectedZoneListsItselfAndItsSubZonesOnly) {
    struct Case {
        const char* zone;
        const char* selected;
        bool listed;
    };
    const Case cases[] = {
        {"Plant", "Plant", true},
        {"Plant#Hall", "Plant", true},
        {"Plant#Hall#Dock", "Plant", true},
        {"Plantation", "Plant", false},
        {"Plantation#Shed", "Plant", false},
        {"Old Plant", "Plant", false},
        {"Plant", "Plant#Hall", false},
        {"Plant#Hallway", "Plant#Hall", false},
        {"", "Plant", false},
        {"", "", true},
        {"Plantation", "", true},
        {"plant", "Plant", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoneWithin(c.zone, c.selected), c.listed) << c.zone << " in " << c.selected;
    }
    // A row must pass both conditions, a clock type from the set and a zone within the selected
    // one; the two refused rows each break just one of them.
    AttendanceFilter filter{{"in", "count"}, "Plant"};
    EXPECT_TRUE(filter.accepts({"7", "Ana", "", "", "Plant#Hall", "in"}));
    EXPECT_TRUE(filter.accepts({"7", "Ana", "", "", "Plant", "count"}));
    EXPECT_FALSE(filter.accepts({"7", "Ana", "", "", "Plant", "out"}));
    EXPECT_FALSE(filter.accepts({"7", "Ana", "", "", "Plantation", "in"}));
    // An empty set of clock types accepts nothing, even with no zone selected. The extra
    // parentheses are needed because the macro would otherwise split its argument at the comma
    // inside the braces.
    EXPECT_FALSE((AttendanceFilter{{}, ""}.accepts({"7", "Ana", "", "", "Plant", "in"})));
}

// Letters are compared first, without case or accent, and accents decide only between texts that
// are otherwise equal. So "Alex" comes before "Àlex", yet "Àlex" comes before "Bea". "Straße"
// equals "Strasse" once ß is spelled out, and only then does the tie put it second.
TEST(AttendanceOrderTest, ListTextIgnoresCaseAndSortsAccentsWithTheirLetter) {
    struct Case {
        const char* a;
        const char* b;
        // Negative when a comes first, positive when b does, 0 when the two are equal.
        int sign;
    };
    const Case cases[] = {
        {"alex", "ALEX", 0},
        {"àlex", "ÀLEX", 0},         // Latin-1 letters fold too
        {"Ñandú", "ñANDÚ", 0},       //
        {"Alex", "Àlex", -1},        // same letters: the unaccented first
        {"Àlex", "Bea", -1},         // À sorts with A, not after Z
        {"émile", "Zoe", -1},        //
        {"bruno", "Carla", -1},      // not the byte order of the capitals
        {"Aesir", "Æsir", -1},       // Æ as "ae"
        {"Æsir", "Afra", -1},        //
        {"Straße", "Strasse", 1},    // ß as "ss", after the spelled-out form
        {"Strasse", "Strasset", -1}, //
        {"", "a", -1},               // the empty text first
        {"Plant", "Plant#Hall", -1}, // a zone before its sub-zones
        {"Plant#Hall", "Plantation", -1},
        {"Zoe", "Δelta", -1}, // other letters by code point, after Latin-1
    };
    for (const Case& c : cases) {
        const int got = compareListText(c.a, c.b);
        // Only the sign is compared, as the size of the result carries no meaning: 5 becomes 1 - 0
        // = 1 and -3 becomes 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the texts must turn the sign around, or a sort built on this comparison would
        // have no consistent order.
        const int back = compareListText(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// The rows differ in case and accents on purpose, so that each sort key has to go through the list
// comparison and not through byte order.
TEST(AttendanceOrderTest, RowsComeByZoneClockTypeNameOrByGroupFirst) {
    AttendanceTable table;
    // userid, name, group, date_time, zone, event
    feed(table, {
                    {"1", "carla", "Production", "2026-03-01 08:00:00", "Plant", "in"},
                    {"2", "Bruno", "offices", "2026-03-01 08:00:00", "plant", "in"},
                    {"3", "Ana", "Production", "2026-03-01 08:00:00", "Plant", "out"},
                    {"4", "àlex", "offices", "2026-03-01 08:00:00", "Plant#Hall", "in"},
                    {"5", "Dídac", "Production", "2026-03-01 08:00:00", "Offices", "count"},
                    {"6", "bruno", "Production", "2026-03-01 08:00:00", "Plant", "IN"},
                    {"7", "Bea", "offices", "2026-03-01 08:00:00", "Plantation", "in"},
                });
    // "IN" is named beside "in" because the filter tells them apart, although the order treats
    // them as the same clock type.
    const AttendanceFilter all{{"in", "out", "count", "IN"}, ""};
    // Joins the user ids into one string that shows the order at a glance; this works because each
    // id here is a single character.
    auto ids = [](const std::vector<AttendanceRow>& rows) {
        std::string out;
        for (const AttendanceRow& row : rows) {
            out += row.userid;
        }
        return out;
    };
    // Offices; Plant/plant (in, IN alike): Bruno, bruno (as recorded), carla; Plant out;
    // Plant#Hall; Plantation.
    EXPECT_EQ(ids(selectRows(table, all, AttendanceOrder::ByZone)), "5261347");
    // offices: Plant (Bruno), Plant#Hall, Plantation; Production: Offices, Plant in (bruno,
    // carla), Plant out.
    EXPECT_EQ(ids(selectRows(table, all, AttendanceOrder::ByGroup)), "2475613");
    // The comparator gives the same order as the selection.
    std::vector<AttendanceRow> rows = table.rows();
    // The stable sort keeps rows that compare equal in the order they were recorded, as the
    // selection does by zone for "Bruno" and "bruno"; std::sort would not promise that.
    std::stable_sort(rows.begin(), rows.end(), AttendanceRowLess(AttendanceOrder::ByGroup));
    EXPECT_EQ(ids(rows), "2475613");

    // Only users 1 and 4 remain: 2 is in "plant" and 6 has "IN", which differ in case, 3 has
    // "out", 5 is in Offices with "count", and 7 is in Plantation, which is no sub-zone of Plant.
    EXPECT_EQ(ids(selectRows(table, {{"in"}, "Plant"}, AttendanceOrder::ByZone)), "14");
    // The only "count" row is user 5's in Offices, so nothing is left under Plant.
    EXPECT_EQ(ids(selectRows(table, {{"count"}, "Plant"}, AttendanceOrder::ByZone)), "");
    AttendanceTable empty;
    EXPECT_TRUE(selectRows(empty, all, AttendanceOrder::ByZone).empty());
}

} // namespace
} // namespace quillmere
