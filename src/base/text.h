#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// UTF-8 is the program's text encoding; UTF-16 appears where stored formats or codecs need
// 16-bit character codes. Malformed input raises Error naming what was wrong.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// ASCII-only case folding, as the settings store's value names compare.
std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool startsWithIgnoreCaseAscii(std::string_view text, std::string_view prefix);
// Whether `part` occurs in `text`, ASCII letters compared without case; an empty part always does.
bool containsIgnoreCaseAscii(std::string_view text, std::string_view part);

// The text without the blanks and control characters (bytes up to 0x20) around it.
std::string_view trim(std::string_view text);

// The content of a JSON string (without the surrounding quotes), escaped per RFC 8259:
// quote, backslash and control characters are escaped; everything else is kept as it is.
std::string jsonEscape(std::string_view text);

} // namespace quillmere
