/*
 * Checks how event, event type, device and key records are filled from the JSON of server replies,
 * and how events compare and format their times. Most tests build a reply text, parse it into a
 * document, call `load` on its root and compare the fields, or compare the message of the `Error`
 * thrown. Several tests cut or swap exact pieces of one sample row, so its spelling is shared by
 * them. Results that depend on local time are checked under a `ScopedTimeZone`, which must be
 * alive while the record is loaded or formatted.
 */
#include "../base/scoped_time_zone.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/records.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quillmere {
namespace {

// Returns the message of an `Error`, or "no error" when nothing was thrown, so a missing failure
// shows up as a plain text mismatch. Exceptions of other types are not caught and fail the test by
// themselves.
std::string errorOf(auto&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// One row of a v1 event search reply: every scalar sent as a JSON string. `zone` replaces the
// time-zone members, `extra` is appended to the members.
std::string eventRow(
    const std::string& zone = R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"0"})",
    const std::string& device = R"({"id":"544","name":"Entrance"})",
    const std::string& datetime = "2024-03-01T08:15:00.00Z") {
    // Tests find parts of this text by exact match and replace or erase them, some with a
    // hard-coded length. A change of spelling or order here makes `find` return npos, and the
    // string call then throws std::out_of_range. The two datetimes differ by two seconds so that a
    // swap of the fields would be noticed.
    return R"({"id":"1000123","server_datetime":"2024-03-01T08:15:02.00Z","datetime":")" +
           datetime + R"(","index":"1000123",)" +
           R"("user_id":{"user_id":"17","name":"Ana","photo_exists":"false"},)" +
           R"("user_group_id":{"id":"1","name":"All Users"},"device_id":)" + device +
           R"(,"event_type_id":{"code":"4867"},)" + zone +
           R"(,"user_update_by_device":"false","hint":"70000012",)" +
           R"("door_id":[{"id":"1","name":"Main door"}],"tna_key":"1"})";
}

// A record loaded from a JSON text.
template <typename Record> Record loadedFrom(const std::string& json) {
    // The document is gone when the record is returned, so a field that merely pointed into the
    // JSON text would dangle in the tests that use this helper.
    JsonDocument doc = JsonDocument::parse(json);
    Record record;
    record.load(doc.root());
    return record;
}

EventRecord loaded(const std::string& json) {
    return loadedFrom<EventRecord>(json);
}

TEST(EventRecord, LoadsARowOfAnEventSearchReply) {
    // 08:15 UTC with the row's zone of one hour and no daylight saving becomes 09:15+01:00, while
    // `Datetime` keeps the text as it was sent. The user's id sits in a nested member also called
    // user_id, unlike the "id" of the group and the device.
    const EventRecord m = loaded(eventRow());
    EXPECT_EQ(m.Id, 1000123);
    EXPECT_EQ(m.ServerDatetime, "2024-03-01T08:15:02.00Z");
    EXPECT_EQ(m.Datetime, "2024-03-01T08:15:00.00Z");
    EXPECT_EQ(m.DatetimeZone, "2024-03-01T09:15:00.000+01:00");
    EXPECT_EQ(m.TnaKey, 1);
    EXPECT_EQ(m.Hint, "70000012");
    EXPECT_EQ(m.User.Id, "17");
    EXPECT_EQ(m.User.Name, "Ana");
    EXPECT_EQ(m.UserGroup.Id, "1");
    EXPECT_EQ(m.UserGroup.Name, "All Users");
    EXPECT_EQ(m.Device.Id, "544");
    EXPECT_EQ(m.Device.Name, "Entrance");
    // Not read from the row.
    EXPECT_EQ(m.Index, 0);
    // The row does hold index 1000123, door 1 and event type code 4867, so these checks fail as
    // soon as a load starts to read them.
    EXPECT_EQ(m.Door.Id, "");
    EXPECT_EQ(m.EventType.Code, 0);
    EXPECT_EQ(m.TypeText, "");
    EXPECT_EQ(m.Level, "");
}

