#pragma once

// How many people a list is of, counted per person whatever the list shows: every front end (the
// desktop's line and muster view, the printed roll call, the roll call's CSV, quillmere-cli
// watch, the warden's board) says these numbers, so a warden reads the same count everywhere.
//
// A person is inside when their latest punch in any zone is not "out" and its zone is the one
// selected (or within it). The clock types ticked and the form of the list (each row, or each
// person once) change what is shown, never who is inside.

#include "core/attendance/attendance_table.h"
#include "core/attendance/muster_store.h"
#include "core/attendance/people_view.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The people inside: each user once at their latest punch in any zone (latestPerPerson), when
// that punch is not "out" and its zone is within `zone` (every zone when empty), in the order
// `order`. Rows without a user are no person. Rows not after `since` (when given) are left out.
std::vector<AttendanceRow> peopleInside(const AttendanceTable& table, std::string_view zone,
                                        AttendanceOrder order, std::string_view since = {});
// The same over the rows `counted` answers true for.
std::vector<AttendanceRow> peopleInside(const AttendanceTable& table, std::string_view zone,
                                        AttendanceOrder order, const RowCounted& counted);

struct PeopleCount {
    std::size_t rows = 0;        // the rows listed (a person is listed in each zone they punched)
    std::size_t inside = 0;      // the people inside
    std::size_t accounted = 0;   // the people marked accounted for, inside or no longer
    std::size_t unaccounted = 0; // the people not accounted for: inside and not marked, or marked
                                 // other than safe or left
    friend bool operator==(const PeopleCount&, const PeopleCount&) = default;
};

// The count of a list of `rows` rows over the people inside, with the marks of the open or last
// muster (none: no one accounted, everyone inside unaccounted).
PeopleCount countPeople(std::size_t rows, const std::vector<AttendanceRow>& inside,
                        const std::vector<RollCallMark>& marks);
// The count of a roll call's lines (rollCallLines over the people inside): the lines of people
// listed are inside, the accounted ones are marked.
PeopleCount countPeople(std::size_t rows, const std::vector<RollCallLine>& lines);

// "41 people in 233 zone rows" ("1 person in 1 zone row"), the count's words as the CLI and the
// printed roll call say them.
std::string peopleInRowsText(const PeopleCount& count);

} // namespace quillmere
