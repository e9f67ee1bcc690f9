// Punches recorded from a batch (the report run's way) give the same rows as the same punches
// recorded one by one: devices and keys changing from punch to punch, keys with no clock type,
// keys whose settings cannot be read, large and negative keys, users with and without numbers,
// punches on both sides of midnight and of 1970.

#include "core/attendance/attendance_table.h"
#include "core/attendance/punch_feed.h"
#include "core/base/error.h"
#include "core/base/time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

struct Punch {
    const char* device;
    std::int32_t key;
    const char* user;
    const char* name;
    const char* group;
    const char* wall; // "yyyy-mm-ddThh:nn:ssZ": the local wall time's fields
};

// Device "1": keys 1 in, 2 out, 3 count, 20 in (past the small keys); key 4 has no clock type.
// Device "2": key 1 out to another zone, key 2's settings cannot be read, key -1 in.
TnaKeyMap siteKeys() {
    return TnaKeyMap([](const std::string& device, std::int32_t key) -> std::optional<KeyMapping> {
        if (device == "1") {
            switch (key) {
            case 1:
                return KeyMapping{"in", "Plant#Hall"};
            case 2:
                return KeyMapping{"out", "Plant#Hall"};
            case 3:
                return KeyMapping{"count", "Plant"};
            case 4:
                return KeyMapping{"", "Plant"};
            case 20:
                return KeyMapping{"in", "Dock"};
            default:
                return std::nullopt;
            }
        }
        if (device == "2") {
            if (key == 1) {
                return KeyMapping{"out", "Dock"};
            }
            if (key == 2) {
                throw Error(ErrorKind::input, "unreadable key setting");
            }
            if (key == -1) {
                return KeyMapping{"in", ""};
            }
        }
        return std::nullopt;
    });
}

PunchRecord recordOf(const Punch& p) {
    const Moment wall = parseIso8601(p.wall);
    return {.tna_key = p.key,
            .event_type = std::nullopt,
            .when = wall,
            .stored = std::nullopt,
            .device_id = p.device,
            .user_id = p.user,
            .user_name = p.name,
            .group_name = p.group,
            .local_wall = wall};
}

TEST(PunchFeed, ABatchGivesTheRowsOfThePunchesRecordedOneByOne) {
    const std::vector<Punch> punches = {
        {"1", 1, "7", "Ana", "Staff", "2026-05-01T08:00:00Z"},
        {"1", 2, "7", "Ana", "Staff", "2026-05-01T12:00:00Z"},
        {"1", 4, "7", "Ana", "Staff", "2026-05-01T13:00:00Z"},   // no clock type
        {"1", 1, "7", "Ana", "Night", "2026-05-01T09:00:00Z"},   // older than the row
        {"1", 3, "abc", "Bea", "Staff", "2026-05-01T08:30:00Z"}, // a user id with letters
        {"2", 1, "7", "Ana", "Staff", "2026-05-01T10:00:00Z"},
        {"2", 2, "7", "Ana", "Staff", "2026-05-01T11:00:00Z"},   // settings unreadable
        {"1", 2, "007", "Cai", "Staff", "2026-05-01T07:00:00Z"}, // not the same user as 7
        {"2", -1, "", "", "", "2026-05-01T06:00:00Z"},           // no user data
        {"1", 20, "7", "Ana", "Staff", "2026-05-01T14:00:00Z"},
        {"2", 20, "7", "Ana", "Staff", "2026-05-01T15:00:00Z"},  // device 2 has no key 20
        {"1", 5, "9", "Dan", "Staff", "2026-05-01T15:00:00Z"},   // no such key
        {"2", 1, "7", "Ana", "Late", "2026-05-01T10:00:00Z"},    // equal: the first one stays
        {"1", 1, "7", "Ana", "Late", "2026-05-01T16:00:00Z"},
        {"2", 2, "9", "Dan", "Staff", "2026-05-01T17:00:00Z"},   // unreadable again
        {"1", 3, "abc", "Bea", "Day", "2026-05-02T08:30:00Z"},
        // Across midnight, and before 1970.
        {"1", 1, "11", "Eva", "Staff", "2026-05-02T23:59:59.999Z"},
        {"1", 1, "12", "Fay", "Staff", "2026-05-03T00:00:01Z"},
        {"1", 1, "13", "Gil", "Staff", "1969-12-31T23:59:59Z"},
        {"1", 1, "14", "Hal", "Staff", "1970-01-01T00:00:00Z"},
    };
    AttendanceTable one_by_one;
    TnaKeyMap keys = siteKeys();
    std::vector<ReadPunch> read;
    for (const Punch& p : punches) {
        ASSERT_TRUE(appendPunch(recordOf(p), read));
    }
    feedPunches(one_by_one, keys, read);

    AttendanceTable batched;
    TnaKeyMap batch_keys = siteKeys();
    PunchBatch batch;
    for (const Punch& p : punches) {
        ASSERT_TRUE(batch.add(recordOf(p)));
    }
    feedPunches(batched, batch_keys, batch);

    EXPECT_EQ(batched.rows(), one_by_one.rows());
    EXPECT_EQ(batch_keys.lookups(), keys.lookups());
    const std::vector<AttendanceRow> expected = {
        {"7", "Ana", "Late", "2026-05-01 16:00:00", "Plant#Hall", "in"},
        {"abc", "Bea", "Day", "2026-05-02 08:30:00", "Plant", "count"},
        {"7", "Ana", "Staff", "2026-05-01 14:00:00", "Dock", "in"}, // key 20 of device 1
        {"007", "Cai", "Staff", "2026-05-01 07:00:00", "Plant#Hall", "out"},
        {"", "", "", "2026-05-01 06:00:00", "", "in"},
        {"11", "Eva", "Staff", "2026-05-02 23:59:59", "Plant#Hall", "in"},
        {"12", "Fay", "Staff", "2026-05-03 00:00:01", "Plant#Hall", "in"},
        {"13", "Gil", "Staff", "1969-12-31 23:59:59", "Plant#Hall", "in"},
        {"14", "Hal", "Staff", "1970-01-01 00:00:00", "Plant#Hall", "in"},
    };
    EXPECT_EQ(batched.rows(), expected);
}

} // namespace
} // namespace quillmere