// The offset is the hours plus 30 minutes when half is set, negated when negative is 1, plus one
// hour for daylight saving. The hour is added after the sign: -5 with dst is -4, so 08:15 UTC
// becomes 04:15. If a part is missing, is no integer or overflows, or the device has no name or is
// marked [OLD], the whole zone is given up for local time.
TEST(EventRecord, DatetimeZoneFromTheDevicesZoneOrLocalTime) {
    ScopedTimeZone madrid("Europe/Madrid"); // +01:00 on 2024-03-01, for the local fallback
    struct Case {
        const char* what;
        std::string zone;
        std::string device;
        std::string expected;
    };
    const std::string entrance = R"({"id":"544","name":"Entrance"})";
    // The arguments start with the hour, although the JSON text starts with is_dst: tz("5", "0",
    // "1", "1") means five hours, no half, negative, with daylight saving.
    auto tz = [](const char* hour, const char* half, const char* negative, const char* dst) {
        return std::string(R"("is_dst":")") + dst + R"(","timezone":{"half":")" + half +
               R"(","hour":")" + hour + R"(","negative":")" + negative + R"("})";
    };
    const Case cases[] = {
        {"+1 hour", tz("1", "0", "0", "0"), entrance, "2024-03-01T09:15:00.000+01:00"},
        {"negative, half", tz("1", "1", "1", "0"), entrance, "2024-03-01T06:45:00.000-01:30"},
        {"dst on +1", tz("1", "0", "0", "1"), entrance, "2024-03-01T10:15:00.000+02:00"},
        {"zero offset", tz("0", "0", "0", "0"), entrance, "2024-03-01T08:15:00.000+00:00"},
        {"-5 with dst", tz("5", "0", "1", "1"), entrance, "2024-03-01T04:15:00.000-04:00"},
        {"+13 crosses midnight", tz("13", "0", "0", "0"), entrance,
         "2024-03-01T21:15:00.000+13:00"},
        {"-9 goes to the day before", tz("9", "0", "1", "0"), entrance,
         "2024-02-29T23:15:00.000-09:00"},
        {"negative other than 1", tz("2", "0", "true", "0"), entrance,
         "2024-03-01T10:15:00.000+02:00"},
        {"numbers instead of texts", R"("is_dst":0,"timezone":{"half":0,"hour":3,"negative":1})",
         entrance, "2024-03-01T05:15:00.000-03:00"},
        // Local time (Madrid) instead:
        {"[OLD] device", tz("5", "0", "0", "0"), R"({"id":"544","name":"Gate [OLD]"})",
         "2024-03-01T09:15:00.000+01:00"},
        {"no device name", tz("5", "0", "0", "0"), R"({"id":"544"})",
         "2024-03-01T09:15:00.000+01:00"},
        {"hour not an integer", tz("abc", "0", "0", "0"), entrance,
         "2024-03-01T09:15:00.000+01:00"},
        {"half not an integer", tz("5", "0.5", "0", "0"), entrance,
         "2024-03-01T09:15:00.000+01:00"},
        {"no negative", R"("is_dst":"0","timezone":{"half":"0","hour":"5"})", entrance,
         "2024-03-01T09:15:00.000+01:00"},
        {"no is_dst", R"("timezone":{"half":"0","hour":"5","negative":"0"},"x":"0")", entrance,
         "2024-03-01T09:15:00.000+01:00"},
        {"no timezone", R"("is_dst":"0")", entrance, "2024-03-01T09:15:00.000+01:00"},
        {"offset beyond 32 bits", tz("2147483647", "0", "0", "0"), entrance,
         "2024-03-01T09:15:00.000+01:00"},
    };
    // Each row goes through the static function and through a full load, so the two cannot drift
    // apart. Fallback rows with hour 5 would read 13:15+05:00 if the device's zone were used by
    // mistake, which is clearly not Madrid's 09:15+01:00.
    for (const Case& c : cases) {
        JsonDocument doc = JsonDocument::parse(eventRow(c.zone, c.device));
        EXPECT_EQ(EventRecord::getDatetimeZone(doc.root()), c.expected) << c.what;
        EXPECT_EQ(loaded(eventRow(c.zone, c.device)).DatetimeZone, c.expected) << c.what;
    }
}

