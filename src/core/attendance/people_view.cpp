// Each person once: the latest punch of every user across the zones.

#include "core/attendance/people_view.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace quillmere {

namespace {

// True when zone `a` comes before zone `b` in the list order (byte order between zones that
// compare equal without case).
bool zoneFirst(const std::string& a, const std::string& b) {
    // Zones that differ in case alone still need a fixed winner: "Plant" comes before "plant"
    // because 'P' is the smaller byte. Without this second test neither would come first, and the
    // row recorded earlier would win.
    const int order = compareListText(a, b);
    return order != 0 ? order < 0 : a < b;
}

} // namespace

namespace {

// latestRowOfEachUser over the rows `counted` answers true for.
template <typename Counted>
std::vector<std::size_t> latestOfEachUser(const std::vector<AttendanceRow>& rows,
                                          const Counted& counted) {
    // Holds positions in `rows`, one per user, placed where the user's first counted row appears.
    // A later punch replaces the position in place, so the order of people does not move: u1
    // 08:00, u2 08:05, u1 09:00 gives {0, 1}, then {2, 1}.
    std::vector<std::size_t> latest;
    // The keys are views of the user ids inside `rows`, which must stay unchanged while this map
    // is in use.
    std::unordered_map<std::string_view, std::size_t> index; // user id -> position in latest
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AttendanceRow& row = rows[i];
        if (row.userid.empty() || !counted(row)) {
            continue;
        }
        // `latest.size()` is the position the push_back below fills; for a user already known,
        // try_emplace leaves the stored position alone.
        auto [it, added] = index.try_emplace(row.userid, latest.size());
        if (added) {
            latest.push_back(i);
            continue;
        }
        // The order in which rows were recorded differs between runs over the same punches:
        // punches at the same moment are told apart by their zones.
        std::size_t& person = latest[it->second];
        // Date-times are compared as text, which follows time as long as all rows write them in
        // one layout with the largest unit first.
        if (rows[person].date_time < row.date_time ||
            (rows[person].date_time == row.date_time && zoneFirst(row.zone, rows[person].zone))) {
            person = i;
        }
    }
    return latest;
}

// The places must come from this same table with no change to its rows in between, as they are
// used without a range check.
std::vector<AttendanceRow> rowsAt(const AttendanceTable& table,
                                  const std::vector<std::size_t>& places) {
    std::vector<AttendanceRow> people;
    people.reserve(places.size());
    for (const std::size_t i : places) {
        people.push_back(table.rows()[i]);
    }
    return people;
}

} // namespace

std::vector<std::size_t> latestRowOfEachUser(const std::vector<AttendanceRow>& rows,
                                             std::string_view since) {
    // A row exactly at `since` is left out. `since` must be written in the layout of the rows'
    // date-times, because the two are compared as text.
    return latestOfEachUser(rows, [since](const AttendanceRow& row) {
        return since.empty() || row.date_time > since;
    });
}

std::vector<std::size_t> latestRowOfEachUser(const std::vector<AttendanceRow>& rows,
                                             const RowCounted& counted) {
    // `counted` must hold a function: calling an empty one throws std::bad_function_call at the
    // first row that has a user.
    return latestOfEachUser(rows, counted);
}

std::vector<AttendanceRow> latestPerPerson(const AttendanceTable& table, std::string_view since) {
    return rowsAt(table, latestRowOfEachUser(table.rows(), since));
}

std::vector<AttendanceRow> latestPerPerson(const AttendanceTable& table,
                                           const RowCounted& counted) {
    return rowsAt(table, latestRowOfEachUser(table.rows(), counted));
}

bool hasLeft(const AttendanceRow& person) {
    // The match is exact, so any other clock type, "OUT" included, leaves the person as not having
    // left.
    return person.event == "out";
}

namespace {

// Filters after each person has been reduced to one row. Someone "in" at Plant at 08:00 and "out"
// at Gate at 09:00 is therefore missing from a filter on Plant, rather than shown there by the
// older punch.
std::vector<AttendanceRow> selectedPeople(std::vector<AttendanceRow> people,
                                          const AttendanceFilter& filter, AttendanceOrder order) {
    std::erase_if(people, [&](const AttendanceRow& person) { return !filter.accepts(person); });
    // The sort is stable, so people the order holds equal stay in the order of their first counted
    // rows.
    std::stable_sort(people.begin(), people.end(), AttendanceRowLess(order));
    return people;
}

} // namespace

std::vector<AttendanceRow> selectPeople(const AttendanceTable& table,
                                        const AttendanceFilter& filter, AttendanceOrder order,
                                        std::string_view since) {
    return selectedPeople(latestPerPerson(table, since), filter, order);
}

std::vector<AttendanceRow> selectPeople(const AttendanceTable& table,
                                        const AttendanceFilter& filter, AttendanceOrder order,
                                        const RowCounted& counted) {
    return selectedPeople(latestPerPerson(table, counted), filter, order);
}

PeopleChanges peopleChanges(const std::vector<AttendanceRow>& before,
                            const std::vector<AttendanceRow>& after) {
    // Points into `before`, which must outlive the map. If a user id occurs twice, emplace keeps
    // the first row.
    std::unordered_map<std::string_view, const AttendanceRow*> was;
    for (const AttendanceRow& person : before) {
        was.emplace(person.userid, &person);
    }
    std::unordered_map<std::string_view, bool> listed;
    PeopleChanges changes;
    for (const AttendanceRow& person : after) {
        listed.emplace(person.userid, true);
        const auto it = was.find(person.userid);
        // A newer date-time alone is no change. With u1 and u2 "in" at Plant before, and u1 at
        // Plant#Hall and u3 after, `arrived` gets u1 and u3 and `left` gets u2.
        if (it == was.end() || it->second->zone != person.zone ||
            it->second->event != person.event) {
            changes.arrived.push_back(person);
        }
    }
    for (const AttendanceRow& person : before) {
        if (!listed.contains(person.userid)) {
            changes.left.push_back(person);
        }
    }
    return changes;
}

std::map<std::string, ZoneCounts> countsPerZone(const std::vector<AttendanceRow>& rows) {
    std::map<std::string, ZoneCounts> counts;
    for (const AttendanceRow& row : rows) {
        // The column is chosen once per row, so the same clock type is counted at every level of
        // the zone's path.
        std::size_t ZoneCounts::*column = row.event == "in"    ? &ZoneCounts::in
                                          : row.event == "out" ? &ZoneCounts::out
                                                               : &ZoneCounts::count;
        // The zone itself, then each zone above it.
        for (std::string_view zone = row.zone;;) {
            // "Plant#Hall" is counted first, then the cut at 5 leaves "Plant", which has no '#'
            // and ends the loop. An empty zone is counted once under "".
            ++(counts[std::string(zone)].*column);
            const std::size_t cut = zone.rfind('#');
            if (cut == std::string_view::npos) {
                break;
            }
            zone = zone.substr(0, cut);
        }
    }
    return counts;
}

std::map<std::string, std::size_t> rowsInEachZone(const std::vector<AttendanceRow>& rows) {
    std::map<std::string, std::size_t> counts;
    for (const AttendanceRow& row : rows) {
        // Each row adds to one key, so the counts add up to the number of rows, unlike in
        // countsPerZone, where a sub-zone's row counts at several levels.
        ++counts[row.zone];
    }
    return counts;
}

} // namespace quillmere
