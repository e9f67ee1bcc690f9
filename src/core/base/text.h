#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// UTF-8 is the program's text encoding; UTF-16 appears where stored formats or codecs need
// 16-bit character codes. Malformed input raises Error naming what was wrong.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// The code point of the UTF-8 sequence that starts at text[at] and its length in bytes; length 0
// when the bytes there are not a valid, shortest-form sequence of a code point (or `at` is past
// the end).
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};
Utf8Char decodeUtf8At(std::string_view text, std::size_t at);

// The columns a terminal gives a character, as wcwidth() does in a UTF-8 locale: 0 for combining
// marks, format characters (such as the zero-width joiner), Hangul medial vowels and final
// consonants, and C0/C1 control characters; 2 for East Asian wide and fullwidth characters (Han,
// kana, Hangul syllables, fullwidth forms, most emoji); 1 for every other one.
int codePointWidth(char32_t code);
// The columns UTF-8 text takes on a terminal: the sum of its characters' widths. A byte that is
// not part of a valid sequence counts 1 (it shows as U+FFFD). "Núria" 5, "김민준" 6, "e\u0301" 1.
std::size_t displayWidth(std::string_view utf8);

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
