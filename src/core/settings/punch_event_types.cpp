#include "core/settings/punch_event_types.h"

#include <algorithm>

namespace quillmere {

std::vector<std::string> punchEventCodes(const std::string& stored) {
    std::vector<std::string> codes;
    std::string code;
    const auto flush = [&codes, &code] {
        if (!code.empty()) {
            codes.push_back(code);
        }
        code.clear();
    };
    for (char c : stored) {
        if (c == ',') {
            flush();
        } else if (c != '\'' && c != '"' && c != ' ') {
            code += c;
        }
    }
    flush();
    return codes;
}

std::string punchEventText(const std::vector<std::string>& codes) {
    std::string text;
    for (const std::string& code : codes) {
        text += (text.empty() ? "'" : ",'") + code + "'";
    }
    return text;
}

bool isSuggestedPunchType(const std::string& name) {
    return name.starts_with("VERIFY_SUCCESS") || name.starts_with("IDENTIFY_SUCCESS");
}

bool isEventTypeCode(std::string_view code) {
    return !code.empty() &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace quillmere
