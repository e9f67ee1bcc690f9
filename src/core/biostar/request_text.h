#pragma once

// Pieces of a request that come from the caller: placed in a URL or, as they are, in a JSON
// body. Each is checked or encoded so that it cannot change the structure around it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// A URL path segment: every byte but ASCII letters, digits, "-", "_" and "~" percent-encoded,
// so that "/", "?", "#" and dot segments stay inside the segment. `what` names the value in
// the Error raised for an empty text ("The user id is empty").
std::string urlPathSegment(std::string_view what, std::string_view text);

// A query-string value: every byte but the unreserved characters, ":", "," and "+" (BioStar 2
// separates the ids of a list with "+") percent-encoded, so that "&", "=" and "#" cannot start
// another parameter or a fragment.
std::string urlQueryValue(std::string_view text);

// A ready-made query text ("limit=10&offset=20"), returned as it is when it holds only what a
// URL query may hold (unreserved characters, "%" with two hex digits, sub-delimiters, ":",
// "@", "/" and "?"); else Error.
std::string_view checkedQueryText(std::string_view text);

// A ready-made JSON integer ("-"? then "0" or digits not starting with "0"), returned as it is;
// else Error naming `what` ("User group id").
std::string_view checkedJsonInteger(std::string_view what, std::string_view text);

// The event types of a search as the content of a JSON array, written from the codes: each a
// JSON string ({4865, 4867} -> "\"4865\",\"4867\""), as the stored list has always been sent.
std::string eventTypeValues(std::span<const std::int32_t> codes);

// A ready-made list of event-type codes, the content of a JSON array ("4865,4867" or
// "\"4865\", \"4867\""; empty for none): returned as it is when "[" + text + "]" is one JSON
// array whose every element is a whole number or a string of decimal digits; else Error.
std::string_view checkedEventTypeList(std::string_view text);

// A ready-made list of ids, the content of a JSON array ("\"541531001\",\"541531002\""):
// returned as it is when "[" + text + "]" is one JSON array whose every element is a string or a
// whole number; else Error naming `what` ("device ids").
std::string_view checkedIdList(std::string_view what, std::string_view text);

// A ready-made request body, returned as it is when it is one JSON object; else Error naming
// `what` ("The body of a device update") with the JSON reader's message.
std::string_view checkedJsonObject(std::string_view what, std::string_view text);

} // namespace quillmere
