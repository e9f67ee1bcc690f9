// Event search replies read straight into punches (getEventPunches) against the same replies
// read into a tree and EventRecord records (getEvents): over real HTTP, for the reply shapes of
// every server version and a corpus of damaged replies, both give the same envelope, the same
// events and left-out rows, the same local date-times, or the same error.

#include "../base/scoped_time_zone.h"
#include "../support/hostile_server.h"
#include "../support/random_edits.h"
#include "bs2sim/server.h"
#include "core/base/error.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testing::HostileReply;
using testing::HostileServer;

// The tree's dates are formatted with this pattern and the punches' dates by writeLocalDateTime,
// and the two texts are compared as strings, so the pattern must give the layout that function
// writes, such as "2024-03-31 01:59:59", with no fraction of a second.
constexpr std::string_view kDateTime = "yyyy-mm-dd hh:nn:ss";

// What a search gave, written out: the error, or the server's refusal, the rows left out and each
// event.
std::string outcome(const std::optional<ServerRefusal>& refused, std::size_t skipped,
                    const std::string& events) {
    // Events are appended after the verdict even when the server refused, so a reading that handed
    // out rows beside a refusal would differ from one that did not. A refusal with code 4 and
    // message No gives "ok=0 code=4 message=No skipped=0".
    const std::string verdict =
        refused ? "ok=0 code=" + refused->code + " message=" + refused->message : "ok=1";
    return verdict + " skipped=" + std::to_string(skipped) + "\n" + events;
}

// Id and key are written as numbers, so "000000007" and "7" look the same here, while `datetime`
// is the text as the reader kept it. The parts are joined with "|" without escaping, which is
// enough for comparing two lines built the same way.
std::string eventLine(std::int32_t id, std::string_view datetime, std::string_view device,
                      std::string_view user, std::string_view name, std::string_view group,
                      std::int32_t key, const std::string& date_time) {
    // The string_view parts are copied into std::string first because joining with + needs it:
    // before C++26 the library has no operator+ for a string and a string_view.
    std::string line = std::to_string(id) + "|" + std::string(datetime) + "|" +
                       std::string(device) + "|" + std::string(user) + "|" + std::string(name) +
                       "|" + std::string(group) + "|" + std::to_string(key) + "|" + date_time;
    return line + "\n";
}

// The handler set in SetUp ignores what it is asked, so this filter does not limit the rows that
// come back: corpus rows naming device "2" are served just the same. Both readings must pass the
// same value to make the same search.
const std::vector<std::string> kDevices{"1"};

// Runs one getEvents search and writes down what came of it. The result is text, so that a
// refusal, a thrown Error and a list of events can be compared with throughPunches by one string
// comparison. The arguments of the search must stay equal to the ones used there.
std::string throughTree(BioStarClient& client) {
    std::optional<ServerRefusal> refused;
    EventRecords events;
    try {
        // refusalOf hands a server's refusal back as a value, which becomes an "ok=0" outcome with
        // its code and message. Another Error passes through it to the catch below and becomes an
        // "error: " outcome.
        refused = refusalOf([&] { client.getEvents(events, "", kDevices, "4865", 5000, ""); });
    } catch (const Error& e) {
        // The message replaces the whole outcome: rows already put into `events` before the fault,
        // and the count of rows left out, are not part of the comparison.
        return std::string("error: ") + e.what();
    }
    std::string lines;
    for (const auto& e : events) {
        std::string date_time;
        // A row whose moment cannot be written as a local date-time stays in the list with "-" in
        // that place. Catching here, for the one row, keeps the rows after it in the comparison;
        // throughPunches writes the same "-" when local_wall is empty.
        try {
            date_time = e->datetimeZoneFormat(kDateTime);
        } catch (const Error&) {
            date_time = "-";
        }
        lines += eventLine(e->Id, e->Datetime, e->Device.Id, e->User.Id, e->User.Name,
                           e->UserGroup.Name, e->TnaKey, date_time);
    }
    return outcome(refused, client.skippedRows(), lines);
}

