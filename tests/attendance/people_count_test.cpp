// The one count of a list: per person, whatever the clock types ticked and the list's form.

#include "core/attendance/layout/report_layout.h"
#include "core/attendance/people_count.h"
#include "core/attendance/people_view.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmere {
namespace {

struct Punch {
    std::string userid, name, group, date_time, zone, event;
};

// Ana goes from the hall to the yard; Bruno comes in to the hall and leaves from the yard (his
// hall row stays "in"); Carla is counted in the yard; a punch without a user in the hall; Dídac
// came in to the offices.
const std::vector<Punch> kSite = {
    {"2", "Ana", "Staff", "2026-12-20 08:00:00", "Plant#Hall", "in"},
    {"3", "Bruno", "Staff", "2026-12-20 08:05:00", "Plant#Hall", "in"},
    {"", "", "", "2026-12-20 08:06:00", "Plant#Hall", "in"},
    {"4", "Carla", "Staff", "2026-12-20 08:10:00", "Plant#Yard", "count"},
    {"2", "Ana", "Staff", "2026-12-20 09:00:00", "Plant#Yard", "in"},
    {"3", "Bruno", "Staff", "2026-12-20 09:30:00", "Plant#Yard", "out"},
    {"5", "Dídac", "Office", "2026-12-20 08:20:00", "Offices", "in"},
};

void feedSite(AttendanceTable& table) {
    for (const Punch& p : kSite) {
        table.insertOrUpdate(p.userid, p.name, p.group, p.date_time, p.zone, p.event);
    }
}

TEST(PeopleCount, IsTheSameWhateverTheClockTypesAndTheFormOfTheList) {
    AttendanceTable table;
    feedSite(table);
    const std::vector<RollCallMark> marks = {
        {"4", "Carla", "Plant#Yard", "2026-12-20 09:40:00", "warden"}};
    struct Case {
        const char* what;
        std::vector<std::string> clock_types;
        bool per_person;
        std::size_t rows;
    };
    // Bruno's hall row is still "in" but his latest punch is "out": he is not inside, whichever
    // rows are shown.
    const std::vector<Case> cases = {
        {"rows, in and count", {"in", "count"}, false, 5},
        {"rows, every clock type", {"in", "out", "count"}, false, 6},
        {"rows, in only", {"in"}, false, 4},
        {"each person once, in and count", {"in", "count"}, true, 2},
        {"each person once, every clock type", {"in", "out", "count"}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AttendanceFilter filter{c.clock_types, "Plant"};
        const std::vector<AttendanceRow> rows =
            c.per_person ? selectPeople(table, filter, AttendanceOrder::ByZone)
                         : selectRows(table, filter, AttendanceOrder::ByZone);
        const std::vector<AttendanceRow> inside =
            peopleInside(table, "Plant", AttendanceOrder::ByZone);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(countPeople(rows.size(), inside, marks), (PeopleCount{c.rows, 2, 1, 1}));
        EXPECT_EQ(peopleInRowsText(countPeople(rows.size(), inside, {})),
                  "2 people in " + std::to_string(c.rows) + " zone rows");
    }
    // Every zone: Dídac is inside too; without a muster nobody is accounted.
    EXPECT_EQ(countPeople(7, peopleInside(table, "", AttendanceOrder::ByZone), {}),
              (PeopleCount{7, 3, 0, 3}));
}

TEST(PeopleCount, AMarkedPersonWhoLeftIsAccountedButNotInside) {
    AttendanceTable table;
    feedSite(table);
    const std::vector<AttendanceRow> inside = peopleInside(table, "Plant", AttendanceOrder::ByZone);
    const std::vector<RollCallMark> marks = {
        {"3", "Bruno", "Plant#Hall", "2026-12-20 09:10:00", "warden"},
        {"2", "Ana", "Plant#Yard", "2026-12-20 09:20:00", "warden"}};
    EXPECT_EQ(countPeople(5, inside, marks), (PeopleCount{5, 2, 2, 1}));

    // The printed roll call says the same count and ticks the accounted people's boxes.
    const report::ReportContent content = report::rollCallContent(
        Muster{1, "2026-12-20 09:05:00", ""}, rollCallLines(inside, marks), "printed");
    EXPECT_EQ(content.window, "Open: 2 inside, 1 unaccounted, 2 accounted");
    const std::vector<report::Page> pages = report::layoutReport(
        content, [](std::string_view text, report::FontStyle) { return 6.0 * text.size(); });
    std::vector<std::pair<std::string, report::ItemKind>> boxes;
    for (const report::Page& page : pages) {
        for (const report::PlacedBand& band : page.bands) {
            for (const report::Item& item : band.items) {
                if (item.name == "Shape1") {
                    boxes.emplace_back(band.text("son_dinsNM"), item.kind);
                }
            }
        }
    }
    EXPECT_EQ(boxes, (std::vector<std::pair<std::string, report::ItemKind>>{
                         {"Carla", report::ItemKind::Square},
                         {"Bruno", report::ItemKind::TickedSquare},
                         {"Ana", report::ItemKind::TickedSquare}}));
}

TEST(PrintedReport, TwoPeopleOfOneNameAreToldApartByTheirUserIds) {
    report::ReportContent content;
    content.rows = {{"17", "Anna López", "Staff", "2026-12-20 08:00:00", "Plant", "in"},
                    {"23", "Anna López", "Staff", "2026-12-20 08:01:00", "Plant", "in"},
                    {"8", "Joan", "Staff", "2026-12-20 08:02:00", "Plant", "in"},
                    {"8", "Joan", "Staff", "2026-12-20 08:02:00", "Yard", "in"}};
    const std::vector<report::Page> pages = report::layoutReport(
        content, [](std::string_view text, report::FontStyle) { return 6.0 * text.size(); });
    std::vector<std::string> names;
    for (const report::Page& page : pages) {
        for (const report::PlacedBand& band : page.bands) {
            if (band.kind == report::BandKind::MasterData) {
                names.push_back(band.text("son_dinsNM"));
            }
        }
    }
    // Joan is one person in two zones: his name needs no id.
    EXPECT_EQ(names, (std::vector<std::string>{"Anna López (17)", "Anna López (23)", "Joan",
                                               "Joan"}));
}

} // namespace
} // namespace quillmere
