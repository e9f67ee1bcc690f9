// The simulator over real HTTP and HTTPS on loopback: sessions, endpoints, faults, the pin and
// the command line.

#include "bs2sim/compression.h"
#include "bs2sim/server.h"
#include "bs2sim/tls_identity.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/settings/reg_file.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace quillmere::bs2sim {
namespace {

// Starts a Server inside the test process, or the built program as a child, and talks to it as a
// client would, comparing status, headers and reply bytes. A test starts its server on a small
// fixed or generated site first, because the port is known after the start, then logs in and sends
// the session id with later API calls. Beside the replies, the tests read the server's own state:
// recorded requests, session count and stored events. Faults, compression, control paths and
// version belong to one server, so the tests do not share any.
const std::string kSuccess =
    "\"Response\":{\"code\":\"0\",\"link\":\"https://support.supremainc.com/en/support/home\","
    "\"message\":\"Success\"}";
// Replies are compared byte by byte with these texts, so the order of keys and the spacing are
// part of what is checked. The HTTP status that goes with this one is 401.
const std::string kLoginRequired =
    "{\"Response\":{\"code\":\"10\",\"link\":\"https://support.supremainc.com/en/support/home\","
    "\"message\":\"Login required.\"}}";
// Expected both for text that is no JSON and for JSON without the shape the call needs.
const std::string kBadJson =
    "{\"Response\":{\"code\":\"700\",\"link\":\"https://support.supremainc.com/en/support/home\","
    "\"message\":\"Failed to parse json data.\"}}";
// The login a server accepts when its options name no other, so a server started with its own
// password refuses this body.
const std::string kLoginBody = "{\"User\": {\"login_id\": \"admin\",\"password\": \"admin\"}}";
const char* kJsonType = "application/json; charset=utf-8";

// Small enough to work results out by hand: event 1 is user 2 at device 100, event 2 has no user
// and comes from device 200, event 3 is from device 100 again but of another type. No doors and no
// user groups are given, which leaves those export columns empty.
const char* kSite = R"({
  "users": [{"user_id": "2", "name": "Ana"}],
  "devices": [
    {"id": "100", "name": "Gate", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "tna": {"mode": "1", "required": false, "fixed_code": 1,
             "tna_keys": [{"enabled": true, "label": "In", "icon": "0"}]}},
    {"id": "200", "name": "Hall", "device_type_id": {"id": 10, "name": "FaceStation 2"}}],
  "events": [
    {"id": 1, "datetime": "2026-03-01T08:00:00Z", "device_id": "100", "user_id": "2", "event_type_id": 4865, "tna_key": 1},
    {"id": 2, "datetime": "2026-03-01T09:00:00Z", "device_id": "200", "event_type_id": 4867},
    {"id": 3, "datetime": "2026-03-01T10:00:00Z", "device_id": "100", "user_id": "2", "event_type_id": 6400}]
})";

// Three conditions at once: event 1 meets them all, event 2 fails on its device and event 3 on its
// type.
const std::string kSearch =
    "{\"Query\":{\"limit\":5000,\"conditions\":[{\"column\": \"datetime\",\"operator\": 5,"
    "\"values\": [\"2026-03-01T00:00:00.000Z\"]},{\"column\": \"device_id\",\"operator\":0,"
    "\"values\":[\"100\"]},{\"column\":\"event_type_id\",\"operator\":2,\"values\":[\"4865\"]}],"
    "\"orders\": [{\"column\": \"datetime\",\"descending\": false}]}}";

// Shared set-up for tests that need one server and one client. A test calls start, then login
// where a session is needed; after that headers and search carry the session of the last login.
class ServerTest : public ::testing::Test {
protected:
    // The server starts before the client is made because the client needs its port. The read
    // limit of 10 seconds turns a server that never answers into a failed result instead of a test
    // that hangs.
    void start(ServerOptions options = {}) {
        server = std::make_unique<Server>(loadFixtureText(kSite));
        server->start(options);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(10, 0);
    }

    // Logs in with kLoginBody, so it fits servers started with the default login. It checks with
    // EXPECT, since the ASSERT macros return without a value and cannot stand in a function that
    // returns one.
    std::string login() {
        auto res = client->Post("/api/login", kLoginBody, "application/json");
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        session = res->get_header_value("bs-session-id");
        EXPECT_EQ(session.size(), 32u);
        return session;
    }

    httplib::Headers headers() const { return {{"bs-session-id", session}}; }

    // The result is empty when the connection failed, which is how the drop fault is told from an
    // HTTP error.
    httplib::Result search(const std::string& body = kSearch) {
        return client->Post("/api/events/search", headers(), body, "application/json");
    }

    // Declared before the client, so the client is destroyed first.
    std::unique_ptr<Server> server;
    std::unique_ptr<httplib::Client> client;
    std::string session;
};

TEST_F(ServerTest, LoginGivesASessionInAHeaderAndACookie) {
    start();
    auto res = client->Post("/api/login", kLoginBody, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), kJsonType);
    const std::string id = res->get_header_value("bs-session-id");
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(res->get_header_value("Set-Cookie"), "bs-session-id=" + id + "; Path=/; HttpOnly");
    EXPECT_NE(res->body.find(kSuccess), std::string::npos);

    // The session works through the header or the cookie alone.
    auto by_header = client->Get("/api/devices", {{"bs-session-id", id}});
    ASSERT_TRUE(by_header);
    EXPECT_EQ(by_header->status, 200);
    // The session stands second in the Cookie header, so the server has to pick it out of a list
    // of pairs.
    auto by_cookie = client->Get("/api/devices", {{"Cookie", "lang=en; bs-session-id=" + id}});
    ASSERT_TRUE(by_cookie);
    EXPECT_EQ(by_cookie->status, 200);
}

