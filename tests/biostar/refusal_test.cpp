// Every operation of BioStarClient against a refusing simulator: the refusal reaches the caller as
// an Error of kind serverRefused with the server's own code and message, after one request, and
// nothing the caller handed in has changed.

#include "bs2sim/server.h"
#include "bs2sim/site_generator.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/records.h"
#include "core/biostar/user_records.h"
#include "error_of.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// The text goes into the fault after "message:" and has to come back unchanged in the
// ServerRefusal, then once more inside the error's message as "Not today (code 731)". It holds no
// comma, because a comma separates the parts of a fault.
constexpr std::string_view kServerMessage = "Not today";

// What a caller hands to the operations, to show that a refusal leaves it as it was.
struct Handed {
    // The lists and records that the reading operations fill. A fresh Handed goes to each row, so
    // nothing that an earlier row wrote can hide a change.
    EventRecords events;
    EventPage page;
    EventTypeList event_types;
    DeviceList devices;
    DeviceRecord device;
    UserList users;
    UserRecord user;
    // Given a value here because held() prints it; an uninitialised integer would make the
    // comparison before and after the call meaningless.
    std::int32_t total = 0;
    CardRecord card;
    std::string new_card_id;
    WiegandFormatList formats;
    UserGroupList groups;
    GroupTree tree;
    IdNames doors;
};

// What the handed values hold, written out.
std::string held(const Handed& h) {
    // Lists are written as their sizes and single records as their identifying texts. One appended
    // row turns "users=0" into "users=1", and the comparison of the two strings then shows which
    // value changed.
    return "events=" + std::to_string(h.events.size()) +
           " page=" + std::to_string(h.page.events.size()) +
           " event_types=" + std::to_string(h.event_types.eventTypes.size()) +
           " devices=" + std::to_string(h.devices.device.size()) + " device=" + h.device.Id + "/" +
           h.device.Name + " users=" + std::to_string(h.users.user.size()) +
           " user=" + h.user.UserId + "/" + h.user.Name.str() +
           " total=" + std::to_string(h.total) + " card=" + h.card.Id + "/" + h.card.CardId +
           " new_card_id=" + h.new_card_id +
           " formats=" + std::to_string(h.formats.wiegandFormat.size()) +
           " groups=" + std::to_string(h.groups.userGroup.size()) +
           " tree=" + std::to_string(h.tree.userGroup.size()) +
           " doors=" + std::to_string(h.doors.size());
}

// A user to add or change: the operations clamp and sanitise it in place, refused or not.
UserRecord userToSend() {
    // The group id must be the text of an integer: the client writes it as a JSON number and
    // refuses other text before sending, which would leave the test with no recorded request. The
    // id "2" is what makes the path /api/users/2 in the PutUserRecord row.
    UserRecord user;
    user.UserId = "2";
    user.Name = "Ana";
    user.UserGroup.Id = "1";
    return user;
}

// How a refusal's message reads for a call, from the request body on the wire and the refusal's
// own text.
using Wording = std::function<std::string(const std::string& body, const std::string& refusal)>;

// The default wording: the caller reads the server's text and code with nothing around them,
// whatever the body was.
std::string asItIs(const std::string&, const std::string& refusal) {
    return refusal;
}
// For EventsExport and AddUser, whose errors start with the body that was sent, then a line break,
// then the refusal.
std::string afterTheBody(const std::string& body, const std::string& refusal) {
    return body + "\r\n" + refusal;
}
// For PutUserRecord, which has the opposite order: the refusal first, then the body in square
// brackets.
std::string beforeTheBody(const std::string& body, const std::string& refusal) {
    return refusal + "[" + body + "]";
}
// Logging in with a login id and password replaces the refusal's text by this fixed one. The
// server's code and message are still checked for those rows, through serverRefusal().
std::string invalidLogin(const std::string&, const std::string&) {
    return "Invalid Login";
}

