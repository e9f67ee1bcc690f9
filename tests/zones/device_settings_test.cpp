// The device-settings JSON, the hidden device types, the per-key copy of a paste, the start date
// of a block, the T&A dialog's write-and-build and its drag renumbering, and the reads and
// updates of a device, through a recorded server and against the simulator.

#include "../settings/temp_config.h"
#include "adapters/biostar_device_settings.h"
#include "bs2sim/server.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/registry.h"
#include "core/zones/device_settings.h"
#include "recorded_puts.h"

#include <cstdlib>
#include <ctime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each built text is compared character by character, so member order and spacing count, and then
// parsed again to show that the escaping kept the label count. For a list of three labels the
// parse must find three entries, the empty one included.
TEST(DeviceSettingsJson, ExactTextsWithEscapedLabels) {
    struct Case {
        const char* why;
        std::string mode;
        int fixed;
        bool required;
        std::vector<std::string> labels;
        std::string json;
    };
    const Case cases[] = {
        {"no labels",
         "0",
         1,
         false,
         {},
         R"({"Device":{"tna":{"mode":"0","fixed_code":1,)"
         R"("required":false,"tna_keys":[]}}})"},
        {"labels in order, separated by commas",
         "1",
         3,
         true,
         {"In", "", "Out"},
         R"({"Device":{"tna":{"mode":"1","fixed_code":3,"required":true,"tna_keys":)"
         R"([{"label":"In"},{"label":""},{"label":"Out"}]}}})"},
        {"a quote and a backslash are escaped",
         "4",
         16,
         false,
         {"Say \"hi\"", "C:\\x"},
         R"({"Device":{"tna":{"mode":"4","fixed_code":16,"required":false,"tna_keys":)"
         R"([{"label":"Say \"hi\""},{"label":"C:\\x"}]}}})"},
        {"a control character and a quote in the mode stay inside their strings",
         "1\"",
         1,
         false,
         {"a\tb"},
         R"({"Device":{"tna":{"mode":"1\"","fixed_code":1,"required":false,"tna_keys":)"
         R"([{"label":"a\tb"}]}}})"},
    };
    for (const Case& c : cases) {
        const std::string json = deviceSettingsJson(c.mode, c.fixed, c.required, c.labels);
        EXPECT_EQ(json, c.json) << c.why;
        const JsonDocument parsed = JsonDocument::parse(json); // valid JSON
        EXPECT_EQ(parsed.at("Device.tna.tna_keys").size(), c.labels.size()) << c.why;
    }
}

// A label's place in the array is its key number less one, and the array has 16 places however
// many keys the device lists. The fixed code is passed on as it is, 0 included, unlike in
// writeAndBuild, which adds one to the value it is given.
TEST(DeviceSettingsJson, OfADeviceAlwaysCarriesSixteenLabels) {
    DeviceTnaSettings device;
    device.mode = "2";
    device.fixedCode = 0;
    device.required = true;
    std::int32_t number = 0;
    for (const char* name : {"In", "Out"}) {
        // The increment comes before the use, so "In" gets key 1 and "Out" key 2.
        device.keys.push_back({++number, name});
    }
    const std::string json = deviceSettingsJsonOf(device);
    EXPECT_THAT(json, HasSubstr(R"("mode":"2","fixed_code":0,"required":true,)"
                                R"("tna_keys":[{"label":"In"},{"label":"Out"},{"label":""},)"));
    EXPECT_EQ(JsonDocument::parse(json).at("Device.tna.tna_keys").size(), 16u);

    // A server that lists only the keys in use, 1, 2 and 4 (and one out of range): each label
    // goes to its key's place.
    for (const auto& [number_of, name] :
         std::vector<std::pair<std::int32_t, const char*>>{{4, "Break"}, {17, "Beyond"}}) {
        // Key 4 lands at index 3, which leaves key 3's place empty between "Out" and "Break". Key
        // 17 would need index 16, one past the end, so its label is dropped.
        device.keys.push_back({number_of, name});
    }
    EXPECT_THAT(deviceSettingsJsonOf(device),
                HasSubstr(R"("tna_keys":[{"label":"In"},{"label":"Out"},{"label":""},)"
                          R"({"label":"Break"},{"label":""},)"));
    EXPECT_THAT(deviceSettingsJsonOf(device), ::testing::Not(HasSubstr("Beyond")));

    // The list now holds 2 + 2 + 18 = 22 entries, more than there are places, and the entries
    // added here have no number of their own. The output must still have 16 labels.
    for (int i = 0; i < 18; ++i) {
        device.keys.push_back({});
    }
    EXPECT_EQ(JsonDocument::parse(deviceSettingsJsonOf(device)).at("Device.tna.tna_keys").size(),
              16u);
}

