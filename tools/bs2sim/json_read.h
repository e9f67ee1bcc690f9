#pragma once

// Reading request bodies and fixture files (simdjson DOM).

#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace quillmere::bs2sim {

// Parses `text` with the calling thread's parser; the element stays valid until the next parse
// on the same thread. Nothing when the text is not JSON.
std::optional<simdjson::dom::element> parseJson(std::string_view text);

// The member `key` of an object; nothing when it is missing or `object` is not an object.
std::optional<simdjson::dom::element> member(simdjson::dom::element object, std::string_view key);

// The text of a scalar: a string's content, a number's digits, "true"/"false"; nothing for
// null, an object or an array.
std::optional<std::string> scalarText(simdjson::dom::element value);

} // namespace quillmere::bs2sim
