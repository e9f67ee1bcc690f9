/*
 * Checks the JSON reader, the conversions from text and the writer, partly against one another and
 * partly against simdjson itself. Text goes through JsonDocument::parse, and values are then
 * reached by member name, index or dotted path and compared by their text. Malformed input has to
 * surface as an Error, which errorOf turns into a string for comparison. The writing tests pass
 * parsed values to toJson and parse the result again, so reader and writer are held to the same
 * meaning.
 */
#include "../support/random_edits.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <simdjson.h>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Copies names and texts into strings in the order the document gives them, duplicates included,
// so that ElementsAre can compare them. The type is lost on the way: the number 1 and the string
// "1" both come out as "1".
std::vector<std::pair<std::string, std::string>> membersOf(JsonValue object) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const JsonMember& m : object.members()) {
        out.emplace_back(m.name, m.value.text());
    }
    return out;
}

// Returns the parser's message, or "no error" when the text is accepted. No value is read after
// parsing, so a fault has to be found by parse itself to show up here. Exceptions other than Error
// pass through and fail the test.
std::string errorOf(std::string_view text) {
    try {
        JsonDocument::parse(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(JsonRead, TextOfEveryKindOfValue) {
    struct Case {
        const char* json;
        JsonType type;
        const char* text;
    };
    const Case cases[] = {
        {R"("plain")", JsonType::String, "plain"},
        {R"("q\"b\\s\/ \u00e9 \ud83d\udd25 \n")", JsonType::String,
         "q\"b\\s/ \xC3\xA9 \xF0\x9F\x94\xA5 \n"},
        {R"("")", JsonType::String, ""},
        {"1.50", JsonType::Number, "1.50"},
        {"-0", JsonType::Number, "-0"},
        {"2.5E-3", JsonType::Number, "2.5E-3"},
        {"123456789012345678901234567890", JsonType::Number, "123456789012345678901234567890"},
        {"true", JsonType::Boolean, "true"},
        {"false", JsonType::Boolean, "false"},
        {"null", JsonType::Null, "null"},
        {R"({ "a" : [1, 2] })", JsonType::Object, R"({ "a" : [1, 2] })"},
        {"[ ]", JsonType::Array, "[ ]"},
    };
    for (const Case& c : cases) {
        // Wrapped as a member and at the top, with blanks around.
        const std::string wrapped = std::string("{\"v\": ") + c.json + " , \"w\":0}";
        // The blank, the comma and the member after the value show that its text stops at its own
        // end.
        JsonDocument doc = JsonDocument::parse(wrapped);
        JsonValue v = doc.at("v");
        EXPECT_EQ(v.type(), c.type) << c.json;
        EXPECT_EQ(v.text(), c.text) << c.json;
        // At the top nothing but blanks follows the value, so its end has to be found without a
        // comma or bracket.
        JsonDocument top = JsonDocument::parse(std::string(" \n") + c.json + "\t ");
        EXPECT_EQ(top.root().text(), c.text) << c.json;
    }
}

TEST(JsonRead, StringsNextToEscapesAreCutAtTheirOwnEnd) {
    // A string without escapes followed by one with escapes (first and last), for every length
    // across two of the sixteen-byte blocks the reader checks at once.
    for (std::size_t length = 0; length <= 33; ++length) {
        // For length 3 the array is ["xxx","\\xxx","xxx\\"]. In the last string the quote after
        // the two backslashes closes it, since the first backslash escapes the second; taking that
        // quote as escaped would run past the end.
        const std::string plain(length, 'x');
        JsonDocument doc = JsonDocument::parse("[\"" + plain + "\",\"\\\\" + plain + "\",\"" +
                                               plain + "\\\\\"]");
        EXPECT_EQ(doc.root().element(0).text(), plain) << length;
        EXPECT_EQ(doc.root().element(1).text(), "\\" + plain) << length;
        EXPECT_EQ(doc.root().element(2).text(), plain + "\\") << length;
        // Member names are cut by the same rule. At length 0 the two names are the empty string
        // and a single quote character.
        JsonDocument names = JsonDocument::parse("{\"" + plain + "\":1,\"\\\"" + plain + "\":2}");
        EXPECT_THAT(membersOf(names.root()), ElementsAre(Pair(plain, "1"), Pair("\"" + plain, "2")))
            << length;
    }
}

TEST(JsonRead, MembersKeepOrderAndDuplicates) {
    JsonDocument doc = JsonDocument::parse(R"({"b":"1","a":"2","b":"3","":"4","a\"b":5})");
    EXPECT_THAT(membersOf(doc.root()), ElementsAre(Pair("b", "1"), Pair("a", "2"), Pair("b", "3"),
                                                   Pair("", "4"), Pair("a\"b", "5")));
    // The size counts duplicates too: "b" is in there twice.
    EXPECT_EQ(doc.root().size(), 5u);
    EXPECT_EQ(doc.find("b")->text(), "1"); // the first of two
    // The empty string is an ordinary member name for find.
    EXPECT_EQ(doc.find("")->text(), "4");
    // Names are compared after decoding, so the caller passes a"b without the backslash of the
    // source.
    EXPECT_EQ(doc.find("a\"b")->text(), "5");
    EXPECT_FALSE(doc.find("c"));
}

TEST(JsonRead, ArraysAndNesting) {
    JsonDocument doc =
        JsonDocument::parse(R"({"rows":[{"id":"1"},[],{"id":"3","x":{"y":[true]}}]})");
    JsonValue rows = doc.at("rows");
    ASSERT_TRUE(rows.isArray());
    std::vector<std::string> texts;
    for (JsonValue row : rows.elements()) {
        texts.push_back(row.jsonText());
    }
    EXPECT_THAT(texts, ElementsAre(R"({"id":"1"})", "[]", R"({"id":"3","x":{"y":[true]}})"));
    // A dotted path starts at the value it is called on, here the third row, and not at the
    // document's root.
    EXPECT_EQ(rows.element(2).at("x.y").element(0).text(), "true");
    // Three rows have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(rows.element(3), Error);
    // Asking an array for members, or an object for elements, gives an empty range and not an
    // error, so a loop over the wrong kind of value just does nothing.
    EXPECT_TRUE(rows.members().empty());
    EXPECT_TRUE(doc.root().elements().empty());
    EXPECT_FALSE(rows.find("id")); // not an object
}

TEST(JsonRead, KeyPaths) {
    JsonDocument doc =
        JsonDocument::parse(R"({"timezone":{"hour":"1","half":"0"},"device_id":"544","e":{}})");
    EXPECT_EQ(doc.at("timezone.hour").text(), "1");
    EXPECT_EQ(doc.findText("timezone.half"), std::optional<std::string_view>("0"));
    EXPECT_FALSE(doc.findPath("timezone.negative")); // last step missing
    EXPECT_FALSE(doc.findPath("zone.hour"));         // first step missing
    EXPECT_FALSE(doc.findPath("device_id.name"));    // a step that is not an object
    EXPECT_FALSE(doc.findPath("e."));                // an empty name
    // An empty path has no steps and stays at the root, unlike find(""), which looks for a member
    // with an empty name. Comparing nodes shows that it is the same value and not just equal text.
    EXPECT_EQ(doc.findPath("")->node(), doc.root().node());
    try {
        // Where findPath returns nothing, at throws, and the message carries the whole path and
        // not just the step that failed.
        doc.at("timezone.negative");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Value 'timezone.negative' not found");
    }
}

TEST(JsonRead, JsonTextOfValues) {
    JsonDocument doc = JsonDocument::parse(
        "{\"version\" : { \"fw\": \"1.0\",\n \"n\": 1.50 } ,\"s\":\"a\\u0022b\"}");
    EXPECT_EQ(doc.at("version").jsonText(), "{ \"fw\": \"1.0\",\n \"n\": 1.50 }"); // as received
    EXPECT_EQ(doc.at("s").jsonText(), R"("a\"b")"); // strings are escaped again
    EXPECT_EQ(doc.at("version.n").jsonText(), "1.50");
}

TEST(JsonRead, MalformedTextGivesTheParsersMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Empty: no JSON found"},
        {"   ", "Empty: no JSON found"},
        {"{\"a\":tru}", "Problem while parsing an atom starting with the letter 't'"},
        {"{\"a\":nul}", "Problem while parsing an atom starting with the letter 'n'"},
        {"[01]", "Problem while parsing a number"},
        {"[1.]", "Problem while parsing a number"},
        {"[-]", "Problem while parsing a number"},
        {"\"abc", "A string is opened, but never closed."},
        {"1 2", "Unexpected trailing content in the JSON input."},
        {"\"a\" x", "Unexpected trailing content in the JSON input."},
    };
    for (const auto& [text, message] : cases) {
        // These messages are compared in full, so a change in their wording fails the test.
        EXPECT_EQ(errorOf(text), message) << text;
    }
    // Structure errors: whatever simdjson says, it is an Error, not a crash.
    for (const char* text : {"{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "[1 2]", "}", "\xFF",
                             "{\"a\":\"\x01\"}", "[\"\\q\"]", "{} x", "[1] 2"}) {
        EXPECT_NE(errorOf(text), "no error") << text;
    }
}

