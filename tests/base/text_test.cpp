/*
 * Checks the text helpers against fixed inputs: conversion between UTF-8 and UTF-16, terminal
 * column width, JSON escaping, ASCII-only case folding and trimming. Non-ASCII input is mostly
 * written as raw bytes, so the cases do not depend on how the compiler reads the source. Width is
 * tested twice, once through whole strings with known totals and once per code point against the C
 * library. The tests share no data; the one that changes the process locale sets "C" when it
 * reaches its end.
 */
#include "core/base/error.h"
#include "core/base/text.h"

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(Text, Utf8AndUtf16RoundTripIncludingSurrogatePairs) {
    const std::string text = "Plant \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5"; // é € and an emoji
    std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Plant \u00e9 \u20ac \U0001F525");
    EXPECT_EQ(utf16ToUtf8(wide), text);
}

TEST(Text, MalformedEncodingsAreRefused) {
    // In order: a lead byte without its continuation, a three-byte sequence cut after two, a byte
    // that no UTF-8 sequence contains, an overlong form of '/', and an encoded surrogate (U+D800).
    // The message prints the size since the bytes themselves may not be printable.
    for (std::string bad : {std::string("\xC3"), std::string("\xE2\x82"), std::string("\xFF"),
                            std::string("\xC0\xAF"), std::string("\xED\xA0\x80")}) {
        EXPECT_THROW(utf8ToUtf16(bad), Error) << bad.size();
    }
    EXPECT_THROW(utf16ToUtf8(std::u16string(1, u'\xD800')), Error);
}

TEST(Text, DisplayWidthCountsTerminalColumns) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
    };
    // Widths add up per code point, not per visible glyph: the two emoji around the ZWJ give 2 + 0
    // + 2 = 4. Some literals are split before "b" because b is a hex digit and would otherwise
    // become part of the preceding \x escape.
    const Case cases[] = {
        {"ASCII", "Marta Puig", 10},
        {"Latin-1 letters, precomposed", "N\xC3\xBAria Sol\xC3\xA0", 10},
        {"combining acute accents", "Nu\xCC\x81ria Sola\xCC\x80", 10},
        {"Korean syllables", "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80", 6},          // 김민준
        {"Korean in decomposed jamo", "\xE1\x84\x80\xE1\x85\xB5\xE1\x86\xB7", 2}, // 김
        {"Chinese", "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E Wang", 11},             // 王小明
        {"Japanese kana", "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89", 6},             // さくら
        {"fullwidth Latin", "\xEF\xBC\xA1\xEF\xBC\xA2", 4},
        {"emoji", "\xF0\x9F\x94\xA5 ok", 5},
        {"emoji joined by ZWJ", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 4},
        {"variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F", 1},
        {"zero-width space",
         "a\xE2\x80\x8B"
         "b",
         2},
        {"control characters",
         "a\x1B\x7F\xC2\x9B"
         "b",
         2},
        {"invalid bytes count one each",
         "a\xFF\xC3"
         "b",
         4},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayWidth(c.text), c.width) << c.what;
    }
}

// The width table agrees with the C library's wcwidth() in a UTF-8 locale, character by
// character, on every plane that holds characters.
TEST(Text, CodePointWidthAgreesWithWcwidth) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    std::size_t differences = 0;
    for (char32_t code = 0x20; code < 0x110000; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        const int expected = ::wcwidth(static_cast<wchar_t>(code));
        if (expected < 0) {
            continue; // not a printable character for the C library
        }
        // The && counts a difference only when the widths disagree, and only the first ten are
        // reported one by one; the total is checked at the end.
        if (codePointWidth(code) != expected && ++differences <= 10) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(code) << ": "
                          << codePointWidth(code) << " columns, wcwidth " << expected;
        }
    }
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(differences, 0u);
}

TEST(Text, JsonEscapeFollowsRfc8259) {
    EXPECT_EQ(jsonEscape("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(jsonEscape(std::string("\n\t\x01", 3)), "\\n\\t\\u0001");
    EXPECT_EQ(jsonEscape("/ \xC3\xA9"), "/ \xC3\xA9");
}

TEST(Text, CaseInsensitiveComparisonIsAsciiOnly) {
    EXPECT_TRUE(equalsIgnoreCaseAscii("Device_12", "DEVICE_12"));
    EXPECT_FALSE(equalsIgnoreCaseAscii("device_1", "device_12"));
    EXPECT_EQ(toLowerAscii("E_ReportHeader"), "e_reportheader");
    EXPECT_TRUE(startsWithIgnoreCaseAscii("HTTPS://host", "https://"));
    EXPECT_TRUE(startsWithIgnoreCaseAscii("dword:0000002a", "DWORD:"));
    EXPECT_FALSE(startsWithIgnoreCaseAscii("http", "https://"));
    EXPECT_FALSE(startsWithIgnoreCaseAscii("\xC3\x89xit", "\xC3\xA9"));
    EXPECT_TRUE(containsIgnoreCaseAscii("Main Entrance", "ENTR"));
    EXPECT_TRUE(containsIgnoreCaseAscii("Main Entrance", ""));
    EXPECT_FALSE(containsIgnoreCaseAscii("Main", "Main Entrance"));
}

TEST(Text, TrimDropsBlanksAndControlCharactersAtBothEndsOnly) {
    EXPECT_EQ(trim(" \t value with  spaces\r\n"), "value with  spaces");
    // The explicit length 6 keeps the final NUL in the input; a plain literal would end before it.
    EXPECT_EQ(trim(std::string_view("\x01\x1a x \x00", 6)), "x");
    EXPECT_EQ(trim(" \t\r\n "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("caf\xC3\xA9 "), "caf\xC3\xA9");
}

} // namespace
} // namespace quillmere