TEST(EventRecord, LocalFallbackEndsInZWhenTheLocalOffsetIsZero) {
    // The [OLD] mark forces the local fallback. A zero offset is then written as Z, while a zero
    // offset from the device's own zone is written as +00:00.
    const std::string old = R"({"id":"544","name":"[OLD] Entrance"})";
    {
        // Each zone lives in its own block, so the first is over before the second is set.
        ScopedTimeZone utc("UTC");
        EXPECT_EQ(loaded(eventRow(R"("is_dst":"0")", old)).DatetimeZone,
                  "2024-03-01T08:15:00.000Z");
    }
    {
        ScopedTimeZone saoPaulo("America/Sao_Paulo");
        EXPECT_EQ(loaded(eventRow(R"("is_dst":"0")", old)).DatetimeZone,
                  "2024-03-01T05:15:00.000-03:00");
    }
}

TEST(EventRecord, DatetimeWithItsOwnOffsetIsHonoured) {
    // 10:15+02:00 is 08:15 UTC, and the device's one hour gives 09:15+01:00. Had the +02:00 been
    // ignored, the result would be 11:15.
    const EventRecord m =
        loaded(eventRow(R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"0"})",
                        R"({"id":"544","name":"Entrance"})", "2024-03-01T10:15:00+02:00"));
    EXPECT_EQ(m.DatetimeZone, "2024-03-01T09:15:00.000+01:00");
}

// This key never fails a load: whatever does not read as an integer gives 0, even "1.0". The row's
// id is stricter and throws on a text such as "12abc".
TEST(EventRecord, TnaKeyIsZeroWhenMissingOrNotAnInteger) {
    const std::pair<const char*, int> cases[] = {
        {R"("tna_key":"3")", 3},   {R"("tna_key":4)", 4},    {R"("tna_key":"abc")", 0},
        {R"("tna_key":"1.0")", 0}, {R"("tna_key":null)", 0}, {R"("other":"1")", 0},
        {R"("tna_key":"")", 0},
    };
    for (const auto& [member, key] : cases) {
        std::string row = eventRow();
        // 13 is the length of the member "tna_key":"1" with its quotes and colon.
        row.replace(row.find(R"("tna_key":"1")"), 13, member);
        EXPECT_EQ(loaded(row).TnaKey, key) << member;
    }
}

TEST(EventRecord, ReferencesAreOptionalButTheirIdsAreNot) {
    auto without = [](std::string row, const std::string& part) {
        row.erase(row.find(part), part.size());
        return row;
    };
    const std::string user = R"("user_id":{"user_id":"17","name":"Ana","photo_exists":"false"},)";
    // A missing reference leaves its fields empty and the load goes on to the device after it.
    // Once the reference is present, its id is required but its name is not.
    EventRecord noUser = loaded(without(eventRow(), user));
    EXPECT_EQ(noUser.User.Id, "");
    EXPECT_EQ(noUser.User.Name, "");
    EXPECT_EQ(noUser.Device.Id, "544");

    EventRecord noName = loaded(without(eventRow(), R"(,"name":"Ana")"));
    EXPECT_EQ(noName.User.Id, "17");
    EXPECT_EQ(noName.User.Name, "");

    EventRecord noGroup =
        loaded(without(eventRow(), R"("user_group_id":{"id":"1","name":"All Users"},)"));
    EXPECT_EQ(noGroup.UserGroup.Id, "");

    // The first match of "user_id":"17" is the inner member, so the outer object stays and only
    // its id is lost. Likewise "id":"1", with its closing quote and comma skips the row's id
    // 1000123 and first matches inside the user group. The messages name the path from the outer
    // member to the inner one.
    EXPECT_EQ(errorOf([&] { loaded(without(eventRow(), R"("user_id":"17",)")); }),
              "Value 'user_id.user_id' not found");
    EXPECT_EQ(errorOf([&] { loaded(without(eventRow(), R"("id":"1",)")); }),
              "Value 'user_group_id.id' not found");
}

