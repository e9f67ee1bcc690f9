/*
 * Reads and writes settings as registry export text. On import, decodeLines turns the bytes into
 * numbered UTF-8 lines, Parser turns those into changes and notes on what it skipped, and only
 * then does importRegFile apply the changes to the store. Export goes the other way: the values
 * are filtered, sorted, written one per line and encoded as UTF-16LE with a byte order mark.
 * Malformed text ends an import with an error naming the line, whereas well-formed content that
 * does not concern the settings key is skipped.
 */
#include "core/settings/reg_file.h"

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quillmere {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// The parser and the writer both put the key path straight after this, so the path must bring its
// own leading backslash.
constexpr std::string_view kHive = "HKEY_CURRENT_USER";

// The number counts from 1 and travels with the text, so that errors found during parsing can
// still name the line.
struct Line {
    std::size_t number;
    std::string text; // UTF-8, without the line break
};

[[noreturn]] void failAt(std::size_t line, const std::string& reason) {
    throw Error(ErrorKind::store, "Settings file, line " + std::to_string(line) + ": " + reason);
}

// Lines are split at the line feed alone, so this is what makes CRLF and LF files read the same.
void dropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
}

// Splits the file into UTF-8 lines, checking the encoding line by line.
std::vector<Line> decodeLines(std::string_view bytes) {
    std::vector<Line> lines;
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) {
            throw Error(ErrorKind::store,
                        "Settings file: the UTF-16 text ends in half a character");
        }
        // Splitting happens on whole 16-bit units, not bytes, since a 0A byte can be half of
        // another character: U+0A05 is stored as 05 0A.
        std::u16string line;
        auto flush = [&] {
            std::string text;
            try {
                text = utf16ToUtf8(line);
            } catch (const Error&) {
                failAt(lines.size() + 1, "the text is not valid UTF-16");
            }
            dropCarriageReturn(text);
            lines.push_back({lines.size() + 1, std::move(text)});
            line.clear();
        };
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            // The low byte comes first. The casts to unsigned char keep bytes of 80 and above from
            // being sign-extended into the other half.
            auto c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (c == u'\n') {
                flush();
            } else {
                line.push_back(c);
            }
        }
        if (!line.empty()) {
            flush(); // a last line without a line break
        }
        return lines;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        throw Error(ErrorKind::store,
                    "Settings file: UTF-16 big-endian text is not supported; use UTF-16LE or "
                    "UTF-8");
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    std::size_t start = 0;
    while (true) {
        // When no line feed is left, find gives npos and the minimum turns it into the end of the
        // text.
        std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string text(bytes.substr(start, end - start));
        try {
            // The converted text is discarded; the call is made only because it throws on invalid
            // UTF-8.
            utf8ToUtf16(text);
        } catch (const Error&) {
            failAt(lines.size() + 1, "the text is neither UTF-16LE with a byte order mark nor "
                                     "valid UTF-8");
        }
        dropCarriageReturn(text);
        lines.push_back({lines.size() + 1, std::move(text)});
        // For "a\n" the size is 2 and end is 1, so one line is returned. An empty file yields a
        // single empty line here, which the header check then refuses.
        if (end + 1 >= bytes.size()) {
            return lines; // the break that ends the last line starts no line of its own
        }
        start = end + 1;
    }
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads a quoted string starting at text[0] == '"'; only \\ and \" are escapes. Leaves `text`
// after the closing quote.
std::string readQuoted(std::string_view& text, std::size_t line) {
    std::string out;
    std::size_t i = 1;
    while (true) {
        // Reached whenever the line runs out, so a quoted string cannot span lines.
        if (i >= text.size()) {
            failAt(line, "a string has no closing quote");
        }
        char c = text[i];
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
                failAt(line, "a string holds a backslash that is not \\\\ or \\\"");
            }
            // Steps onto the escaped character, which is then added like an ordinary one, so an
            // escaped quote does not end the string.
            c = text[++i];
        }
        out += c;
        ++i;
    }
    text.remove_prefix(i + 1);
    return out;
}

