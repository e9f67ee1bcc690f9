// The stored list of punch event types: read as the program writes it and as an administrator may
// have typed it, written back in the one stored form, and only whole numbers let in.

#include "core/settings/punch_event_types.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(PunchEventTypesTest, StoredListReadAndWritten) {
    const std::vector<std::string> codes = {"4865", "4867"};
    EXPECT_EQ(punchEventText(codes), "'4865','4867'");
    EXPECT_EQ(punchEventText({}), "");
    for (const char* stored :
         {"'4865','4867'", "\"4865\", \"4867\"", " 4865 ,,4867,", "4865,4867"}) {
        EXPECT_EQ(punchEventCodes(stored), codes) << stored;
    }
    EXPECT_TRUE(punchEventCodes("").empty());
}

TEST(PunchEventTypesTest, OnlyWholeNumbersAndTheVerifyAndIdentifySuccesses) {
    EXPECT_TRUE(isEventTypeCode("4865"));
    for (const char* code : {"", "48a5", "-1", "1 OR 1=1", "4865'"}) {
        EXPECT_FALSE(isEventTypeCode(code)) << code;
    }
    EXPECT_TRUE(isSuggestedPunchType("VERIFY_SUCCESS_FINGER"));
    EXPECT_TRUE(isSuggestedPunchType("IDENTIFY_SUCCESS_FACE"));
    EXPECT_FALSE(isSuggestedPunchType("VERIFY_FAIL_CARD"));
}

} // namespace
} // namespace quillmere