TEST(DevicesTab, HiddenDeviceTypes) {
    for (int type : {6, 7, 11, 14, 15, 33, 254, 255}) {
        EXPECT_TRUE(isHiddenDeviceType(type)) << type;
    }
    // These are mostly the neighbours of hidden types: 32 and 34 stand on either side of 33, 253
    // and 256 on either side of 254 and 255. The value -6 shows that the sign counts.
    for (int type : {0, 1, 8, 32, 34, 253, 256, -6}) {
        EXPECT_FALSE(isHiddenDeviceType(type)) << type;
    }
    EXPECT_FALSE(isShownInDevicesTab("33"));
    EXPECT_TRUE(isShownInDevicesTab("32"));
    // Text that is not a whole number is an error. Cutting it down to 8 would wrongly give a shown
    // type.
    EXPECT_THROW(isShownInDevicesTab("8.5"), Error);
}

// The time zone is fixed so that the expected local times do not depend on the machine; tzset
// makes the C library take up the new value. TZ belongs to the whole process, so it is set to UTC
// at the end for the tests that follow. The checks are EXPECTs, which do not leave the test before
// that happens.
TEST(DevicesTab, StartDateLabel) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // The name as it is, brackets included, and the date as the operator reads it.
    EXPECT_EQ(startDateLabel("Main Entrance", ""), "Main Entrance [--]");
    // On 1 March winter time holds, one hour ahead of UTC, so 08:00Z reads 09:00.
    EXPECT_EQ(startDateLabel("Main Entrance", "2024-03-01T08:00:00Z"),
              "Main Entrance [2024-03-01 09:00]");
    // The offset in the text is honoured: 08:00+02:00 is 06:00 UTC, and summer time, two hours
    // ahead, brings it back to 08:00.
    EXPECT_EQ(startDateLabel("Canteen [OLD]", "2024-07-01T08:00:00.000+02:00"),
              "Canteen [OLD] [2024-07-01 08:00]");
    EXPECT_THROW(startDateLabel("Main Entrance", "yesterday"), Error);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// GoogleTest builds a new fixture for each test, so stored values do not pass from one test to the
// next. The members are built in the order they are declared, so the temporary directory exists
// before the store is opened and goes away after it.
class KeyValuesTest : public ::testing::Test {
protected:
    testing::TempConfigDir config_;
    SettingsStore registry_{"BS2_Quillmere", true};
};

// tnaKeyCopyChanges only works out the changes; nothing is stored until apply is called. A value
// that the source lacks, or holds as empty text, becomes a deletion in the target. That is why B's
// old id of key 0, its "Offices" of key 3 and its url of key 5 all disappear.
TEST_F(KeyValuesTest, PasteCopiesKeysZeroToSixteenAndDeletesWhatTheSourceLacks) {
    registry_.writeString("A_tnakey_0_url", "count");
    registry_.writeString("A_tnakey_0_location_id", "Plant#Hall");
    registry_.writeString("A_tnakey_16_url", "out");
    registry_.writeString("A_tnakey_16_id", "x");
    registry_.writeString("A_tnakey_3_location_id", ""); // empty counts as none
    registry_.writeString("B_tnakey_0_id", "old");
    registry_.writeString("B_tnakey_3_location_id", "Offices");
    registry_.writeString("B_tnakey_17_url", "in"); // beyond 16: not touched
    registry_.writeString("B_tnakey_5_url", "in");

    const std::vector<SettingChange> changes = tnaKeyCopyChanges(registry_, "A", "B");
    // There are 17 keys, 0 to 16, with three values each (url, id and location_id), so 51 changes.
    // A deletion is listed even where the target has nothing stored.
    EXPECT_EQ(changes.size(), 17u * 3u);
    registry_.apply(changes);

    std::vector<std::string> b;
    for (const SettingValue& value : registry_.values()) {
        if (value.name.starts_with("B_")) {
            b.push_back(value.name + "=" + value.text);
        }
    }
    // ElementsAre also checks the order, and the store lists its values by name. B_tnakey_17_url
    // is the value that was there before the paste.
    EXPECT_THAT(b, ElementsAre("B_tnakey_0_location_id=Plant#Hall", "B_tnakey_0_url=count",
                               "B_tnakey_16_id=x", "B_tnakey_16_url=out", "B_tnakey_17_url=in"));
    EXPECT_EQ(registry_.readString("A_tnakey_16_url"), "out"); // the source stays
}

