/*
 * Checks that a password survives being encoded into code characters mixed with random filler, and
 * that input which cannot be encoded or decoded is refused. The codec keeps its random source as
 * static state shared by the tests, so a test that needs exact filler lengths replaces it before
 * encoding and the fixture clears it afterwards. Encoded text is taken apart by layoutOf, and the
 * tests compare the resulting code characters and filler lengths with worked-out values. The last
 * tests cover the UTF-8 wrappers and the drawing of random strings.
 */
#include "core/base/error.h"
#include "core/settings/password_codec.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace quillmere {
namespace {

const std::u16string& security() {
    return PasswordCodec::defaultPasswordSecurityString();
}

// A stored text taken apart: the code characters and the length of every filler block
// (the leading one first, then the one after each code character).
struct Layout {
    std::u16string code;
    std::vector<std::size_t> blocks;
};

Layout layoutOf(const std::u16string& stored) {
    Layout layout;
    // The leading block exists before any code character is seen, so blocks holds one entry more
    // than code, even for empty input. With filler x and code characters A and B, "xxAxB" gives
    // the blocks 2, 1, 0.
    layout.blocks.push_back(0);
    for (char16_t c : stored) {
        if (security().find(c) != std::u16string::npos) {
            layout.code.push_back(c);
            layout.blocks.push_back(0);
        } else {
            ++layout.blocks.back();
        }
    }
    return layout;
}

class PasswordCodecTest : public ::testing::Test {
protected:
    // The random source outlives the test object, so a fixed one left in place would decide the
    // draws of later tests too.
    void TearDown() override { PasswordCodec::setRandomSource({}); }
    // Every draw gives the largest value the bound allows (or the smallest, with low = true).
    static void drawExtremes(bool low) {
        PasswordCodec::setRandomSource([low](std::size_t bound) { return low ? 0 : bound - 1; });
    }
};

TEST_F(PasswordCodecTest, RoundTripsAndEverySaveDiffers) {
    const std::u16string password = u"S3cr\u00e9t \"q\" \\ \u00ff";
    std::set<std::u16string> seen;
    for (int i = 0; i < 20; ++i) {
        std::u16string stored = PasswordCodec::encodePassword(password, security(), 0, 5);
        EXPECT_EQ(PasswordCodec::decodePassword(stored, security()), password);
        seen.insert(stored);
    }
    // Random filler can repeat by chance, so the check tolerates up to four repeats among the
    // twenty saves.
    EXPECT_GT(seen.size(), 15u);
}

TEST_F(PasswordCodecTest, EmptyPasswordIsFillerOnly) {
    for (bool low : {true, false}) {
        drawExtremes(low);
        std::u16string stored = PasswordCodec::encodePassword(u"", security(), 0, 5);
        Layout layout = layoutOf(stored);
        EXPECT_TRUE(layout.code.empty());
        // Even the lowest draw leaves one filler character. An empty password is therefore stored
        // as non-empty text and stays distinct from the empty string that encodePassword returns
        // on refusal.
        EXPECT_EQ(stored.size(), low ? 1u : 5u);
        EXPECT_EQ(PasswordCodec::decodePassword(stored, security()), u"");
    }
}

TEST_F(PasswordCodecTest, EqualCharactersGiveDifferentCodeCharacters) {
    Layout layout = layoutOf(PasswordCodec::encodePassword(u"aa", security(), 0, 5));
    ASSERT_EQ(layout.code.size(), 4u);
    // Each password character takes two code characters. The security string is rotated as
    // encoding goes on, so the second "a" maps to another pair.
    EXPECT_NE(layout.code.substr(0, 2), layout.code.substr(2, 2));
}

TEST_F(PasswordCodecTest, FillerAnywhereIsIgnoredAndALostCodeCharacterIsDetected) {
    std::u16string stored = PasswordCodec::encodePassword(u"door42", security(), 0, 5);
    std::u16string filler;
    for (char16_t c : PasswordCodec::alphabet()) {
        if (security().find(c) == std::u16string::npos) {
            filler.push_back(c);
        }
    }
    ASSERT_EQ(filler.size(), 48u);
    for (std::size_t at = 0; at <= stored.size(); ++at) {
        std::u16string padded = stored;
        // The start index is at most 39 and the pool holds 48 characters, so three filler
        // characters are inserted at every position.
        padded.insert(at, filler.substr(at % 40, 3));
        EXPECT_EQ(PasswordCodec::decodePassword(padded, security()), u"door42") << at;
    }
    std::u16string noFiller;
    for (char16_t c : stored) {
        if (security().find(c) != std::u16string::npos) {
            noFiller.push_back(c);
        }
    }
    EXPECT_EQ(PasswordCodec::decodePassword(noFiller, security()), u"door42");
    // Six characters give twelve code characters. Dropping one leaves eleven, which cannot be
    // paired, and decoding answers with the single character U+0001 instead of a wrong password.
    EXPECT_EQ(PasswordCodec::decodePassword(noFiller.substr(1), security()), u"\x0001");
}

TEST_F(PasswordCodecTest, InvalidSecurityStrings) {
    const std::u16string good = security();
    const std::u16string cases[] = {
        good.substr(0, 15),           // too short
        good.substr(0, 15) + good[0], // a character twice
        good.substr(0, 15) + u'!',    // outside the alphabet
    };
    for (const std::u16string& bad : cases) {
        EXPECT_FALSE(PasswordCodec::isValidSecurityString(bad));
        EXPECT_EQ(PasswordCodec::encodePassword(u"pwd", bad, 0, 5), u"");
        EXPECT_EQ(PasswordCodec::decodePassword(u"abcd", bad), u"\x0001");
    }
    EXPECT_TRUE(PasswordCodec::isValidSecurityString(PasswordCodec::makeSecurityString()));
    EXPECT_TRUE(PasswordCodec::isValidSecurityString(PasswordCodec::alphabet()));
}

TEST_F(PasswordCodecTest, BoundsAreNormalisedAndCapped) {
    struct Case {
        int minV, maxV;
        bool low;
        std::size_t leading, later;
    };
    // After the bounds are put in order and range, a later block has from min to max - 1
    // characters and the leading block one more. Bounds 5 and 2 become 2 and 5, giving 2 to 4
    // later and 3 to 5 leading; equal bounds 3 and 3 give exactly 3 and 4.
    const Case cases[] = {
        {0, 5, true, 1, 0},       {0, 5, false, 5, 4},  // the program's bounds
        {5, 2, true, 3, 2},       {5, 2, false, 5, 4},  // swapped
        {-3, 2, true, 1, 0},      {-3, 2, false, 2, 1}, // raised to 0
        {3, 3, false, 4, 3},      {3, 3, true, 4, 3},   // equal bounds
        {98, 150, false, 48, 48},                       // lowered to 100, blocks capped at the pool
    };
    for (const Case& c : cases) {
        drawExtremes(c.low);
        std::u16string stored = PasswordCodec::encodePassword(u"ab", security(), c.minV, c.maxV);
        Layout layout = layoutOf(stored);
        ASSERT_EQ(layout.blocks.size(), 5u);
        EXPECT_EQ(layout.blocks[0], c.leading) << c.minV << "," << c.maxV;
        for (std::size_t i = 1; i < layout.blocks.size(); ++i) {
            EXPECT_EQ(layout.blocks[i], c.later) << c.minV << "," << c.maxV << " block " << i;
        }
        EXPECT_EQ(PasswordCodec::decodePassword(stored, security()), u"ab");
    }
}

TEST_F(PasswordCodecTest, RepresentableCharactersStopAtSixteenTimesTheLength) {
    Layout layout = layoutOf(PasswordCodec::encodePassword(u"\u00ff", security(), 0, 5));
    ASSERT_EQ(layout.code.size(), 2u);
    EXPECT_EQ(layout.code[0], security()[15]); // low four bits: 15
    EXPECT_EQ(layout.code[1], security()[14]); // high bits: 15 after one rotation
    // Sixteen code characters times sixteen high values cover 0 to 255, so U+0100 is the first
    // character out of reach. One such character refuses the whole text, including the "a" before
    // it.
    EXPECT_EQ(PasswordCodec::encodePassword(u"a\u0100", security(), 0, 5), u"");
    EXPECT_EQ(PasswordCodec::encodePassword(u"\u20ac", security(), 0, 5), u"");
}

TEST_F(PasswordCodecTest, StoredPasswordBoundaryIsUtf8AndRefusesWhatCannotBeStored) {
    const std::string sec = "10Vu69fAPnNl8hrM";
    std::string stored = encodeStoredPassword("Jos\xC3\xA9 \"x\"", sec);
    EXPECT_EQ(decodeStoredPassword(stored, sec), "Jos\xC3\xA9 \"x\"");
    try {
        encodeStoredPassword("euro \xE2\x82\xAC", sec);
        FAIL() << "a euro sign cannot be stored";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "The password holds a character that cannot be stored; use "
                               "letters, digits and Latin-1 symbols only");
    }
    EXPECT_THROW(encodeStoredPassword("x", "short"), Error);
    // Decoding reports an unusable security string through the U+0001 marker, while encoding with
    // the same string throws.
    EXPECT_EQ(decodeStoredPassword("abc", "short"), "\x01");
}

TEST_F(PasswordCodecTest, MakeRndStringDrawsWithoutRepetition) {
    std::u16string drawn = PasswordCodec::makeRandomString(u"abcdef", 6);
    EXPECT_EQ(std::set<char16_t>(drawn.begin(), drawn.end()).size(), 6u);
    EXPECT_EQ(PasswordCodec::makeRandomString(u"abc", 10).size(), 3u);
    drawExtremes(true);
    // A drawn character leaves the pool, so drawing index 0 three times takes a, then b, then c.
    EXPECT_EQ(PasswordCodec::makeRandomString(u"abcdef", 3), u"abc");
}

} // namespace
} // namespace quillmere