TEST_F(ServerTest, RefusedLoginsAndCallsWithoutASession) {
    start({.login_id = "operator", .password = "p\"a\\ss"});
    auto wrong = client->Post("/api/login", kLoginBody, "application/json");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 400);
    EXPECT_EQ(
        wrong->body,
        "{\"Response\":{\"code\":\"101\",\"link\":\"https://support.supremainc.com/en/support/"
        "home\",\"message\":\"Failed to login for invalid username or password\"}}");
    // A missing header reads as an empty text: a refused login hands out no session.
    EXPECT_EQ(wrong->get_header_value("bs-session-id"), "");

    // The JSON breaks off after the colon. This gives the parse error and not the one for a wrong
    // password, so a client can tell the two apart.
    auto malformed = client->Post("/api/login", "{\"User\": {\"login_id\": ", "application/json");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 400);
    EXPECT_EQ(malformed->body, kBadJson);

    // A password holding a quote and a backslash, escaped as JSON.
    auto right = client->Post(
        "/api/login", "{\"User\": {\"login_id\": \"operator\",\"password\": \"p\\\"a\\\\ss\"}}",
        "application/json");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 200);

    // An empty id counts as no session. Device 100 exists, yet its configuration is not given
    // without a login.
    for (const char* path : {"/api/devices", "/api/event_types", "/api/devices/100/config"}) {
        auto res = client->Get(path, {{"bs-session-id", ""}});
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 401) << path;
        EXPECT_EQ(res->body, kLoginRequired) << path;
    }
    // The id has the right length of 32 but was not handed out by this server, so being well
    // formed is not enough.
    auto unknown =
        client->Get("/api/devices", {{"bs-session-id", "0123456789abcdef0123456789abcdef"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 401);
}

TEST_F(ServerTest, SessionsEndAfterIdleTimeAndAtLogout) {
    // The sessions' clock moves only when the test moves it.
    auto now = std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
    // The time is a shared atomic counter: the test moves it while the server's threads may read
    // it. The lambda holds its own share, so the counter lives as long as the server can ask for
    // it.
    start({.session_idle = std::chrono::milliseconds(300),
           .session_clock = [now] {
               return std::chrono::steady_clock::time_point(
                   std::chrono::steady_clock::duration(now->load()));
           }});
    // The clock counts in its own ticks, so the span is converted before it is added.
    auto wait = [&now](std::chrono::milliseconds span) {
        *now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(span).count();
    };
    login();
    // Each call restarts the idle time: 200 ms three times is more than 300 ms in all.
    for (int i = 0; i < 3; ++i) {
        // The calls come at 200, 400 and 600 ms of this clock. Counted from the login the second
        // would already be too late, but each is just 200 after the one before it.
        wait(std::chrono::milliseconds(200));
        auto res = client->Get("/api/devices", headers());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << i;
    }
    // One millisecond past the limit since the last call.
    wait(std::chrono::milliseconds(301));
    auto expired = client->Get("/api/devices", headers());
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(expired->body, kLoginRequired);

    login();
    auto out = client->Post("/api/logout", headers(), "", "application/json");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 200);
    EXPECT_EQ(out->body, "{" + kSuccess + "}");
    // The first logout ended the session, so its id is now refused like an unknown one.
    auto again = client->Post("/api/logout", headers(), "", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
    EXPECT_EQ(again->body, kLoginRequired);

    login();
    // One session is left of three logins: the first ran out, the second was logged out, and
    // neither is still counted.
    EXPECT_EQ(server->sessionCount(), 1u);
    server->expireSessions();
    EXPECT_EQ(client->Get("/api/devices", headers())->status, 401);
}

TEST_F(ServerTest, DevicesTheirConfigurationAndAnUpdate) {
    start();
    login();
    auto list = client->Get("/api/devices", headers());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_header_value("Content-Type"), kJsonType);
    // rfind with start 0 looks at the beginning alone, so this tests a prefix without searching
    // the whole body.
    EXPECT_EQ(
        list->body.rfind("{\"DeviceCollection\":{\"total\":\"2\",\"rows\":[{\"id\":\"100\",", 0),
        0u);

    auto unknown = client->Get("/api/devices/999/config", headers());
    ASSERT_TRUE(unknown);
    // The HTTP status is 400; the 404 stands in the body as the code that tells which refusal it
    // is.
    EXPECT_EQ(unknown->status, 400);
    EXPECT_EQ(unknown->body,
              "{\"Response\":{\"code\":\"404\",\"link\":\"https://support.supremainc.com/"
              "en/support/home\",\"message\":\"Device not found.\"}}");

    // The body the devices tab sends: the T&A part only, two labels for a device with one key.
    auto put =
        client->Put("/api/devices/100", headers(),
                    "{\"Device\":{\"tna\":{\"mode\":\"4\",\"fixed_code\":2,\"required\":true,"
                    "\"tna_keys\":[{\"label\":\"Entrada \\\"A\\\"\"},{\"label\":\"Sortida\"}]}}}",
                    "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200);
    EXPECT_EQ(put->body, "{" + kSuccess + "}");
    auto config = client->Get("/api/devices/100/config", headers());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 200);
    // The second label makes a second key. The body gives it no enabled and no icon, so true and 0
    // fill in. Numbers and booleans that were sent come back as texts, and the quotes in the label
    // are escaped again.
    EXPECT_NE(
        config->body.find("\"tna\":{\"mode\":\"4\",\"required\":\"true\",\"fixed_code\":\"2\","
                          "\"tna_keys\":[{\"enabled\":\"true\",\"label\":\"Entrada \\\"A\\\"\","
                          "\"icon\":\"0\"},{\"enabled\":\"true\",\"label\":\"Sortida\",\"icon\":"
                          "\"0\"}]}"),
        std::string::npos)
        << config->body;

    // Text cut short, a body without Device, and an object where the keys should be a list: all
    // three get the same parse error.
    for (const char* body :
         {"{\"Device\":", "{\"tna\":{}}", "{\"Device\":{\"tna\":{\"tna_keys\":{}}}}"}) {
        auto bad = client->Put("/api/devices/100", headers(), body, "application/json");
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400) << body;
        EXPECT_EQ(bad->body, kBadJson) << body;
    }
}

