/*
 * Prepares text for CSV files that a spreadsheet opens. csvRecord quotes and joins fields but does
 * not guard against formulas, so a caller who wants that passes each field through spreadsheetText
 * first. The separator can come from spreadsheetSeparator, given a locale name such as
 * numericLocaleName returns.
 */
#include "core/base/csv.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string_view>

namespace quillmere {

namespace {

std::string csvField(const std::string& text, char separator) {
    // The closing NUL ends the set for find_first_of, which reads it as a C string.
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    if (text.find_first_of(special) == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // Doubling keeps a quote from ending the field: a"b becomes "a""b".
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

// An empty list of fields still gives a line, holding CR LF alone.
std::string csvRecord(const std::vector<std::string>& fields, char separator) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        line += csvField(fields[i], separator);
    }
    return line + "\r\n";
}

std::string spreadsheetText(const std::string& text) {
    constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    // Only the first character counts, so a negative number such as -5 is also kept as text, '-5.
    if (!text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos) {
        return "'" + text;
    }
    return text;
}

char spreadsheetSeparator(const std::string& locale) {
    if (locale_t installed = ::newlocale(LC_NUMERIC_MASK, locale.c_str(), nullptr)) {
        const std::string_view point = ::nl_langinfo_l(RADIXCHAR, installed);
        ::freelocale(installed);
        return point == "," ? ';' : ',';
    }
    // The languages whose numbers take a decimal comma.
    static constexpr std::array<std::string_view, 30> kDecimalComma = {
        "bg", "ca", "cs", "da", "de", "el", "es", "et", "eu", "fi", "fr", "gl", "hr", "hu", "id",
        "it", "lt", "lv", "nb", "nl", "nn", "pl", "pt", "ro", "ru", "sk", "sl", "sr", "sv", "uk"};
    // "ca_ES.UTF-8" is cut to "ca"; a name without any of these marks, such as "es", stays whole.
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    return std::find(kDecimalComma.begin(), kDecimalComma.end(), language) != kDecimalComma.end()
               ? ';'
               : ',';
}

std::string numericLocaleName() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        // A variable set to an empty string counts as unset, and the next one is tried.
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

} // namespace quillmere