TEST(JsonRead, WhatTheIteratorSkipsIsCheckedToo) {
    // Members and elements run into each other, or leave garbage behind a value.
    for (const char* text :
         {R"({"a":"b":"c"})", R"({"user_id":"user_id":"17","name":"A"})", R"({"a":"1"t})",
          R"(["a"x])", R"({"a""b":1})", R"({"a":1 "b":2})", R"({"a" "b"})", R"(["a" "b"])",
          "[1,,2]", "[,1]", R"({,"a":1})", R"({"a":1,})"}) {
        // The first 25 characters are the fixed start of the message, and the rest is left open.
        // In {"a":"b":"c"} the member a reads well as "b"; only a check of what follows the value
        // finds the second colon.
        EXPECT_EQ(errorOf(text).substr(0, 25), "The JSON document has an ") << text;
    }
}

// Random edits of a reply: the reader accepts exactly what simdjson's validating DOM parser
// accepts, never crashes, and what it accepts is written back unchanged in meaning.
TEST(JsonRead, AgreesWithAFullValidatorOnDamagedReplies) {
    // The reply holds every kind of value, an escaped string and an empty array, so the edits can
    // damage each of them.
    const std::string reply =
        R"({"EventCollection":{"rows":[{"id":"1000123","datetime":"2024-03-01T08:15:00.00Z",)"
        R"("user_id":{"user_id":"17","name":"A\u00e9na\"x"},"door_id":[{"id":"1"}],"k":12,)"
        R"("n":-1.5,"b":true,"z":null,"e":[]}]},"Response":{"code":"0","message":"Success"}})";
    // Brackets, digits and the letters of true, false and null can turn one valid text into
    // another. The control byte, the two halves of a UTF-8 character and 0xFF, which UTF-8 never
    // uses, mostly damage it.
    constexpr std::string_view alphabet = "{}[]\":,\\ 0123456789.eE-+truefalsnl\x01\xc3\xa9\xff";
    // The seed is fixed so that a failing text comes up again on the next run.
    std::mt19937 random(20240301);
    simdjson::dom::parser validator;
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = testing::randomlyEdited(reply, random, alphabet, 4);
        simdjson::dom::element ignored;
        const bool valid = validator.parse(text).get(ignored) == simdjson::SUCCESS;
        try {
            // Both directions are checked: a text that parses must be valid, and one that throws
            // must not be. An Error from writing or from the second parse also ends in the catch,
            // where it fails the test because the text was valid.
            JsonDocument doc = JsonDocument::parse(text);
            ASSERT_TRUE(valid) << text;
            const std::string compact = toJson(doc.root());
            // The source may hold blanks and other spellings, so the compact form is what gets
            // compared: parsed and written once more, it must not change.
            ASSERT_EQ(toJson(JsonDocument::parse(compact).root()), compact) << text;
            ++accepted;
        } catch (const Error&) {
            ASSERT_FALSE(valid) << text;
        }
    }
    // Without this the test could pass while nearly every text was refused, and the round trip
    // would hardly be tried.
    EXPECT_GT(accepted, 1000); // the edits leave many texts valid
}