// The counterpart of throughTree for getEventPunches. Besides writing the same lines, it checks
// two things the tree has no equal for, the parsed moment and the second count of left-out rows,
// by adding text that throughTree does not write, so that a fault there makes the comparison fail.
std::string throughPunches(BioStarClient& client) {
    std::optional<ServerRefusal> refused;
    EventPage page;
    try {
        refused = refusalOf([&] { client.getEventPunches(page, "", kDevices, "4865", 5000, ""); });
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
    std::string lines;
    for (const EventPunch& e : page.events) {
        std::string date_time = "-";
        if (e.local_wall) {
            char text[40];
            // The arguments are evaluated before assign() runs, so the buffer is filled by the
            // time it is copied. The value writeLocalDateTime returns tells assign() where the
            // text ends; the buffer is not read as a null-terminated string.
            date_time.assign(text, writeLocalDateTime(utcParts(*e.local_wall), text));
        }
        // The moment stored with the punch must be the one tryParseIso8601 gives for the text
        // stored beside it. Two different moments can print as the same local time, for instance
        // when the clock goes back, so comparing the printed date-time would not be enough.
        if (e.when != tryParseIso8601(e.datetime)) {
            date_time += " (moment differs)";
        }
        lines += eventLine(e.id, e.datetime, e.device_id, e.user_id, e.user_name, e.group_name,
                           e.tna_key, date_time);
    }
    // The count of left-out rows is reported both in the page and by the client. The outcome below
    // uses the page's, so a client count that disagrees has to be shown by a line of its own.
    if (client.skippedRows() != page.skipped) {
        lines += "skippedRows() differs\n";
    }
    return outcome(refused, page.skipped, lines);
}

// The hostile server answering every event search with the reply of the moment.
class EventReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler looks up reply_ when a request arrives, not when it is registered, so a test
        // changes the answer with serve() and needs no new handler or login.
        server_.on("events/search", [this](int, const std::string&) {
            // Requests are answered while the test's own code is running, so reply_ is read under
            // the mutex that serve() takes to write it. The reply is built from reply_ before the
            // lock is released.
            std::lock_guard lock(mutex_);
            return HostileReply(200, reply_);
        });
        client_.logIn(server_.apiUrl(), HostileServer::kLoginId, HostileServer::kPassword, "");
    }

    // Both readings of `reply`, checked equal; returns the tree's. With `skipped_may_hold_faults`
    // a reply the tree refuses for the text of a member no punch reads may be read into punches
    // (they skip such members unread): counted in read_past_faults_.
    std::string compare(const std::string& reply, bool skipped_may_hold_faults = false) {
        // Each helper serves the reply again and makes its own search on the same logged-in
        // client, so the second reading works on a fresh answer with the same bytes and not on
        // something the first one left behind.
        const std::string tree = throughTree(reply);
        const std::string punches = throughPunches(reply);
        // The exception is narrow: the tree's error must begin with "The JSON", and the punches
        // must have got as far as an outcome. Errors such as "Value 'EventCollection.rows' is not
        // an array" or "The reply is not a JSON object" do not qualify and must be matched word
        // for word.
        if (skipped_may_hold_faults && tree.starts_with("error: The JSON") &&
            punches.starts_with("ok=")) {
            ++read_past_faults_;
            return tree;
        }
        // EXPECT and not ASSERT, so one disagreeing reply is reported with its text and the loops
        // over the corpus and the random edits go on to the next.
        EXPECT_EQ(punches, tree) << "reply: " << reply;
        return tree;
    }

    std::string throughTree(const std::string& reply) {
        serve(reply);
        // The qualified name is needed: inside the class the plain name finds the member functions
        // and hides the free function that takes a client.
        return quillmere::throughTree(client_);
    }

    std::string throughPunches(const std::string& reply) {
        serve(reply);
        return quillmere::throughPunches(client_);
    }

    // Sets the answer for the searches that follow, until the next call. The lock is released on
    // return, before a caller starts its search; held any longer, it would block the handler that
    // has to answer that search.
    void serve(const std::string& reply) {
        std::lock_guard lock(mutex_);
        reply_ = reply;
    }

    // Rises only in compare(), and there only for callers that pass true. GoogleTest builds a new
    // fixture for each test, so the count starts from zero in each of them.
    int read_past_faults_ = 0;

    HostileServer server_;
    BioStarClient client_;
    std::mutex mutex_;
    std::string reply_;
};

// Nothing is checked or escaped, which lets the corpus build rows that are not valid JSON. The
// members come without the outer braces: "id":"1" becomes {"id":"1"}.
std::string row(const std::string& members) {
    return "{" + members + "}";
}

// A complete row with string scalars; `zone` and `extra` replace or add members.
std::string fullRow(const std::string& id = "7",
                    const std::string& datetime = "2024-03-31T00:59:59.999Z",
                    const std::string& zone =
                        R"("is_dst":"1","timezone":{"half":"1","hour":"5","negative":"1"})",
                    const std::string& extra = "") {
    // `zone` stands between commas already in the template, so it must hold at least one member
    // and no outer commas. `extra` comes last and must bring its own leading comma. A member given
    // in `extra` that the template also has, such as tna_key, becomes the second of its name in
    // the row.
    return R"({"id":")" + id + R"(","server_datetime":"2024-03-31T01:00:02.00Z","datetime":")" +
           datetime + R"(","user_id":{"user_id":"17","name":"Ana"},)" +
           R"("user_group_id":{"id":"1","name":"Staff"},"device_id":{"id":"1","name":"Hall"},)" +
           zone + R"(,"hint":"70000012","tna_key":"2")" + extra + "}";
}