// Parses the comma-separated bytes of a hex value (continuation backslashes already removed).
std::string readHexBytes(std::string_view data, std::size_t line) {
    std::string out;
    data = trim(data);
    if (data.empty()) {
        return out;
    }
    while (true) {
        std::string_view item = trim(data.substr(0, data.find(',')));
        // An empty item fails here too, so a trailing or doubled comma is refused. The check also
        // means stoi below gets nothing but two hex digits.
        if (item.size() != 2 || !isHexDigit(item[0]) || !isHexDigit(item[1])) {
            failAt(line, "hex data must be two-digit bytes separated by commas");
        }
        out += static_cast<char>(std::stoi(std::string(item), nullptr, 16));
        std::size_t comma = data.find(',');
        if (comma == std::string_view::npos) {
            return out;
        }
        data.remove_prefix(comma + 1);
    }
}

// A REG_SZ given as hex(1): UTF-16LE bytes ending in a NUL character.
std::string hexText(const std::string& bytes, std::size_t line) {
    // An even count is what allows the loop below to read bytes[i + 1].
    if (bytes.size() % 2 != 0) {
        failAt(line, "hex(1) data must hold whole UTF-16 characters");
    }
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    // Takes off one terminator if there is one: 41,00,00,00 gives "A". Data without it is
    // accepted, and NULs further inside stay part of the text.
    if (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    try {
        return utf16ToUtf8(text);
    } catch (const Error&) {
        failAt(line, "hex(1) data is not valid UTF-16 text");
    }
}

SettingValue dwordValue(std::string name, std::uint32_t word) {
    const SettingDefinition* definition = findSetting(name);
    // The file has no boolean type, so the setting's definition decides. A dword of 2 for a
    // boolean setting stays an integer instead of being turned into true.
    if (definition && definition->kind == ValueKind::Boolean && word <= 1) {
        return SettingValue::Boolean(std::move(name), word == 1);
    }
    // Values above 7fffffff become negative, as ffffffff gives -1; valueLine reverses this with
    // the opposite cast.
    return SettingValue::Integer(std::move(name), static_cast<std::int32_t>(word));
}

// Serves for one run, which moves the collected content out. next_ is shared by run and readHex,
// so that continuation lines are consumed where the hex value is read and are not parsed again as
// lines of their own. key_state_ carries the latest key line's verdict to the values after it.
class Parser {
public:
    Parser(std::vector<Line> lines, const std::string& keyPath)
        : lines_(std::move(lines)), key_(std::string(kHive) + keyPath) {}

    RegFileContent run() {
        // The line list can be empty when a UTF-16 file holds nothing but its byte order mark.
        if (lines_.empty() || trim(lines_[0].text) != kHeader) {
            failAt(1, "the file does not start with \"" + std::string(kHeader) + "\"");
        }
        for (next_ = 1; next_ < lines_.size();) {
            // next_ moves on before the line is handled, so readHex finds it pointing at the first
            // possible continuation line.
            const Line& line = lines_[next_++];
            std::string_view text = trim(line.text);
            if (text.empty() || text.front() == ';') {
                continue;
            }
            if (text.front() == '[') {
                readKey(text, line.number);
            } else if (text.front() == '"' || text.front() == '@') {
                readValue(text, line.number);
            } else {
                failAt(line.number, "not a key, a value or a comment");
            }
        }
        return std::move(content_);
    }

private:
    // None lasts until the first key line, and a value found then is an error. Under Other, values
    // are still parsed but produce no changes.
    enum class Key { None, Settings, Other };

    void readKey(std::string_view text, std::size_t line) {
        if (text.size() < 3 || text.back() != ']') {
            failAt(line, "a key line must be [key name]");
        }
        std::string_view name = text.substr(1, text.size() - 2);
        // A key deletion is reported and not carried out, even for the settings key itself. The
        // state becomes Other, so values listed under it are dropped as well.
        if (name.starts_with('-')) {
            skip(line, "deletion of key [" + std::string(name.substr(1)) + "]");
            key_state_ = Key::Other;
        } else if (equalsIgnoreCaseAscii(name, key_)) {
            key_state_ = Key::Settings;
        } else {
            skip(line, "key [" + std::string(name) + "]: not the settings key");
            key_state_ = Key::Other;
        }
    }

    void readValue(std::string_view text, std::size_t line) {
        std::string name;
        // The @ sign stands for the key's default value, kept here under an empty name; valueLine
        // writes an empty name back as @.
        if (text.front() == '@') {
            text.remove_prefix(1);
        } else {
            name = readQuoted(text, line);
            if (std::optional<std::string> problem = unwritableValueName(name)) {
                failAt(line, "a value name is refused: " + *problem);
            }
        }
        text = trim(text);
        if (!text.starts_with('=')) {
            failAt(line, "a value name must be followed by =");
        }
        text = trim(text.substr(1));
        if (key_state_ == Key::None) {
            failAt(line, "a value comes before any key");
        }
        // Parsed under other keys too: this consumes their hex continuation lines, and malformed
        // data is an error wherever it stands.
        std::optional<SettingChange> change = readData(name, text, line);
        if (change && key_state_ == Key::Settings) {
            // A removal carries only a placeholder empty text, so there is no value to judge.
            if (std::optional<std::string> problem =
                    change->remove ? std::nullopt : unstorableValue(change->value)) {
                failAt(line, *problem);
            }
            content_.changes.push_back(std::move(*change));
        }
    }

    std::optional<SettingChange> readData(std::string name, std::string_view text,
                                          std::size_t line) {
        if (text == "-") {
            return SettingChange{SettingValue::Text(std::move(name), {}), true};
        }
        if (text.starts_with('"')) {
            std::string value = readQuoted(text, line);
            // readQuoted has moved text past the closing quote, so what remains must be blank.
            if (!trim(text).empty()) {
                failAt(line, "text follows the closing quote of a string");
            }
            return SettingChange{SettingValue::Text(std::move(name), std::move(value))};
        }
        if (startsWithIgnoreCaseAscii(text, "dword:")) {
            std::string_view digits = text.substr(6);
            // Exactly 8 digits means the number fits 32 bits and stoul cannot fail on it.
            if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), isHexDigit)) {
                failAt(line, "a dword must be 8 hex digits");
            }
            auto word = static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16));
            return SettingChange{dwordValue(std::move(name), word)};
        }
        if (startsWithIgnoreCaseAscii(text, "hex")) {
            return readHex(std::move(name), text.substr(3), line);
        }
        failAt(line, "unknown value type");
    }

    // hex:..., hex(N):..., continued on the next lines while a line ends with a backslash.
    std::optional<SettingChange> readHex(std::string name, std::string_view text,
                                         std::size_t line) {
        std::string type = "hex";
        if (text.starts_with('(')) {
            std::size_t close = text.find(')');
            // Without a closing parenthesis the digits come out empty and are refused, so close is
            // a real position by the time it is used for removing the prefix.
            std::string_view digits =
                text.substr(1, close == std::string_view::npos ? 0 : close - 1);
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isHexDigit)) {
                failAt(line, "a hex value type must be hex(N) with N in hex digits");
            }
            type = "hex(" + std::string(digits) + ")";
            text.remove_prefix(close + 1);
        }
        if (!text.starts_with(':')) {
            failAt(line, "hex data must follow a colon");
        }
        std::string data(text.substr(1));
        // Each trailing backslash is replaced by the next line without its indent: "41,00,\"
        // followed by "  00,00" becomes "41,00,00,00". The line text was trimmed earlier, so
        // blanks after a backslash do not hide it.
        while (!data.empty() && data.back() == '\\') {
            data.pop_back();
            if (next_ >= lines_.size()) {
                failAt(line, "hex data continues past the end of the file");
            }
            data += trim(lines_[next_++].text);
        }
        // The bytes are checked before the type is looked at, so bad data is an error even in a
        // value that would be skipped.
        std::string bytes = readHexBytes(data, line);
        if (equalsIgnoreCaseAscii(type, "hex(1)")) {
            return SettingChange{SettingValue::Text(std::move(name), hexText(bytes, line))};
        }
        // Under another key nothing is noted, because readKey has already reported that key as a
        // whole.
        if (key_state_ == Key::Settings) {
            skip(line, "value \"" + name + "\" of type " + type);
        }
        return std::nullopt;
    }

    void skip(std::size_t line, const std::string& what) {
        content_.skipped.push_back("line " + std::to_string(line) + ": skipped " + what);
    }

    std::vector<Line> lines_;
    std::string key_;
    std::size_t next_ = 0;
    Key key_state_ = Key::None;
    RegFileContent content_;
};

