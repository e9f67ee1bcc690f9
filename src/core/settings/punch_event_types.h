#pragma once

// The event types a report reads as punches, as stored in "event_type_punches": quoted codes
// joined by commas ("'4865','4867'"). The list is read as whole numbers, never as text to pass
// on: what goes into an event search is written from the numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The codes of a stored list, in stored order: "'4865','4867'" -> {4865, 4867}. Each entry is a
// whole number from 0 to 2147483647, bare or between two single or two double quotes,
// with blanks around it allowed ("\"4865\", \"4867\"" and "4865,4867" read the same); an empty
// or blank text is the empty list. Anything else (an empty entry, a sign, a bracket, a quote
// that does not close, a number out of range) raises Error with punchEventTypesProblem's message.
std::vector<std::int32_t> readPunchEventTypes(std::string_view stored);
// Why `stored` is not such a list, in a message that names "event_type_punches" and the entry
// at fault; nullopt when readPunchEventTypes reads it.
std::optional<std::string> punchEventTypesProblem(std::string_view stored);

// The codes of a stored list as decimal texts ("'4865','4867'" -> {"4865", "4867"}); Error as
// readPunchEventTypes.
std::vector<std::string> punchEventCodes(const std::string& stored);
// {"4865", "4867"} -> "'4865','4867'".
std::string punchEventText(const std::vector<std::string>& codes);
// True for a code that may be stored: a non-empty run of decimal digits, at most 2147483647.
bool isEventTypeCode(std::string_view code);
// The verify and identify successes a time-and-attendance terminal records for a punch.
bool isSuggestedPunchType(const std::string& name);

} // namespace quillmere
