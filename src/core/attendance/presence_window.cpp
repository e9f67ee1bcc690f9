/*
 * Turns an operator's choice of presence moment and read-back entry into the two texts that bound
 * an event search. The choice is kept as local wall-clock parts and becomes a real moment when the
 * bounds are asked for, which is where skipped and repeated local times are settled. startingValue
 * fills the entries and must succeed in selecting one, or selectReadBack must, before
 * getParameters can answer. The button caption is a stored copy that changes when startingValue
 * completes or setParameters is called, not with each edit.
 */
#include "core/attendance/presence_window.h"

#include "core/base/error.h"
#include "core/base/json.h"

#include <algorithm>
#include <chrono>

namespace quillmere {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The local wall time at the moment, as a number on the UTC time line (so wall times compare).
Moment wallNumber(Moment moment) {
    // The result is off from the real moment by the local offset: 09:00 UTC at +01:00 gives the
    // number of 10:00 UTC. Use it to compare with other wall times, not as a moment.
    return fromUtcParts(localParts(moment));
}

// "2026-03-09T10:00:00.000+01:00": local wall time and the local offset at the moment.
std::string localIso8601(Moment moment) {
    return formatIso8601(localParts(moment), formatOffset(localOffsetMinutes(moment)));
}

// "2026-03-09T00:00:00+05:30": as localIso8601, without the fraction.
std::string localIso8601Seconds(Moment moment) {
    return formatDateTime("yyyy-mm-ddThh:nn:ss", localParts(moment)) +
           formatOffset(localOffsetMinutes(moment));
}

} // namespace

std::string readBackEntryText(int t) {
    std::string text = "Read Events From ";
    // A positive tag means hours back, so the minus sign is added here; for -2 and below the
    // number brings its own.
    if (t >= 1) {
        text.append("-").append(std::to_string(t)).append("h ");
    } else if (t == 0) {
        text.append("Today");
    } else if (t == -1) {
        text.append("Yesterday");
    } else {
        text.append(std::to_string(t)).append(" days");
    }
    return text;
}

Moment firstLocalMoment(const DateTimeParts& wall) {
    const Moment target = fromUtcParts(wall);
    // The offsets in force around that wall time; time-zone rules do not change them more than
    // once within a couple of days.
    std::vector<int> offsets;
    // Looks 48 hours to either side in steps of 12, far enough to meet the offsets before and
    // after a nearby clock change.
    for (int k = -4; k <= 4; ++k) {
        const int offset = localOffsetMinutes(target + std::chrono::hours(12 * k));
        if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) {
            offsets.push_back(offset);
        }
    }
    std::optional<Moment> first;
    Moment low = Moment::max();
    Moment high = Moment::min();
    for (int offset : offsets) {
        const Moment candidate = target - minutes(offset);
        low = std::min(low, candidate);
        high = std::max(high, candidate);
        // An offset found nearby need not be in force at its own candidate, so each is converted
        // back and checked. When 02:30 occurs twice, at +02:00 and +01:00, both pass and the
        // earlier, 00:30 UTC, wins.
        if (localParts(candidate) == wall && (!first || candidate < *first)) {
            first = candidate;
        }
    }
    if (first) {
        return *first;
    }
    // The clocks skip the wall time: the first moment whose wall time lies beyond it is the
    // change itself. Wall times grow across the span between the two candidates.
    if (wallNumber(high) <= target) {
        return fromLocalParts(wall); // rules this search does not cover: the system's choice
    }
    auto l = std::chrono::floor<seconds>(low);
    auto h = std::chrono::ceil<seconds>(high);
    // Halves the span while the wall time at l is not beyond the target and the one at h is. For
    // 02:30 skipped by a change from +01:00 to +02:00, l starts at 00:30 UTC and h at 01:30 UTC;
    // they close in on 01:00 UTC, shown locally as 03:00.
    while (h - l > seconds(1)) {
        const auto middle = l + (h - l) / 2;
        if (wallNumber(middle) > target) {
            h = middle;
        } else {
            l = middle;
        }
    }
    return h;
}

PresenceWindow::PresenceWindow(Clock now) : now_(std::move(now)) {
    // The clock must be in place before `moment_` is first filled from it below.
    if (!now_) {
        now_ = [] {
            return std::chrono::time_point_cast<Moment::duration>(std::chrono::system_clock::now());
        };
    }
    moment_ = localParts(now_());
}