// Source and target names are the same here, so clearing the target before reading the source
// would lose the values.
TEST_F(KeyValuesTest, PasteOntoItselfKeepsTheValues) {
    registry_.writeString("A_tnakey_1_url", "in");
    registry_.writeString("A_tnakey_1_location_id", "Plant");
    registry_.apply(tnaKeyCopyChanges(registry_, "A", "A"));
    EXPECT_EQ(registry_.readString("A_tnakey_1_url"), "in");
    EXPECT_EQ(registry_.readString("A_tnakey_1_location_id"), "Plant");
}

// Rows 0 to 3 of a device; row k has the label "Lk".
std::vector<TnaKeyRow> fourRows() {
    std::vector<TnaKeyRow> rows;
    for (int k = 0; k < 4; ++k) {
        TnaKeyRow row;
        row.key = k;
        // Row 0 is the exception and has an empty label. The labels that writeAndBuild sends start
        // with row 1, so "L1" becomes the first entry of the array.
        row.label = k == 0 ? "" : "L" + std::to_string(k);
        row.hasClockType = true;
        row.hasZone = true;
        rows.push_back(row);
    }
    return rows;
}

// A marked clock selector writes both its url and its id, even when the id is empty, and a marked
// zone selector writes its location_id. An unmarked one leaves the store alone: key 2 keeps "keep"
// although its row says "out".
TEST_F(KeyValuesTest, WriteAndBuildWritesOnlyMarkedSelectors) {
    registry_.writeString("D_tnakey_2_url", "keep");
    std::vector<TnaKeyRow> rows = fourRows();
    rows[1].clockMarked = true;
    rows[1].clockUrl = "in";
    rows[1].clockId = "";
    rows[2].clockUrl = "out"; // not marked: not written
    rows[3].zoneMarked = true;
    rows[3].zoneId = ""; // "<none>" chosen: written empty
    // An old value is stored first to show that choosing no zone overwrites it with empty text and
    // does not delete it.
    registry_.writeString("D_tnakey_3_location_id", "Plant");

    // The 0 in the settings is an index and goes out as fixed code 1. The three labels are sent
    // although the test marks none of them, so the marks govern the stored values and not the
    // label list.
    const std::string json = writeAndBuild(registry_, "D", true, {"4", 0, false}, rows);
    EXPECT_EQ(json, R"({"Device":{"tna":{"mode":"4","fixed_code":1,"required":false,"tna_keys":)"
                    R"([{"label":"L1"},{"label":"L2"},{"label":"L3"}]}}})");
    std::vector<std::string> stored;
    for (const SettingValue& value : registry_.values()) {
        stored.push_back(value.name + "=" + value.text);
    }
    EXPECT_THAT(stored, ElementsAre("D_tnakey_1_id=", "D_tnakey_1_url=in", "D_tnakey_2_url=keep",
                                    "D_tnakey_3_location_id="));
}

// The active flag decides only whether labels are sent. The marked zone of key 2 is stored all the
// same, and the index 4 becomes fixed code 5.
TEST_F(KeyValuesTest, AnInactiveDeviceWritesItsKeysButSendsNoLabels) {
    std::vector<TnaKeyRow> rows = fourRows();
    rows[2].zoneMarked = true;
    rows[2].zoneId = "Offices";
    rows[2].hasZone = true;
    const std::string json = writeAndBuild(registry_, "D", false, {"1", 4, true}, rows);
    EXPECT_EQ(json, R"({"Device":{"tna":{"mode":"1","fixed_code":5,"required":true,)"
                    R"("tna_keys":[]}}})");
    EXPECT_EQ(registry_.readString("D_tnakey_2_location_id"), "Offices");
}