TEST(JsonRead, NestingDeeperThan1000LevelsIsRefused) {
    // Builds arrays inside one another: nested(2) is [[]].
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_NO_THROW(JsonDocument::parse(nested(1000)));
    // The object counts as a level as well: 1 + 999 makes 1000, which is still accepted.
    EXPECT_NO_THROW(JsonDocument::parse("{\"a\":" + nested(999) + "}"));
    EXPECT_EQ(errorOf(nested(1001)),
              "The JSON document was too deep (too many nested objects and arrays)");
    // Far past the limit the answer has to be the same error; a reader that recursed without a
    // bound could run out of stack here.
    EXPECT_EQ(errorOf(nested(200000)),
              "The JSON document was too deep (too many nested objects and arrays)");
}

TEST(JsonRead, DocumentsOwnTheirTextAndMoveCheaply) {
    std::string text = R"({"name":"Entrance","n":12})";
    JsonDocument doc = JsonDocument::parse(text);
    JsonValue name = doc.at("name");
    std::string_view view = name.text();
    text.assign(text.size(), 'x'); // the caller's buffer is not used after parsing
    // The value and the view were taken from doc before the move and are read after it, so moving
    // a document must leave its text and its nodes where they are.
    JsonDocument moved = std::move(doc);
    EXPECT_EQ(name.text(), "Entrance");
    EXPECT_EQ(view, "Entrance");
    EXPECT_EQ(moved.at("n").text(), "12");

    JsonDocument other = JsonDocument::parse("[1]");
    // This time the receiving document already holds a parsed text, which has to give way to the
    // new one.
    other = std::move(moved);
    EXPECT_EQ(other.at("name").text(), "Entrance");

    // A default document behaves like a parsed {}, so it can be asked for its root without parsing
    // first.
    JsonDocument empty;
    EXPECT_TRUE(empty.isObject());
    EXPECT_EQ(empty.root().size(), 0u);
    EXPECT_EQ(empty.root().text(), "{}");
}