// The total is "2" however many rows are passed. A reply with one row is still expected to be read
// without error, so the tests that use this helper do not depend on a matching total. `more`, when
// given, stands before Response and must end with its own comma.
std::string reply(const std::string& rows, const std::string& more = "") {
    return R"({"EventCollection":{"rows":[)" + rows + R"(],"total":"2"},)" + more +
           R"("Response":{"code":"0","message":"Success"}})";
}

// Replies damaged in the ways servers and networks damage them, and rows odd in every member a
// punch reads.
std::vector<std::string> damagedReplies() {
    // Kept apart because later entries are made from it: the ones with a byte order mark, the ones
    // cut short and the ones with trailing text. The cuts are taken from its length, so changing
    // fullRow or reply moves the place where they fall.
    const std::string good = reply(fullRow() + "," + fullRow("8", "2024-10-27T01:30:00Z"));
    // The entries carry no expected result; the test asks that both readings agree, so a new entry
    // can be added without working out its outcome. Some sit at an edge: 35791394 hours are
    // 2147483640 minutes, which still fits a 32-bit int while one hour more does not, and the last
    // two entries nest 1001 and 1 + 999 = 1000 levels deep.
    std::vector<std::string> corpus = {
        good,
        // The envelope.
        R"({"Response":{"code":"3","message":"Not found"}})",
        R"({"Response":{"code":"0"}})",
        R"({"Response":{"code":0,"message":"Success"},"EventCollection":{"rows":[]}})",
        R"({"Response":{"code":"0","code":"1"},"EventCollection":{"rows":[]}})",
        R"({"Response":{"code":"1","code":"0","message":"a","message":"b"},"EventCollection":{"rows":[]}})",
        R"({"Response":"0","EventCollection":{"rows":[]}})",
        R"({"Response":{"code":{"v":"0"}},"EventCollection":{"rows":[]}})",
        R"({"Response":{"code":"0"},"Response":{"code":"1"},"EventCollection":{"rows":[]}})",
        R"({"Response":{"code":"1"},"Response":{"code":"0"},"EventCollection":{"rows":[]}})",
        R"({"Response":[],"Response":{"code":"0"},"EventCollection":{"rows":[]}})",
        R"({"EventCollection":{"rows":[]}})",
        R"({})",
        R"([])",
        R"("text")",
        R"(null)",
        // The collection and its rows of the wrong type, missing, or more than once.
        R"({"EventCollection":[],"Response":{"code":"0"}})",
        R"({"EventCollection":"none","Response":{"code":"0"}})",
        R"({"EventCollection":null,"Response":{"code":"3"}})",
        R"({"EventCollection":{"rows":{}},"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":"[]"},"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":null,"total":0},"Response":{"code":"0"}})",
        R"({"EventCollection":{"total":"0"},"Response":{"code":"0"}})",
        R"({"EventCollection":{"total":0},"Response":{"code":"0"}})",
        R"({"EventCollection":{},"Response":{"code":"0"}})",
        R"({"Response":{"code":"0"}})",
        reply(fullRow()) + "",
        R"({"EventCollection":{"rows":[)" + fullRow() + R"(]},"EventCollection":{"rows":[)" +
            fullRow("9") + R"(]},"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":[)" + fullRow() + R"(],"rows":[)" + fullRow("9") +
            R"(]},"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":[)" + fullRow() +
            R"(]},"EventCollection":5,"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":[)" + fullRow() +
            R"(],"rows":5},"EventCollection":[],"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":[],"rows":{}},"Response":{"code":"1"}})",
        // Rows that are not objects, or lack what loading needs.
        reply(R"(1,"a",null,[],[{"id":"1"}],true)"),
        reply(row(R"("server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"1","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"1","server_datetime":"x")")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":1,"server_datetime":1,"datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"1.0","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"99999999999","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"-2147483648","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":{"v":1},"server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"yesterday")")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":{"at":"2024-03-01T08:00:00Z"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-02-30T08:00:00Z")")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","datetime":"bad")")),
        reply(row(R"("id":"1","id":"x","server_datetime":"x","datetime":"2024-03-01T08:00:00+05:30")")),
        // References present without their ids, of other types, or twice.
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"name":"A"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":"17")")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":null)")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":[{"user_id":"1"}])")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_id":17,"name":null})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_id":{"a":[1]},"name":["A"]})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_id":"1","user_id":"2","name":"A","name":"B"},"user_id":{"user_id":"3"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"name":"A"},"user_id":{"user_id":"3"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_group_id":{"name":"Staff"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_group_id":{"id":1,"name":"Staff"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","device_id":{"name":"Hall"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","device_id":5)")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","device_id":{"id":5})")),
        // The device's zone: every member missing, odd or out of range; "[OLD]" devices.
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"0"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":0,"timezone":{"half":0,"hour":9,"negative":0})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("timezone":{"half":"0","hour":"1","negative":"0"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"x","timezone":{"half":"0","hour":"1","negative":"0"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"1"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":"+01:00")")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":[1])")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"23","negative":"0"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"1","timezone":{"half":"0","hour":"23","negative":"0"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"half":"1","hour":"23","negative":"1"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"2147483647","negative":"0"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"35791394","negative":"1"})")),
        reply(fullRow("1", "0000-01-01T00:30:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"1"})")),
        reply(fullRow("1", "9999-12-31T23:30:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"0"})")),
        reply(fullRow("1", "9999-12-31T23:30:00Z", R"("is_dst":"0")")),
        reply(fullRow("1", "0000-01-01T00:00:00Z", R"("is_dst":"0")")),
        reply(fullRow("1", "1850-06-01T12:00:00Z", R"("is_dst":"0")")),
        reply(fullRow("1", "1900-06-01T12:00:07.5Z", R"("is_dst":"0")")),
        reply(fullRow("1", "2024-03-31T01:00:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"0"},"timezone":{"half":"0","hour":"3","negative":"0"})")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"0","hour":"3"})")),
        reply(R"({"id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_id":"1"},"device_id":{"id":"2","name":"Gate [OLD]"},"is_dst":"0","timezone":{"half":"0","hour":"9","negative":"0"}})"),
        reply(R"({"id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","device_id":{"id":"2"},"is_dst":"0","timezone":{"half":"0","hour":"9","negative":"0"}})"),
        // The T&A key and the hint.
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0")", R"(,"tna_key":"x")")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":3,"tna_key":4)")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":"1e3")")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":{"k":1},"hint":[])")),
        // Escapes, names with escapes, bad UTF-8, control characters.
        reply(row(R"("\u0069d":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_id":"1","name":"A\u00e9\"\\\/b"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024\u002d03-01T08:00:00Z","user_id":{"user_\u0069d":"1"})")),
        // Names that start like one a punch reads, or are one written with an escape after its
        // first letter or from it.
        reply(row(R"("idx":"5","i":"6","i\u0064":"1","\u0069s_dst":"1","server_datetimes":"y","server_datetime":"x","datetim":"bad","d\u0061tetime":"2024-03-01T08:00:00Z","datetime":"bad")")),
        reply(fullRow("1", "2024-03-01T08:00:00Z", R"("is_dst":"0","timezone":{"hou":"7","hours":"8","h\u006fur":"2","\u0068alf":"1","negatives":"1","negative":"0"})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","device_id":{"nam":"x","names":"y","i\u0064":"3","name":"Hall"},"user_id":{"user_i":"9","\u0075ser_id":"4","n\u0061me":"B"},"user_group_id":{"ids":"8","\u0069d":"6"},"event_type_id":{"cod":"1","c\u006fde":"4865"},"tna_ke":"5","t\u006ea_key":"3")")),
        reply(row("\"id\":\"1\",\"server_datetime\":\"x\",\"datetime\":\"2024-03-01T08:00:00Z\","
                  "\"user_id\":{\"user_id\":\"1\",\"name\":\"\xff\"}")),
        reply(row("\"id\":\"1\",\"server_datetime\":\"x\",\"datetime\":\"2024-03-01T08:00:00Z\","
                  "\"user_id\":{\"user_id\":\"1\",\"name\":\"\xc3\"}")),
        reply(row("\"id\":\"1\",\"server_datetime\":\"x\",\"datetime\":\"2024-03-01T08:00:00Z\","
                  "\"user_id\":{\"user_id\":\"1\",\"name\":\"a\x01\"}")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_id":"1","name":"\ud800"}})")),
        reply(row(R"("id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_id":"1","name":"\q"}})")),
        // Ids, keys and event types of every length and sign that an integer text may have.
        reply(row(R"("id":"000000007","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":"999999999")")),
        reply(row(R"("id":"0000000007","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":"-1")")),
        reply(row(R"("id":"2147483647","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":"2147483648")")),
        reply(row(R"("id":"2147483648","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"+7","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":"+-1")")),
        reply(row(R"("id":"-0","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":"")")),
        reply(row(R"("id":"","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":" 7","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":"7 ","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":"1/")")),
        reply(row(R"("id":"12345678:","server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        // Huge and odd numbers.
        reply(row(R"("id":12345678901234567890123,"server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        reply(row(R"("id":1,"server_datetime":1e999999,"datetime":"2024-03-01T08:00:00Z","tna_key":-0)")),
        reply(row(R"("id":1,"server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":01)")),
        reply(row(R"("id":1,"server_datetime":"x","datetime":"2024-03-01T08:00:00Z","tna_key":1.)")),
        reply(row(R"("id":+1,"server_datetime":"x","datetime":"2024-03-01T08:00:00Z")")),
        R"({"EventCollection":{"rows":[],"total":123456789012345678901234567890},"Response":{"code":"0"}})",
        // A byte order mark before the reply, or anywhere else.
        "\xEF\xBB\xBF" + good,
        " \xEF\xBB\xBF" + good,
        "\xEF\xBB\xBF\xEF\xBB\xBF" + good,
        // Truncated, run together, trailing content, blanks everywhere.
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 1),
        good + "x",
        good + " {}",
        " \t\r\n" + good + " \n",
        R"({"EventCollection":{"rows":[{"id":"1" "server_datetime":"x"}]},"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":[{"id":"1",,"server_datetime":"x"}]},"Response":{"code":"0"}})",
        R"({"EventCollection":{"rows":[{"id":"1","server_datetime":"x","datetime":"2024-03-01T08:00:00Z"},]},"Response":{"code":"0"}})",
        R"({ "EventCollection" : { "rows" : [ { "id" : "1" , "server_datetime" : "x" , "datetime" : "2024-03-01T08:00:00Z" } ] } , "Response" : { "code" : "0" } })",
        R"({"Response":{"code":"0"},"EventCollection":{"rows":[)" + fullRow() + R"(]}} )",
        R"({"EventCollection":{"rows":[{"id":"1":"2"}]},"Response":{"code":"0"}})",
        std::string(1001, '[') + std::string(1001, ']'),
        R"({"a":)" + std::string(999, '[') + std::string(999, ']') + R"(,"Response":{"code":"0"}})",
    };
    return corpus;
}

TEST_F(EventReaderTest, DamagedRepliesGiveTheSameEventsOrTheSameError) {
    // The whole corpus is read once in each zone, because the local date-time in the outcome
    // depends on the zone in force: the same row gives 00:59:59 in UTC and 01:59:59 in Madrid.
    for (const char* zone : {"UTC", "Europe/Madrid", "America/Caracas"}) {
        ScopedTimeZone local(zone);
        for (const std::string& text : damagedReplies()) {
            // The returned text is dropped here; the check for equality is made inside compare().
            compare(text);
        }
    }
    // What a few of them give, so that agreeing is not agreeing on nothing.
    ScopedTimeZone madrid("Europe/Madrid");
    // Madrid goes to summer time at 01:00 UTC on 2024-03-31, so 00:59:59.999Z is still at +1 and
    // gives 01:59:59, the fraction cut and not rounded. On 2024-10-27 it goes back at 01:00 UTC,
    // so 01:30Z is at +1 again and gives 02:30:00. The zone written in the first row, half "1" and
    // hour "5", does not shift the result.
    EXPECT_EQ(compare(reply(fullRow() + "," + fullRow("8", "2024-10-27T01:30:00Z"))),
              "ok=1 skipped=0\n"
              "7|2024-03-31T00:59:59.999Z|1|17|Ana|Staff|2|2024-03-31 01:59:59\n"
              "8|2024-10-27T01:30:00Z|1|17|Ana|Staff|2|2024-10-27 02:30:00\n");
    EXPECT_EQ(compare(R"({"EventCollection":{"rows":{}},"Response":{"code":"0"}})"),
              "error: Value 'EventCollection.rows' is not an array");
    EXPECT_EQ(compare(R"({"EventCollection":[],"Response":{"code":"0"}})"),
              "error: Value 'EventCollection' is not an object");
    EXPECT_EQ(compare(R"([])"), "error: The reply is not a JSON object");
    // Rows that cannot be loaded are counted and left out without failing the reply. The number
    // and the array are not objects, and the object has an id but no server_datetime or datetime,
    // which makes three.
    EXPECT_EQ(compare(reply(R"(1,[],{"id":"1"})")), "ok=1 skipped=3\n");
    // The rows have the same wrong type as in the first error case above, but the server's code is
    // not "0". The refusal is reported and the wrong type is not, so a refused reply does not fail
    // over the shape of its collection.
    EXPECT_EQ(compare(R"({"EventCollection":{"rows":{}},"Response":{"code":"4","message":"No"}})"),
              "ok=0 code=4 message=No skipped=0\n");
}

// Of a member met twice the first counts, for the envelope, its code and message, the collection
// and its rows alike: a later one is neither read nor refused.
TEST_F(EventReaderTest, OfAMemberMetTwiceTheFirstCounts) {
    ScopedTimeZone utc("UTC");
    // In UTC the local time equals the time in the row, less the fraction. The line holds id 7, so
    // a reading that took the second rows, with id 9, or joined the two, would not match.
    const std::string seven = "7|2024-03-31T00:59:59.999Z|1|17|Ana|Staff|2|2024-03-31 00:59:59\n";
    const std::string rows7 = R"("rows":[)" + fullRow() + "]";
    const std::string rows9 = R"("rows":[)" + fullRow("9") + "]";
    const std::string ok = R"("Response":{"code":"0"})";
    EXPECT_EQ(compare("{\"EventCollection\":{" + rows7 + "},\"EventCollection\":{" + rows9 +
                      "}," + ok + "}"),
              "ok=1 skipped=0\n" + seven);
    EXPECT_EQ(compare("{\"EventCollection\":{" + rows7 + "," + rows9 + "}," + ok + "}"),
              "ok=1 skipped=0\n" + seven);
    // Both later members have types that are errors when they come first: an array as
    // EventCollection gives "is not an object". Here they must have no effect, so a reader may not
    // check the type of a repeated member before it knows that it is a repeat.
    EXPECT_EQ(compare("{\"EventCollection\":{" + rows7 + R"(,"rows":5},"EventCollection":[],)" +
                      ok + "}"),
              "ok=1 skipped=0\n" + seven);
    // The first code, "1", makes this a refusal and the first message, "a", goes with it. The row
    // with id 7 is in the reply but not in the expected outcome: rows that come with a refusal are
    // not handed out.
    EXPECT_EQ(compare("{\"EventCollection\":{" + rows7 +
                      R"(},"Response":{"code":"1","code":"0","message":"a","message":"b"}})"),
              "ok=0 code=1 message=a skipped=0\n");
    EXPECT_EQ(compare("{\"EventCollection\":{" + rows7 +
                      R"(},"Response":{"code":"0"},"Response":{"code":"1"}})"),
              "ok=1 skipped=0\n" + seven);
}

// A reply that starts with a UTF-8 byte order mark is read as the same reply without it; a mark
// anywhere else is refused as before.
TEST_F(EventReaderTest, AByteOrderMarkBeforeTheReplyIsSkipped) {
    ScopedTimeZone utc("UTC");
    const std::string good = reply(fullRow());
    // compare() checks the two readings of one reply against each other; this outer check then
    // sets the reply with the mark against the one without it, so the two readings cannot agree on
    // a wrong answer.
    EXPECT_EQ(compare("\xEF\xBB\xBF" + good), compare(good));
    EXPECT_TRUE(compare("\xEF\xBB\xBF" + good).starts_with("ok=1 skipped=0\n7|"));
    // With a blank in front, the mark no longer stands at the very start of the reply, and both
    // readings must refuse it.
    EXPECT_TRUE(compare(" \xEF\xBB\xBF" + good).starts_with("error: "));
}

// The event type each row says it is, as the run checks it against the types it asked for.
TEST_F(EventReaderTest, EachRowsEventTypeIsRead) {
    struct Case {
        std::string member;
        std::optional<std::int32_t> type;
    };
    // The code may be text or a number, and the first of two counts: 4865 and then "1" gives 4865.
    // In the third case the first event_type_id has no code, and the later one, which has, is not
    // used to fill the gap. Whatever cannot be read leaves the type empty, and the row is still
    // kept.
    const std::vector<Case> cases = {
        {R"(,"event_type_id":{"code":"4867"})", 4867},
        {R"(,"event_type_id":{"code":4865,"code":"1"})", 4865},
        {R"(,"event_type_id":{"name":"x"},"event_type_id":{"code":"2"})", std::nullopt},
        {R"(,"event_type_id":{"code":"x"})", std::nullopt},
        {R"(,"event_type_id":"4867")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        {
            // The inner block ends the lock before the search below. If it were still held, the
            // handler would wait for the mutex while this thread waited for the handler's answer.
            std::lock_guard lock(mutex_);
            reply_ = reply(fullRow("7", "2024-03-31T00:59:59.999Z",
                                   R"("is_dst":"0","timezone":{"half":"0","hour":"1","negative":"0"})",
                                   c.member));
        }
        EventPage page;
        client_.getEventPunches(page, "", kDevices, "4865", 5000, "");
        // Fatal, because the next line reads the first event and the vector must not be empty.
        ASSERT_EQ(page.events.size(), 1u) << c.member;
        // The search asks for "4865", yet the first case expects a row of type 4867 to come back.
        // getEventPunches reports the type and does not filter by it, so a caller that needs the
        // types it asked for has to compare them itself.
        EXPECT_EQ(page.events[0].event_type, c.type) << c.member;
    }
}

// A reply of more than 32 MB has its rows read a part at a time: the same envelope, events,
// left-out rows and faults as the tree's reading of it, whatever its rows hold and wherever its
// envelope stands; a fault in a part is refused with the tree's message.
TEST_F(EventReaderTest, ALargeReplyReadInPartsGivesWhatTheWholeGives) {
    ScopedTimeZone madrid("Europe/Madrid");
    // Rows of many kinds: read, left out, escaped, not objects, of other zones.
    const std::string rows =
        fullRow() + "," + fullRow("8", "2024-10-27T01:30:00Z") + "," +
        R"({"id":"9","server_datetime":"x","datetime":"2024-03-01T08:00:00Z","user_id":{"user_\u0069d":"1","name":"A\u00e9\"b"}},)" +
        R"(1,"a",[{"id":"1"}],{"id":"x"},)" +
        fullRow("10", "2024-03-01T08:00:00Z", R"("is_dst":"0")", R"(,"door_id":[{"id":"1","name":"D]"}])");
    std::string many;
    // 33 << 20 is 34603008 bytes, one megabyte past 32 << 20, so the rows alone pass the size at
    // which a reply is read in parts. Whole copies of `rows` are added, so the list does not end
    // inside a row.
    while (many.size() < (std::size_t{33} << 20)) {
        many += (many.empty() ? "" : ",") + rows;
    }
    const std::string ok = R"("Response":{"code":"0","message":"Success"})";
    // The four texts put the envelope after the rows, put it before them, follow the rows with a
    // refusal, and set a bad literal between two full copies of the rows. The second also has "]"
    // inside a string ahead of the collection and blanks around the rows, which a search for
    // brackets that ignored strings would get wrong.
    for (const std::string& text :
         {"{\"EventCollection\":{\"rows\":[" + many + "],\"total\":\"1\"}," + ok + "}",
          "{" + ok + ",\"x\":[\"]\"],\"EventCollection\":{\"total\":1,\"rows\": [ " + many +
              " ]}}",
          "{\"EventCollection\":{\"rows\":[" + many + "]},\"Response\":{\"code\":\"3\"}}",
          "{\"EventCollection\":{\"rows\":[" + many + "," + R"({"id":"1","datetime":tru})" + "," +
              many + "]}," + ok + "}"}) {
        const std::string tree = throughTree(text);
        const std::string punches = throughPunches(text);
        // compare() is not used because a failing EXPECT_EQ would print both outcomes and the
        // reply, many megabytes of text. The first 300 characters of each outcome are shown
        // instead.
        EXPECT_TRUE(punches == tree) << punches.substr(0, 300) << "\n" << tree.substr(0, 300);
        EXPECT_GT(tree.size(), 10u);
    }
}

