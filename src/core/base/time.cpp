/*
 * Reads ISO 8601 text into UTC moments of millisecond precision and writes moments back as text,
 * in UTC or in the computer's time zone. Parsing has two routes: text with the separators of a
 * full date-time is read by field position, other text is walked with a cursor, and both subtract
 * the zone offset to reach UTC. Formatting first breaks the moment into DateTimeParts, through the
 * calendar for UTC or through localtime_r for local time, and then writes those fields. Moments
 * are rounded down to the second or day, so times before 1970 still get non-negative clock fields.
 * Between calls only LocalOffsets keeps state, so threads must not share one instance without a
 * lock.
 */
#include "core/base/time.h"

#include "core/base/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

namespace quillmere {

namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A forward-only reader over text it does not own, so the viewed characters must outlive it. A
// failed take or digits leaves the position where it was, which lets a caller try one alternative
// after another.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ == text_.size(); }
    // The '\0' given at the end matches no digit or separator, so take and isDigit simply fail
    // there without a bounds check of their own.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Exactly `count` decimal digits.
    bool digits(std::size_t count, int& value) {
        // The subtraction cannot wrap, because the position stays at or below the size as long as
        // skip is called only after a character was seen.
        if (text_.size() - pos_ < count) {
            return false;
        }
        int v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return false;
            }
            v = v * 10 + (c - '0');
        }
        pos_ += count;
        // Written only once all the digits were read, so a failure leaves the caller's value
        // alone.
        value = v;
        return true;
    }
    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
    void skip() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The lower bounds are tested before the casts to unsigned, where a negative number would turn
// into a large one. ok() then settles the month's length: 2024-02-29 passes, 2023-02-29 does not.
bool validDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    const std::chrono::year_month_day ymd{std::chrono::year(year),
                                          std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    return ymd.ok();
}

// Gives the offset in minutes east of UTC: "+0530" gives 330, "-01:30" gives -90, "Z" gives 0.
// Text left after the zone is not refused here, so callers check atEnd() afterwards.
bool parseOffset(Cursor& c, int& offsetMinutes) {
    offsetMinutes = 0;
    if (c.take('Z')) {
        return true;
    }
    int sign = 0;
    if (c.take('+')) {
        sign = 1;
    } else if (c.take('-')) {
        sign = -1;
    } else {
        return c.atEnd(); // no designator: UTC
    }
    int hours = 0;
    int minutes = 0;
    if (!c.digits(2, hours) || hours > 23) {
        return false;
    }
    // A colon makes the minutes compulsory, so "+01:" is refused while "+01" alone means a whole
    // hour.
    if (c.take(':')) {
        if (!c.digits(2, minutes)) {
            return false;
        }
    } else if (!c.atEnd() && !c.digits(2, minutes)) {
        return false;
    }
    if (minutes > 59) {
        return false;
    }
    // The sign covers hours and minutes together; applied to the hours alone, "-01:30" would
    // become -30 instead of -90.
    offsetMinutes = sign * (hours * 60 + minutes);
    return true;
}

// Writes the last two decimal digits of a non-negative number: 7 gives "07", but 123 gives "23".
// Larger values need putNumber.
void put2(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

// The width is a minimum: with width 4, 33 gives "0033" and 12024 gives "12024". The buffer holds
// any int at the small widths used here, since a sign, ten digits and the terminator take 12
// bytes.
void putNumber(std::string& out, int v, int width) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*d", width, v);
    out.append(buffer, static_cast<std::size_t>(n));
}

// Rounds down rather than toward zero: one millisecond before 1970 is second -1, not 0. millisOf
// rounds the same way, so the two results always add up to the moment.
std::time_t toTimeT(Moment moment) {
    return static_cast<std::time_t>(std::chrono::floor<seconds>(moment).time_since_epoch().count());
}

// The result is 0-999 before 1970 too: -1 ms lies in second -1, which leaves 999.
int millisOf(Moment moment) {
    const auto secs = std::chrono::floor<seconds>(moment);
    return static_cast<int>((moment - secs).count());
}

std::tm localTm(Moment moment) {
    const std::time_t t = toTimeT(moment);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        throw Error(ErrorKind::input, "The moment cannot be converted to local time");
    }
    return tm;
}

