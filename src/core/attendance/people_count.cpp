// The one count of a list: people inside, accounted for and not.

#include "core/attendance/people_count.h"

#include "core/attendance/people_view.h"

#include <algorithm>

namespace quillmere {

namespace {

std::vector<AttendanceRow> inside(std::vector<AttendanceRow> people, std::string_view zone,
                                  AttendanceOrder order) {
    std::erase_if(people, [zone](const AttendanceRow& person) {
        return hasLeft(person) || !zoneWithin(person.zone, zone);
    });
    std::stable_sort(people.begin(), people.end(), AttendanceRowLess(order));
    return people;
}

} // namespace

std::vector<AttendanceRow> peopleInside(const AttendanceTable& table, std::string_view zone,
                                        AttendanceOrder order, std::string_view since) {
    return inside(latestPerPerson(table, since), zone, order);
}

std::vector<AttendanceRow> peopleInside(const AttendanceTable& table, std::string_view zone,
                                        AttendanceOrder order, const RowCounted& counted) {
    return inside(latestPerPerson(table, counted), zone, order);
}

PeopleCount countPeople(std::size_t rows, const std::vector<AttendanceRow>& inside,
                        const std::vector<RollCallMark>& marks) {
    return countPeople(rows, rollCallLines(inside, marks));
}

PeopleCount countPeople(std::size_t rows, const std::vector<RollCallLine>& lines) {
    PeopleCount count;
    count.rows = rows;
    for (const RollCallLine& line : lines) {
        // A marked person no longer listed has no date-time of a listed row.
        const bool listed = !line.since.empty();
        count.inside += listed ? 1 : 0;
        count.accounted += line.accounted ? 1 : 0;
        // A person marked but not safe (needing help, a walk-up not yet safe) is unaccounted
        // for whether or not the list still shows them.
        count.unaccounted += line.accounted ? 0 : 1;
    }
    return count;
}

std::string peopleInRowsText(const PeopleCount& count) {
    return std::to_string(count.inside) + (count.inside == 1 ? " person in " : " people in ") +
           std::to_string(count.rows) + (count.rows == 1 ? " zone row" : " zone rows");
}

} // namespace quillmere