TEST_F(ServerTest, SearchEventTypesAndExport) {
    start();
    login();
    // Even when the client offers compression, the big replies go out as they are.
    auto found =
        client->Post("/api/events/search",
                     {{"bs-session-id", session}, {"Accept-Encoding", "br, gzip, deflate"}},
                     kSearch, "application/json");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->get_header_value("Content-Type"), kJsonType);
    EXPECT_EQ(found->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(found->body.rfind("{\"EventCollection\":{\"rows\":[{\"id\":\"1\",", 0), 0u);
    // Event 3 shares device and day with event 1 and is left out for its type alone.
    EXPECT_EQ(found->body.find("\"id\":\"3\""), std::string::npos);

    auto bad = search("{\"Query\":");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, kBadJson);

    auto types = client->Get("/api/event_types", headers());
    ASSERT_TRUE(types);
    EXPECT_NE(
        types->body.find("{\"code\":\"4865\",\"name\":\"IDENTIFY_SUCCESS_FINGER\",\"description\":"
                         "\"1:N authentication succeeded (Fingerprint)\",\"alterable\":\"true\","
                         "\"enable_alert\":\"false\"}"),
        std::string::npos);

    // The range covers the whole day of the three events. Columns and headers are two lists of
    // eight, matched by position.
    const std::string export_body =
        "{\"Query\":{\"limit\":100,\"conditions\":[{\"column\": \"datetime\",\"operator\": 3,"
        "\"values\": [\"2026-03-01T00:00:00.000Z\",\"2026-03-02T00:00:00.000Z\"]}],"
        "\"columns\": [\"datetime\",\"door_id.name\",\"device_id.id\",\"device_id.name\","
        "\"user_group_id\",\"user_id\",\"event_type_id\",\"tna_key\"],"
        "\"headers\": [\"Date\",\"Door\",\"Device ID\",\"Device\",\"User "
        "Group\",\"User\",\"Event\","
        "\"TNA Key\"],\"orders\": [{\"column\": \"datetime\",\"descending\": false}]}}";
    auto exported = client->Post("/api/events/export", headers(), export_body, "application/json");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->status, 200);
    EXPECT_EQ(exported->body, "{\"File\":{\"uri\":\"download/Event_1.csv\"}," + kSuccess + "}");
    // The reply gave a path relative to the server. It is fetched here without a session header.
    auto file = client->Get("/download/Event_1.csv");
    ASSERT_TRUE(file);
    // Lines end in CR LF. A user is written as name and id, an event type by its name, and key 1
    // as In, its label on device 100. Event 2 has no user and events 2 and 3 no key, so those
    // fields are empty but their commas stay.
    EXPECT_EQ(file->body, "Date,Door,Device ID,Device,User Group,User,Event,TNA Key\r\n"
                          "2026-03-01T08:00:00.00Z,,100,Gate,,Ana(2),IDENTIFY_SUCCESS_FINGER,In\r\n"
                          "2026-03-01T09:00:00.00Z,,200,Hall,,,IDENTIFY_SUCCESS_FACE,\r\n"
                          "2026-03-01T10:00:00.00Z,,100,Gate,,Ana(2),ACCESS_DENIED,\r\n");

    const auto recorded = server->requests();
    ASSERT_FALSE(recorded.empty());
    // Entry 0 is the login, so the search is entry 1, recorded with the body exactly as sent.
    EXPECT_EQ(recorded[1].path, "/api/events/search");
    EXPECT_EQ(recorded[1].body, kSearch);
    EXPECT_EQ(recorded[1].status, 200);
}

TEST(ContentCodingTest, TheRequestsPreferenceChoosesTheCoding) {
    // br is not a coding the server makes, so alone it means no compression. On equal weight gzip
    // goes before deflate whatever the order; otherwise the higher q wins, as 0.8 over 0.5. A
    // weight of 0 rules a coding out, and the star covers those not named: gzip;q=0, *;q=0.3
    // leaves deflate. A weight that is no number or is above 1 drops its coding.
    const std::vector<std::pair<std::string, ContentCoding>> cases = {
        {"", ContentCoding::Identity},
        {"identity", ContentCoding::Identity},
        {"br", ContentCoding::Identity},
        {"gzip", ContentCoding::Gzip},
        {"GZIP", ContentCoding::Gzip},
        {"x-gzip", ContentCoding::Gzip},
        {"deflate", ContentCoding::Deflate},
        {"gzip, deflate", ContentCoding::Gzip},
        {"deflate, gzip", ContentCoding::Gzip},
        {"br, gzip;q=0.5, deflate;q=0.8", ContentCoding::Deflate},
        {"gzip;q=0, deflate;q=0", ContentCoding::Identity},
        {"gzip; q=0.001", ContentCoding::Gzip},
        {"*", ContentCoding::Gzip},
        {"gzip;q=0, *;q=0.3", ContentCoding::Deflate},
        {"*;q=0", ContentCoding::Identity},
        {"gzip;q=high, deflate", ContentCoding::Deflate},
        {"gzip;q=2", ContentCoding::Identity},
    };
    for (const auto& [header, coding] : cases) {
        EXPECT_EQ(chooseCoding(header), coding) << header;
    }
}

// The bytes a client receives, without undoing any compression.
httplib::Result rawGet(int port, const std::string& path, const httplib::Headers& headers) {
    httplib::Client raw("127.0.0.1", port);
    // The library would otherwise unpack the body, and its bytes would no longer show what was
    // sent.
    raw.set_decompress(false);
    return raw.Get(path, headers);
}