TEST(EventRecord, RequiredMembersAndConversions) {
    auto replaced = [](std::string row, const std::string& from, const std::string& to) {
        row.replace(row.find(from), from.size(), to);
        return row;
    };
    // The search for "datetime" includes the opening quote, so it passes over "server_datetime"
    // and hits the intended member.
    const std::pair<std::string, std::string> cases[] = {
        {replaced(eventRow(), R"("id":"1000123",)", ""), "Value 'id' not found"},
        {replaced(eventRow(), R"("id":"1000123")", R"("id":"12abc")"),
         "'12abc' is not a valid integer value"},
        {replaced(eventRow(), R"("server_datetime")", R"("server_time")"),
         "Value 'server_datetime' not found"},
        {replaced(eventRow(), R"("datetime")", R"("date")"), "Value 'datetime' not found"},
        {replaced(eventRow(), "2024-03-01T08:15:00.00Z", "01/03/2024 08:15"),
         "'01/03/2024 08:15' is not a valid ISO 8601 date and time"},
    };
    for (const auto& [row, message] : cases) {
        EXPECT_EQ(errorOf([&] { loaded(row); }), message);
    }
    // An array as root is treated as an object without members, so the first required member is
    // reported missing.
    EXPECT_EQ(errorOf([] { loaded("[1]"); }), "Value 'id' not found");
}

// `load` does not roll back: what was read before the failure stays, and what comes after keeps
// its default. It also shows the order of reading, since the hint is filled although it stands
// after the user in the text. Moving the user's part forward in `load` would break this test.
TEST(EventRecord, AFailingLoadLeavesWhatItHadRead) {
    std::string row = eventRow();
    // 20 characters cover the outer "user_id", the colon, the brace and the inner "user_id", so
    // only the inner name is misspelt.
    row.replace(row.find(R"("user_id":{"user_id")"), 20, R"("user_id":{"userid")");
    JsonDocument doc = JsonDocument::parse(row);
    EventRecord m;
    EXPECT_EQ(errorOf([&] { m.load(doc.root()); }), "Value 'user_id.user_id' not found");
    EXPECT_EQ(m.Id, 1000123);
    EXPECT_EQ(m.Datetime, "2024-03-01T08:15:00.00Z");
    EXPECT_EQ(m.DatetimeZone, "2024-03-01T09:15:00.000+01:00");
    EXPECT_EQ(m.TnaKey, 1);
    EXPECT_EQ(m.Hint, "70000012");
    EXPECT_EQ(m.User.Id, "");
    EXPECT_EQ(m.Device.Id, "");
}

// The hint is optional, unlike the id and the datetimes, and its absence does not disturb the
// fields around it.
TEST(EventRecord, ARowWithoutHintLoadsWithAnEmptyHint) {
    std::string row = eventRow();
    row.replace(row.find(R"("hint":"70000012",)"), 18, "");
    const EventRecord m = loaded(row);
    EXPECT_EQ(m.Hint, "");
    EXPECT_EQ(m.Id, 1000123);
    EXPECT_EQ(m.TnaKey, 1);
}

// The stored text carries an offset, but the output is in the local zone: 09:15:07+01:00 is
// 08:15:07 UTC and so 05:15:07 in Sao Paulo.
TEST(EventRecord, DatetimeZoneFormatWritesLocalTime) {
    EventRecord m;
    m.DatetimeZone = "2024-03-01T09:15:07.000+01:00";
    {
        ScopedTimeZone zone("America/Sao_Paulo");
        EXPECT_EQ(m.datetimeZoneFormat("yyyy-mm-dd hh:nn:ss"), "2024-03-01 05:15:07");
    }
    {
        ScopedTimeZone zone("Europe/Madrid");
        EXPECT_EQ(m.datetimeZoneFormat("yyyy-mm-dd hh:nn:ss"), "2024-03-01 09:15:07");
        // "mm" is the month in the date part but the minutes when it follows "hh", hence 03 and
        // then 15. "nn" above means minutes.
        EXPECT_EQ(m.datetimeZoneFormat("dd/mm/yyyy hh:mm"), "01/03/2024 09:15");
    }
    // An empty datetime has no moment to format and throws instead of giving an empty text.
    m.DatetimeZone = "";
    EXPECT_THROW(m.datetimeZoneFormat("yyyy"), Error);
}