TEST_F(KeyValuesTest, DraggedRowsAreWrittenUnderTheirNewNumbersWithLabelsInTheNewOrder) {
    std::vector<TnaKeyRow> rows = fourRows();
    rows[3].clockUrl = "count";
    rows[1].clockUrl = "in";
    rows[2].clockUrl = "out";
    // Key row 3 dragged onto key row 1: it takes 1, rows 1 and 2 move down, all three marked,
    // in key order.
    for (const auto& [from, to] : {std::pair{3, 1}, std::pair{1, 2}, std::pair{2, 3}}) {
        // The index is the row's old position. That holds for all three steps because the vector
        // is not sorted until the loop is done; sorting inside it would renumber the wrong rows.
        TnaKeyRow& row = rows[static_cast<std::size_t>(from)];
        row.key = to;
        row.labelMarked = row.clockMarked = row.zoneMarked = true;
    }
    // The keys by position are now 0, 2, 3, 1. Sorting brings old row 3 to the second place, ahead
    // of old rows 1 and 2, so the labels follow the new numbers.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TnaKeyRow& a, const TnaKeyRow& b) { return a.key < b.key; });
    const std::string json = writeAndBuild(registry_, "D", true, {"0", 0, false}, rows);
    EXPECT_THAT(json, HasSubstr(R"([{"label":"L3"},{"label":"L1"},{"label":"L2"}])"));
    // Each url travels with its row: "count" was set on old row 3 and is now found under key 1.
    EXPECT_EQ(registry_.readString("D_tnakey_1_url"), "count");
    EXPECT_EQ(registry_.readString("D_tnakey_2_url"), "in");
    EXPECT_EQ(registry_.readString("D_tnakey_3_url"), "out");
    EXPECT_FALSE(registry_.valueExists("D_tnakey_0_url")); // outside the range
}

// The function edits the keys in place, so that keys[i] is the new number of the row at position
// i, and returns the touched positions in rising order. For 3 onto 1, row 3 takes key 1 while rows
// 1 and 2 go to 2 and 3, which gives {0, 2, 3, 1, 4}. Rows outside the span keep their numbers.
TEST(DragRenumbering, RowsBetweenTheTwoKeysMoveTowardTheDraggedRowsOldNumber) {
    struct Case {
        const char* why;
        std::size_t dragged, target;
        std::vector<int> keys;
        std::vector<std::size_t> affected;
    };
    const Case cases[] = {
        {"3 onto 1: dragged takes 1, 1 and 2 move up", 3, 1, {0, 2, 3, 1, 4}, {1, 2, 3}},
        {"1 onto 3: dragged takes 3, 2 and 3 move down", 1, 3, {0, 3, 1, 2, 4}, {1, 2, 3}},
        {"onto itself: only the row, unchanged", 2, 2, {0, 1, 2, 3, 4}, {2}},
        {"onto key 0", 2, 0, {1, 2, 0, 3, 4}, {0, 1, 2}},
        {"to the last key", 0, 4, {4, 0, 1, 2, 3}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // A new list is needed for each case, since the call below changes it. The call must also
        // come before the check of the keys.
        std::vector<int> keys = {0, 1, 2, 3, 4};
        EXPECT_EQ(renumberAfterDrag(keys, c.dragged, c.target), c.affected) << c.why;
        EXPECT_EQ(keys, c.keys) << c.why;
    }
    // A row with a negative key cannot be dragged: no position is returned and the list stays as
    // it was.
    std::vector<int> negative = {-1, 1};
    EXPECT_TRUE(renumberAfterDrag(negative, 0, 1).empty());
    EXPECT_EQ(negative, (std::vector<int>{-1, 1}));
}

// A server that answers from recorded devices and records each call, "read <id>" or
// "send <id> <json>". A device it does not hold is refused as BioStar 2 refuses it; a recorded
// failure makes every read (or send) raise it instead.
class RecordedDeviceServer : public DeviceSettingsServer {
public:
    DeviceTnaSettings readDevice(const std::string& device_id) override {
        // The call is noted before anything can throw, so tests can see a failed attempt as well
        // as a successful one.
        calls.push_back("read " + device_id);
        // The recorded failure goes before the lookup, so it also hits a device that is held. The
        // throw raises a copy, and the failure stays in place for the next read.
        if (readFailure) {
            throw *readFailure;
        }
        const auto found = devices.find(device_id);
        if (found == devices.end()) {
            throw Error(ErrorKind::serverRefused, "Device not found.");
        }
        return found->second;
    }
    // A send is only noted. It does not check that the device is held and does not change the
    // recorded settings.
    void sendSettings(const std::string& device_id, const std::string& json) override {
        calls.push_back("send " + device_id + " " + json);
        if (sendFailure) {
            throw *sendFailure;
        }
    }

    std::map<std::string, DeviceTnaSettings> devices;
    std::optional<Error> readFailure;
    std::optional<Error> sendFailure;
    std::vector<std::string> calls;
};

// The device-settings JSON of `head` (mode, fixed code, required) with the 16 labels given.
std::string settingsText(const std::string& head, const std::vector<std::string>& labels) {
    // The head and the labels are inserted as they are, so each label must already be JSON text
    // with its own quotes and escapes. An empty label is therefore passed as two quote characters,
    // not as an empty string.
    std::string json = R"({"Device":{"tna":{)";
    json.append(head).append(R"(,"tna_keys":[)");
    for (std::size_t i = 0; i < labels.size(); ++i) {
        json.append(i == 0 ? "" : ",").append(R"({"label":)").append(labels[i]).append("}");
    }
    return json.append("]}}}");
}

TEST(RecordedDeviceServer, TheSettingsOfTheDeviceReadAreItsJsonAndNothingIsSent) {
    RecordedDeviceServer server;
    // Keys listed out of order and one beyond key 16.
    const std::vector<TnaKeyLabel> keys = {{4, "Lunch"}, {1, "In \"A\""}, {17, "Beyond"}};
    server.devices["7"] = {"Hall", 1, "3", 2, true, keys};
    // All 16 places start as empty labels; key 1 then fills index 0 and key 4 index 3, whatever
    // order the device lists them in.
    std::vector<std::string> labels(16, R"("")");
    labels[0] = R"("In \"A\"")";
    labels[3] = R"("Lunch")";
    EXPECT_EQ(getDeviceParameters(server, "7"),
              settingsText(R"("mode":"3","fixed_code":2,"required":true)", labels));
    EXPECT_THAT(server.calls, ElementsAre("read 7"));
}