TEST_F(ServerTest, RepliesGoAsTheyAreUnlessCompressionIsOn) {
    start({.control = true});
    login();
    const std::string offer = "br, gzip, deflate";
    auto devices = rawGet(server->port(), "/api/devices",
                          {{"bs-session-id", session}, {"Accept-Encoding", offer}});
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(devices->body.rfind("{\"DeviceCollection\":", 0), 0u);
    // Text replies too, which the HTTP library would compress of its own accord.
    auto control = rawGet(server->port(), "/control/requests", {{"Accept-Encoding", offer}});
    ASSERT_TRUE(control);
    EXPECT_EQ(control->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(control->body.front(), '[');
    auto missing = rawGet(server->port(), "/download/none.csv", {{"Accept-Encoding", offer}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->get_header_value("Content-Encoding"), "");
    const auto recorded = server->requests();
    // Entry 1 is the device call after the login; the server's own record must agree that no
    // coding was used.
    ASSERT_GE(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].coding, "");
}

TEST_F(ServerTest, CompressedRepliesDecodeToTheSameTextInTheCodingAsked) {
    start();
    login();
    // This reply, from a server without compression, is the text the decoded ones are compared
    // with. Both servers are loaded from the same site.
    auto plain = search();
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->status, 200);
    auto compressing = std::make_unique<Server>(loadFixtureText(kSite));
    compressing->start({.compress = true});
    // This client unpacks replies by itself, while the raw one made for each case shows what was
    // sent. One session serves both.
    httplib::Client decoding("127.0.0.1", compressing->port());
    auto login_reply = decoding.Post("/api/login", kLoginBody, "application/json");
    ASSERT_TRUE(login_reply);
    const std::string id = login_reply->get_header_value("bs-session-id");
    // gzip starts 1f 8b; the zlib format of deflate 78 (a 32 KB window).
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"gzip", "gzip", "\x1f\x8b"},
        {"deflate", "deflate", "\x78"},
        {"gzip;q=0.4, deflate", "deflate", "\x78"},
        {"br", "", "{"},
    };
    for (const auto& [accept, coding, start_bytes] : cases) {
        SCOPED_TRACE(accept);
        httplib::Client raw("127.0.0.1", compressing->port());
        raw.set_decompress(false);
        const httplib::Headers with = {{"bs-session-id", id}, {"Accept-Encoding", accept}};
        auto sent = raw.Post("/api/events/search", with, kSearch, "application/json");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->status, 200);
        // For br the header is absent, which reads as empty, and the body starts with the brace of
        // plain JSON.
        EXPECT_EQ(sent->get_header_value("Content-Encoding"), coding);
        // Expected even when no coding was used, since a cache must know that the reply depends on
        // what the request accepts.
        EXPECT_EQ(sent->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_EQ(sent->get_header_value("Content-Type"), kJsonType);
        EXPECT_EQ(sent->body.rfind(start_bytes, 0), 0u);
        auto decoded = decoding.Post("/api/events/search", with, kSearch, "application/json");
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->body, plain->body);
        // The last recorded request is that of the decoding client, which asked for the same
        // coding as the raw one.
        EXPECT_EQ(compressing->requests().back().coding, coding);
    }
}

TEST_F(ServerTest, InjectedFaults) {
    start();
    login();
    struct Row {
        // Before the equals sign stands the path without /api/, where a star can take the place of
        // a name; after it come the actions, separated by commas.
        const char* fault;
        int status;             // -1: the connection fails
        const char* body_start; // nullptr: any
    };
    // status changes the HTTP status and puts the same number in the body with a stock message.
    // code leaves the status at 200 and changes the body, so a client that looks at the status
    // alone would take it for success. notjson and truncated keep 200 as well.
    const Row rows[] = {
        {"events/search=status:503", 503,
         "{\"Response\":{\"code\":\"503\",\"link\":\"https://support.supremainc.com/en/support/"
         "home\","
         "\"message\":\"Injected fault\"}}"},
        {"events/search=code:6,message:Busy", 200,
         "{\"Response\":{\"code\":\"6\",\"link\":\"https://support.supremainc.com/en/support/"
         "home\","
         "\"message\":\"Busy\"}}"},
        {"events/search=notjson", 200, "<html>"},
        {"events/search=truncated", 200, "{\"EventCollection\":{\"rows\":[{\"id\":\"1\""},
        {"*=status:500", 500, nullptr},
        {"events/search=drop", -1, nullptr},
    };
    for (const Row& row : rows) {
        // Cleared first, so that no row feels the one before it; the star fault, for one, would
        // still be set for the drop row.
        server->clearFaults();
        server->setFault(row.fault);
        auto res = search();
        // A dropped connection yields no response, so there is no status to read and the remaining
        // checks are skipped.
        if (row.status < 0) {
            EXPECT_FALSE(res) << row.fault;
            continue;
        }
        ASSERT_TRUE(res) << row.fault;
        EXPECT_EQ(res->status, row.status) << row.fault;
        if (row.body_start) {
            EXPECT_EQ(res->body.rfind(row.body_start, 0), 0u) << row.fault << "\n" << res->body;
        }
        if (std::string(row.fault).find("truncated") != std::string::npos) {
            // The comma runs the clearing before the search, which therefore gets the full reply.
            // The cut one must be its first half, with an odd length rounded down.
            auto whole = (server->clearFaults(), search());
            EXPECT_EQ(res->body, whole->body.substr(0, whole->body.size() / 2));
        }
    }
    server->clearFaults();

    // A delay, alone, then the normal answer.
    server->setFault("events/search=delay:250");
    // Measured with a steady clock, which a change of the system time does not move. The check
    // sets just a lower bound, since a busy machine can take longer.
    const auto t0 = std::chrono::steady_clock::now();
    auto slow = search();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200);

    // The second search fails once; the rest go through.
    server->setFault("events/search=after:1,times:1,status:503");
    // after:1 lets one call through and times:1 then spoils a single one, so the fault falls on
    // the second call and ends there.
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(search()->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 503, 200, 200}));

    // An expired session: this call and the next are refused until a new login.
    server->setFault("devices=expire,times:1");
    // The fault is set on the device path, yet the search after it fails too: the session itself
    // is gone, not just one reply spoiled.
    EXPECT_EQ(client->Get("/api/devices", headers())->status, 401);
    EXPECT_EQ(search()->status, 401);
    login();
    EXPECT_EQ(search()->status, 200);

    // A concrete path is more specific than its pattern; "X=" clears X.
    server->setFault("devices/*/config=status:502");
    server->setFault("devices/200/config=status:504");
    // Device 100 is matched by the pattern alone, device 200 by both entries, and there the exact
    // path wins.
    EXPECT_EQ(client->Get("/api/devices/100/config", headers())->status, 502);
    EXPECT_EQ(client->Get("/api/devices/200/config", headers())->status, 504);
    server->setFault("devices/200/config=");
    // With the exact entry cleared, the pattern applies to device 200 again.
    EXPECT_EQ(client->Get("/api/devices/200/config", headers())->status, 502);

    // An unknown action and a text without a path are refused when they are set, not at the next
    // matching call.
    EXPECT_THROW(server->setFault("events/search=explode"), Error);
    EXPECT_THROW(server->setFault("status:503"), Error);
}

