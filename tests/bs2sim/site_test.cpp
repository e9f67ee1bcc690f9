// The generated demo site, fixture files, the replies' texts and the site's .reg settings.

#include "bs2sim/replies.h"
#include "bs2sim/site_generator.h"
#include "bs2sim/site_settings.h"
#include "core/base/error.h"
#include "core/settings/reg_file.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace quillmere::bs2sim {
namespace {

// The generated sites below all take this instant as now_ms, so the checks on event times rest on
// a constant and not on the machine's clock. The result of parseIsoMs is dereferenced unchecked,
// so the text must stay one it accepts.
const int64_t kNow = *parseIsoMs("2026-03-01T12:00:00Z");

// Renders a whole site as one events reply, which lets two sites be compared as text. The renderer
// takes positions in site.events, so the list 0, 1, ... size-1 asks for each event once, in stored
// order.
std::string allEvents(const Site& site) {
    std::vector<uint32_t> all(site.events.size());
    for (uint32_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    return EventRenderer(site).reply(all);
}

// Parses each text to milliseconds and writes it back in the server's form, UTC with two decimals,
// so one row checks both directions.
TEST(SiteTime, ParsesAndWritesServerTimes) {
    struct Row {
        const char* text;
        const char* utc; // as the server writes it; nullptr: not a date-time
    };
    // Offsets are taken off to reach UTC: 09:15 at +01:00, 06:45 at -01:30 and 00:15 at -0800 all
    // give 08:15. A time without a zone counts as UTC. Decimals are cut and not rounded, so .129
    // becomes .12, and .9 is padded to .90. The 1969 row is a negative count of milliseconds, one
    // second before the epoch. Month 13, a date alone and text after the Z are refused.
    const Row rows[] = {
        {"2026-03-01T08:15:00Z", "2026-03-01T08:15:00.00Z"},
        {"2026-03-01T08:15:00.00Z", "2026-03-01T08:15:00.00Z"},
        {"2026-03-01T08:15:00.129Z", "2026-03-01T08:15:00.12Z"},
        {"2026-03-01T08:15:00", "2026-03-01T08:15:00.00Z"},
        {"2026-03-01T09:15:00+01:00", "2026-03-01T08:15:00.00Z"},
        {"2026-03-01T06:45:00.000-01:30", "2026-03-01T08:15:00.00Z"},
        {"2026-03-01T00:15:00-0800", "2026-03-01T08:15:00.00Z"},
        {"2024-02-29T23:59:59.9Z", "2024-02-29T23:59:59.90Z"},
        {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59.00Z"},
        {"2026-13-01T00:00:00Z", nullptr},
        {"2026-03-01", nullptr},
        {"2026-03-01T08:15:00Zjunk", nullptr},
        {"--", nullptr},
    };
    for (const Row& row : rows) {
        const auto ms = parseIsoMs(row.text);
        if (!row.utc) {
            EXPECT_FALSE(ms) << row.text;
            continue;
        }
        // Stops the test here because the next line dereferences the value.
        ASSERT_TRUE(ms) << row.text;
        EXPECT_EQ(serverTime(*ms), row.utc) << row.text;
    }
}

// Compares rendered replies and settings, not the structures, so a difference counts once it
// reaches what a client or an import would see.
TEST(GeneratedSite, TheSameSeedGivesTheSameSite) {
    const SiteOptions options{.seed = 7,
                              .devices = 6,
                              .users = 12,
                              .events_per_device = 50,
                              .window_hours = 8,
                              .now_ms = kNow};
    const Site a = generateSite(options);
    const Site b = generateSite(options);
    EXPECT_EQ(deviceListReply(a.devices), deviceListReply(b.devices));
    EXPECT_EQ(allEvents(a), allEvents(b));
    EXPECT_EQ(siteSettingsReg(a, {}), siteSettingsReg(b, {}));

    // The copy changes nothing but the seed, so a difference in the events can come from the seed
    // alone.
    SiteOptions other = options;
    other.seed = 8;
    EXPECT_NE(allEvents(generateSite(other)), allEvents(a));
}

// Counts the special cases in one generated site, first over its devices and then over its events.
// The seed is fixed, so the counts are the same on each run; a change to the generator can shift
// them, which is why most checks are lower bounds.
TEST(GeneratedSite, HoldsTheCasesAClientMustHandle) {
    const Site site = generateSite({.seed = 3,
                                    .devices = 8,
                                    .users = 20,
                                    .events_per_device = 300,
                                    .window_hours = 10,
                                    .now_ms = kNow});
    ASSERT_EQ(site.devices.size(), 10u); // 8 punch devices and 2 controllers
    int hidden = 0, old = 0, half = 0, negative = 0, dst = 0, disconnected = 0, sync_error = 0;
    for (const Device& d : site.devices) {
        hidden += isHiddenDeviceType(d.type_id) ? 1 : 0;
        old += d.name.find("[OLD]") != std::string::npos ? 1 : 0;
        half += d.tz_half ? 1 : 0;
        negative += d.tz_negative ? 1 : 0;
        dst += d.is_dst ? 1 : 0;
        disconnected += d.status == 0 ? 1 : 0;
        sync_error += d.status == 2 ? 1 : 0;
        // The punch flag must be the exact opposite of a hidden type: a device of a hidden type
        // takes no punches, and the others all do.
        EXPECT_EQ(d.punch, !isHiddenDeviceType(d.type_id)) << d.id;
    }
    EXPECT_EQ(hidden, 2);
    EXPECT_EQ(old, 1);
    EXPECT_GE(half, 2);
    EXPECT_GE(negative, 2);
    EXPECT_GE(dst, 2);
    EXPECT_GE(disconnected, 1);
    EXPECT_GE(sync_error, 1);

    std::set<int> punch_codes;
    for (int code : site.punchCodes()) {
        punch_codes.insert(code);
    }
    // Punches counted by device, at the same positions as site.devices, because an event refers to
    // its device by position and not by id.
    std::vector<int> punches(site.devices.size());
    int without_key = 0, with_key = 0, without_user = 0, non_punch = 0;
    // The lowest possible value, so the first event passes the order check whatever its time.
    int64_t previous = INT64_MIN;
    for (const Event& e : site.events) {
        // The window is half open: with 10 hours, or 36,000,000 ms, events run from 02:00:00 up to
        // but not including 12:00:00. Equal times are allowed by the order check that follows.
        EXPECT_GE(e.datetime_ms, kNow - 10 * 3600 * 1000);
        EXPECT_LT(e.datetime_ms, kNow);
        EXPECT_GE(e.datetime_ms, previous);
        previous = e.datetime_ms;
        // Each code an event carries must be one the site lists, or a client could not find its
        // event type.
        ASSERT_NE(site.findEventType(e.type_code), nullptr) << e.type_code;
        if (punch_codes.count(e.type_code)) {
            ++punches[e.device];
            (e.tna_key >= 0 ? with_key : without_key)++;
            // A negative user means the event names no user, as a negative tna_key means no key
            // was pressed.
            without_user += e.user < 0 ? 1 : 0;
        } else {
            ++non_punch;
        }
    }
    // events_per_device counts punches only: each of the 8 punch devices has exactly 300, the 2
    // controllers have none, and the events that are not punches come on top.
    for (size_t d = 0; d < site.devices.size(); ++d) {
        EXPECT_EQ(punches[d], site.devices[d].punch ? 300 : 0) << site.devices[d].id;
    }
    EXPECT_GT(without_key, 0);
    EXPECT_GT(with_key, 0);
    EXPECT_GT(without_user, 0);
    EXPECT_GT(non_punch, 0);
}

// The fixture gives numbers and booleans on purpose (status 2, required false, code 4865), and the
// replies must carry them all as quoted strings. The first device and event are full and the
// second ones are bare, so the texts also show which members are left out and which get a default.
TEST(Replies, EveryScalarIsAString) {
    Site site = loadFixtureText(R"({
      "user_groups": [{"id": "1001", "name": "Production"}],
      "users": [{"user_id": "2", "name": "Anna \"Ani\" Vidal", "user_group_id": "1001", "photo_exists": true}],
      "devices": [{"id": "541531001", "name": "Gate", "device_type_id": {"id": 8, "name": "BioStation 2"},
                   "status": 2, "timezone": {"hour": 3, "half": 1, "negative": 1}, "is_dst": 1,
                   "version": {"firmware": "1.9.1"}, "door_id": {"id": "1", "name": "Gate Door"},
                   "tna": {"mode": 1, "required": false, "fixed_code": 1,
                           "tna_keys": [{"enabled": true, "label": "In", "icon": "0"},
                                        {"enabled": false, "label": "", "icon": "1"}]}},
                  {"id": "541531002", "name": "Bare", "device_type_id": {"id": 14, "name": "CoreStation 40"}}],
      "events": [{"id": 17, "datetime": "2026-03-01T08:15:00Z", "server_datetime": "2026-03-01T08:15:02Z",
                  "device_id": "541531001", "user_id": "2", "event_type_id": 4865, "tna_key": 1,
                  "hint": "1772352900000000017"},
                 {"id": 18, "datetime": "2026-03-01T08:16:00Z", "device_id": "541531002", "event_type_id": 20480}]
    })");
    // The whole text is compared, so member order counts too. Event 18 has no user and no key, and
    // so no "user_id", "user_group_id" or "tna_key", while "door_id" stays as an empty list. Its
    // missing server time becomes one second after 08:16:00, and its missing hint is the epoch
    // second 1772352960 followed by the id in nine digits, 000000018. The time zone and "is_dst"
    // come from the event's device.
    EXPECT_EQ(
        allEvents(site),
        "{\"EventCollection\":{\"rows\":[{\"id\":\"17\",\"server_datetime\":\"2026-03-01T08:15:02."
        "00Z\","
        "\"datetime\":\"2026-03-01T08:15:00.00Z\",\"index\":\"17\",\"user_id\":{\"user_id\":\"2\","
        "\"name\":\"Anna \\\"Ani\\\" Vidal\",\"photo_exists\":\"true\"},\"user_group_id\":{\"id\":"
        "\"1001\",\"name\":\"Production\"},\"device_id\":{\"id\":\"541531001\",\"name\":\"Gate\"},"
        "\"event_type_id\":{\"code\":\"4865\"},\"is_dst\":\"1\",\"timezone\":{\"half\":\"1\","
        "\"hour\":\"3\",\"negative\":\"1\"},\"user_update_by_device\":\"false\",\"hint\":"
        "\"1772352900000000017\",\"door_id\":[{\"id\":\"1\",\"name\":\"Gate "
        "Door\"}],\"tna_key\":\"1\"},"
        "{\"id\":\"18\",\"server_datetime\":\"2026-03-01T08:16:01.00Z\",\"datetime\":"
        "\"2026-03-01T08:16:00.00Z\",\"index\":\"18\",\"device_id\":{\"id\":\"541531002\",\"name\":"
        "\"Bare\"},\"event_type_id\":{\"code\":\"20480\"},\"is_dst\":\"0\",\"timezone\":{\"half\":"
        "\"0\",\"hour\":\"0\",\"negative\":\"0\"},\"user_update_by_device\":\"false\",\"hint\":"
        "\"1772352960000000018\",\"door_id\":[]}]},\"Response\":{\"code\":\"0\",\"link\":"
        "\"https://support.supremainc.com/en/support/home\",\"message\":\"Success\"}}");
    // The disabled second key stays in the list with its empty label, so positions in "tna_keys"
    // are kept. The device group is a default, as the fixture gives none, and a device without
    // network data still has an empty "lan".
    EXPECT_EQ(
        deviceReply(site.devices[0]),
        "{\"Device\":{\"id\":\"541531001\",\"name\":\"Gate\",\"device_type_id\":{\"id\":\"8\","
        "\"name\":\"BioStation 2\"},\"status\":\"2\",\"device_group_id\":{\"id\":\"1\",\"name\":"
        "\"All Devices\"},\"version\":{\"firmware\":\"1.9.1\"},\"lan\":{},\"tna\":{\"mode\":\"1\","
        "\"required\":\"false\",\"fixed_code\":\"1\",\"tna_keys\":[{\"enabled\":\"true\",\"label\":"
        "\"In\",\"icon\":\"0\"},{\"enabled\":\"false\",\"label\":\"\",\"icon\":\"1\"}]}},"
        "\"Response\":{\"code\":\"0\",\"link\":\"https://support.supremainc.com/en/support/home\","
        "\"message\":\"Success\"}}");
    // A device without T&A settings has no "tna" member at all.
    EXPECT_NE(deviceListReply(site.devices)
                  .find("{\"id\":\"541531002\",\"name\":\"Bare\",\"device_type_id\":{\"id\":\"14\","
                        "\"name\":\"CoreStation 40\"},\"status\":\"1\",\"device_group_id\":{\"id\":"
                        "\"1\",\"name\":\"All Devices\"},\"version\":{},\"lan\":{}}]}"),
              std::string::npos);
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the text. The total is a string as well.
    EXPECT_EQ(
        deviceListReply(site.devices).rfind("{\"DeviceCollection\":{\"total\":\"2\",\"rows\":[", 0),
        0u);
}

// Loads one faulty fixture per row and checks that the error names the place, such as
// devices[0].device_type_id, and the offending value.
TEST(Fixture, ReportsWhatIsWrong) {
    struct Row {
        const char* json;
        const char* message;
    };
    // Each fixture has a single mistake, so no other message can come first. The references are
    // checked as well as the fields: an event's device and a user's group must exist, and ids may
    // not repeat within their list.
    const Row rows[] = {
        {"{", "bs2sim fixture: not valid JSON: "},
        {"[]", "bs2sim fixture: the root is not an object"},
        {R"({"devices":[{"id":"1","device_type_id":{"id":8}}]})",
         "bs2sim fixture: devices[0]: \"name\" is missing"},
        {R"({"devices":[{"id":"1","name":"A","device_type_id":{"id":"x"}}]})",
         "bs2sim fixture: devices[0].device_type_id: \"id\" is not a whole number: x"},
        {R"({"devices":[{"id":"1","name":"A","device_type_id":{"id":8}},{"id":"1","name":"B","device_type_id":{"id":8}}]})",
         "bs2sim fixture: devices: the id 1 appears twice"},
        {R"({"events":[{"datetime":"2026-03-01T00:00:00Z","device_id":"9","event_type_id":4865}]})",
         "bs2sim fixture: events[0]: unknown device 9"},
        {R"({"devices":[{"id":"1","name":"A","device_type_id":{"id":8}}],"events":[{"datetime":"soon","device_id":"1","event_type_id":4865}]})",
         "bs2sim fixture: events[0]: \"datetime\" is not an ISO 8601 date-time: soon"},
        {R"({"users":[{"user_id":"2"},{"user_id":"2"}]})",
         "bs2sim fixture: users: the user id 2 appears twice"},
        {R"({"users":[{"user_id":"2","user_group_id":"77"}]})",
         "bs2sim fixture: users[0]: unknown user group 77"},
        {R"({"devices":[{"id":"1","name":"A","device_type_id":{"id":8},"keys":{"17":{"clock":"in"}}}]})",
         "bs2sim fixture: devices[0].keys: \"17\" is not a key number 0 to 16"},
    };
    for (const Row& row : rows) {
        try {
            loadFixtureText(row.json);
            // Reached only when the fixture loaded, which is a failure here. Without this line an
            // accepted fixture would pass unnoticed.
            ADD_FAILURE() << "accepted: " << row.json;
        } catch (const Error& error) {
            // Only the start has to match, since for the row that is not JSON the parser's own
            // words follow the colon.
            EXPECT_EQ(std::string(error.what()).rfind(row.message, 0), 0u)
                << error.what() << "\n  wanted: " << row.message;
        }
    }
}

// The first event has no id and refers to its device, user and type by objects, as a reply does;
// the second has an id and bare values. They are given in reverse order of time, so both the
// sorting and the numbering show.
TEST(Fixture, FillsDefaultsAndAcceptsObjectReferences) {
    const Site site = loadFixtureText(R"({
      "users": [{"user_id": "5", "name": "Pau"}],
      "devices": [{"id": "10", "name": "A", "device_type_id": {"id": 8}}],
      "events": [{"datetime": "2026-03-01T10:00:00Z", "device_id": {"id": "10"},
                  "user_id": {"user_id": "5"}, "event_type_id": {"code": "4865"}},
                 {"id": 40, "datetime": "2026-03-01T09:00:00Z", "device_id": "10", "event_type_id": 4102}]
    })");
    ASSERT_EQ(site.events.size(), 2u);
    // Sorted by time; an event without an id gets the next one after the largest given.
    EXPECT_EQ(site.events[0].id, 40);
    EXPECT_EQ(site.events[1].id, 41);
    // The user is a position in site.users, so 0 is the first user, whose id is "5".
    EXPECT_EQ(site.events[1].user, 0);
    EXPECT_EQ(site.events[1].tna_key, -1);
    EXPECT_EQ(site.events[1].server_datetime_ms, site.events[1].datetime_ms + 1000);
    // Without a time of its own the site's clock stands at 10:00:01, the server time of its latest
    // event, so no event lies in its future.
    EXPECT_EQ(site.now_ms, *parseIsoMs("2026-03-01T10:00:01Z"));
    // A fixture without "event_types" gets the default list.
    EXPECT_EQ(site.event_types.size(), defaultEventTypes().size());
    EXPECT_TRUE(site.devices[0].punch);
    EXPECT_FALSE(site.devices[0].has_tna);
}

// Follows a site's key settings into the .reg text and back through the parser the program itself
// uses, so the file is checked as an import would read it.
TEST(SiteSettings, ConfigureQuillmereForTheSite) {
    const Site site = loadFixtureText(R"({
      "event_types": [{"code": 4865, "name": "IDENTIFY_SUCCESS_FINGER", "punch": true},
                      {"code": 6400, "name": "ACCESS_DENIED"},
                      {"code": 4102, "name": "VERIFY_SUCCESS_CARD", "punch": true}],
      "devices": [
        {"id": "100", "name": "Gate", "device_type_id": {"id": 8},
         "keys": {"0": {"clock": "count", "zone": "Plant#Hall"}, "1": {"clock": "in", "zone": "Plant#Hall"},
                  "2": {"clock": "out", "zone": "Offices"}}},
        {"id": "200", "name": "Dock", "device_type_id": {"id": 8},
         "keys": {"1": {"clock": "in", "zone": "Plant#Warehouse#Dock"}}},
        {"id": "300", "name": "IO", "device_type_id": {"id": 6}}]
    })");
    // Zone paths are split at "#" and merged into a tree. "Plant#Hall" is used by two keys but
    // appears once, and "Plant#Warehouse" appears although no key names it, because "Dock" needs a
    // parent. The "id" is the last part of the path and "nom" the whole path.
    EXPECT_EQ(zonesJson(site),
              "{\"zones\":[{\"id\":\"Plant\",\"nom\":\"Plant\",\"fills\":[{\"id\":\"Hall\",\"nom\":"
              "\"Plant#Hall\",\"fills\":[]},{\"id\":\"Warehouse\",\"nom\":\"Plant#Warehouse\","
              "\"fills\":[{\"id\":\"Dock\",\"nom\":\"Plant#Warehouse#Dock\",\"fills\":[]}]}]},"
              "{\"id\":\"Offices\",\"nom\":\"Offices\",\"fills\":[]}]}");