// getDeviceParameters puts "Error Message: " before the text but keeps the error's kind, so
// callers can still tell a refusal from a network failure.
TEST(RecordedDeviceServer, AReadThatFailsKeepsItsKindAndIsNeverPasted) {
    struct Case {
        const char* why;
        std::optional<Error> failure;
        ErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {"the server refused the read", std::nullopt, ErrorKind::serverRefused,
         "Error Message: Device not found."},
        {"the server could not be reached", Error(ErrorKind::network, "Connection refused"),
         ErrorKind::network, "Error Message: Connection refused"},
    };
    for (const Case& c : cases) {
        RecordedDeviceServer server;
        // With no recorded failure the read is still refused, because this server holds no
        // devices.
        server.readFailure = c.failure;
        try {
            getDeviceParameters(server, "8");
            // ADD_FAILURE does not leave the test, so the remaining cases still run; FAIL would
            // return at once.
            ADD_FAILURE() << c.why << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.why;
            EXPECT_EQ(e.message(), c.message) << c.why;
        }
        EXPECT_THAT(server.calls, ElementsAre("read 8")) << c.why;
    }
}

class RecordedPasteTest : public KeyValuesTest {
protected:
    // The paste of device S onto T with T's recorded status (none: T is not held, its read
    // is refused); gives the calls the server saw.
    std::vector<std::string> pasteOnto(std::optional<std::int32_t> status) {
        // The store outlives the cases of a loop, so the starting point is set again each time. T
        // loses the key 1 it got from the last paste and regains a key 2 that S lacks, so both the
        // copy and the deletion must happen anew.
        registry_.writeString("S_tnakey_1_url", "in");
        registry_.deleteValue("T_tnakey_1_url");
        registry_.writeString("T_tnakey_2_url", "out");
        if (status) {
            server_.devices["T"] = {"Turnstile", *status, "0", 1, false, {}};
        }
        setDeviceParameters(server_, registry_, "T", kJson, "S");
        return server_.calls;
    }