TEST_F(ServerTest, FaultsChangeAtRunTimeThroughTheControlEndpoint) {
    start({.control = true});
    login();
    // The body has the same form as the text given to setFault, and the fault works from the next
    // call on, without a restart.
    auto set = client->Post("/control/fault", "events/search=status:503", "text/plain");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    EXPECT_EQ(search()->status, 503);
    auto refused = client->Post("/control/fault", "events/search=bogus", "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, "bs2sim: unknown fault \"bogus\"\n");
    ASSERT_TRUE(client->Delete("/control/faults"));
    EXPECT_EQ(search()->status, 200);

    auto recorded = client->Get("/control/requests");
    ASSERT_TRUE(recorded);
    // The recorded login shows a placeholder instead of its body, so the password cannot be read
    // back through this path.
    EXPECT_NE(
        recorded->body.find("{\"method\":\"POST\",\"path\":\"/api/login\",\"body\":\"(hidden)\","
                            "\"status\":200}"),
        std::string::npos)
        << recorded->body;
    // Ends the session on the server's side; the client still sends its old id and is refused.
    ASSERT_TRUE(client->Post("/control/expire_sessions", "", "text/plain"));
    EXPECT_EQ(search()->status, 401);
}

// Live punches: the seed's sequence, stored as new events that a search finds, added by the
// control endpoint (the next one, or the one the body names) and by the live rate.
TEST(ServerLive, PunchesFollowTheSeedAndAreStoredAsNewEvents) {
    // Generated with fixed options, so servers built from it begin alike and a difference between
    // two sequences can come from the live seed alone.
    const SiteOptions site{.seed = 3, .devices = 4, .users = 10, .events_per_device = 5,
                           .now_ms = 1772359200000}; // 2026-03-01T10:00:00Z
    // Builds a server of its own for each seed and takes five punches from it, one second apart.
    // The tuple leaves out the time, which the caller chooses.
    auto sequence = [&](uint64_t seed) {
        Server server(generateSite(site));
        server.start({.live_seed = seed});
        std::vector<std::tuple<int, int, int, int64_t>> punches;
        for (int i = 0; i < 5; ++i) {
            const auto event = server.addLivePunch(site.now_ms.value() + 1000 * i);
            EXPECT_TRUE(event);
            punches.emplace_back(event->device, event->user, event->tna_key, event->id);
        }
        EXPECT_EQ(server.livePunches(), 5u);
        return punches;
    };
    // Seed 7 twice must give the same five punches, and seed 8 others; without the second check a
    // sequence that ignored its seed would pass.
    const auto first = sequence(7);
    EXPECT_EQ(first, sequence(7));
    EXPECT_NE(first, sequence(8));

    Server server(generateSite(site));
    server.start({.control = true, .live_seed = 7});
    int64_t last_id = 0;
    // Read before any punch is made on this server, since the ids expected below count on from it:
    // one above for the first punch, two above for the named one.
    server.readSite([&](const Site& s) { last_id = s.events.back().id; });
    httplib::Client client("127.0.0.1", server.port());
    auto next = client.Post("/control/punch", "", "text/plain");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << next->body;
    EXPECT_NE(next->body.find("\"id\":\"" + std::to_string(last_id + 1) + "\""),
              std::string::npos)
        << next->body;

    auto named = client.Post("/control/punch",
                             R"({"device_id":"541531001","user_id":"3","tna_key":2,)"
                             R"("datetime":"2026-03-01T10:00:05Z"})",
                             "application/json");
    ASSERT_TRUE(named);
    // The time is written with three decimals here, where the search and export replies use two.
    EXPECT_EQ(named->body, "{\"id\":\"" + std::to_string(last_id + 2) +
                               "\",\"datetime\":\"2026-03-01T10:00:05.000Z\","
                               "\"device_id\":\"541531001\",\"user_id\":\"3\",\"tna_key\":2}");
    server.readSite([&](const Site& s) {
        // Looked up by id, so the check does not depend on where the event was placed. Its time is
        // five seconds after the site's now, and it counts as received by the server one second
        // later.
        const auto it = std::find_if(s.events.begin(), s.events.end(),
                                     [&](const Event& e) { return e.id == last_id + 2; });
        ASSERT_NE(it, s.events.end());
        const Event& stored = *it;
        EXPECT_EQ(stored.datetime_ms, site.now_ms.value() + 5000);
        EXPECT_EQ(stored.server_datetime_ms, stored.datetime_ms + 1000);
        // An event holds the position of its device in the site, not the device's id.
        EXPECT_EQ(s.devices[static_cast<size_t>(stored.device)].id, "541531001");
        EXPECT_EQ(stored.tna_key, 2);
    });
    // A device not on the site, no device at all, a key that is no number, and JSON cut short.
    // Each must be refused rather than filled in from the sequence.
    for (const char* body : {R"({"device_id":"999","user_id":"3"})", R"({"user_id":"3"})",
                             R"({"device_id":"541531001","user_id":"3","tna_key":"x"})", "{"}) {
        auto refused = client.Post("/control/punch", body, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << body;
    }

    // 6000 a minute: one every 10 ms once started.
    Server timed(generateSite(site));
    timed.start({.live_rate = 6000, .live_seed = 7});
    // Three punches need about 30 ms at this rate. The loop ends as soon as they are there, and
    // the limit of 5 seconds leaves room for a slow machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (timed.livePunches() < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(timed.livePunches(), 3u);
    // Called while punches are still coming, so stopping a busy server is exercised too.
    timed.stop();
}

TEST(ServerControl, IsOffUnlessAskedFor) {
    Server server(loadFixtureText(kSite));
    // With default options the control path answers 404, as a path that does not exist would.
    server.start();
    httplib::Client client("127.0.0.1", server.port());
    auto res = client.Post("/control/fault", "events/search=status:503", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

// ---- HTTPS -----------------------------------------------------------------------------------

struct CurlResult {
    CURLcode code = CURLE_OK;
    // Stays 0 when no HTTP response came, as when the TLS connection is refused.
    long status = 0;
    std::string body;
};

// libcurl can hand over the body in several pieces, so each is appended. The data has no closing
// zero and its length is size times count; returning another number would make libcurl end the
// transfer with an error.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A login over HTTPS the way the client makes it: with a pinned key, or with a CA certificate.
CurlResult curlLogin(const std::string& url, const std::string& pin, const std::string& ca_pem) {
    CurlResult result;
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // libcurl copies the address, so the temporary string may go after this statement.
    curl_easy_setopt(curl, CURLOPT_URL, (url + "/api/login").c_str());
    // This option does not copy the body. kLoginBody lasts for the whole program, so the pointer
    // stays valid until the transfer is over.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kLoginBody.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    if (!pin.empty()) {
        // The pin alone vouches for the server: its self-signed chain is not checked.
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    }
    // The flag makes libcurl take its own copy of the certificate. The cast is there because the
    // field is not const; the text is not changed.
    curl_blob blob{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_COPY};
    // With neither a pin nor a certificate the checks of libcurl stay at their defaults.
    if (!ca_pem.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // The header list is in use until the transfer is over, so it is freed after the call and not
    // before.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

TEST(ServerHttps, ThePinAndTheCertificateAreTheServersOwn) {
    Server server(loadFixtureText(kSite));
    server.start({.https = true});
    EXPECT_EQ(server.url(), "https://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(server.pin().rfind("sha256//", 0), 0u);
    // The pin is the 8 characters of sha256// followed by a 32-byte hash in Base64, which takes
    // 44.
    EXPECT_EQ(server.pin().size(), 8u + 44u);

    const CurlResult pinned = curlLogin(server.url(), server.pin(), "");
    EXPECT_EQ(pinned.code, CURLE_OK) << curl_easy_strerror(pinned.code);
    EXPECT_EQ(pinned.status, 200);
    EXPECT_NE(pinned.body.find(kSuccess), std::string::npos);

    // A self-signed certificate is its own issuer, so passing it as CA completes the chain.
    // Verification stays on, the host check included, which means the certificate must cover
    // 127.0.0.1.
    const CurlResult verified = curlLogin(server.url(), "", server.certificatePem());
    EXPECT_EQ(verified.code, CURLE_OK) << curl_easy_strerror(verified.code);

    // The pin has the right form but does not match the server's key, so the failure comes from
    // the comparison and not from a malformed value.
    const CurlResult wrong_pin =
        curlLogin(server.url(), "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "");
    EXPECT_EQ(wrong_pin.code, CURLE_SSL_PINNEDPUBKEYNOTMATCH);

    const CurlResult unknown = curlLogin(server.url(), "", "");
    EXPECT_NE(unknown.code, CURLE_OK); // a self-signed certificate is refused by default

    // Each start makes a new key.
    Server other(loadFixtureText(kSite));
    other.start({.https = true});
    // A pin noted from one server therefore does not fit the next, unless the certificate is given
    // from files as in the test below.
    EXPECT_NE(other.pin(), server.pin());
}

TEST(ServerHttps, ServesAGivenCertificate) {
    // The process id keeps two runs at the same time from writing to one directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("bs2sim_cert_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const TlsIdentity pair = generateTlsIdentity();
    // Each stream is a temporary and closes at the end of its statement, so both files are
    // complete when the server reads them.
    std::ofstream(dir / "cert.pem") << pair.certificate_pem;
    std::ofstream(dir / "key.pem") << pair.private_key_pem;
    Server server(loadFixtureText(kSite));
    server.start({.https = true,
                  .cert_file = (dir / "cert.pem").string(),
                  .key_file = (dir / "key.pem").string()});
    // The pin is worked out from the certificate apart from the server; equality shows that the
    // files were used and no new key was made.
    EXPECT_EQ(server.pin(), publicKeyPin(pair.certificate_pem));
    EXPECT_EQ(curlLogin(server.url(), server.pin(), "").code, CURLE_OK);
    std::filesystem::remove_all(dir);
}

// ---- server versions -------------------------------------------------------------------------

TEST(ServerVersions, EachServesTheShapesOfItsVersion) {
    // A device with two keys in use of three, 1 and 3 (a gap: the second listed is key 3), and
    // one event in February and two in March.
    const char* site_json = R"({
  "devices": [{"id": "100", "name": "Gate", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "tna": {"mode": "1", "tna_keys": [{"enabled": true, "label": "In", "icon": "1"},
                                       {"enabled": false, "label": "", "icon": "0"},
                                       {"enabled": true, "label": "Out", "icon": "2"}]}}],
  "events": [
    {"datetime": "2026-02-28T23:00:00Z", "device_id": "100", "event_type_id": 4865},
    {"datetime": "2026-03-01T08:00:00Z", "device_id": "100", "event_type_id": 4865},
    {"datetime": "2026-03-01T09:00:00Z", "device_id": "100", "event_type_id": 4865}]
})";
    // In this shape the unused key is listed in its place, so the number of a key is its position.
    const std::string old_keys =
        R"("tna_keys":[{"enabled":"true","label":"In","icon":"1"},)"
        R"({"enabled":"false","label":"","icon":"0"},{"enabled":"true","label":"Out","icon":"2"}])";
    // In this shape the unused key is left out. order counts the rows and key keeps the real
    // number, so the second row has order 2 but key 3.
    const std::string keys_in_use =
        R"("tna_keys":[{"order":"1","key":"1","keyName":"F1","schedule_id":{"id":"1"},)"
        R"("label":"In"},{"order":"2","key":"3","keyName":"F3","schedule_id":{"id":"1"},)"
        R"("label":"Out"}])";
    struct Case {
        ServerVersion version;
        const char* content_type;
        std::string total; // the start of the device list
        std::string keys;
        // Whether event rows carry a hint member; its content is not looked at.
        bool hint;
        const char* ids;             // of the three events, oldest first
        const char* server_datetime; // of the last event (stored one second after it)
    };
    // The total is text, then a number, then left out. Ids run on as 1, 2, 3 or start again each
    // month, giving 1 for February and 1, 2 for March. The last event is stored at 09:00:01Z;
    // versions other than Current write that shifted and without the Z, so 18:00:01 is nine hours
    // ahead, 10:00:01 one ahead, 04:00:01 five behind and 14:30:01 five and a half ahead.
    const Case cases[] = {
        {ServerVersion::Current, kJsonType, R"({"DeviceCollection":{"total":"1","rows":)", old_keys,
         true, "1,2,3", "2026-03-01T09:00:01.00Z"},
        {ServerVersion::V2_7, "application/json;charset=UTF-8",
         R"({"DeviceCollection":{"total":"1","rows":)", old_keys, false, "1,1,2",
         "2026-03-01T18:00:01.00"},
        {ServerVersion::V2_8, "application/json;charset=UTF-8",
         R"({"DeviceCollection":{"total":1,"rows":)", old_keys, true, "1,1,2",
         "2026-03-01T10:00:01.00"},
        {ServerVersion::V2_9, "application/json;charset=UTF-8",
         R"({"DeviceCollection":{"total":1,"rows":)", keys_in_use, true, "1,1,2",
         "2026-03-01T04:00:01.00"},
        {ServerVersion::Latest, "application/json;charset=UTF-8", R"({"DeviceCollection":{"rows":)",
         keys_in_use, true, "1,1,2", "2026-03-01T14:30:01.00"},
    };
    for (const Case& c : cases) {
        const std::string name(versionName(c.version));
        // The events in the text have no id, so each server numbers them by the rule of its
        // version.
        Server server(loadFixtureText(site_json));
        server.start({.version = c.version});
        httplib::Client client("127.0.0.1", server.port());
        auto login = client.Post("/api/login", kLoginBody, "application/json");
        ASSERT_TRUE(login) << name;
        EXPECT_EQ(login->get_header_value("Content-Type"), c.content_type) << name;
        const httplib::Headers session = {
            {"bs-session-id", login->get_header_value("bs-session-id")}};

        auto devices = client.Get("/api/devices", session);
        ASSERT_TRUE(devices) << name;
        EXPECT_EQ(devices->get_header_value("Content-Type"), c.content_type) << name;
        EXPECT_EQ(devices->body.rfind(c.total, 0), 0u) << name << ": " << devices->body;
        EXPECT_NE(devices->body.find(c.keys), std::string::npos) << name << ": " << devices->body;
        auto config = client.Get("/api/devices/100/config", session);
        ASSERT_TRUE(config) << name;
        EXPECT_NE(config->body.find(c.keys), std::string::npos) << name << ": " << config->body;

        // No conditions and a limit of 0: all three rows are expected, so 0 does not mean none.
        auto events = client.Post("/api/events/search", session, R"({"Query":{"limit":0}})",
                                  "application/json");
        ASSERT_TRUE(events) << name;
        const JsonDocument doc = JsonDocument::parse(events->body);
        std::string ids;
        for (const JsonValue row : doc.root().at("EventCollection.rows").elements()) {
            if (!ids.empty()) {
                ids += ',';
            }
            ids += row.textAt("id");
            EXPECT_EQ(row.find("hint").has_value(), c.hint) << name;
        }
        EXPECT_EQ(ids, c.ids) << name;
        // Rows come oldest first, so element 2 is the event of 09:00.
        EXPECT_EQ(doc.root().at("EventCollection.rows").element(2).textAt("server_datetime"),
                  c.server_datetime)
            << name;
    }
    EXPECT_EQ(parseServerVersion("2.9"), ServerVersion::V2_9);
    EXPECT_EQ(parseServerVersion("current"), ServerVersion::Current);
    // An unknown version gives no value instead of falling back to a known one.
    EXPECT_EQ(parseServerVersion("3.0"), std::nullopt);
}

TEST(ServerLoad, ThreeReportsOfSixteenKeptAliveConnectionsAreServedAtOnce) {
    Server server(loadFixtureText(kSite));
    server.start();
    // 48 connections that stay open after their first call: each holds a worker while open.
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int n = 0; n < 48; ++n) {
        clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
        clients.back()->set_keep_alive(true);
        // A connection that finds no free worker gets no answer; after 3 seconds its call fails,
        // which is how a shortage would show.
        clients.back()->set_read_timeout(3, 0);
    }
    // One place for each connection, written by its own thread alone, so no lock is needed as long
    // as the vector is not resized.
    std::vector<int> statuses(clients.size(), 0);
    std::vector<std::thread> threads;
    for (size_t n = 0; n < clients.size(); ++n) {
        // n is copied because the loop moves on while the thread runs. The rest is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, n] {
            // The second call is meant for the connection that the first one left open. The status
            // of the last call made is what remains, or -1 for a failure.
            for (int call = 0; call < 2; ++call) {
                auto res = clients[n]->Post("/api/login", kLoginBody, "application/json");
                statuses[n] = res ? res->status : -1;
                if (!res) {
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 48)
        << ::testing::PrintToString(statuses);
}

TEST(ServerControl, APostWithoutABodyIsAnsweredAtOnce) {
    Server server(loadFixtureText(kSite));
    server.start({.control = true});
    // The count goes from 0 to 1 here, so the 0 at the end proves that the bare request was
    // carried out and not just answered.
    ASSERT_EQ(server.sessionCount(), 0u);
    httplib::Client client("127.0.0.1", server.port());
    ASSERT_TRUE(client.Post("/api/login", kLoginBody, "application/json"));
    ASSERT_EQ(server.sessionCount(), 1u);
    // A request line and headers without Content-Length: the request has no body.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // A plain socket is used because an HTTP client would add a Content-Length of its own. Port
    // and address go in network byte order.
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A server that waited for a body would block the read. With this limit read returns -1 after
    // two seconds and the assertion reports it.
    timeval two_seconds{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two_seconds, sizeof two_seconds);
    const std::string request = "POST /control/expire_sessions HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char answer[512] = {};
    // One byte less than the buffer is read, so the zero-filled array still ends in a zero and can
    // be printed as text.
    const ssize_t got = read(fd, answer, sizeof answer - 1);
    // Closed before the assertion, which would leave the function with the socket open.
    close(fd);
    ASSERT_GT(got, 0) << "no answer within 2 s";
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_EQ(server.sessionCount(), 0u);
}

// ---- the program -----------------------------------------------------------------------------

TEST(Bs2simProgram, PrintsWhereItListensAndWritesTheSiteSettings) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("bs2sim_cli_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string reg = (dir / "site.reg").string();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's standard output becomes the writing end of the pipe; after that its two
        // original descriptors are no longer needed.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string program = std::string(QUILLMERE_BINARY_DIR) + "/bin/bs2sim";
        // Port 0 lets the system pick a free port, which is why the address has to be read from
        // the output.
        execl(program.c_str(), program.c_str(), "--port", "0", "--https", "--devices", "3",
              "--events-per-device", "10", "--write-site-settings", reg.c_str(), "--password",
              "s3cret", static_cast<char*>(nullptr));
        // Reached when the program could not be started, since execl does not return otherwise.
        // _exit leaves at once, without running exit handlers or flushing buffers copied from the
        // test process.
        _exit(127);
    }
    // The parent gives up its writing end. Otherwise fgets would wait for ever if the child ended
    // without a line, because the pipe would still have a writer.
    close(out[1]);
    // The program is stopped whatever the test finds.
    struct Stop {
        pid_t pid;
        // Runs also when an assertion leaves the test early. SIGKILL cannot be ignored, and
        // waitpid collects the child so that no zombie stays.
        ~Stop() {
            // 0 means already collected. The condition matters, since kill with 0 would reach the
            // whole process group, the test itself included.
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } stop{pid};
    FILE* stream = fdopen(out[0], "r");
    char line[256];
    // Both lines are awaited while the program keeps running, so it has to flush its output; a
    // pipe is not flushed by line by default.
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    const std::string first = line;
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    const std::string second = line;

    ASSERT_EQ(first.rfind("listening on https://127.0.0.1:", 0), 0u) << first;
    // The words before the address take 13 characters and the line ends in a newline, so 14 come
    // off the length. The pin below loses 4 and 1 in the same way.
    const std::string url = first.substr(13, first.size() - 14);
    ASSERT_EQ(second.rfind("pin sha256//", 0), 0u) << second;
    const std::string pin = second.substr(4, second.size() - 5);
    // A refusal with 400 still proves that address and pin are right: with a wrong pin the
    // connection would fail and the status stay 0.
    EXPECT_EQ(curlLogin(url, pin, "").status, 400); // the password is not admin

    std::ifstream file(reg, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const RegFileContent content =
        parseRegText(bytes, "\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere");
    std::map<std::string, std::string> values;
    // Names are mapped to texts, so a name missing from the file later reads as an empty string
    // and fails its comparison.
    for (const auto& change : content.changes) {
        values[change.value.name] = change.value.text;
    }
    // The file must hold the port that was really taken, not the 0 that was asked for.
    EXPECT_EQ(values["bs2-api-port"], url.substr(url.rfind(':') + 1));
    EXPECT_EQ(values["bs2-api-protocol"], "https");
    // The types are written as one text, each in single quotes with commas between.
    EXPECT_EQ(values["event_type_punches"], "'4097','4102','4865','4867'");
    EXPECT_EQ(values.count("device_541531001"), 1u);

    // The program has to handle SIGTERM and return 0 by itself. Had the signal ended it, WIFEXITED
    // would be false.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child is collected, so its number may be given to another process; 0 keeps the
    // destructor from killing that one.
    stop.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    fclose(stream);
    std::filesystem::remove_all(dir);
}

TEST(Bs2simProgram, BadArgumentsExitWith2) {
    const std::string program = std::string(QUILLMERE_BINARY_DIR) + "/bin/bs2sim";
    // An unknown option, an unknown version, a port above the highest of 65535, and a thread count
    // that is no number.
    for (const char* args : {"--bogus", "--server-version 3.1", "--port 70000", "--threads x"}) {
        // system runs the line through a shell and returns a wait status, not the exit code, hence
        // the two macros.
        const int status = std::system((program + " " + args + " 2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args << ": " << status;
    }
    // Help was asked for, so it ends with 0 and not as a usage error.
    const int help = std::system((program + " --help >/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(help) && WEXITSTATUS(help) == 0) << help;
}

} // namespace
} // namespace quillmere::bs2sim
