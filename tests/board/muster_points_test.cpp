// The board during a muster with muster points, through real HTTPS against bs2sim: a punch at a
// muster point's reader marks the person safe "by reader <name>" (flagged at another group's
// point), a device silent past its threshold is named, and a punch uploaded late is marked and
// makes the roll call saved before it out of date.

#include "board_site.h"
#include "core/attendance/muster_store.h"
#include "core/settings/muster_points.h"

#include <algorithm>

namespace quillmere::testing {
namespace {

class MusterPoints : public BoardSite {
protected:
    // Greenhouse is Production's point; Office Door (any key) the Office's.
    void storePoints(int silent_minutes = 30) {
        SettingsStore registry(settingsFolder(), true);
        registry.apply(
            {SettingChange{
                 SettingValue::Text("muster-points",
                                    musterPointsText({{"541531002", 1, "Production"},
                                                      {"541531003", std::nullopt, "Office"}})),
                 false},
             SettingChange{SettingValue::Integer("device-silent-minutes", silent_minutes), false},
             SettingChange{SettingValue::Integer("late-upload-minutes", 10), false}});
    }

    static std::vector<AuditEntry> marksAudited() {
        MusterStore store(musterFilePath());
        std::vector<AuditEntry> audit = store.auditTrail();
        std::erase_if(audit, [](const AuditEntry& e) { return e.action != "mark"; });
        return audit;
    }

    static std::optional<JsonValue> deviceOf(const JsonDocument& board, const std::string& id) {
        for (JsonValue device : board.at("devices").elements()) {
            if (device.textAt("id") == id) {
                return device;
            }
        }
        return std::nullopt;
    }
};

TEST_F(MusterPoints, APunchAtAMusterPointMarksThePersonSafeByTheReaderFlaggedAtAnotherGroups) {
    storePoints();
    // Ana (Production) and Joan (Office) inside before the muster.
    site.server.addEvents({punchIn("2", secondsAgo(600)), punchIn("3", secondsAgo(590))});
    startBoard();
    auto ona = loggedIn("ona");
    ASSERT_EQ(ona->post("/api/muster/start", "{}").status, 200);
    boardWhen(*ona, [](const JsonDocument& b) { return b.at("inside").asInt32() == 2; });

    // Ana at her own group's point; Joan at Production's, not the Office's.
    site.server.addEvents({site.punch("541531002", "2", 1, secondsAgo(0)),
                           site.punch("541531002", "3", 1, secondsAgo(0))});
    const JsonDocument board =
        boardWhen(*ona, [](const JsonDocument& b) { return b.at("unaccounted").asInt32() == 0; });
    const std::optional<JsonValue> ana = personOf(board, "2");
    const std::optional<JsonValue> joan = personOf(board, "3");
    ASSERT_TRUE(ana && joan);
    EXPECT_EQ(ana->textAt("status"), "safe");
    EXPECT_EQ(ana->textAt("marked_by"), "reader Greenhouse");
    EXPECT_EQ(ana->textAt("point"), "Greenhouse");
    EXPECT_FALSE(ana->at("wrong_point").asBool());
    EXPECT_EQ(joan->textAt("status"), "safe");
    EXPECT_EQ(joan->textAt("marked_by"), "reader Greenhouse");
    EXPECT_TRUE(joan->at("wrong_point").asBool());
    EXPECT_EQ(joan->textAt("own_point"), "Office Door");
    EXPECT_EQ(board.at("accounted").asInt32(), 2);

    // Each mark once in the audit, by the reader, with where and the flag.
    const std::vector<AuditEntry> audit = marksAudited();
    ASSERT_EQ(audit.size(), 2u);
    const auto of = [&](const std::string& userid) {
        return *std::find_if(audit.begin(), audit.end(),
                             [&](const AuditEntry& e) { return e.subject == userid; });
    };
    EXPECT_EQ(of("2").account, "reader Greenhouse");
    EXPECT_EQ(of("2").address, "board");
    EXPECT_EQ(of("2").detail, "safe at Greenhouse");
    EXPECT_EQ(of("3").detail, "safe at Greenhouse, not their group's point Office Door");

    // A warden's later mark stands: the same punch read again does not mark over it.
    ASSERT_EQ(ona->post("/api/marks", "{\"userid\":\"2\",\"status\":\"unsafe\"}").status, 200);
    site.server.addEvents({punchIn("4", secondsAgo(0))});
    const JsonDocument later =
        boardWhen(*ona, [](const JsonDocument& b) { return b.at("inside").asInt32() == 3; });
    EXPECT_EQ(personOf(later, "2")->textAt("status"), "unsafe");
    EXPECT_EQ(marksAudited().size(), 3u);
}

TEST_F(MusterPoints, APunchBeforeTheMusterStartedMarksNobodyAndOneAfterItIsReadAtTheStart) {
    storePoints();
    // The muster opened 30 s ago (by the desktop, say), before the board started: Ana punched
    // at her point before it, Joan at his after it.
    {
        MusterStore store(musterFilePath());
        store.start(formatDateTime("yyyy-mm-dd hh:nn:ss",
                                   localParts(Moment(std::chrono::milliseconds(secondsAgo(30))))));
    }
    site.server.addEvents({site.punch("541531002", "2", 1, secondsAgo(60)),
                           site.punch("541531003", "3", 1, secondsAgo(10))});
    startBoard();
    auto ona = loggedIn("ona");
    const JsonDocument board = boardWhen(*ona, [](const JsonDocument& b) {
        return b.at("inside").asInt32() == 2 && b.at("accounted").asInt32() == 1;
    });
    EXPECT_EQ(personOf(board, "2")->textAt("status"), "unknown");
    EXPECT_EQ(personOf(board, "3")->textAt("status"), "safe");
    EXPECT_EQ(personOf(board, "3")->textAt("marked_by"), "reader Office Door");
    EXPECT_FALSE(personOf(board, "3")->at("wrong_point").asBool());
    const std::vector<AuditEntry> audit = marksAudited();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].subject, "3");
}