    const std::string reg = siteSettingsReg(site, {true, "127.0.0.1", 8443, "admin"});
    ASSERT_GE(reg.size(), 2u);
    // The length is given so that exactly these two bytes are compared.
    EXPECT_EQ(reg.substr(0, 2), std::string("\xFF\xFE", 2)); // UTF-16LE with a byte order mark
    const RegFileContent content =
        parseRegText(reg, "\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere");
    // A line the parser could not use would be listed here, so the file must hold nothing it
    // passes over.
    EXPECT_TRUE(content.skipped.empty());
    std::map<std::string, SettingValue> values;
    for (const auto& change : content.changes) {
        EXPECT_FALSE(change.remove);
        values[change.value.name] = change.value;
    }
    // Gives a marker for an absent name, so a value that is stored but empty, such as
    // "100_tnakey_2_id" below, can be told from one that is not there.
    auto text = [&](const std::string& name) {
        auto it = values.find(name);
        return it == values.end() ? std::string("(missing)") : it->second.text;
    };
    EXPECT_EQ(text("json_zones"), zonesJson(site));
    // Only the types marked as punches are listed, quoted and in the fixture's order, so 6400 is
    // left out.
    EXPECT_EQ(text("event_type_punches"), "'4865','4102'");
    EXPECT_EQ(values.at("device_100").integer, 1);
    EXPECT_EQ(values.at("device_200").integer, 1);
    // A device of type 6 takes no punches, so it gets no tick at all, not even one set to 0.
    EXPECT_EQ(values.count("device_300"), 0u);
    EXPECT_EQ(text("100_tnakey_0_url"), "count");
    EXPECT_EQ(text("100_tnakey_0_location_id"), "Plant#Hall");
    EXPECT_EQ(text("100_tnakey_2_url"), "out");
    EXPECT_EQ(text("100_tnakey_2_location_id"), "Offices");
    EXPECT_EQ(text("100_tnakey_2_id"), "");
    EXPECT_EQ(text("200_tnakey_1_location_id"), "Plant#Warehouse#Dock");
    EXPECT_EQ(values.count("200_tnakey_0_url"), 0u);
    EXPECT_EQ(text("bs2-api-protocol"), "https");
    EXPECT_EQ(text("bs2-api-ip"), "127.0.0.1");
    EXPECT_EQ(text("bs2-api-port"), "8443");
    EXPECT_EQ(text("bs2-api-url"), "https://127.0.0.1:8443/api/");
    EXPECT_EQ(text("bs2-userid"), "admin");
    // The zones, 2 ticks, 3 values for each of the 3 keys of device 100, 3 for the one key of
    // device 200, the punch types and 5 connection values: 21. A value added to the settings must
    // be counted here.
    EXPECT_EQ(values.size(), 1 + 2 + 3 * 3 + 3 + 1 + 5u);
}