TEST(JsonRead, ADocumentTakesOverTheTextItIsGiven) {
    // Exactly as long as its buffer, and with a spare tail: the padding the parser reads past the
    // text never shows, and the views point into the text the document now holds.
    for (const std::size_t spare : {std::size_t{0}, std::size_t{200}}) {
        std::string text = R"({"name":"Entr\u00e9e","rows":[{"id":"1"},{"id":"2"}],"n":12.50})";
        if (spare == 0) {
            // With no room behind the text, the parser's padding has to come from somewhere else
            // than the caller's spare capacity.
            text.shrink_to_fit();
        } else {
            text.reserve(text.size() + spare);
        }
        const JsonDocument doc = JsonDocument::parse(std::move(text));
        // The literal is split because a hex escape takes in every hex digit that follows: "\xa9e"
        // would be read as one escape that is too large for a char.
        EXPECT_EQ(doc.at("name").text(), "Entr\xc3\xa9" "e");
        EXPECT_EQ(doc.at("rows").size(), 2u);
        EXPECT_EQ(doc.at("rows").element(1).at("id").text(), "2");
        EXPECT_EQ(doc.at("n").text(), "12.50");
        // Had padding slipped into the root's text, the last character would not be the closing
        // brace.
        EXPECT_EQ(doc.root().text().back(), '}');
    }
    // Taking over the string changes nothing for broken input: text cut off after a colon is still
    // an Error.
    EXPECT_THROW(JsonDocument::parse(std::string(R"({"a":)")), Error);

    // A text received with kJsonPadding to spare (as the client receives a reply) is parsed
    // where it lies, not copied.
    std::string received = R"({"rows":[{"id":"1"}]})";
    // The space has to be reserved before the address is taken, because reserve may move the text
    // to a new buffer.
    received.reserve(received.size() + kJsonPadding);
    const char* buffer = received.data();
    const JsonDocument doc = JsonDocument::parse(std::move(received));
    // The object starts at the first character, so its text must begin exactly at the address
    // noted before the move.
    EXPECT_EQ(doc.root().text().data(), buffer);
    EXPECT_EQ(doc.at("rows").element(0).at("id").text(), "1");
}

