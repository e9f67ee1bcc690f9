#include "base/error.h"
#include "base/text.h"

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
    for (std::string bad : {std::string("\xC3"), std::string("\xE2\x82"), std::string("\xFF"),
                            std::string("\xC0\xAF"), std::string("\xED\xA0\x80")}) {
        EXPECT_THROW(utf8ToUtf16(bad), Error) << bad.size();
    }
    EXPECT_THROW(utf16ToUtf8(std::u16string(1, u'\xD800')), Error);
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
    EXPECT_EQ(trim(std::string_view("\x01\x1a x \x00", 6)), "x");
    EXPECT_EQ(trim(" \t\r\n "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("caf\xC3\xA9 "), "caf\xC3\xA9");
}

} // namespace
} // namespace quillmere