// Escapes just the two characters readQuoted accepts after a backslash, so a path such as C:\x is
// written as "C:\\x" and reads back unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string hexPair(unsigned value) {
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02x", value & 0xFFu);
    return buffer;
}

// A text as regedit writes a REG_SZ in hex: UTF-16LE with its NUL, wrapped under 80 columns.
std::string hexTextLine(const std::string& head, const std::string& text) {
    std::u16string wide = utf8ToUtf16(text);
    wide.push_back(u'\0');
    std::string out = head + "hex(1):";
    std::size_t column = out.size();
    for (std::size_t i = 0; i < wide.size() * 2; ++i) {
        // Even positions give the low byte of character i / 2 and odd ones its high byte, the
        // order hexText expects.
        unsigned byte = i % 2 == 0 ? wide[i / 2] & 0xFFu : static_cast<unsigned>(wide[i / 2] >> 8);
        std::string item = hexPair(byte) + (i + 1 < wide.size() * 2 ? "," : "");
        // Stopping at 78 leaves room for the continuation backslash in column 79. The new line
        // starts at column 2 because of its two-space indent, which readHex trims off.
        if (column + item.size() > 78) {
            out += "\\\r\n  ";
            column = 2;
        }
        out += item;
        column += item.size();
    }
    return out;
}

