#pragma once

// The presence moment and read-back window of a report: current presence or presence at a
// chosen local date and time, and how far back events are read (the last t hours, or since local
// midnight of today + t days for t <= 0). The presence dialog shows this model; the report run
// asks it for the two date-time texts that bound the event search.

#include "core/base/time.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One entry of the read-back selector: its tag t and its text.
struct ReadBackEntry {
    int tag = 0;
    std::string text;
};

// "Read Events From -12h " (t >= 1, with the final blank), "Read Events From Today" (0),
// "Read Events From Yesterday" (-1), "Read Events From -2 days" (t <= -2).
std::string readBackEntryText(int t);

// The first moment at which the local wall clock shows `wall` or, when the zone skips that wall
// time (the clocks go forward over it), the first moment after the skipped span. When the wall
// time occurs twice (the clocks go back over it), the earlier of the two.
Moment firstLocalMoment(const DateTimeParts& wall);

class PresenceWindow {
public:
    using Clock = std::function<Moment()>;

    // The read-back list the main window fills the selector from.
    static constexpr std::string_view kDefaultList = "12,24,48,72,0,-1,-2,-3";
    // The stored tag a missing "datetime_from_type" stands for; matches no entry.
    static constexpr int kNoStoredTag = -99999;

    // `now` gives the current moment (the system clock when empty).
    explicit PresenceWindow(Clock now = {});

    // Resets the window and rebuilds the read-back entries from `entries`, a comma-separated list
    // of whole numbers: current-presence mode; the entries in list order; the entry whose tag
    // equals `stored_tag` (the stored "datetime_from_type"; nullopt matches none) selected;
    // else the first. Then the button caption becomes getDescription(). An element that is not a
    // whole number stops the filling there: the entries made so far stay, no default entry is
    // selected and the caption is left as it was. Returns false in that case.
    bool startingValue(std::optional<int> stored_tag, std::string_view entries);

    const std::vector<ReadBackEntry>& entries() const { return entries_; }
    std::optional<std::size_t> selectedIndex() const { return selected_; }
    // The operator picks an entry: selects it and gives its tag, for the front end to store as
    // "datetime_from_type". An index beyond the entries selects nothing and gives nullopt.
    std::optional<int> selectReadBack(std::size_t index);

    // The presence toggle. Pressed: current presence. Released: presence at the chosen moment,
    // which is set to the current local date and time.
    void setNow(bool pressed);
    bool currentPresence() const { return current_; }
    // "Current presence" or "Presence on" (as the dialog spells them).
    std::string toggleCaption() const;

    // The chosen moment as the date and time fields hold it (local wall time).
    const DateTimeParts& presenceMoment() const { return moment_; }
    void setPresenceDate(int year, int month, int day);
    void setPresenceTime(int hour, int minute, int second = 0);

    // The toggle caption; when a moment is chosen, a blank and the moment "yyyy-mm-dd hh:nn";
    // then " (" + the selected entry's text + ")" (nothing when no entry is selected).
    // "Current presence (Read Events From -12h )",
    // "Presence on 2026-03-01 14:30 (Read Events From Today)".
    std::string getDescription() const;
    // The dialog was closed: the button caption becomes getDescription().
    void setParameters();
    // What the button shows.
    const std::string& buttonCaption() const { return buttonCaption_; }

    // The event search bounds, ISO 8601 in local time with the local UTC offset. The read-back
    // counts from the presence moment: now in current-presence mode, else the chosen moment.
    // until: empty in current-presence mode, else the chosen moment
    //   ("2026-03-01T14:30:00.000+01:00").
    // from: for t >= 1 the presence moment minus t hours ("2026-03-09T10:00:00.000+01:00");
    //   for t <= 0 local midnight of the presence moment's date + t days
    //   ("2026-03-09T00:00:00+05:30"), or the first moment of that day when the clocks skip
    //   midnight.
    // Raises Error when no read-back entry is selected, and when the window would be empty (a
    // chosen moment at local midnight with "Today").
    void getParameters(std::string& from, std::string& until) const;

private:
    Clock now_;
    bool current_ = true;
    DateTimeParts moment_;
    std::vector<ReadBackEntry> entries_;
    std::optional<std::size_t> selected_;
    std::string buttonCaption_;
};

} // namespace quillmere