// Hints are texts compared by numeric value: as plain text "99" would sort above "123". The
// comparison is strict, so equal hints give false, and an empty hint counts as smaller than "5".
TEST(EventRecord, hintBigger) {
    struct Case {
        const char* hint;
        const char* other;
        bool bigger;
    };
    // The 20-digit values exceed a signed 64-bit integer, and 22345678901234567890 exceeds an
    // unsigned one too, so one conversion to an integer type would not do. Pairs that differ only
    // in the last digit also rule out a comparison through double, which holds about 16 digits.
    const Case cases[] = {
        {"123", "99", true},
        {"99", "123", false},
        {"12345678901234567890", "12345678901234567890", false},
        {"12345", "12345", false},
        {"12345", "12344", true},
        {"12345678901234567891", "12345678901234567890", true}, // differs after 16 digits
        {"22345678901234567890", "12345678901234567899", true}, // differs in the first 16
        {"12345678901234567890", "12345678901234567891", false},
        {"", "", false},
        {"5", "", true},
    };
    for (const Case& c : cases) {
        EventRecord m;
        m.Hint = c.hint;
        EXPECT_EQ(m.hintBigger(c.other), c.bigger) << c.hint << " vs " << c.other;
    }
    EventRecord m;
    // A hint with a letter raises an error; there is no fallback to comparing the texts.
    m.Hint = "12a";
    EXPECT_EQ(errorOf([&] { m.hintBigger("123"); }), "'12a' is not a valid integer value");
}

// Returns the later of the record's datetime and the argument, as the original text and not
// reformatted. Moments are compared, not characters: 09:15+01:00 equals 08:15Z. An empty or
// unreadable argument loses to the record's own value.
TEST(EventRecord, datetimeBigger) {
    EventRecord m;
    m.Datetime = "2024-03-01T08:15:00.00Z";
    const std::pair<const char*, const char*> cases[] = {
        {"", "2024-03-01T08:15:00.00Z"},
        {"2024-03-01T08:15:00Z", "2024-03-01T08:15:00Z"},           // a tie gives the argument
        {"2024-03-01T09:15:00+01:00", "2024-03-01T09:15:00+01:00"}, // the same moment
        {"2024-03-01T08:14:59.999Z", "2024-03-01T08:15:00.00Z"},
        {"2024-03-01T08:15:00.001Z", "2024-03-01T08:15:00.001Z"},
        {"not a date", "2024-03-01T08:15:00.00Z"},
    };
    for (const auto& [other, later] : cases) {
        EXPECT_EQ(m.datetimeBigger(other), later) << other;
    }
    // When the record's own datetime cannot be read, it is returned all the same, even against a
    // valid later argument.
    m.Datetime = "garbage";
    EXPECT_EQ(m.datetimeBigger("2030-01-01T00:00:00Z"), "garbage");
}

TEST(IdName, LoadsWhatIsPresent) {
    IdName idName;
    // The fields are filled beforehand to show that a load overwrites only what the JSON contains.
    // Unknown members are skipped, the order of members does not matter, and the number 12 becomes
    // the text "12".
    idName.SecondId = "kept";
    idName.Name = "old";
    JsonDocument doc = JsonDocument::parse(R"({"id":"7","other":"x"})");
    idName.load(doc.root());
    EXPECT_EQ(idName.Id, "7");
    EXPECT_EQ(idName.Name, "old");
    EXPECT_EQ(idName.SecondId, "kept");
    JsonDocument named = JsonDocument::parse(R"({"name":"Door 1","id":12})");
    idName.load(named.root());
    EXPECT_EQ(idName.Id, "12");
    EXPECT_EQ(idName.Name, "Door 1");
}