    // It has a single label, not 16, so any filling up or rebuilding of the text on its way to the
    // server would show.
    static constexpr const char* kJson =
        R"({"Device":{"tna":{"mode":"4","fixed_code":3,"required":false,"tna_keys":[{"label":"X"}]}}})";
    RecordedDeviceServer server_;
};

// The registry copy does not depend on the device's state: it happens for each status and even
// when the read is refused. A refused read counts as a device that cannot be sent to and raises
// nothing here.
TEST_F(RecordedPasteTest, TheKeyValuesAreCopiedAndTheSettingsSentAsTheyAreOnlyToStatusOneOrTwo) {
    struct Case {
        const char* why;
        std::optional<std::int32_t> status;
        bool sent;
    };
    const Case cases[] = {
        {"not connected", 0, false},
        {"normal", 1, true},
        {"sync error", 2, true},
        {"another state", 3, false},
        {"read refused", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A new server drops the earlier calls and the device T, without which the last case would
        // find T still held.
        server_ = RecordedDeviceServer{};
        const std::vector<std::string> calls = pasteOnto(c.status);
        if (c.sent) {
            EXPECT_THAT(calls, ElementsAre("read T", std::string("send T ") + kJson)) << c.why;
        } else {
            EXPECT_THAT(calls, ElementsAre("read T")) << c.why;
        }
        EXPECT_EQ(registry_.readString("T_tnakey_1_url"), "in") << c.why;
        EXPECT_FALSE(registry_.valueExists("T_tnakey_2_url")) << c.why;
    }
}

// Unlike a refused read, a read that fails for a network reason is raised, and no send follows it.
// A refused send is raised too.
TEST_F(RecordedPasteTest, AFailedReadOrARefusedSendIsRaisedWithItsKind) {
    struct Case {
        const char* why;
        std::optional<Error> readFailure, sendFailure;
        ErrorKind kind;
        std::string message;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the read failed: nothing is sent",
         Error(ErrorKind::network, "Connection refused"),
         std::nullopt,
         ErrorKind::network,
         "Error Message: Connection refused",
         {"read T"}},
        {"the send was refused",
         std::nullopt,
         Error(ErrorKind::serverRefused, "Device is busy."),
         ErrorKind::serverRefused,
         "Error Message: Device is busy.",
         {"read T", std::string("send T ") + kJson}},
    };
    for (const Case& c : cases) {
        server_ = RecordedDeviceServer{};
        server_.readFailure = c.readFailure;
        server_.sendFailure = c.sendFailure;
        try {
            // Status 1 lets the paste get as far as the send, which the second case needs.
            pasteOnto(1);
            ADD_FAILURE() << c.why << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.why;
            EXPECT_EQ(e.message(), c.message) << c.why;
        }
        // The calls are read from the server itself, since pasteOnto threw and returned nothing.
        EXPECT_EQ(server_.calls, c.calls) << c.why;
    }
}

// A refusal yields default settings with status 0, a status to which setDeviceParameters sends
// nothing. Any other kind of error must come through, or a broken answer would look like a blank
// device.
TEST(RecordedDeviceServer, AnUnreadDeviceIsBlankOnlyWhenTheServerRefusedIt) {
    RecordedDeviceServer server;
    server.devices["9"] = {"Gate", 2, "1", 4, true, {{1, "In"}}};
    EXPECT_EQ(readDeviceOrUnread(server, "9").name, "Gate");
    const DeviceTnaSettings unread = readDeviceOrUnread(server, "10");
    EXPECT_EQ(unread.status, 0);
    EXPECT_EQ(unread.name, "");
    EXPECT_EQ(deviceSettingsJsonOf(unread),
              settingsText(R"("mode":"","fixed_code":0,"required":false)",
                           std::vector<std::string>(16, R"("")")));
    // Device 9 is held and was read above, so the error below can come only from this recorded
    // failure.
    server.readFailure = Error(ErrorKind::protocol, "Value 'Device' is not an object");
    EXPECT_THROW(readDeviceOrUnread(server, "9"), Error);
}