// One row of the table. Rows are initialised by position, so the order of the members matters. The
// last three have defaults, and a row that stops after its call expects the plain wording, the
// kind serverRefused and an unchanged session.
struct RefusedCall {
    const char* name;
    const char* endpoint; // where the fault is injected
    // Compared with the recorded path, which leaves out the query. That is why the rows that list
    // users by group or by query expect a plain "GET /api/users".
    const char* request;  // the one request that goes out: method and path
    // Receives a client that is already logged in. Operations with an output argument write into
    // the Handed; the others ignore it.
    std::function<void(BioStarClient&, Handed&)> call;
    Wording wording = asItIs;
    ErrorKind kind = ErrorKind::serverRefused;
    // False for the log-in and log-out rows, where the client must no longer hold the session id
    // it had before the refusal.
    bool keeps_session = true;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of RefusedCall. Without it a failing row would be printed as raw bytes.
void PrintTo(const RefusedCall& row, std::ostream* out) {
    *out << row.name;
}

// The rows share one simulator, which saves starting a server for each of them. Its faults and
// recorded requests therefore outlive a row, and the test body clears both itself so that rows can
// run alone or in any order.
class RefusalTest : public ::testing::TestWithParam<RefusedCall> {
protected:
    static void SetUpTestSuite() {
        server = new bs2sim::Server(
            bs2sim::generateSite({.seed = 3, .devices = 2, .users = 3, .events_per_device = 5}));
        server->start({.threads = 4, .stream = true});
    }
    // Set back to null after the deletion, so that no dangling pointer is left between two rounds
    // when GoogleTest repeats the suite.
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static bs2sim::Server* server;
};
bs2sim::Server* RefusalTest::server = nullptr;

// The order of the set-up matters: old faults go first, then comes a login that must succeed, then
// the new fault, and last the clearing of the recorded requests. What is recorded after that comes
// from the row's call alone.
TEST_P(RefusalTest, ReachesTheCallerWithTheServersCodeAndMessageAndChangesNothing) {
    const RefusedCall& row = GetParam();
    // A fault on "login" left by an earlier row would otherwise refuse the login two lines below.
    server->clearFaults();
    BioStarClient client;
    client.logIn(server->apiUrl(), "admin", "admin", "");
    // Copied before the call, since the client's own member may be replaced by it.
    const std::string session = client.bs_session_id;
    const std::string code = "731";
    server->setFault(std::string(row.endpoint) + "=code:" + code +
                     ",message:" + std::string(kServerMessage));
    // Drops the login's own request, which would otherwise make the count below 2 instead of 1.
    server->clearRequests();

    Handed handed;
    const std::string before = held(handed);
    const Error error = raisedBy([&] { row.call(client, handed); });

    const auto requests = server->requests();
    // An assertion that ends the test, because requests[0] is read next and an empty list has no
    // such element.
    ASSERT_EQ(requests.size(), 1u) << "one request, not repeated";
    EXPECT_EQ(requests[0].method + " " + requests[0].path, row.request);
    EXPECT_EQ(error.kind(), row.kind);
    // Ends the test on null, since the next line dereferences the pointer.
    ASSERT_NE(error.serverRefusal(), nullptr) << error.message();
    EXPECT_EQ(*error.serverRefusal(), (ServerRefusal{code, std::string(kServerMessage)}));
    // The expected text is built from the recorded body, so the rows need not repeat the JSON that
    // the client writes.
    EXPECT_EQ(error.message(),
              row.wording(requests[0].body, std::string(kServerMessage) + " (code " + code + ")"));
    EXPECT_EQ(held(handed), before);
    if (row.keeps_session) {
        EXPECT_EQ(client.bs_session_id, session);
    } else {
        // Asks just for a different id; what the client holds after a refused login or logout is
        // left open.
        EXPECT_NE(client.bs_session_id, session);
    }
}

// Passing a vector selects the overloads for several devices, while a single text such as "7"
// selects those for one.
const std::vector<std::string> kDevices{"7", "8"};

// The function at the end turns a row's name into the last part of the test's name, so names must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Operations, RefusalTest,
    ::testing::Values(
        // The session.
        RefusedCall{"LoginWithUrls", "login", "POST /api/login",
                    [](BioStarClient& c, Handed&) { c.logIn(c.url, "admin", "admin", ""); },
                    invalidLogin, ErrorKind::authentication, false},
        RefusedCall{"LoginWithAddress", "login", "POST /api/login",
                    [](BioStarClient& c, Handed&) {
                        const std::string port =
                            c.url.substr(c.url.rfind(':') + 1, c.url.size() - c.url.rfind(':') - 6);
                        c.logIn(false, "127.0.0.1", port, "admin", "admin", "");
                    },
                    invalidLogin, ErrorKind::authentication, false},
        RefusedCall{"LoginStored", "login", "POST /api/login",
                    [](BioStarClient& c, Handed&) { c.logIn(); }, asItIs, ErrorKind::serverRefused,
                    false},
        RefusedCall{"Logout", "logout", "POST /api/logout",
                    [](BioStarClient& c, Handed&) { c.logOut(); }, asItIs, ErrorKind::serverRefused,
                    false},
        // Events and event types.
        RefusedCall{"EventsOfOneDevice", "events/search", "POST /api/events/search",
                    [](BioStarClient& c, Handed& h) {
                        c.getEvents(h.events, "2024-03-01T00:00:00Z", "7", "4865", 10, "");
                    }},
        RefusedCall{"EventsOfDevices", "events/search", "POST /api/events/search",
                    [](BioStarClient& c, Handed& h) {
                        c.getEvents(h.events, "", kDevices, "4865", 10, "");
                    }},
        RefusedCall{"EventPunches", "events/search", "POST /api/events/search",
                    [](BioStarClient& c, Handed& h) {
                        c.getEventPunches(h.page, "", kDevices, "4865", 10, "");
                    }},
        RefusedCall{"EventsBetween", "events/search", "POST /api/events/search",
                    [](BioStarClient& c, Handed& h) {
                        // Two dates and a device id select the overload for a span of time.
                        c.getEvents(h.events, "2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "7",
                                    "4865", true);
                    }},
        RefusedCall{"EventsExport", "events/export", "POST /api/events/export",
                    [](BioStarClient& c, Handed&) {
                        c.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "all",
                                          "all", 5);
                    },
                    afterTheBody},
        RefusedCall{"StartEvents", "events/start", "POST /api/events/start",
                    [](BioStarClient& c, Handed&) { c.startEvents(); }},
        RefusedCall{"EventTypes", "event_types", "GET /api/event_types",
                    [](BioStarClient& c, Handed&) { c.getEventTypes(); }},
        RefusedCall{
            "EventTypesList", "event_types", "GET /api/event_types",
            [](BioStarClient& c, Handed& h) { c.getEventTypesList(h.event_types, {"SUCCESS"}); }},
        // Devices.
        RefusedCall{"Devices", "devices", "GET /api/devices",
                    [](BioStarClient& c, Handed&) { c.getDevices(""); }},
        RefusedCall{"DevicesList", "devices", "GET /api/devices",
                    [](BioStarClient& c, Handed& h) { c.getDevicesList(h.devices); }},
        RefusedCall{"Device", "devices/*/config", "GET /api/devices/7/config",
                    [](BioStarClient& c, Handed& h) { c.getDevice(h.device, "7"); }},
        RefusedCall{"PutDevice", "devices/*", "PUT /api/devices/7",
                    [](BioStarClient& c, Handed&) { c.putDevice("7", R"({"Device":{}})"); }},
        // Users.
        RefusedCall{"UserSearch", "v2/users/search", "POST /api/v2/users/search",
                    [](BioStarClient& c, Handed&) { c.getUsers("a"); }},
        RefusedCall{"UserSearchList", "v2/users/search", "POST /api/v2/users/search",
                    [](BioStarClient& c, Handed& h) { c.getUsersList(h.users, "a"); }},
        RefusedCall{"UsersOfGroup", "users", "GET /api/users",
                    [](BioStarClient& c, Handed&) { c.getUsers(1, "name:false"); }},
        RefusedCall{"UsersOfGroupList", "users", "GET /api/users",
                    [](BioStarClient& c, Handed& h) { c.getUsersList(h.users, 1, ""); }},
        RefusedCall{"UsersByQuery", "users", "GET /api/users",
                    [](BioStarClient& c, Handed&) { c.getUsersParams("limit=1"); }},
        RefusedCall{"UsersByQueryList", "users", "GET /api/users",
                    [](BioStarClient& c, Handed& h) { c.getUsersParamsList(h.users, "limit=1"); }},
        RefusedCall{"User", "users/*", "GET /api/users/2",
                    [](BioStarClient& c, Handed& h) { c.getUser(h.user, "2"); }},
        RefusedCall{"AddUser", "users", "POST /api/users",
                    [](BioStarClient& c, Handed&) {
                        // A local record, not the one in Handed: addUser changes the user in place
                        // even when it is refused, and held() would then differ.
                        UserRecord user = userToSend();
                        c.addUser(user);
                    },
                    afterTheBody},
        RefusedCall{"DeleteUser", "users", "DELETE /api/users",
                    [](BioStarClient& c, Handed&) { c.deleteUser("2"); }},
        RefusedCall{"PutUserRecord", "users/*", "PUT /api/users/2",
                    [](BioStarClient& c, Handed&) {
                        // Local for the same reason as in AddUser. The flags choose the name and
                        // the group, so the body quoted in the message has content.
                        UserRecord user = userToSend();
                        c.putUser(user, true, false, false, true, false, false, false, false,
                                  false);
                    },
                    beforeTheBody},
        RefusedCall{"PutUserMember", "users/*", "PUT /api/users/2",
                    [](BioStarClient& c, Handed&) { c.putUser("2", "department", "Plant"); }},
        RefusedCall{"PutUserBody", "users/*", "PUT /api/users/2",
                    [](BioStarClient& c, Handed&) { c.putUser("2", R"({"User":{}})"); }},
        // Cards.
        RefusedCall{"Cards", "cards", "GET /api/cards",
                    [](BioStarClient& c, Handed& h) { c.getCards(h.total, 0, 10); }},
        RefusedCall{"Card", "cards", "GET /api/cards",
                    [](BioStarClient& c, Handed& h) { c.getCard(h.card, "5000001"); }},
        RefusedCall{
            "PostCard", "cards", "POST /api/cards",
            [](BioStarClient& c, Handed&) { c.postCard(CardType::CardId_CSN, 1, "9900", ""); }},
        RefusedCall{"PostCardWithNewId", "cards", "POST /api/cards",
                    [](BioStarClient& c, Handed& h) {
                        // A refused call leaves the id empty. It is empty beforehand too, so
                        // held() reads the same.
                        c.postCard(h.new_card_id, CardType::CardId_CSN, 1, "9900", "");
                    }},
        RefusedCall{"WiegandFormats", "cards/wiegand_formats", "GET /api/cards/wiegand_formats",
                    [](BioStarClient& c, Handed& h) { c.getWiegandFormats(h.formats); }},
        // User groups and doors.
        RefusedCall{"UserGroups", "v2/user_groups/search", "POST /api/v2/user_groups/search",
                    [](BioStarClient& c, Handed& h) { c.getUserGroups(h.groups); }},
        RefusedCall{"UserGroupTree", "user_groups", "GET /api/user_groups",
                    [](BioStarClient& c, Handed& h) { c.getUserGroupTree(h.tree); }},
        RefusedCall{"AddUserGroup", "user_groups", "POST /api/user_groups",
                    [](BioStarClient& c, Handed&) { c.addUserGroups("G", "1"); }},
        RefusedCall{"Doors", "v2/doors/search", "POST /api/v2/doors/search",
                    [](BioStarClient& c, Handed&) { c.doorList(); }},
        RefusedCall{"DoorsList", "v2/doors/search", "POST /api/v2/doors/search",
                    [](BioStarClient& c, Handed& h) { c.doorList(h.doors); }},
        RefusedCall{"OpenDoor", "doors/open", "POST /api/doors/open",
                    [](BioStarClient& c, Handed&) { c.openDoor(12); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
} // namespace quillmere
