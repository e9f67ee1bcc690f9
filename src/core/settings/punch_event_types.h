#pragma once

// The event types a report reads as punches, as stored in "event_type_punches": quoted codes
// joined by commas ("'4865','4867'"). The stored text is put into event searches, so only whole
// numbers ever go into it.

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// "'4865','4867'" -> {"4865", "4867"}; quotes and spaces are dropped.
std::vector<std::string> punchEventCodes(const std::string& stored);
// {"4865", "4867"} -> "'4865','4867'".
std::string punchEventText(const std::vector<std::string>& codes);
// True for a code that may be stored: a non-empty run of decimal digits.
bool isEventTypeCode(std::string_view code);
// The verify and identify successes a time-and-attendance terminal records for a punch.
bool isSuggestedPunchType(const std::string& name);

} // namespace quillmere