TEST_F(MusterPoints, ADeviceSilentPastItsThresholdIsNamedOnTheBoard) {
    storePoints(2);
    // Main Entrance punched now, Greenhouse five minutes ago, Office Door nothing in the window.
    site.server.addEvents(
        {punchIn("2", secondsAgo(5)), site.punch("541531002", "3", 1, secondsAgo(5 * 60 + 10))});
    startBoard();
    auto vera = loggedIn("vera");
    const JsonDocument board =
        boardWhen(*vera, [](const JsonDocument& b) { return b.at("inside").asInt32() == 2; });
    EXPECT_FALSE(deviceOf(board, "541531001")) << "Main Entrance punched just now";
    const std::optional<JsonValue> greenhouse = deviceOf(board, "541531002");
    ASSERT_TRUE(greenhouse);
    EXPECT_EQ(greenhouse->textAt("name"), "Greenhouse");
    EXPECT_EQ(greenhouse->at("silent_minutes").asInt32(), 5);
    EXPECT_EQ(greenhouse->textAt("text"), "Greenhouse: nothing for 5 min");
    EXPECT_FALSE(greenhouse->at("search_failed").asBool());
    const std::optional<JsonValue> office = deviceOf(board, "541531003");
    ASSERT_TRUE(office);
    EXPECT_TRUE(office->at("silent_minutes").isNull());
    EXPECT_EQ(office->textAt("text"), "Office Door: nothing in the last 12 h");

    // A punch there takes it off the list.
    site.server.addEvents({site.punch("541531002", "4", 1, secondsAgo(0))});
    const JsonDocument after =
        boardWhen(*vera, [&](const JsonDocument& b) { return b.at("inside").asInt32() == 3; });
    EXPECT_FALSE(deviceOf(after, "541531002"));
    EXPECT_TRUE(deviceOf(after, "541531003"));
}