// A simulated site: an active keyed device, a disconnected one, one with a sync error.
constexpr const char* kSite = R"({
  "devices": [
    {"id": "1001", "name": "Main", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "tna": {"mode": "1", "required": true, "fixed_code": 2,
             "tna_keys": [{"enabled": true, "label": "In \"A\""}, {"enabled": true, "label": "Out"}]}},
    {"id": "1002", "name": "Off", "status": 0, "device_type_id": {"id": 8, "name": "BioStation 2"},
     "tna": {"mode": "0", "required": false, "fixed_code": 1, "tna_keys": []}},
    {"id": "1003", "name": "Sync", "status": 2, "device_type_id": {"id": 8, "name": "BioStation 2"},
     "tna": {"mode": "0", "required": false, "fixed_code": 1, "tna_keys": []}}
  ]
})";

class DeviceCallsTest : public ::testing::Test {
protected:
    // The server has to be running before its address is used for the login. The requests are
    // cleared last, so the tests see only their own.
    void SetUp() override {
        server_.start();
        ASSERT_NO_THROW(api_.logIn(server_.apiUrl(), "admin", "admin", ""));
        server_.clearRequests();
    }
    std::vector<std::string> puts() { return testing::recordedPuts(server_); }

    testing::TempConfigDir config_;
    SettingsStore registry_{"BS2_Quillmere", true};
    bs2sim::Server server_{bs2sim::loadFixtureText(kSite)};
    BioStarClient api_;
    // It is built from api_, so it must stay declared after it.
    BioStarDeviceSettings devices_{api_};
};

TEST_F(DeviceCallsTest, GetDeviceParametersReadsTheDevice) {
    const std::string json = getDeviceParameters(devices_, "1001");
    // Both sides are cut at 120 characters, which ends just after the third label's empty text.
    // The first two labels come from the site, and the third shows the filling up to 16.
    EXPECT_EQ(json.substr(0, 120),
              std::string(R"({"Device":{"tna":{"mode":"1","fixed_code":2,"required":true,)"
                          R"("tna_keys":[{"label":"In \"A\""},{"label":"Out"},{"label":""},)")
                  .substr(0, 120));
    EXPECT_EQ(JsonDocument::parse(json).at("Device.tna.tna_keys").size(), 16u);
}

TEST_F(DeviceCallsTest, GetDeviceParametersOfAnUnreadableDeviceFails) {
    try {
        getDeviceParameters(devices_, "9999");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Error Message: Device not found.");
    }
}

TEST_F(DeviceCallsTest, SetDeviceParametersSendsOnlyToStatusOneOrTwo) {
    registry_.writeString("1001_tnakey_1_url", "in");
    registry_.writeString("1002_tnakey_2_url", "out");
    const std::string json = deviceSettingsJson("4", 3, false, {"X"});
    setDeviceParameters(devices_, registry_, "1002", json, "1001");
    EXPECT_TRUE(puts().empty()); // status 0: the values are copied, nothing is sent
    EXPECT_EQ(registry_.readString("1002_tnakey_1_url"), "in");
    EXPECT_FALSE(registry_.valueExists("1002_tnakey_2_url"));

    // Device 1003 has status 2, so this paste is sent. The list of updates then holds just this
    // one, because the paste to 1002 sent none.
    setDeviceParameters(devices_, registry_, "1003", json, "1001");
    EXPECT_THAT(puts(), ElementsAre("/api/devices/1003 " + json));
    server_.readSite([](const bs2sim::Site& site) {
        EXPECT_EQ(site.devices[2].tna_mode, "4");
        // ASSERT leaves only the lambda, and it guards the indexing on the next line. The device
        // had no keys before, so the one found came from the update.
        ASSERT_EQ(site.devices[2].tna_keys.size(), 1u);
        EXPECT_EQ(site.devices[2].tna_keys[0].label, "X");
    });
}

TEST_F(DeviceCallsTest, ARefusedUpdateIsAnError) {
    server_.setFault("devices/*=status:500");
    try {
        setDeviceParameters(devices_, registry_, "1001", deviceSettingsJson("0", 1, false, {}),
                            "1001");
        FAIL() << "no error";
    } catch (const Error& e) {
        // Only the prefix is checked, so the rest of the message may change without breaking the
        // test.
        EXPECT_THAT(e.message(), ::testing::StartsWith("Error Message: "));
    }
}

} // namespace
} // namespace quillmere
