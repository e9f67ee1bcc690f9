#pragma once

// Each person once: a view of the attendance table that gives every user the latest of their
// punches across all zones. A person whose latest punch is "out" has left; the row says the zone
// and since when (its date-time).

#include "core/attendance/attendance_table.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Per user, the place in `rows` of their latest row in any zone; of rows at the same date-time
// the one whose zone comes first in the list order. Rows without a user (punches without user
// data) are no person and are left out. In the order in which the users first appear.
// Rows whose date-time is not after `since` (when given) are left out.
std::vector<std::size_t> latestRowOfEachUser(const std::vector<AttendanceRow>& rows,
                                             std::string_view since = {});
// Whether a row is one a list is made of (a row of its window).
using RowCounted = std::function<bool(const AttendanceRow& row)>;
// The same over the rows `counted` answers true for.
std::vector<std::size_t> latestRowOfEachUser(const std::vector<AttendanceRow>& rows,
                                             const RowCounted& counted);

// The same rows of the table's, in that order.
std::vector<AttendanceRow> latestPerPerson(const AttendanceTable& table,
                                           std::string_view since = {});
std::vector<AttendanceRow> latestPerPerson(const AttendanceTable& table,
                                           const RowCounted& counted);

// True when the person's latest punch is "out".
bool hasLeft(const AttendanceRow& person);

// The people whose latest punch the filter accepts (its clock type and zone), in the order
// `order`.
std::vector<AttendanceRow> selectPeople(const AttendanceTable& table,
                                        const AttendanceFilter& filter, AttendanceOrder order,
                                        std::string_view since = {});
// The same over the rows `counted` answers true for.
std::vector<AttendanceRow> selectPeople(const AttendanceTable& table,
                                        const AttendanceFilter& filter, AttendanceOrder order,
                                        const RowCounted& counted);

// What changed from one list of people to the next, by user id: `arrived` the people listed now
// who were not, or whose zone or clock type changed (as listed now); `left` the people listed
// before who are not now (as they were listed), in the orders of the lists.
struct PeopleChanges {
    std::vector<AttendanceRow> arrived;
    std::vector<AttendanceRow> left;
};
PeopleChanges peopleChanges(const std::vector<AttendanceRow>& before,
                            const std::vector<AttendanceRow>& after);

// The rows counted per zone and clock type ("in", "out"; any other clock type counts as
// "count"): a zone counts its own rows and those of its sub-zones, so "Plant#Hall" counts in
// "Plant" too. Keyed by the zone's full name; the rows without a zone count under "".
struct ZoneCounts {
    std::size_t in = 0;
    std::size_t out = 0;
    std::size_t count = 0;
    friend bool operator==(const ZoneCounts&, const ZoneCounts&) = default;
};
std::map<std::string, ZoneCounts> countsPerZone(const std::vector<AttendanceRow>& rows);

// The rows listed in each zone itself, whatever their clock type: "Plant#Hall" does not count in
// "Plant". Keyed by the zone's full name; the rows without a zone count under "".
std::map<std::string, std::size_t> rowsInEachZone(const std::vector<AttendanceRow>& rows);

} // namespace quillmere