TEST(EventTypeRecord, WalksTheMembers) {
    JsonDocument doc = JsonDocument::parse(
        R"({"code":"4867","name":"VERIFY_SUCCESS","description":"1:1 authentication succeeded",)"
        R"("alterable":"false","enable_alert":"true","extra":{"a":1}})");
    EventTypeRecord t;
    // `MessageKey` has no counterpart in this JSON, so a value set earlier has to survive the
    // load.
    t.MessageKey = "kept";
    t.load(doc.root());
    EXPECT_EQ(t.Code, 4867);
    EXPECT_EQ(t.Name, "VERIFY_SUCCESS");
    EXPECT_EQ(t.Description, "1:1 authentication succeeded");
    EXPECT_FALSE(t.Alterable);
    EXPECT_TRUE(t.EnableAlert);
    EXPECT_EQ(t.MessageKey, "kept");

    // The second load runs on the same record, so fields missing from this text keep the values of
    // the first.
    JsonDocument partial = JsonDocument::parse(R"({"alterable":1,"name":"X"})");
    t.load(partial.root());
    EXPECT_EQ(t.Code, 4867); // missing: unchanged
    EXPECT_TRUE(t.Alterable);
    EXPECT_EQ(t.Name, "X");

    // Present but malformed values throw, unlike missing ones. Flags accept the number 1 as well
    // as "true" and "false", but not "yes".
    JsonDocument bad = JsonDocument::parse(R"({"code":"48.67"})");
    EXPECT_EQ(errorOf([&] { t.load(bad.root()); }), "'48.67' is not a valid integer value");
    JsonDocument badFlag = JsonDocument::parse(R"({"enable_alert":"yes"})");
    EXPECT_EQ(errorOf([&] { t.load(badFlag.root()); }), "'yes' is not a valid boolean value");
}

// One device row of a v1 "devices" reply.
std::string deviceRow(const std::string& tna) {
    // `tna` is placed right after the last member, so it must start with a comma or be empty. The
    // space after the comma in "version" is deliberate test data: it shows whether that object's
    // text is kept unchanged.
    return R"({"id":"544","name":"Entrance","device_type_id":{"id":"10","name":"BioEntry W2"},)"
           R"("status":"1","device_group_id":{"id":"2","name":"Hall"},)"
           R"("version":{"firmware":"1.4.1", "product_name":"BEW2-OAP"},)"
           R"("lan":{"ip":"192.168.1.44","connection_mode":"0"})" +
           tna + "}";
}

DeviceRecord loadedDevice(const std::string& json) {
    return loadedFrom<DeviceRecord>(json);
}

TEST(DeviceRecord, LoadsADeviceRowWithItsKeys) {
    const DeviceRecord d = loadedDevice(deviceRow(
        R"(,"tna":{"mode":"2","required":"true","fixed_code":"3","tna_keys":[)"
        R"({"enabled":"true","label":"In","icon":"1"},{"enabled":"false","label":"Out","icon":"2"},)"
        R"({"enabled":"1","label":"Break","icon":"3"}]})"));
    EXPECT_EQ(d.Id, "544");
    EXPECT_EQ(d.Name, "Entrance");
    EXPECT_EQ(d.Status, 1);
    EXPECT_EQ(d.DeviceType.Id, "10");
    EXPECT_EQ(d.DeviceType.Name, "BioEntry W2");
    EXPECT_EQ(d.DeviceGroup.Id, "2");
    EXPECT_EQ(d.DeviceGroup.Name, "Hall");
    // `Version` and `Lan` hold the JSON text of their objects as it was sent, spaces included, and
    // are not split into fields.
    EXPECT_EQ(d.Version, R"({"firmware":"1.4.1", "product_name":"BEW2-OAP"})");
    EXPECT_EQ(d.Lan, R"({"ip":"192.168.1.44","connection_mode":"0"})");
    EXPECT_EQ(d.TnaMode, "2");
    EXPECT_TRUE(d.TnaRequired);
    EXPECT_EQ(d.TnaFixedCode, 3);
    // The size is asserted first because the loop indexes the list. These keys have no "key"
    // member, so they are numbered by place, starting at 1.
    ASSERT_EQ(d.tnaKeys.size(), 3u);
    const std::tuple<bool, int, const char*> keys[] = {
        {true, 1, "In"}, {false, 2, "Out"}, {true, 3, "Break"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.tnaKeys[i]->Enabled, std::get<0>(keys[i])) << i;
        EXPECT_EQ(d.tnaKeys[i]->Key, std::get<1>(keys[i])) << i;
        EXPECT_EQ(d.tnaKeys[i]->Name, std::get<2>(keys[i])) << i;
    }
}