// The fraction of a second that may follow the seconds: "." and one or more digits, truncated to
// milliseconds. False when the point has no digit after it.
bool parseFraction(Cursor& c, int& millisecond) {
    if (!c.take('.')) {
        return true;
    }
    if (!c.isDigit()) {
        return false;
    }
    // The scale goes 100, 10, 1 and then 0, so digits after the third are consumed but add
    // nothing: ".1239" gives 100 + 20 + 3 = 123. The digits are added to millisecond, which must
    // therefore be 0 on entry.
    int scale = 100;
    while (c.isDigit()) {
        millisecond += (c.peek() - '0') * scale;
        scale /= 10;
        c.skip();
    }
    return true;
}

// The two digits at `p` as a number; -1 when they are not two digits.
int twoDigits(const char* p) {
    // A character below '0' wraps to a huge unsigned value, so the single test "< 10" refuses
    // characters on both sides of the digits.
    const auto tens = static_cast<unsigned>(static_cast<unsigned char>(p[0]) - '0');
    const auto ones = static_cast<unsigned>(static_cast<unsigned char>(p[1]) - '0');
    return tens < 10 && ones < 10 ? static_cast<int>(tens * 10 + ones) : -1;
}

// The month must already be known to be 1-12, since it indexes the table. 2000 is a leap year
// through the rule for 400, 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, year 0 on (the count
// std::chrono::sys_days gives).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end, where it shifts no later month.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for a negative year: January of year 0 becomes
    // year -1, era -1, year 399 of that era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    // Unsigned from here on: the divisions by constants stay multiplications.
    const auto year_of_era = static_cast<std::uint32_t>(year - era * 400); // 0-399
    // March is 0 and February 11. The next formula gives the days before each month: for April,
    // (153 * 1 + 2) / 5 = 31, the length of March.
    const auto shifted_month = static_cast<std::uint32_t>(month > 2 ? month - 3 : month + 9);
    const std::uint32_t day_of_year =
        (153 * shifted_month + 2) / 5 + static_cast<std::uint32_t>(day) - 1;
    const std::uint32_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself the era is 4 and the day of era 135080, so 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// What parseFixedIso8601 gives for a text it refuses (a plain number comes back in registers,
// where an optional would go through memory).
constexpr std::int64_t kNoMoment = std::numeric_limits<std::int64_t>::min();

// The date-time with seconds, as servers write it ("YYYY-MM-DDThh:mm:ss", then a fraction and a
// zone or none), read by the positions of its fields into milliseconds since 1970: the same
// checks and moment as the general reading, which takes every other text.

std::int64_t parseFixedIso8601(std::string_view text) {
    // The caller must have checked that there are at least 19 characters and that the separators
    // stand in their places; the reads below go up to position 18 without looking at the size.
    const char* t = text.data();
    const int century = twoDigits(t);
    const int year_of_century = twoDigits(t + 2);
    const int month = twoDigits(t + 5);
    const int day = twoDigits(t + 8);
    const int hour = twoDigits(t + 11);
    const int minute = twoDigits(t + 14);
    const int second = twoDigits(t + 17);
    // The -1 that twoDigits gives for non-digits fails these lower bounds as well, so no separate
    // test is needed for month or day.
    if (century < 0 || year_of_century < 0 || month < 1 || month > 12 || day < 1 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return kNoMoment;
    }
    const int year = century * 100 + year_of_century;
    // This must follow the month check, because daysInMonth uses the month as an index.
    if (day > daysInMonth(year, month)) {
        return kNoMoment;
    }
    // The fraction and "Z" that most texts end with are read here; any other zone by
    // parseOffset.
    std::size_t at = 19;
    int millisecond = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int scale = 100;
        const std::size_t first_digit = at;
        for (; at < text.size() && (text[at] >= '0' && text[at] <= '9'); ++at) {
            millisecond += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (at == first_digit) {
            return kNoMoment;
        }
    }
    int offset = 0;
    // With "Z" or nothing left the offset stays 0. Anything else must be one complete zone, so
    // trailing characters refuse the whole text.
    if (!(at == text.size() || (text[at] == 'Z' && at + 1 == text.size()))) {
        Cursor c(text.substr(at));
        if (!parseOffset(c, offset) || !c.atEnd()) {
            return kNoMoment;
        }
    }
    const std::int64_t seconds_of_day =
        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    // Local time minus its offset is UTC: "1970-01-01T01:00:00.5+01:00" gives (0 + 3600 - 3600) *
    // 1000 + 500 = 500. Four-digit years keep the result far from kNoMoment, so no valid text can
    // be mistaken for a refusal.
    const std::int64_t ms =
        (daysFromCivil(year, month, day) * 86400 + seconds_of_day - std::int64_t{offset} * 60) *
            1000 +
        millisecond;
    return ms;
}

} // namespace