// Looks for the settings that each generated device needs, in the list of values itself and not in
// its .reg form.
TEST(SiteSettings, GeneratedSiteTicksEveryPunchDeviceAndMapsItsKeys) {
    const Site site =
        generateSite({.devices = 5, .users = 3, .events_per_device = 1, .now_ms = kNow});
    const auto values = siteSettings(site, {});
    for (const Device& d : site.devices) {
        // The name alone is not enough: the value must also be a Boolean set to 1.
        const bool ticked = std::any_of(values.begin(), values.end(), [&](const SettingValue& v) {
            return v.name == "device_" + d.id && v.kind == ValueKind::Boolean && v.integer == 1;
        });
        EXPECT_EQ(ticked, d.punch) << d.id;
        for (size_t k = 0; k < d.tna_keys.size(); ++k) {
            // Disabled keys are passed over, so nothing is said about whether they have settings.
            if (!d.tna_keys[k].enabled) {
                continue;
            }
            // Key numbers in the settings start at 1 for the first entry of tna_keys, so k = 0
            // looks up "_tnakey_1_url". Using k itself would check the wrong key.
            const std::string name = d.id + "_tnakey_" + std::to_string(k + 1) + "_url";
            const auto it = std::find_if(values.begin(), values.end(),
                                         [&](const SettingValue& v) { return v.name == name; });
            ASSERT_NE(it, values.end()) << name;
            EXPECT_TRUE(it->text == "in" || it->text == "out" || it->text == "count") << name;
        }
    }
    const auto zones = std::find_if(values.begin(), values.end(),
                                    [](const SettingValue& v) { return v.name == "json_zones"; });
    ASSERT_NE(zones, values.end());
    // One zone under each of two parents, found by full path in the JSON text.
    EXPECT_NE(zones->text.find("\"nom\":\"Plant#Hall\""), std::string::npos);
    EXPECT_NE(zones->text.find("\"nom\":\"Offices#Canteen\""), std::string::npos);
}

} // namespace
} // namespace quillmere::bs2sim