TEST(DeviceRecord, OptionalParts) {
    const DeviceRecord plain = loadedDevice(
        R"({"id":"7","name":"Gate","status":"0","device_type_id":{"id":"1","name":"BioStation"}})");
    // Without the optional objects the texts become "{}" and not empty strings, so they are still
    // valid JSON.
    EXPECT_TRUE(plain.tnaKeys.empty());
    EXPECT_EQ(plain.TnaMode, "");
    EXPECT_EQ(plain.TnaFixedCode, 0);
    EXPECT_FALSE(plain.TnaRequired);
    EXPECT_EQ(plain.Version, "{}");
    EXPECT_EQ(plain.Lan, "{}");
    EXPECT_EQ(plain.DeviceGroup.Id, "");

    // Only the text "true" in lower case or a JSON true sets this flag; "1" and "True" quietly
    // give false. A key's "enabled" follows other rules: there "1" is true and a bad text throws.
    const std::pair<const char*, bool> required[] = {
        {R"("true")", true}, {"true", true},   {R"("True")", false},
        {R"("1")", false},   {"false", false},
    };
    for (const auto& [value, expected] : required) {
        const DeviceRecord d =
            loadedDevice(deviceRow(std::string(R"(,"tna":{"required":)") + value + "}"));
        EXPECT_EQ(d.TnaRequired, expected) << value;
        EXPECT_EQ(d.TnaMode, "");
        EXPECT_TRUE(d.tnaKeys.empty());
    }
}

TEST(DeviceRecord, RequiredMembersAndFailures) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"Gate","status":"0","device_type_id":{"id":"1","name":"B"}})",
         "Value 'id' not found"},
        {R"({"id":"7","name":"Gate","status":"on","device_type_id":{"id":"1","name":"B"}})",
         "'on' is not a valid integer value"},
        {R"({"id":"7","name":"Gate","status":"0","device_type_id":{"id":"1"}})",
         "Value 'device_type_id.name' not found"},
        {R"({"id":"7","name":"Gate","status":"0"})", "Value 'device_type_id.id' not found"},
    };
    // The device type is required together with both its id and its name. When the whole object is
    // missing, the id is the one reported, because it is read first.
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(errorOf([&] { loadedDevice(json); }), message) << json;
    }
    // A key that fails stays in the list, partly filled, after the keys before it.
    JsonDocument doc = JsonDocument::parse(deviceRow(
        R"(,"tna":{"tna_keys":[{"enabled":"true","label":"In"},{"enabled":"maybe","label":"Out"}]})"));
    DeviceRecord d;
    EXPECT_EQ(errorOf([&] { d.load(doc.root()); }), "'maybe' is not a valid boolean value");
    // The second key is added to the list before it is loaded and fails at its first step, the
    // enabled flag, so it has neither number nor label.
    ASSERT_EQ(d.tnaKeys.size(), 2u);
    EXPECT_EQ(d.tnaKeys[0]->Name, "In");
    EXPECT_EQ(d.tnaKeys[1]->Key, 0);
    EXPECT_EQ(d.tnaKeys[1]->Name, "");
    JsonDocument noLabel = JsonDocument::parse(R"({"enabled":"false"})");
    TnaKeyRecord key;
    // The second argument is the place used as the key's number. It is stored before the label is
    // read, so it remains 4 after the failure, while a bad "enabled" above left the number at 0.
    EXPECT_EQ(errorOf([&] { key.load(noLabel.root(), 4); }), "Value 'label' not found");
    EXPECT_EQ(key.Key, 4);
}