std::optional<Moment> tryParseIso8601(std::string_view text) {
    // The size is tested first so that the indexing stays in bounds. A text that matches is
    // settled by the fixed reader, refusals included; one such as "2024-03-01T08:15+01:00", with
    // "+" at position 16, goes on to the cursor below.
    if (text.size() >= 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':') {
        const std::int64_t ms = parseFixedIso8601(text);
        return ms == kNoMoment ? std::nullopt : std::optional<Moment>(Moment(milliseconds(ms)));
    }
    Cursor c(text);
    DateTimeParts p;
    if (!c.digits(4, p.year) || !c.take('-') || !c.digits(2, p.month) || !c.take('-') ||
        !c.digits(2, p.day) || !validDate(p.year, p.month, p.day)) {
        return std::nullopt;
    }
    if (c.atEnd()) {
        return fromUtcParts(p);
    }
    if (!c.take('T') || !c.digits(2, p.hour) || p.hour > 23 || !c.take(':') ||
        !c.digits(2, p.minute) || p.minute > 59) {
        return std::nullopt;
    }
    // A fraction is looked for only after seconds, so in "08:15.5" the point reaches parseOffset,
    // which refuses it.
    if (c.take(':')) {
        if (!c.digits(2, p.second) || p.second > 59 || !parseFraction(c, p.millisecond)) {
            return std::nullopt;
        }
    }
    int offset = 0;
    if (!parseOffset(c, offset) || !c.atEnd()) {
        return std::nullopt;
    }
    return fromUtcParts(p) - std::chrono::minutes(offset);
}

bool parseIso8601Into(std::string_view text, Moment& moment) {
    if (text.size() >= 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':') {
        const std::int64_t ms = parseFixedIso8601(text);
        if (ms == kNoMoment) {
            return false;
        }
        moment = Moment(milliseconds(ms));
        return true;
    }
    // The text failed the layout test above, so this call takes the cursor route.
    const std::optional<Moment> read = tryParseIso8601(text);
    if (read) {
        moment = *read;
    }
    return read.has_value();
}

Moment parseIso8601(std::string_view text) {
    if (auto m = tryParseIso8601(text)) {
        return *m;
    }
    throw Error(ErrorKind::input,
                "'" + std::string(text) + "' is not a valid ISO 8601 date and time");
}

// Flooring to the day leaves a time of day from 0 up to 24 hours even before 1970: -1 ms becomes
// 1969-12-31 23:59:59.999.
DateTimeParts utcParts(Moment moment) {
    const auto day = std::chrono::floor<days>(moment);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss<milliseconds> hms{moment - day};
    DateTimeParts p;
    p.year = static_cast<int>(ymd.year());
    p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    p.hour = static_cast<int>(hms.hours().count());
    p.minute = static_cast<int>(hms.minutes().count());
    p.second = static_cast<int>(hms.seconds().count());
    p.millisecond = static_cast<int>(hms.subseconds().count());
    return p;
}

// Nothing is checked here: the clock fields are simply added, so hour 24 gives midnight of the
// next day. The date must be a real one; tryParseIso8601 runs validDate before calling this.
Moment fromUtcParts(const DateTimeParts& p) {
    const std::chrono::year_month_day ymd{std::chrono::year(p.year),
                                          std::chrono::month(static_cast<unsigned>(p.month)),
                                          std::chrono::day(static_cast<unsigned>(p.day))};
    return Moment(std::chrono::sys_days(ymd)) + std::chrono::hours(p.hour) +
           std::chrono::minutes(p.minute) + seconds(p.second) + milliseconds(p.millisecond);
}

std::string formatUtc(Moment moment) {
    return formatIso8601(utcParts(moment), "Z");
}

