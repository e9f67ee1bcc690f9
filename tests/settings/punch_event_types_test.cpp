// The stored list of punch event types: read as the program writes it and as an administrator may
// have typed it, written back in the one stored form, and only whole numbers let in.

#include "core/base/error.h"
#include "core/settings/punch_event_types.h"
#include "core/settings/value_map.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(PunchEventTypesTest, StoredListReadAndWritten) {
    const std::vector<std::string> codes = {"4865", "4867"};
    EXPECT_EQ(punchEventText(codes), "'4865','4867'");
    EXPECT_EQ(punchEventText({}), "");
    for (const char* stored :
         {"'4865','4867'", "\"4865\", \"4867\"", " 4865 , 4867 ", "4865,4867"}) {
        EXPECT_EQ(punchEventCodes(stored), codes) << stored;
    }
    EXPECT_TRUE(punchEventCodes("").empty());
}

TEST(PunchEventTypesTest, OnlyWholeNumbersAndTheVerifyAndIdentifySuccesses) {
    EXPECT_TRUE(isEventTypeCode("4865"));
    EXPECT_TRUE(isEventTypeCode("2147483647"));
    for (const char* code : {"", "48a5", "-1", "1 OR 1=1", "4865'", "2147483648"}) {
        EXPECT_FALSE(isEventTypeCode(code)) << code;
    }
    EXPECT_TRUE(isSuggestedPunchType("VERIFY_SUCCESS_FINGER"));
    EXPECT_TRUE(isSuggestedPunchType("IDENTIFY_SUCCESS_FACE"));
    EXPECT_FALSE(isSuggestedPunchType("VERIFY_FAIL_CARD"));
}

TEST(PunchEventTypesTest, EveryFormAnInstallationHoldsReadsAsTheSameNumbers) {
    const std::vector<std::int32_t> codes = {4865, 4867};
    for (const char* stored : {"'4865','4867'", "\"4865\",\"4867\"", "4865,4867",
                               " '4865' ,\t'4867' ", "'04865','4867'", "'4865',\"4867\""}) {
        EXPECT_EQ(readPunchEventTypes(stored), codes) << stored;
        EXPECT_EQ(punchEventTypesProblem(stored), std::nullopt) << stored;
    }
    EXPECT_EQ(readPunchEventTypes("'0','2147483647'"), (std::vector<std::int32_t>{0, 2147483647}));
    EXPECT_TRUE(readPunchEventTypes("").empty());
    EXPECT_TRUE(readPunchEventTypes("  ").empty());
}

// What the refusal says for each kind of fault: the setting, the rule and the entry at fault.
TEST(PunchEventTypesTest, AnythingButWholeNumbersIsRefusedNamingTheSettingAndTheEntry) {
    const std::string rule = "\"event_type_punches\" must list event-type codes as '4865','4867' "
                             "(whole numbers from 0 to 2147483647, each in single quotes, "
                             "separated by commas)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'4865'],\"injected\":[\"x", ": \"'4865']\" is not one"},
        {"'4865'\"", ": \"'4865'\"\" is not one"},  // a stray quote
        {"'4865\"", ": \"'4865\"\" is not one"},    // quotes that differ
        {"'4865", ": \"'4865\" is not one"},        // a quote that does not close
        {"'", ": \"'\" is not one"},                // a quote alone
        {"['4865']", ": \"['4865']\" is not one"},  // brackets
        {"'4865',,'4867'", ": an entry is empty"},  // a blank entry
        {"'4865', ,'4867'", ": an entry is empty"}, // a blank entry of spaces
        {"'4865',", ": an entry is empty"},         // a trailing comma
        {",'4865'", ": an entry is empty"},         // a leading comma
        {"'99999999999999999999'", ": \"'99999999999999999999'\" is not one"}, // huge
        {"'2147483648'", ": \"'2147483648'\" is not one"},                     // just out of range
        {"'-1'", ": \"'-1'\" is not one"},
        {"'48 65'", ": \"'48 65'\" is not one"},
        {"'4865';'4867'", ": \"'4865';'4867'\" is not one"},
        {"4865.0", ": \"4865.0\" is not one"},
    };
    for (const auto& [stored, fault] : cases) {
        EXPECT_EQ(punchEventTypesProblem(stored), rule + fault) << stored;
        try {
            readPunchEventTypes(stored);
            ADD_FAILURE() << stored << ": read";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), rule + fault) << stored;
        }
        EXPECT_THROW(punchEventCodes(stored), Error) << stored;
    }
}

TEST(PunchEventTypesTest, OnlyTheStoredListIsCheckedBeforeItIsStored) {
    EXPECT_EQ(unstorableValue(SettingValue::Text("event_type_punches", "'4865','4867'")),
              std::nullopt);
    EXPECT_EQ(unstorableValue(SettingValue::Text("event_type_punches", "")), std::nullopt);
    // Names compare without case, as the store's do.
    EXPECT_EQ(unstorableValue(SettingValue::Text("Event_Type_Punches", "'4865']")),
              punchEventTypesProblem("'4865']"));
    EXPECT_EQ(unstorableValue(SettingValue::Integer("event_type_punches", 4865)),
              "\"event_type_punches\" must be text ('4865','4867'), not of kind integer");
    // Any other value is stored as it is given.
    EXPECT_EQ(unstorableValue(SettingValue::Text("help", "'4865']")), std::nullopt);
    EXPECT_EQ(unstorableValue(SettingValue::Text("event_type_punches_old", "x")), std::nullopt);
}

} // namespace
} // namespace quillmere