std::string valueLine(const SettingValue& value) {
    // The reader refuses names by the same check, so a name that could not be imported again stops
    // the export.
    if (std::optional<std::string> problem = unwritableValueName(value.name)) {
        throw Error(ErrorKind::store,
                    "A value name cannot be written to a settings file: " + *problem);
    }
    std::string head = (value.name.empty() ? "@" : quoted(value.name)) + "=";
    // Booleans and integers are both written as a dword; a negative integer appears in two's
    // complement, -1 as ffffffff.
    if (value.kind != ValueKind::Text) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<std::uint32_t>(value.integer));
        return head + "dword:" + word;
    }
    // A quoted string has to stay on one line, so text with line breaks or NULs goes out as hex.
    // The explicit length 3 makes the NUL part of the searched set instead of its end.
    if (value.text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return hexTextLine(head, value.text);
    }
    return head + quoted(value.text);
}

} // namespace

std::optional<std::string> unwritableValueName(std::string_view name) {
    // Tested ahead of the control characters, which include both line breaks, so that the more
    // exact reason is given.
    if (name.find_first_of("\r\n") != std::string_view::npos) {
        return "it holds a line break";
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // U+0080 to U+009F are the bytes C2 80 to C2 9F in UTF-8, so U+0085 is caught as C2 85
        // while the no-break space, C2 A0, passes.
        const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            return "it holds a control character";
        }
    }
    try {
        utf8ToUtf16(name);
    } catch (const Error&) {
        return "it is not valid UTF-8 text";
    }
    return std::nullopt;
}

RegFileContent parseRegText(std::string_view bytes, const std::string& keyPath) {
    return Parser(decodeLines(bytes), keyPath).run();
}

std::string writeRegText(const std::string& keyPath, std::vector<SettingValue> values) {
    // Sorting without regard to case makes the output independent of the order the values came in;
    // names that differ only in case keep their given order.
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
        return toLowerAscii(a.name) < toLowerAscii(b.name);
    });
    std::string text = std::string(kHeader) + "\r\n\r\n[" + std::string(kHive) + keyPath + "]\r\n";
    for (const SettingValue& value : values) {
        text += valueLine(value) + "\r\n";
    }
    text += "\r\n";
    std::u16string wide = utf8ToUtf16(text);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + wide.size() * 2);
    for (char16_t c : wide) {
        // Low byte first, matching the FF FE mark at the start, which decodeLines uses to
        // recognise the encoding.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::vector<std::string> importRegFile(SettingsStore& registry, std::string_view bytes) {
    // The whole text is parsed before anything is applied, so a mistake on the last line leaves
    // the settings as they were.
    RegFileContent content = parseRegText(bytes, registry.currentPath());
    registry.apply(content.changes);
    return content.skipped;
}

std::string exportRegFile(SettingsStore& registry, bool includeSecrets) {
    std::vector<SettingValue> values = registry.values();
    if (!includeSecrets) {
        // Removes secrets from the local list only. The exported text then has no line for them,
        // so importing it brings no change to those settings.
        std::erase_if(values,
                      [](const SettingValue& value) { return isSecretSetting(value.name); });
    }
    return writeRegText(registry.currentPath(), std::move(values));
}

} // namespace quillmere
