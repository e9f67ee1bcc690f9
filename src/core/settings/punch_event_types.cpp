/*
 * Parses the stored punch event list into numbers and writes such lists back. readCodes does the
 * splitting and reports the first bad entry as a message, which readPunchEventTypes throws and
 * punchEventTypesProblem returns, so both accept exactly the same texts. isEventTypeCode decides
 * what counts as a code for each entry.
 */
#include "core/settings/punch_event_types.h"

#include "core/base/error.h"
#include "core/base/text.h"

#include <algorithm>
#include <charconv>

namespace quillmere {

namespace {

// What the stored list must be, said in every refusal.
constexpr std::string_view kRule =
    "\"event_type_punches\" must list event-type codes as '4865','4867' (whole numbers from 0 to "
    "2147483647, each in single quotes, separated by commas)";

// The number of one entry of the stored list, quotes and blanks around it taken off; nullopt
// when it is not a whole number within the codes' range.
std::optional<std::int32_t> entryCode(std::string_view entry) {
    // The size test keeps a lone quote from matching itself as both ends. Unequal quotes stay on
    // and fail the digit check, as do blanks inside the quotes.
    if (entry.size() >= 2 && (entry.front() == '\'' || entry.front() == '"') &&
        entry.back() == entry.front()) {
        entry = entry.substr(1, entry.size() - 2);
    }
    if (!isEventTypeCode(entry)) {
        return std::nullopt;
    }
    std::int32_t code = 0;
    // The result needs no check, since isEventTypeCode has already parsed the same text within
    // range.
    std::from_chars(entry.data(), entry.data() + entry.size(), code);
    return code;
}

// Reads the list into `codes`; the refusal's message when an entry is not a code.
std::optional<std::string> readCodes(std::string_view stored, std::vector<std::int32_t>& codes) {
    // Blank text is handled before the loop, which would refuse it as an empty entry.
    if (trim(stored).empty()) {
        return std::nullopt;
    }
    while (true) {
        const std::size_t comma = stored.find(',');
        const std::string_view entry = trim(stored.substr(0, comma));
        if (entry.empty()) {
            return std::string(kRule) + ": an entry is empty";
        }
        const std::optional<std::int32_t> code = entryCode(entry);
        if (!code) {
            return std::string(kRule) + ": \"" + std::string(entry) + "\" is not one";
        }
        codes.push_back(*code);
        // Only an entry without a comma after it ends the list. For "4865," the loop runs once
        // more on the empty rest and refuses it.
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        stored.remove_prefix(comma + 1);
    }
}

} // namespace

std::vector<std::int32_t> readPunchEventTypes(std::string_view stored) {
    std::vector<std::int32_t> codes;
    // Codes read before the bad entry are discarded with the local vector.
    if (std::optional<std::string> problem = readCodes(stored, codes)) {
        throw Error(ErrorKind::store, *problem);
    }
    return codes;
}

std::optional<std::string> punchEventTypesProblem(std::string_view stored) {
    std::vector<std::int32_t> codes;
    return readCodes(stored, codes);
}

std::vector<std::string> punchEventCodes(const std::string& stored) {
    std::vector<std::string> codes;
    for (const std::int32_t code : readPunchEventTypes(stored)) {
        // Going through the number normalises the text: a stored '004865' comes out as 4865.
        codes.push_back(std::to_string(code));
    }
    return codes;
}

std::string punchEventText(const std::vector<std::string>& codes) {
    std::string text;
    for (const std::string& code : codes) {
        // An empty text means this is the first code, which gets no comma. No codes give an empty
        // text, which reads back as the empty list.
        text += (text.empty() ? "'" : ",'") + code + "'";
    }
    return text;
}

bool isSuggestedPunchType(const std::string& name) {
    return name.starts_with("VERIFY_SUCCESS") || name.starts_with("IDENTIFY_SUCCESS");
}

bool isEventTypeCode(std::string_view code) {
    // The digit test comes first because from_chars would accept a leading minus sign. The
    // conversion below then catches overflow: 2147483648 is all digits but out of range.
    if (code.empty() ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    return error == std::errc() && end == code.data() + code.size();
}

} // namespace quillmere
