#pragma once

// ISO 8601 date-times, the program's UTC text pattern, and local time from the operating system
// (the TZ environment variable chooses the zone; call tzset() after changing it).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// A moment in UTC with millisecond precision.
using Moment = std::chrono::sys_time<std::chrono::milliseconds>;

// A broken-down date and time (UTC or local wall time, as the function says).
struct DateTimeParts {
    int year = 1970;
    int month = 1; // 1-12
    int day = 1;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

// Parses an ISO 8601 date-time:
//   YYYY-MM-DD                       (midnight UTC)
//   YYYY-MM-DDThh:mm[:ss[.f...]][Z|+hh:mm|-hh:mm|+hhmm|-hhmm|+hh|-hh]
// The fraction may have any number of digits and is truncated to milliseconds; no zone
// designator means UTC. Fields are range-checked (month 1-12, a day that exists in its month,
// hour 0-23, minute and second 0-59, offset hours 0-23 and minutes 0-59). Nothing else is
// accepted: no blanks, no lower-case "t"/"z", no week or ordinal dates.
std::optional<Moment> tryParseIso8601(std::string_view text);
// As tryParseIso8601, for readers of many texts: true with the moment set, false (the moment
// untouched) when the text is refused.
bool parseIso8601Into(std::string_view text, Moment& moment);
// As tryParseIso8601; fails with Error("'<text>' is not a valid ISO 8601 date and time").
Moment parseIso8601(std::string_view text);

// The moment written as UTC with the pattern "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ",
// e.g. "2024-03-01T08:15:00.000Z".
std::string formatUtc(Moment moment);
// Broken-down time with the same pattern, ending in `zone` instead of "Z" (e.g. "+01:00").
std::string formatIso8601(const DateTimeParts& parts, std::string_view zone);
// parseIso8601 then formatUtc: "2024-03-01T10:30:00+01:00" -> "2024-03-01T09:30:00.000Z".
std::string normalizeIso8601(std::string_view text);

// UTC broken-down time and back (proleptic Gregorian calendar).
DateTimeParts utcParts(Moment moment);
Moment fromUtcParts(const DateTimeParts& parts);

// The computer's time zone (localtime_r / mktime).
// Offset of local time from UTC at the moment, in minutes (east positive), DST included.
int localOffsetMinutes(Moment moment);
// Local wall time at the moment.
DateTimeParts localParts(Moment moment);
// The moment at which the local wall clock shows `parts` (mktime, DST decided by the zone's
// rules; a wall time skipped by a DST change is moved forward by the operating system).
Moment fromLocalParts(const DateTimeParts& parts);

// The computer's offset from UTC (seconds, east positive, DST included, as the operating system
// gives it) at moments, asked of the operating system once per hour of UTC that moments fall in,
// for readers of many moments close together. The zone must not change while it is used.
class LocalOffsets {
public:
    // nullopt when the moment cannot be converted to local time.
    std::optional<std::int64_t> secondsAt(Moment moment);

private:
    std::int64_t hour_ = -1;   // the hour (seconds since 1970 / 3600) whose offset is kept
    bool known_ = false;       // hour_ holds one offset for the whole hour
    std::int64_t offset_ = 0;
};

// "yyyy-mm-dd hh:nn:ss" of broken-down time, as formatDateTime writes it ("%.4d" year), into
// `out`; returns the characters written (19 for years 0-9999).
std::size_t writeLocalDateTime(const DateTimeParts& parts, char (&out)[40]);

// The moment as local wall time "yyyy-mm-dd hh:nn:ss", as an operator reads it (to the second,
// the milliseconds dropped).
std::string formatLocalDateTime(Moment moment);

// The moment as local wall time with its UTC offset, to the second:
// "2026-12-20T09:15:02+01:00" in Europe/Madrid, "2026-12-20T08:15:02+00:00" in UTC.
std::string formatLocalIso8601(Moment moment);
// A local wall time written "yyyy-mm-dd hh:nn:ss" written again as formatLocalIso8601 writes
// it, with the offset the zone has at that time: "2026-07-20 09:15:02" ->
// "2026-07-20T09:15:02+02:00" in Europe/Madrid. nullopt when the text is not a date and time of
// that form. In the hour that the change back from daylight saving time repeats, the wall time
// names two moments; the operating system chooses one of them (mktime).
std::optional<std::string> localWallTimeIso8601(std::string_view wall_time);

// An offset in minutes as sign, two-digit hours, ":", two-digit minutes: "+02:00", "-01:30",
// "+00:00".
std::string formatOffset(int minutes);

// Formats broken-down time with a date-time pattern: "yyyy" year, "mm" month (minutes when the
// last pattern letters before it were "hh"), "dd" day, "hh" hour 00-23, "nn" minutes, "ss"
// seconds (letters in any case); ":" is the time separator and "/" the date separator, both
// written as they stand; every other character is copied.
// "yyyy-mm-dd hh:nn:ss" -> "2024-03-01 09:15:00".
std::string formatDateTime(std::string_view pattern, const DateTimeParts& parts);

} // namespace quillmere