bool PresenceWindow::startingValue(std::optional<int> stored_tag, std::string_view entries) {
    setNow(true);
    entries_.clear();
    selected_.reset();

    const int stored = stored_tag.value_or(kNoStoredTag);

    std::string list(entries);
    // With a closing comma, each find in the loop succeeds and remove_prefix can step past it:
    // "12,0" becomes "12,0," and gives 12, then 0.
    if (list.empty() || list.back() != ',') {
        list += ',';
    }
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::optional<std::int32_t> t = tryToInt32(rest.substr(0, comma));
        if (!t) {
            return false;
        }
        rest.remove_prefix(comma + 1);
        entries_.push_back({*t, readBackEntryText(*t)});
        // The loop goes on after a match, so if a tag is listed twice the later entry is selected.
        if (*t == stored) {
            selected_ = entries_.size() - 1;
        }
    }
    if (!entries_.empty() && !selected_) {
        selected_ = 0;
    }
    buttonCaption_ = getDescription();
    return true;
}

std::optional<int> PresenceWindow::selectReadBack(std::size_t index) {
    if (index >= entries_.size()) {
        selected_.reset();
        return std::nullopt;
    }
    selected_ = index;
    return entries_[index].tag;
}

// Each release overwrites the chosen moment with the current one, so setPresenceDate and
// setPresenceTime must be called after it. Pressing leaves the moment as it was.
void PresenceWindow::setNow(bool pressed) {
    current_ = pressed;
    if (!pressed) {
        moment_ = localParts(now_());
    }
}

std::string PresenceWindow::toggleCaption() const {
    return current_ ? "Current presence" : "Presence on";
}

void PresenceWindow::setPresenceDate(int year, int month, int day) {
    moment_.year = year;
    moment_.month = month;
    moment_.day = day;
}

void PresenceWindow::setPresenceTime(int hour, int minute, int second) {
    moment_.hour = hour;
    moment_.minute = minute;
    moment_.second = second;
    // The moment was filled from the clock, whose fraction would otherwise show up in `until`.
    moment_.millisecond = 0;
}

std::string PresenceWindow::getDescription() const {
    std::string description = toggleCaption();
    if (!current_) {
        // Seconds are not shown, yet they still count in getParameters.
        description.append(" ").append(formatDateTime("yyyy-mm-dd hh:nn", moment_));
    }
    if (selected_) {
        description.append(" (").append(entries_[*selected_].text).append(")");
    }
    return description;
}

void PresenceWindow::setParameters() {
    buttonCaption_ = getDescription();
}

void PresenceWindow::getParameters(std::string& from, std::string& until) const {
    if (!selected_) {
        throw Error(ErrorKind::input, "No read-back window is selected");
    }
    const int t = entries_[*selected_].tag;
    // The read-back counts from the presence moment: now, or the chosen moment.
    const Moment presence = current_ ? now_() : firstLocalMoment(moment_);
    if (t >= 1) {
        // The hours are subtracted in real time, and the offset is that of the earlier moment: 12
        // hours before 12:00+02:00 is 23:00+01:00 the day before if the clocks went forward in
        // between.
        from = localIso8601(presence - std::chrono::hours(t));
    } else {
        const DateTimeParts day = localParts(presence);
        // Steps whole calendar days, not spans of 24 hours, since a day with a clock change is
        // shorter or longer. 2026-03-01 with -1 gives 2026-02-28.
        const std::chrono::year_month_day date{
            std::chrono::sys_days(
                std::chrono::year_month_day{std::chrono::year(day.year),
                                            std::chrono::month(static_cast<unsigned>(day.month)),
                                            std::chrono::day(static_cast<unsigned>(day.day))}) +
            std::chrono::days(t)};
        DateTimeParts midnight;
        midnight.year = static_cast<int>(date.year());
        midnight.month = static_cast<int>(static_cast<unsigned>(date.month()));
        midnight.day = static_cast<int>(static_cast<unsigned>(date.day()));
        from = localIso8601Seconds(firstLocalMoment(midnight));
    }
    if (current_) {
        until.clear();
    } else {
        until = localIso8601(presence);
        // Compared as moments because the two texts can carry different offsets. Both parameters
        // are already overwritten when this raises.
        if (!(parseIso8601(from) < presence)) {
            throw Error(ErrorKind::input, "The read window is empty: it starts at " + from +
                                              ", not before the presence moment " + until);
        }
    }
}

} // namespace quillmere