TEST_F(MusterPoints, ADeviceWhoseSearchFailsIsNamedOnTheBoard) {
    storePoints();
    site.server.addEvents({punchIn("2", secondsAgo(5))});
    startBoard();
    auto vera = loggedIn("vera");
    boardWhen(*vera, [](const JsonDocument& b) { return b.at("inside").asInt32() == 1; });
    site.server.setFault("events/search=status:503");
    const JsonDocument board =
        boardWhen(*vera, [](const JsonDocument& b) { return b.at("stale").asBool(); });
    const std::optional<JsonValue> entrance = deviceOf(board, "541531001");
    ASSERT_TRUE(entrance);
    EXPECT_TRUE(entrance->at("search_failed").asBool());
    EXPECT_EQ(entrance->textAt("text"), "Main Entrance: the last search failed");
    site.server.clearFaults();
}

TEST_F(MusterPoints, ALateUploadIsMarkedAndTheSavedRollCallIsThenOutOfDate) {
    storePoints();
    site.server.addEvents({punchIn("2", secondsAgo(120)), punchIn("3", secondsAgo(110))});
    startBoard();
    auto ona = loggedIn("ona");
    ASSERT_EQ(ona->post("/api/muster/start", "{}").status, 200);
    boardWhen(*ona, [](const JsonDocument& b) {
        return b.at("inside").asInt32() == 2 && !b.at("muster").isNull();
    });
    EXPECT_TRUE(
        boardWhen(*ona, [](const JsonDocument&) { return true; }).at("roll_call_saved").isNull());

    // The roll call downloaded: the board remembers it, current.
    const Reply csv = ona->get("/api/rollcall.csv");
    ASSERT_EQ(csv.status, 200);
    const JsonDocument saved =
        boardWhen(*ona, [](const JsonDocument& b) { return !b.at("roll_call_saved").isNull(); });
    EXPECT_FALSE(saved.at("roll_call_saved").at("out_of_date").asBool());
    EXPECT_EQ(saved.at("roll_call_saved").textAt("by"), "ona");

    // Greenhouse, offline for half an hour, uploads Àlex's punch of 30 minutes ago now.
    bs2sim::Event late = site.punch("541531002", "4", 1, secondsAgo(30 * 60));
    late.server_datetime_ms = secondsAgo(0);
    site.server.addEvents({late});
    const JsonDocument board =
        boardWhen(*ona, [](const JsonDocument& b) { return b.at("inside").asInt32() == 3; });
    const std::optional<JsonValue> alex = personOf(board, "4");
    ASSERT_TRUE(alex);
    EXPECT_TRUE(alex->at("late_upload").asBool());
    EXPECT_FALSE(alex->at("uploaded_at").isNull());
    EXPECT_FALSE(personOf(board, "2")->at("late_upload").asBool());
    const JsonValue out_of_date = board.at("roll_call_saved");
    EXPECT_TRUE(out_of_date.at("out_of_date").asBool());
    EXPECT_TRUE(std::regex_match(out_of_date.textAt("text"),
                                 std::regex("Roll call saved at [0-9]{2}:[0-9]{2} is out of date")))
        << out_of_date.textAt("text");

    // Downloaded again, it is current again; the audit keeps both downloads.
    ASSERT_EQ(ona->get("/api/rollcall.csv").status, 200);
    boardWhen(*ona, [](const JsonDocument& b) {
        return !b.at("roll_call_saved").at("out_of_date").asBool();
    });
    MusterStore store(musterFilePath());
    const std::vector<AuditEntry> audit = store.auditTrail();
    EXPECT_EQ(std::count_if(audit.begin(), audit.end(),
                            [](const AuditEntry& e) { return e.action == "roll call saved"; }),
              2);
}

} // namespace
} // namespace quillmere::testing