TEST(JsonConvert, Int32AndInt64) {
    EXPECT_EQ(toInt32("0"), 0);
    EXPECT_EQ(toInt32("-17"), -17);
    EXPECT_EQ(toInt32("+5"), 5);
    EXPECT_EQ(toInt32("007"), 7);
    EXPECT_EQ(toInt32("2147483647"), 2147483647);
    // Written as a difference because 2147483648 alone does not fit an int.
    EXPECT_EQ(toInt32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(toInt64("9223372036854775807"), 9223372036854775807LL);
    // The whole text has to be digits with at most one sign in front: no blanks, fraction or
    // exponent. The two long numbers lie one step outside the range at either end and get the same
    // message as text that is no number.
    for (const char* bad : {"", " 1", "1 ", "1.0", "12abc", "abc", "0x10", "+", "-", "+-1",
                            "2147483648", "-2147483649", "1e3"}) {
        try {
            toInt32(bad);
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), std::string("'") + bad + "' is not a valid integer value");
        }
        // The try form refuses the same texts, but returns nothing in place of throwing.
        EXPECT_FALSE(tryToInt32(bad)) << bad;
    }
    EXPECT_THROW(toInt64("9223372036854775808"), Error);
    // One more than the largest 32-bit value, refused above, fits in 64 bits.
    EXPECT_EQ(tryToInt64("2147483648"), 2147483648LL);
}

TEST(JsonConvert, Boolean) {
    // A number is true unless its value is zero, so 0.0 and 0e5 are false while 2.5 and 1e3, which
    // are no integers for toInt32, are true. The words true and false count in any mix of case.
    const std::pair<const char*, bool> good[] = {
        {"0", false},     {"1", true},      {"-1", true},     {"0.0", false}, {"2.5", true},
        {"1e3", true},    {"0e5", false},   {"true", true},   {"True", true}, {"TRUE", true},
        {"false", false}, {"False", false}, {"fAlSe", false},
    };
    for (const auto& [text, value] : good) {
        EXPECT_EQ(toBool(text), value) << text;
    }
    // The whole text has to match: shortened words, extra letters and a leading blank are refused,
    // not cut to fit.
    for (const char* bad : {"", "yes", "t", "1x", " true", "truee", "-"}) {
        try {
            toBool(bad);
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), std::string("'") + bad + "' is not a valid boolean value");
        }
    }
    // asBool goes by the value's text, so a string, a literal and a number are all accepted.
    JsonDocument doc = JsonDocument::parse(R"({"a":"1","b":false,"c":0})");
    EXPECT_TRUE(doc.at("a").asBool());
    EXPECT_FALSE(doc.at("b").asBool());
    EXPECT_FALSE(doc.at("c").asBool());
}

