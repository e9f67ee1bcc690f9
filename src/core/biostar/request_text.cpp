#include "core/biostar/request_text.h"

#include "core/base/error.h"
#include "core/base/json.h"

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

bool isAlphaNumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <typename Keep> std::string percentEncoded(std::string_view text, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (keep(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isWholeNumber(JsonValue element) {
    return (element.isNumber() || element.isString()) && isDigits(element.text());
}

// Whether "[" + text + "]" is one JSON array whose every element `allowed` takes: then the text
// stays inside the brackets it is placed between.
template <typename Allowed> bool isJsonListContent(std::string_view text, Allowed allowed) {
    std::string bracketed;
    bracketed.reserve(text.size() + 2);
    bracketed.append(1, '[').append(text).append(1, ']');
    JsonDocument list;
    try {
        list = JsonDocument::parse(std::move(bracketed));
    } catch (const Error&) {
        return false;
    }
    const JsonValue elements = list.root();
    return elements.isArray() &&
           std::all_of(elements.elements().begin(), elements.elements().end(), allowed);
}

} // namespace

std::string urlPathSegment(std::string_view what, std::string_view text) {
    if (text.empty()) {
        throw Error(ErrorKind::input, "The " + std::string(what) + " is empty");
    }
    return percentEncoded(
        text, [](char c) { return isAlphaNumeric(c) || c == '-' || c == '_' || c == '~'; });
}

std::string urlQueryValue(std::string_view text) {
    return percentEncoded(text, [](char c) {
        return isAlphaNumeric(c) || std::string_view("-._~:,+").find(c) != std::string_view::npos;
    });
}

std::string_view checkedQueryText(std::string_view text) {
    constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAlphaNumeric(c) || kAllowed.find(c) != std::string_view::npos) {
            continue;
        }
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            i += 2;
            continue;
        }
        throw Error(ErrorKind::input, "The query text '" + std::string(text) +
                                          "' holds a character that a URL query cannot hold");
    }
    return text;
}

std::string_view checkedJsonInteger(std::string_view what, std::string_view text) {
    const std::string_view digits = text.substr(text.starts_with('-') ? 1 : 0);
    bool valid = !digits.empty() && (digits == "0" || digits.front() != '0');
    for (const char c : digits) {
        valid = valid && c >= '0' && c <= '9';
    }
    if (!valid) {
        throw Error(ErrorKind::input,
                    std::string(what) + " '" + std::string(text) + "' is not an integer");
    }
    return text;
}

std::string eventTypeValues(std::span<const std::int32_t> codes) {
    std::string values;
    for (const std::int32_t code : codes) {
        values += (values.empty() ? "\"" : ",\"") + std::to_string(code) + "\"";
    }
    return values;
}

std::string_view checkedEventTypeList(std::string_view text) {
    if (!isJsonListContent(text, isWholeNumber)) {
        throw Error(ErrorKind::input,
                    "The event types '" + std::string(text) +
                        "' are not a list of event-type codes (whole numbers) as the content of a "
                        "JSON array");
    }
    return text;
}

std::string_view checkedIdList(std::string_view what, std::string_view text) {
    const auto is_id = [](JsonValue element) {
        return element.isString() || (element.isNumber() && isDigits(element.text()));
    };
    if (!isJsonListContent(text, is_id)) {
        throw Error(
            ErrorKind::input,
            "The " + std::string(what) + " '" + std::string(text) +
                "' are not a list of ids (strings or whole numbers) as the content of a JSON "
                "array");
    }
    return text;
}

std::string_view checkedJsonObject(std::string_view what, std::string_view text) {
    try {
        if (JsonDocument::parse(text).isObject()) {
            return text;
        }
    } catch (const Error& e) {
        throw Error(ErrorKind::input, std::string(what) + " is not a JSON object: " + e.message());
    }
    throw Error(ErrorKind::input, std::string(what) + " is not a JSON object");
}

} // namespace quillmere