std::string formatIso8601(const DateTimeParts& p, std::string_view zone) {
    // The in-place layout below has exactly four places for the year, so years that do not fit
    // them are printed with a variable width.
    if (p.year < 0 || p.year > 9999) {
        char buffer[64];
        const int n =
            std::snprintf(buffer, sizeof buffer, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d", p.year,
                          p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
        return std::string(buffer, static_cast<std::size_t>(n)) + std::string(zone);
    }
    // "YYYY-MM-DDThh:mm:ss.fff" written in place.
    char buffer[23] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T', '0',
                       '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0'};
    // Fills the field from its last digit backwards, so leading zeros come out by themselves: 7 in
    // three places gives "007". Digits beyond the width are dropped, and the values must not be
    // negative.
    auto put = [&](int at, int digits, int value) {
        for (int k = at + digits - 1; k >= at; --k) {
            buffer[k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, 4, p.year);
    put(5, 2, p.month);
    put(8, 2, p.day);
    put(11, 2, p.hour);
    put(14, 2, p.minute);
    put(17, 2, p.second);
    put(20, 3, p.millisecond);
    std::string out;
    out.reserve(sizeof buffer + zone.size());
    // The length is passed because the buffer has no terminating null.
    out.append(buffer, sizeof buffer);
    out.append(zone);
    return out;
}

std::string normalizeIso8601(std::string_view text) {
    return formatUtc(parseIso8601(text));
}

// tm_gmtoff is in seconds; the division drops any odd seconds, rounding toward zero.
int localOffsetMinutes(Moment moment) {
    return static_cast<int>(localTm(moment).tm_gmtoff / 60);
}

DateTimeParts localParts(Moment moment) {
    const std::tm tm = localTm(moment);
    DateTimeParts p;
    // std::tm counts years from 1900 and months from 0, and has no fraction of a second, hence
    // millisOf below.
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec;
    p.millisecond = millisOf(moment);
    return p;
}

Moment fromLocalParts(const DateTimeParts& p) {
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // A negative value makes mktime work out itself whether daylight saving time applies; 0 or 1
    // would assert it and could shift the result by an hour.
    tm.tm_isdst = -1;
    // mktime's -1 is also the genuine moment one second before 1970, so only errno tells a failure
    // apart, and it has to be cleared beforehand.
    errno = 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0) {
        throw Error(ErrorKind::input, "The local date and time cannot be converted");
    }
    return Moment(seconds(t)) + milliseconds(p.millisecond);
}

// A hit costs no system call; a miss converts the moment itself and then both ends of its hour.
std::optional<std::int64_t> LocalOffsets::secondsAt(Moment moment) {
    const std::int64_t t = toTimeT(moment);
    // Rounds down for negative times as well: -1 and -3600 are both in hour -1, -3601 is in hour
    // -2.
    const std::int64_t hour = t >= 0 ? t / 3600 : -((-t + 3599) / 3600);
    // known_ has to be tested too, because the initial hour_ of -1 is a real hour, the last one
    // before 1970.
    if (known_ && hour == hour_) {
        return offset_;
    }
    auto offsetAt = [](std::int64_t at) -> std::optional<std::int64_t> {
        const auto time = static_cast<std::time_t>(at);
        std::tm tm{};
        if (localtime_r(&time, &tm) == nullptr) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(tm.tm_gmtoff);
    };
    const std::optional<std::int64_t> own = offsetAt(t);
    if (!own) {
        return std::nullopt;
    }
    // The hour is kept when it starts and ends with the same offset (zones change their offset
    // at most once in an hour).
    const std::optional<std::int64_t> first = offsetAt(hour * 3600);
    const std::optional<std::int64_t> last = offsetAt(hour * 3600 + 3599);
    // When the offset changes within the hour, known_ becomes false and every moment in that hour
    // is converted afresh, since one kept value would be wrong for part of it.
    known_ = first && last && *first == *own && *last == *own;
    hour_ = hour;
    offset_ = *own;
    return own;
}

// The usual path writes 19 characters and no terminating null, so callers must go by the returned
// length.
std::size_t writeLocalDateTime(const DateTimeParts& p, char (&out)[40]) {
    if (p.year < 0 || p.year > 9999) {
        const int n = std::snprintf(out, sizeof out, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", p.year,
                                    p.month, p.day, p.hour, p.minute, p.second);
        // snprintf returns the length the full text would need, or a negative number on failure;
        // clamping keeps the result within the characters that out can hold.
        return static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof out) - 1));
    }
    auto put = [&](int at, int digits, int value) {
        for (int k = at + digits - 1; k >= at; --k) {
            out[k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, 4, p.year);
    out[4] = '-';
    put(5, 2, p.month);
    out[7] = '-';
    put(8, 2, p.day);
    out[10] = ' ';
    put(11, 2, p.hour);
    out[13] = ':';
    put(14, 2, p.minute);
    out[16] = ':';
    put(17, 2, p.second);
    return 19;
}

std::string formatLocalDateTime(Moment moment) {
    return formatDateTime("yyyy-mm-dd hh:nn:ss",
                          localParts(std::chrono::floor<std::chrono::seconds>(moment)));
}

std::string formatLocalIso8601(Moment moment) {
    // Fields and offset are taken from the same moment, so they agree on either side of a daylight
    // saving change.
    return formatDateTime("yyyy-mm-ddThh:nn:ss", localParts(moment)) +
           formatOffset(localOffsetMinutes(moment));
}

std::optional<std::string> localWallTimeIso8601(std::string_view wall_time) {
    if (wall_time.size() != 19 || wall_time[10] != ' ') {
        return std::nullopt;
    }
    std::string iso(wall_time);
    iso[10] = 'T';
    // Read as if UTC, the moment's UTC fields are the wall time's fields.
    const std::optional<Moment> fields = tryParseIso8601(iso);
    if (!fields) {
        return std::nullopt;
    }
    // The fields are reinterpreted as local time, turned into a real moment and formatted from it.
    // A wall time that the zone skips therefore comes out as a different time, not as it was
    // written.
    return formatLocalIso8601(fromLocalParts(utcParts(*fields)));
}

std::string formatOffset(int minutes) {
    std::string out;
    // The sign is written from the whole value, since hours alone would lose it: -30 gives
    // "-00:30".
    out += minutes < 0 ? '-' : '+';
    const int magnitude = minutes < 0 ? -minutes : minutes;
    const int hours = magnitude / 60;
    // put2 would cut 100 hours to "00", so longer hour counts are written in full.
    if (hours > 99) {
        putNumber(out, hours, 2);
    } else {
        put2(out, hours);
    }
    out += ':';
    put2(out, magnitude % 60);
    return out;
}

// Scans the pattern once from left to right, replacing known letter groups and copying the rest in
// its original case. A lone "yy" is no field and is copied.
std::string formatDateTime(std::string_view pattern, const DateTimeParts& p) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto startsWith = [&](std::size_t at, std::string_view token) {
        // The position never exceeds the pattern's size, so the subtraction cannot wrap. Tokens
        // must be lower case, as only the pattern's letter is folded.
        if (pattern.size() - at < token.size()) {
            return false;
        }
        for (std::size_t k = 0; k < token.size(); ++k) {
            if (lower(pattern[at + k]) != token[k]) {
                return false;
            }
        }
        return true;
    };
    struct Field {
        std::string_view letters;
        int DateTimeParts::*member;
    };
    static constexpr Field fields[] = {
        {"mm", &DateTimeParts::month},  {"dd", &DateTimeParts::day},
        {"hh", &DateTimeParts::hour},   {"nn", &DateTimeParts::minute},
        {"ss", &DateTimeParts::second},
    };
    auto fieldAt = [&](std::size_t at) -> const Field* {
        for (const Field& f : fields) {
            if (startsWith(at, f.letters)) {
                return &f;
            }
        }
        return nullptr;
    };
    std::string out;
    out.reserve(pattern.size() + 4);
    char lastLetter = '\0'; // the last pattern letter seen, lower case
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = lower(pattern[i]);
        if (startsWith(i, "yyyy")) {
            putNumber(out, p.year, 4);
            i += 4;
        } else if (const Field* f = fieldAt(i)) {
            // In "hh:mm" the colon is no letter, so lastLetter is still 'h' and "mm" means
            // minutes; in "yyyy-mm" it is 'y' and "mm" is the month.
            const bool minutes = f->letters == "mm" && lastLetter == 'h';
            put2(out, minutes ? p.minute : p.*(f->member));
            i += 2;
        } else {
            out += pattern[i];
            i += 1;
        }
        // Copied letters count too: in "hhTmm" the "T" replaces the 'h', so "mm" is the month
        // there. Each field repeats one letter, so its first letter is also its last.
        if (c >= 'a' && c <= 'z') {
            lastLetter = c;
        }
    }
    return out;
}

} // namespace quillmere
