// The one count of a list: people inside, accounted for and not.

#include "core/attendance/people_count.h"

#include "core/attendance/people_view.h"

#include <algorithm>

namespace quillmere {

std::vector<AttendanceRow> peopleInside(const AttendanceTable& table, std::string_view zone,
                                        AttendanceOrder order, std::string_view since) {
    std::vector<AttendanceRow> people = latestPerPerson(table, since);
    std::erase_if(people, [zone](const AttendanceRow& person) {
        return hasLeft(person) || !zoneWithin(person.zone, zone);
    });
    std::stable_sort(people.begin(), people.end(), AttendanceRowLess(order));
    return people;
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
        count.unaccounted += listed && !line.accounted ? 1 : 0;
    }
    return count;
}

std::string peopleInRowsText(const PeopleCount& count) {
    return std::to_string(count.inside) + " people in " + std::to_string(count.rows) +
           " zone rows";
}

} // namespace quillmere
