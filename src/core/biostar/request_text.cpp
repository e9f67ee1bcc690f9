#include "core/biostar/request_text.h"

#include "core/base/error.h"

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

} // namespace

std::string urlPathSegment(std::string_view what, std::string_view text) {
    if (text.empty()) {
        throw Error("The " + std::string(what) + " is empty");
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
        throw Error("The query text '" + std::string(text) +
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
        throw Error(std::string(what) + " '" + std::string(text) + "' is not an integer");
    }
    return text;
}

} // namespace quillmere