// Random edits of a reply: whatever the edits leave, both readings agree.
TEST_F(EventReaderTest, RandomlyEditedRepliesGiveTheSameEventsOrTheSameError) {
    ScopedTimeZone madrid("Europe/Madrid");
    // The three rows differ on purpose, so that edits fall on varied text: string and numeric ids,
    // is_dst as text, as a number and absent, with and without a timezone, escaped characters, and
    // a device whose name ends in "[OLD]".
    const std::string base =
        reply(fullRow() + "," + fullRow("8", "2024-10-27T01:30:00Z", R"("is_dst":0)") + "," +
              R"({"id":9,"server_datetime":"a","datetime":"2024-03-01T08:15:00.00Z","user_id":)"
              R"({"user_id":"1\u00e9","name":"A\"x"},"device_id":{"id":"2","name":"B [OLD]"}})");
    // JSON's punctuation, the characters of numbers, the letters of true, false and null, a
    // control character and bytes above 0x7f. A hex escape runs on as long as hex digits follow,
    // so the character after \xff must not be one; Z ends it.
    constexpr std::string_view alphabet = "{}[]\":,\\ 0123456789.eE-+truefalsnl\x01\xc3\xa9\xffZT";
    // The seed is fixed, so the generator gives the same numbers in each run and a disagreement
    // can be met again.
    std::mt19937 random(20261220);
    int events = 0;
    for (int round = 0; round < 600; ++round) {
        // compare() returns the tree's outcome, so `events` counts replies that the tree could
        // read. A reply that the punches alone could read comes back as the tree's error and is
        // counted in read_past_faults_ instead.
        if (compare(testing::randomlyEdited(base, random, alphabet, 3), true).starts_with("ok=1")) {
            ++events;
        }
    }
    EXPECT_GT(events, 100); // many edits leave a reply that is read
    // Most edits that spoil the text land in what a punch reads, and are refused alike.
    EXPECT_LT(read_past_faults_, 60);
}