TEST(JsonWrite, CompactAndIndented) {
    // Both writers get the same calls, so the two results may differ only in layout. Each key is
    // followed by exactly one value or container, and raw puts its text in without quotes, which
    // is how 1.50 keeps its zero.
    auto build = [](JsonWriter& w) {
        w.beginObject()
            .member("name", "A \"quoted\" \\ name\n")
            .member("n", 5)
            .member("big", 9223372036854775807LL)
            .member("ok", true)
            .key("none")
            .null()
            .key("list")
            .beginArray()
            .value(1)
            .beginObject()
            .endObject()
            .beginArray()
            .endArray()
            .raw("1.50")
            .endArray()
            .key("empty")
            .beginObject()
            .endObject()
            .endObject();
    };
    JsonWriter compact;
    build(compact);
    EXPECT_EQ(compact.str(), R"({"name":"A \"quoted\" \\ name\n","n":5,"big":9223372036854775807,)"
                             R"("ok":true,"none":null,"list":[1,{},[],1.50],"empty":{}})");
    // The argument is the number of blanks per level. Empty objects and arrays stay on one line
    // even when indenting.
    JsonWriter indented(2);
    build(indented);
    EXPECT_EQ(indented.str(), "{\n"
                              "  \"name\": \"A \\\"quoted\\\" \\\\ name\\n\",\n"
                              "  \"n\": 5,\n"
                              "  \"big\": 9223372036854775807,\n"
                              "  \"ok\": true,\n"
                              "  \"none\": null,\n"
                              "  \"list\": [\n"
                              "    1,\n"
                              "    {},\n"
                              "    [],\n"
                              "    1.50\n"
                              "  ],\n"
                              "  \"empty\": {}\n"
                              "}");
    // A lone value is a complete text too, with no object or array around it.
    EXPECT_EQ(JsonWriter().value("x").take(), "\"x\"");
    EXPECT_EQ(JsonWriter(2).beginArray().endArray().take(), "[]");
}

TEST(JsonWrite, ParsedValuesAreWrittenAgain) {
    const std::string text = "{ \"Response\" : {\"code\":\"0\", \"n\": 1.50 ,\"e\":\"\\u00e9\\/\"},"
                             " \"rows\": [ 1 , {\"a\":null}, [] ], \"d\":1, \"d\":2 }";
    JsonDocument doc = JsonDocument::parse(text);
    EXPECT_EQ(toJson(doc.root()), "{\"Response\":{\"code\":\"0\",\"n\":1.50,\"e\":\"\xC3\xA9/\"},"
                                  "\"rows\":[1,{\"a\":null},[]],\"d\":1,\"d\":2}");
    EXPECT_EQ(toJson(doc.at("rows"), 2), "[\n  1,\n  {\n    \"a\": null\n  },\n  []\n]");
    JsonWriter w;
    // A parsed value can be given as a member's value and is written in place with everything
    // inside it.
    w.beginObject().member("reply", doc.at("Response")).endObject();
    EXPECT_EQ(w.str(), "{\"reply\":{\"code\":\"0\",\"n\":1.50,\"e\":\"\xC3\xA9/\"}}");
    // What is written reads back the same.
    EXPECT_EQ(toJson(JsonDocument::parse(toJson(doc.root(), 2)).root()), toJson(doc.root()));
}

// The programs run on any x86-64: the kernel built in is the baseline one, and the structure
// kernel is one simdjson offers for the CPU at hand.
TEST(JsonKernelsTest, BuiltForAnyX86_64AndChosenAtRunTime) {
    // Two kernels are reported: one for finding the structure of a text, one for reading its
    // values.
    const JsonKernels kernels = jsonKernels();
    const std::vector<std::string> known = {"icelake", "haswell", "westmere", "fallback"};
    EXPECT_NE(std::find(known.begin(), known.end(), kernels.structure), known.end())
        << kernels.structure;
    EXPECT_FALSE(kernels.structure_description.empty());
#if defined(__x86_64__)
    // This kernel is settled when the program is built, so compiling for a newer CPU can change it
    // and fail the test.
    EXPECT_EQ(kernels.values, "fallback");
#endif
}

} // namespace
} // namespace quillmere