TEST(DeviceRecord, KeysWithoutEnabledAreListedAsEnabled) {
    // The key shape of servers that list only the keys in use.
    const DeviceRecord d = loadedDevice(
        deviceRow(R"(,"tna":{"mode":"1","tna_keys":[)"
                  R"({"order":1,"key":1,"keyName":"F1","schedule_id":{"id":1},"label":"In"},)"
                  R"({"order":2,"key":2,"keyName":"F2","schedule_id":{"id":1},"label":"Out"}]})"));
    // An absent "enabled" means true, since such a list holds just the keys in use. The name comes
    // from "label", not from "keyName".
    ASSERT_EQ(d.tnaKeys.size(), 2u);
    EXPECT_TRUE(d.tnaKeys[0]->Enabled);
    EXPECT_EQ(d.tnaKeys[0]->Key, 1);
    EXPECT_EQ(d.tnaKeys[0]->Name, "In");
    EXPECT_TRUE(d.tnaKeys[1]->Enabled);
    EXPECT_EQ(d.tnaKeys[1]->Key, 2);
    EXPECT_EQ(d.tnaKeys[1]->Name, "Out");
}

TEST(DeviceRecord, KeysInUseAreNumberedByTheirKeyNotTheirPlace) {
    // Keys 1, 2 and 4 in use: the third listed is key 4. A key without "key" keeps its place.
    const DeviceRecord d = loadedDevice(deviceRow(
        R"(,"tna":{"mode":"1","tna_keys":[)"
        R"({"order":"1","key":"1","keyName":"F1","schedule_id":{"id":"1"},"label":"In"},)"
        R"({"order":"2","key":"2","keyName":"F2","schedule_id":{"id":"1"},"label":"Out"},)"
        R"({"order":"3","key":"4","keyName":"F4","schedule_id":{"id":"1"},"label":"Break"},)"
        R"({"order":4,"key":16,"label":"Last"},{"label":"Placed"}]})"));
    // Counting places would number "Break" 3 and "Last" 4. "Placed" is fifth in the list, so it
    // gets 5 even though the key before it is 16.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "In"}, {2, "Out"}, {4, "Break"}, {16, "Last"}, {5, "Placed"}};
    ASSERT_EQ(d.tnaKeys.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d.tnaKeys[i]->Key, expected[i].first) << i;
        EXPECT_EQ(d.tnaKeys[i]->Name, expected[i].second) << i;
        EXPECT_TRUE(d.tnaKeys[i]->Enabled) << i;
    }
    // A number that does not read fails the device as any malformed member does.
    EXPECT_EQ(errorOf([] {
                  loadedDevice(deviceRow(R"(,"tna":{"tna_keys":[{"key":"F4","label":"B"}]})"));
              }),
              "'F4' is not a valid integer value");
}

// `load` adds to the key list without emptying it, so a record that is loaded again holds the keys
// of both loads. The place is counted within each reply, which is why the second copy is numbered
// 1 and not 2.
TEST(DeviceRecord, LoadingTwiceAppendsTheKeysAgain) {
    JsonDocument doc =
        JsonDocument::parse(deviceRow(R"(,"tna":{"tna_keys":[{"enabled":"true","label":"In"}]})"));
    DeviceRecord d;
    d.load(doc.root());
    d.load(doc.root());
    ASSERT_EQ(d.tnaKeys.size(), 2u);
    EXPECT_EQ(d.tnaKeys[1]->Key, 1);
}

} // namespace
} // namespace quillmere
