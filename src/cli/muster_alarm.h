#pragma once

// A muster that starts by itself: the event type of "muster-alarm-event-type" (the fire alarm
// input's event, say) arriving on the event stream opens a muster when none is open; its roll
// call is then printed to the printers of "muster-alarm-printers" (lp -d NAME FILE, where lp is
// installed) and mailed to "muster-alarm-mail-to" when an SMTP server is set (the smtp-*
// settings of report --mail-to).

#include "core/base/time.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmere {
class SettingsStore;
}

namespace quillmere::cli {

struct AlarmSettings {
    std::optional<std::int32_t> event_type; // none: no alarm starts a muster
    std::vector<std::string> printers;
    std::vector<std::string> mail_to;
};

// The alarm's settings. Raises UsageError naming the setting for an event type that is not a
// whole number, a printer name lp would not take as one (empty, starting with '-', a space, a
// control character, '/' or '#'), or an address that is not one plain mail address.
AlarmSettings readAlarmSettings(SettingsStore& registry);

// Whether an alarm event may start a muster: it has a time, no more than two minutes before
// `now` (a device uploading its stored events late must not open a muster for an alarm of
// hours ago), and later than the end of the last muster (`last_ended`, "yyyy-mm-dd hh:nn:ss"
// local time; empty when there was none), so that a muster a warden ended stays ended.
bool alarmMayStart(const std::optional<Moment>& when, Moment now, const std::string& last_ended);

// The program `name` in a folder of PATH that can run it; nullopt when there is none.
std::optional<std::string> programOnPath(const std::string& name);

// Runs `lp -d printer -- file` (argv, no shell; its output dropped; `file` made absolute, so
// that no name is read as an option) and waits for it, at most `timeout_seconds`, ending it
// when `stop` is requested; "" when it ended with 0, else what went wrong.
std::string printWithLp(const std::string& lp, const std::string& printer,
                        const std::string& file, const std::stop_token& stop,
                        int timeout_seconds = 60);

} // namespace quillmere::cli