// What the punches skip unread: a value no punch reads whose text is not JSON (a bad literal, a
// stray comma inside an array or object, a number out of the grammar) no longer refuses the
// reply, in a row, in the collection or at the top; the same fault in a member a punch reads
// refuses it as before, with the same message.
TEST_F(EventReaderTest, AFaultInAMemberNoPunchReadsIsSkippedUnread) {
    ScopedTimeZone utc("UTC");
    const std::string seven = "ok=1 skipped=0\n7|2024-03-31T00:59:59.999Z|1|17|Ana|Staff|2|2024-03-31 00:59:59\n";
    // Each text begins with a comma because it is used as the `extra` of fullRow, after the row's
    // last member.
    const std::vector<std::string> skipped_faults = {
        R"(,"hint2":tru)",
        R"(,"door_id":[{"id":"1",}])",
        R"(,"index":01)",
        R"(,"user_update_by_device":nul)",
        R"(,"more":{"a":[1,,2]})",
    };
    for (const std::string& fault : skipped_faults) {
        const std::string in_row = reply(fullRow("7", "2024-03-31T00:59:59.999Z",
                                                 R"("is_dst":"0","timezone":{"half":"0","hour":"0","negative":"0"})",
                                                 fault));
        // The two readings are meant to differ here, so each is checked against its own
        // expectation and compare() is not used.
        EXPECT_TRUE(throughTree(in_row).starts_with("error: ")) << in_row;
        EXPECT_EQ(throughPunches(in_row), seven) << in_row;
        // substr(1) drops the opening brace of the reply so that its members can follow the new
        // ones, and "x":0 gives the fault's leading comma something to stand after. The fault is
        // then in the reply twice, at the top and still inside the row.
        const std::string at_top = R"({"x":0)" + fault + "," + in_row.substr(1);
        EXPECT_EQ(throughPunches(at_top), seven) << at_top;
    }
    const std::vector<std::string> read_faults = {
        R"(,"tna_key":tru)",
        R"(,"user_id":{"user_id":"17","name":nul})",
        R"(,"timezone":{"hour":01})",
        R"(,"event_type_id":{"code":[1,,2]})",
    };
    for (const std::string& fault : read_faults) {
        // The row is written out and not made with fullRow, which already has a user_id, a
        // timezone and a tna_key. The faulty member would then be the second of its name, and a
        // repeated member is not read, so its fault might not be seen.
        const std::string text = reply(
            R"({"id":"7","server_datetime":"x","datetime":"2024-03-31T00:59:59.999Z")" + fault + "}");
        const std::string tree = throughTree(text);
        EXPECT_TRUE(tree.starts_with("error: ")) << text;
        EXPECT_EQ(throughPunches(text), tree) << text;
    }
}

