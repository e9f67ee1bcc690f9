/*
 * Turns JSON text into simdjson DOM elements, looks members up in them and reads scalars as text.
 * A failure in one of these steps comes back as an empty optional, not as a simdjson error code.
 */
#include "json_read.h"

#include <cstdio>

namespace quillmere::bs2sim {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::optional<element> parseJson(std::string_view text) {
    // The returned element points into this parser's buffers, so the parser must outlive the call;
    // `padded` need not, because the DOM keeps its own copy of strings.
    thread_local simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    element root;
    if (parser.parse(padded).get(root)) {
        return std::nullopt;
    }
    return root;
}

std::optional<element> member(element object, std::string_view key) {
    element value;
    if (object.type() != element_type::OBJECT || object.at_key(key).get(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> scalarText(element value) {
    switch (value.type()) {
    case element_type::STRING:
        return std::string(std::string_view(value));
    case element_type::INT64:
        return std::to_string(int64_t(value));
    case element_type::UINT64:
        return std::to_string(uint64_t(value));
    case element_type::DOUBLE: {
        char buf[32];
        // Seventeen significant digits identify a double exactly, so 0.1 reads
        // "0.10000000000000001".
        std::snprintf(buf, sizeof buf, "%.17g", double(value));
        return std::string(buf);
    }
    case element_type::BOOL:
        return bool(value) ? "true" : "false";
    default:
        return std::nullopt;
    }
}

} // namespace quillmere::bs2sim