// The replies of every server version's shapes, as bs2sim sends them.
TEST(EventReaderShapes, EveryServerVersionsRepliesGiveTheSameEvents) {
    ScopedTimeZone madrid("Europe/Madrid");
    for (const bs2sim::ServerVersion version : bs2sim::allServerVersions()) {
        // The seed and sizes are the same for each version, so the versions are asked to serve the
        // same kind of site and a difference points to the shape of the reply. Three devices with
        // 40 events give 120 in all, of several types.
        bs2sim::Server server(bs2sim::generateSite(
            {.seed = 5, .devices = 3, .users = 12, .events_per_device = 40}));
        bs2sim::ServerOptions options;
        options.version = version;
        options.threads = 4;
        server.start(options);
        BioStarClient client;
        client.logIn(server.apiUrl(), "admin", "admin", "");
        // The device list is fetched through a second client on the same session, which leaves
        // `client` to the event searches whose skippedRows() is read below.
        BioStarClient devices = client.withSameSession();
        DeviceList list;
        devices.getDevicesList(list);
        std::size_t read = 0;
        for (const auto& device : list.device) {
            const std::vector<std::string> ids{device->Id};
            EventRecords tree;
            client.getEvents(tree, "", ids, "4865,4867,4864", 5000, "");
            EventPage page;
            client.getEventPunches(page, "", ids, "4865,4867,4864", 5000, "");
            // Fatal, because the loop below uses one index for both lists, and reading
            // page.events[i] past a shorter list would be undefined.
            ASSERT_EQ(page.events.size(), tree.size()) << bs2sim::versionName(version);
            // Both searches went through `client`, and skippedRows() speaks of the latest one, so
            // it must be read after getEventPunches and before another search to be the count that
            // belongs to this page.
            EXPECT_EQ(page.skipped, client.skippedRows());
            for (std::size_t i = 0; i < tree.size(); ++i) {
                const EventRecord& t = *tree[i];
                const EventPunch& p = page.events[i];
                char text[40];
                const std::string date_time(text,
                                            writeLocalDateTime(utcParts(*p.local_wall), text));
                // The tree formats its date-time itself while the punch's text comes from its
                // stored local time, so this checks the zone arithmetic of the two ways against
                // each other on the simulator's events.
                EXPECT_EQ(date_time, t.datetimeZoneFormat(kDateTime));
                EXPECT_EQ(p.id, t.Id);
                EXPECT_EQ(p.user_id, t.User.Id);
                EXPECT_EQ(p.user_name, t.User.Name);
                EXPECT_EQ(p.group_name, t.UserGroup.Name);
                EXPECT_EQ(p.device_id, t.Device.Id);
                EXPECT_EQ(p.tna_key, t.TnaKey);
            }
            read += tree.size();
        }
        // Without this the loops would pass on empty lists. The bound lies well under the 120
        // events generated because the search asks for three event types and the rest do not come
        // back.
        EXPECT_GT(read, 50u) << bs2sim::versionName(version);
    }
}

} // namespace
} // namespace quillmere
