// BioStarClient against the BioStar 2 simulator over real HTTP and HTTPS on loopback.

#include "bs2sim/replies.h"
#include "bs2sim/server.h"
#include "bs2sim/tls_identity.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/http_transport.h"
#include "error_of.h"

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <stop_token>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A login id and password that need escaping in the login body.
const std::string kLoginId = "admin";
// The value is pa"ss\w0rd. Both special characters must come out escaped in the login body, as
// pa\"ss\\w0rd, and several tests search error messages for this text to show that the password
// does not get into them.
const std::string kPassword = "pa\"ss\\w0rd";

int64_t ms(std::string_view iso) {
    return parseIso8601(iso).time_since_epoch().count();
}

// A small site whose every value the tests know.
bs2sim::Site testSite() {
    // Events refer to devices and users, and users to groups, by position in the lists below, not
    // by id, and -1 stands for none. The order of each list is therefore part of the data:
    // swapping the two devices would move every event to the other one. Many tests expect literal
    // ids, times and counts from here, and one calls testSite() again to restore a device it
    // changed.
    bs2sim::Site site;
    bs2sim::Device entrance;
    entrance.id = "541531001";
    entrance.name = "Main Entrance";
    entrance.type_id = 8;
    entrance.type_name = "BioStation 2";
    entrance.group_id = "2";
    entrance.group_name = "Plant";
    entrance.status = 1;
    entrance.tz_hour = 1;
    entrance.is_dst = true; // +02:00
    entrance.version_json = R"({"product_name":"BioStation 2","firmware":"1.9.1"})";
    entrance.lan_json = R"({"ip":"192.168.1.10","device_port":"51211"})";
    entrance.has_tna = true;
    entrance.tna_mode = "1";
    entrance.tna_required = true;
    entrance.tna_fixed_code = "2";
    // The client is expected to report these as keys 1, 2 and 3, not as the 0, 1 and 2 written
    // here; the device list test relies on it. The third is disabled so that the enabled flag is
    // seen in both states.
    entrance.tna_keys = {{true, "In", "0"}, {true, "Out", "1"}, {false, "Break", "2"}};
    entrance.door_id = "1";
    entrance.door_name = "Main Door";
    entrance.punch = true;

    bs2sim::Device canteen;
    canteen.id = "541531002";
    canteen.name = "Canteen [OLD]";
    canteen.type_id = 10;
    canteen.type_name = "FaceStation 2";
    canteen.status = 0;
    canteen.tz_hour = 3;
    canteen.tz_half = true;
    canteen.tz_negative = true; // -03:30, not used: the name holds [OLD]
    canteen.punch = true;
    site.devices = {entrance, canteen};

    site.groups = {{"1021", "Production"}};
    site.users = {{"1001", "Marta Puig", 0, false}, {"1002", "Sean O'Brien", -1, true}};
    // The names serve the filter test: xABy and xaby differ only in case, xy contains neither AB
    // nor ab, and the empty name shows what an empty filter entry does. The codes 4865 and 6400
    // are the ones the events below use.
    site.event_types = {{4865, "IDENTIFY_SUCCESS_FINGER", "1:N (Fingerprint)", true, false, true},
                        {6400, "ACCESS_DENIED", "Access denied", true, true, false},
                        {1, "xABy", "first filter entry", false, false, false},
                        {2, "xaby", "second filter entry", false, false, false},
                        {3, "xy", "no filter entry", false, false, false},
                        {4, "", "empty name", false, false, false}};
    // Builds one event from positions and a date text. The server time is 1.5 seconds after the
    // device time, so mixing up the two would be noticed. The hint starts above 2^63, so it fits
    // an unsigned 64-bit number but not a signed one: event 11 gets 12345678901234567011, which
    // the client must hand on digit for digit.
    auto event = [](int64_t id, std::string_view at, int32_t device, int32_t user, int32_t type,
                    int16_t key) {
        bs2sim::Event e;
        e.id = id;
        e.datetime_ms = ms(at);
        e.server_datetime_ms = e.datetime_ms + 1500;
        e.hint = 12345678901234567000ULL + static_cast<uint64_t>(id);
        e.device = device;
        e.user = user;
        e.type_code = type;
        e.tna_key = key;
        return e;
    };
    // Three events at the first device and one at the second. The gaps between the times let a
    // search limit fall between neighbours: 07:15 separates 11 from 12, and 09:30 separates 12
    // from 13. Event 12 has neither user nor key, and event 13 is the only one of type 6400.
    site.events = {event(11, "2024-03-01T07:00:00Z", 0, 0, 4865, 1),
                   event(12, "2024-03-01T08:15:00Z", 0, -1, 4865, -1),
                   event(13, "2024-03-01T09:45:00Z", 0, 1, 6400, 2),
                   event(14, "2024-03-01T10:00:00Z", 1, 0, 4865, 0)};
    site.now_ms = ms("2024-03-01T12:00:00Z");
    site.index();
    return site;
}

// The body of the last recorded request to `path` ("/api/events/search").
std::string lastBody(const bs2sim::Server& server, std::string_view path) {
    // Works on one copy of the list and walks it from the end, so the newest match wins when a
    // path was called several times. Without a match the test is marked as failed and an empty
    // text returned; a caller that expects an empty body thus still fails if the request was not
    // made.
    const auto requests = server.requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->path == path) {
            return it->body;
        }
    }
    ADD_FAILURE() << "no request to " << path;
    return {};
}

// The value of a request header as the server received it; nullopt when it was not sent.
std::optional<std::string> headerOf(const bs2sim::RecordedRequest& request, std::string_view name) {
    // Names are compared without regard to ASCII case, since case has no meaning in HTTP header
    // names. The first match counts, and the optional lets callers tell an absent header from one
    // with a value.
    for (const auto& [key, value] : request.headers) {
        if (equalsIgnoreCaseAscii(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// A one-request listener on loopback that keeps the request exactly as it arrived (head and
// body) and answers with a fixed reply. For the one thing the simulator's HTTP library cannot
// show: a header sent with an empty value.
class WireCatcher {
public:
    // The address is left with port 0, so the system picks a free one and getsockname reads it
    // back; test programs running side by side do not collide. Each call in the chain returns
    // nonzero on failure, and || stops at the first. The thread starts last because serveOne uses
    // the listener. Once listen has succeeded, a client may connect even before the thread reaches
    // accept.
    explicit WireCatcher(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) ||
            ::listen(listener_, 1) ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length)) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serveOne(); });
    }
    // The order matters: shutdown wakes the thread if it still waits in accept, join waits for its
    // end, and only then is the descriptor closed, so the thread does not work on a closed or
    // reused number. When request() has already joined the thread, the join is skipped.
    ~WireCatcher() {
        ::shutdown(listener_, SHUT_RDWR); // ends a wait for a connection that never came
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/"; }
    // The request; call after the client's call returned.
    std::string request() {
        // Joining makes it certain that the thread has finished writing request_, so the text
        // needs no lock. A second call finds nothing to join and returns the same text. Called
        // before any client has connected, this waits until one does.
        if (thread_.joinable()) {
            thread_.join();
        }
        return request_;
    }

private:
    // Takes a single connection, reads until the whole request is there, answers and closes. If
    // the peer stops early or recv fails, the loop ends and the fixed reply is still sent, with
    // request_ holding what had arrived.
    void serveOne() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        char buffer[4096];
        size_t head_end = std::string::npos;
        size_t wanted = std::string::npos;
        // wanted stays at npos until the end of the head has been seen, so the loop keeps reading
        // however the request is split into pieces. From then on it is the full size of the
        // request in bytes.
        while (wanted == std::string::npos || request_.size() < wanted) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            request_.append(buffer, static_cast<size_t>(got));
            // The search for the blank line stops after its first hit, so another one inside a
            // body changes nothing. The length counts only if its field stands before the blank
            // line; when there is none, find gives npos, which is not below head_end, and the body
            // counts as 0. A head ending at 200 with a length of 43 gives 200 + 4 + 43 = 247
            // bytes.
            if (head_end == std::string::npos &&
                (head_end = request_.find("\r\n\r\n")) != std::string::npos) {
                const auto at = request_.find("Content-Length: ");
                const size_t body = at < head_end ? std::stoul(request_.substr(at + 16)) : 0;
                wanted = head_end + 4 + body;
            }
        }
        ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        ::close(connection);
    }

    std::string reply_;
    std::string request_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TransportOptions withPin(const std::string& pin) {
    TransportOptions options;
    options.pinned_public_key = pin;
    return options;
}

TransportOptions withCaFile(const std::string& path) {
    TransportOptions options;
    options.ca_file = path;
    return options;
}

TransportOptions withTotalTimeout(std::chrono::milliseconds timeout) {
    TransportOptions options;
    options.total_timeout = timeout;
    return options;
}

// One simulator per protocol for the whole suite; every test starts with no faults, no recorded
// requests and a fresh client.
class Simulator {
public:
    explicit Simulator(bool https) : server(testSite()) {
        bs2sim::ServerOptions options;
        options.https = https;
        options.login_id = kLoginId;
        options.password = kPassword;
        options.threads = 8;
        server.start(options);
    }
    bs2sim::Server server;
};

// GoogleTest makes a new fixture object for each test, so client starts without a session, while
// the simulator behind the static pointer lives as long as a suite. The derived fixtures inherit
// the two static functions and share this pointer; that works because suites run one after another
// and each deletes its simulator before the next creates one.
class ClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new Simulator(false); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    // Clears faults and recorded requests only. Sessions opened by earlier tests stay on the
    // server, which is why tests compare session counts with a number taken beforehand, and a test
    // that changes the site has to put it back itself.
    void SetUp() override {
        server().clearFaults();
        server().clearRequests();
    }
    static bs2sim::Server& server() { return sim->server; }
    // This login is itself recorded by the server. A test that checks the full list of requests
    // must either clear it afterwards or expect /api/login as its first entry.
    void login() { client.logIn(server().apiUrl(), kLoginId, kPassword, ""); }

    static Simulator* sim;
    BioStarClient client;
};
Simulator* ClientTest::sim = nullptr;

// ---- login -------------------------------------------------------------------------------------

TEST_F(ClientTest, LoginStoresTheSessionAndSendsTheEscapedCredentials) {
    const size_t sessions = server().sessionCount();
    const JsonValue reply = client.logIn(server().apiUrl(), kLoginId, kPassword, "");
    EXPECT_EQ(reply.textAt("Response.code"), "0");
    EXPECT_EQ(reply.textAt("Response.message"), "Success");
    EXPECT_EQ(reply.textAt("User.login_id"), kLoginId);
    EXPECT_FALSE(client.bs_session_id.empty());
    EXPECT_EQ(client.url, server().apiUrl());
    EXPECT_EQ(client.login_id, kLoginId);
    EXPECT_EQ(client.password, kPassword);
    EXPECT_EQ(client.url_ta, "");
    EXPECT_EQ(lastBody(server(), "/api/login"),
              R"({"User": {"login_id": "admin","password": "pa\"ss\\w0rd"}})");
    EXPECT_EQ(server().sessionCount(), sessions + 1);
}

TEST_F(ClientTest, FirstLoginFormBuildsBothBaseUrls) {
    const std::string port = std::to_string(server().port());
    // This form gets the parts of the address and composes both base URLs from them: the API one
    // with the given port, the T&A one with 3002. Nobody has to listen on 3002 for the login to
    // succeed.
    EXPECT_NO_THROW(client.logIn(false, "127.0.0.1", port, kLoginId, kPassword, "3002"));
    EXPECT_EQ(client.url, "http://127.0.0.1:" + port + "/api/");
    EXPECT_EQ(client.url_ta, "http://127.0.0.1:3002/tna/");
    ASSERT_FALSE(server().requests().empty());
    EXPECT_EQ(server().requests().back().path, "/api/login");

    // With HTTPS the scheme changes; this server speaks plain HTTP, so the handshake fails.
    BioStarClient tls_client;
    EXPECT_THROW(tls_client.logIn(true, "127.0.0.1", port, kLoginId, kPassword, "3002"), Error);
    // Both addresses are in place although the login threw, so they are stored before the request
    // goes out.
    EXPECT_EQ(tls_client.url, "https://127.0.0.1:" + port + "/api/");
    EXPECT_EQ(tls_client.url_ta, "https://127.0.0.1:3002/tna/");
}

// Each failing login: the error, the envelope code it carries, and whether the session id of the
// earlier login survives (only when the login request itself failed).
struct LoginFailure {
    const char* name;
    const char* fault;    // on "login"; empty: none
    const char* password; // nullptr: the right one
    const char* message;  // exact error, or nullptr: any message not naming the two below
    const char* code;     // the server's code the error carries; nullptr: no refusal
    bool keeps_session;
};

// GoogleTest finds this function by argument type and uses it to print a parameter. Without it a
// failing row would be shown as the raw bytes of the struct, pointers included.
void PrintTo(const LoginFailure& row, std::ostream* out) {
    *out << row.name;
}

class LoginFailureTest : public ClientTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(LoginFailureTest, FailsWithTheRightMessage) {
    const LoginFailure& row = GetParam();
    // A good login first gives the client a session, so that the failing one has something to keep
    // or lose. The fault is set only afterwards; set earlier, it would already hit this login.
    login();
    const std::string session = client.bs_session_id;
    if (*row.fault != '\0') {
        server().setFault(std::string("login=") + row.fault);
    }
    const Error error = raisedBy([&] {
        client.logIn(server().apiUrl(), kLoginId, row.password ? row.password : kPassword, "");
    });
    const std::string message = error.message();
    // A row with an exact text is compared as a whole. For the others the test only asks for some
    // text and rules out the two fixed messages, either of which would mean that the failure was
    // put in the wrong class.
    if (row.message != nullptr) {
        EXPECT_EQ(message, row.message);
    } else {
        EXPECT_FALSE(message.empty());
        EXPECT_THAT(message, Not(HasSubstr("Invalid Login")));
        EXPECT_THAT(message, Not(HasSubstr("HTTPProtocolError")));
    }
    if (row.code != nullptr) {
        EXPECT_EQ(error.kind(), ErrorKind::authentication);
        ASSERT_NE(error.serverRefusal(), nullptr);
        EXPECT_EQ(error.serverRefusal()->code, row.code);
    } else {
        EXPECT_EQ(error.serverRefusal(), nullptr);
    }
    if (row.keeps_session) {
        EXPECT_EQ(client.bs_session_id, session);
    } else {
        EXPECT_NE(client.bs_session_id, session);
    }
    EXPECT_THAT(message, Not(HasSubstr(kPassword)));
    EXPECT_THAT(message, Not(HasSubstr(session)));
}

// A reply whose envelope carries a code becomes Invalid Login, even under status 401. The statuses
// 503 and 302 become a protocol error with the number, so a redirect is not followed, and the old
// session stays. An unreadable body loses the session, as a reply did arrive, while a dropped
// connection keeps it. The last argument names each row; GoogleTest accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(
    logIn, LoginFailureTest,
    ::testing::Values(
        LoginFailure{"WrongPassword", "", "admin", "Invalid Login", "101", false},
        LoginFailure{"Http401", "status:401,code:10", nullptr, "Invalid Login", "10", false},
        LoginFailure{"Http503", "status:503", nullptr, "HTTPProtocolError:503", nullptr, true},
        LoginFailure{"Http302", "status:302", nullptr, "HTTPProtocolError:302", nullptr, true},
        LoginFailure{"NotJson", "notjson", nullptr, nullptr, nullptr, false},
        LoginFailure{"Truncated", "truncated", nullptr, nullptr, nullptr, false},
        LoginFailure{"Dropped", "drop", nullptr, nullptr, nullptr, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ClientTest, ThirdLoginFormRaisesTheServersRefusal) {
    client.url = server().apiUrl();
    client.login_id = kLoginId;
    client.password = "wrong";
    // The form without arguments uses the address and credentials already stored in the client. It
    // differs from the others in its error: the same code 101 arrives as serverRefused here, not
    // as authentication. Correcting the stored password is enough for the next call to succeed.
    const Error refused = raisedBy([&] { client.logIn(); });
    EXPECT_EQ(refused.kind(), ErrorKind::serverRefused);
    ASSERT_NE(refused.serverRefusal(), nullptr);
    EXPECT_EQ(refused.serverRefusal()->code, "101");
    client.password = kPassword;
    EXPECT_NO_THROW(client.logIn());
}

// ---- session -----------------------------------------------------------------------------------

// The paths and statuses of the recorded requests, "GET /api/devices 401" each.
std::vector<std::string> trail(const bs2sim::Server& server) {
    std::vector<std::string> lines;
    for (const auto& r : server.requests()) {
        lines.push_back(r.method + " " + r.path + " " + std::to_string(r.status));
    }
    return lines;
}

// Calls made with the session of a stored connection, whatever part of the client they are in.
struct SessionCall {
    const char* name;
    const char* fault_endpoint;
    std::string method_path;
    // Each call also checks its own result. Those checks sit after the client call, so they are
    // skipped when it throws, which the test of the second 401 depends on.
    std::function<void(BioStarClient&)> call;
};

class ExpiredSessionTest : public ClientTest, public ::testing::WithParamInterface<SessionCall> {};

TEST_P(ExpiredSessionTest, LogsInOnceMoreAndRepeatsTheCallOnce) {
    login();
    const std::string expired = client.bs_session_id;
    // The client still holds the id that the server has just dropped, so its next call meets a
    // 401. The recorded login is cleared too, so that the list compared below holds nothing but
    // the call, the renewal and the repeat.
    server().expireSessions();
    server().clearRequests();
    EXPECT_EQ(refusalOf([&] { GetParam().call(client); }), std::nullopt);
    EXPECT_NE(client.bs_session_id, expired);
    EXPECT_EQ(trail(server()), (std::vector<std::string>{GetParam().method_path + " 401",
                                                         "POST /api/login 200",
                                                         GetParam().method_path + " 200"}));
}

TEST_P(ExpiredSessionTest, ASecond401FailsWithTheServersMessage) {
    login();
    // The fault stays on the endpoint while login works, so the renewal succeeds and the repeated
    // call is refused again. The list must end there, with three requests and no second renewal;
    // otherwise a server that refuses every session would keep the client busy without end.
    server().setFault(std::string(GetParam().fault_endpoint) +
                      "=status:401,code:10,message:Session refused again");
    server().clearRequests();
    EXPECT_EQ(errorOf([&] { GetParam().call(client); }), "Session refused again");
    EXPECT_EQ(trail(server()), (std::vector<std::string>{GetParam().method_path + " 401",
                                                         "POST /api/login 200",
                                                         GetParam().method_path + " 401"}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ExpiredSessionTest,
    ::testing::Values(SessionCall{"DeviceList", "devices", "GET /api/devices",
                                  [](BioStarClient& c) {
                                      DeviceList devices;
                                      c.getDevicesList(devices);
                                      EXPECT_EQ(devices.device.size(), 2u);
                                  }},
                      SessionCall{"EventSearch", "events/search", "POST /api/events/search",
                                  [](BioStarClient& c) {
                                      EventRecords events;
                                      c.getEvents(events, "2024-03-01T00:00:00Z", "541531001",
                                                  "4865", 10, "");
                                      EXPECT_EQ(events.size(), 2u);
                                  }},
                      SessionCall{"UserSearch", "v2/users/search", "POST /api/v2/users/search",
                                  [](BioStarClient& c) {
                                      UserList users;
                                      c.getUsersList(users, "Marta");
                                      EXPECT_EQ(users.user.size(), 1u);
                                  }},
                      SessionCall{"GenericGet", "event_types", "GET /api/event_types",
                                  [](BioStarClient& c) {
                                      BioStarClient::checkEnvelope(
                                          JsonDocument::parse(c.Get(c.url + "event_types")).root());
                                  }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ClientTest, ALoginRefusedOnRenewalFailsWithTheLoginsMessage) {
    login();
    server().expireSessions();
    // The call is refused with 401, a renewal is tried, and that is refused too. The caller gets
    // the login's refusal, not that of the call. On this path the message joins Invalid Login and
    // the server's text, while a direct login with a wrong password says only Invalid Login.
    server().setFault("login=status:400,code:101,message:Password changed");
    DeviceList devices;
    const Error error = raisedBy([&] { client.getDevicesList(devices); });
    EXPECT_EQ(error.message(), "Invalid Login: Password changed");
    EXPECT_EQ(error.kind(), ErrorKind::authentication);
    ASSERT_NE(error.serverRefusal(), nullptr);
    EXPECT_EQ(*error.serverRefusal(), (ServerRefusal{"101", "Password changed"}));
    EXPECT_TRUE(devices.device.empty());
}

TEST_F(ClientTest, ACallWithoutStoredConnectionIsNotRepeated) {
    // Only the address is set, no login id or password, so there is nothing to log in again with.
    // The 401 is passed on after a single request, where a client that had logged in would have
    // made three.
    BioStarClient stranger;
    stranger.url = server().apiUrl();
    DeviceList devices;
    const std::optional<ServerRefusal> refused =
        refusalOf([&] { stranger.getDevicesList(devices); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "10");
    EXPECT_EQ(trail(server()), std::vector<std::string>{"GET /api/devices 401"});
}

TEST_F(ClientTest, LogoutEmptiesTheSessionWhateverTheServerSays) {
    login();
    const size_t sessions = server().sessionCount();
    EXPECT_NO_THROW(client.logOut());
    EXPECT_EQ(client.bs_session_id, "");
    EXPECT_EQ(server().sessionCount(), sessions - 1);
    // The second logout goes without session: the server answers 401 "Login required.", which
    // is read like any reply.
    const std::optional<ServerRefusal> refused = refusalOf([&] { client.logOut(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "10");
    // Address and password are still stored, yet the 401 does not lead to a new login as it does
    // for other calls: the session stays empty and the last request is the refused logout itself.
    EXPECT_EQ(client.bs_session_id, "");
    EXPECT_EQ(client.url, server().apiUrl());
    EXPECT_EQ(client.password, kPassword);
    const auto requests = server().requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().path, "/api/logout");
    EXPECT_EQ(requests.back().status, 401);
    EXPECT_EQ(requests.back().body, "");
}

TEST_F(ClientTest, EveryRequestCarriesTheFixedHeadersAndTheSessionButLogin) {
    login();
    EventRecords events;
    DeviceRecord device;
    client.getDevices("");
    client.getEvents(events, "", "541531001", "\"4865\"", 1, "");
    client.getDevice(device, "541531001");
    client.logOut();
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 5u);
    std::string session;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.method + " " + request.path);
        EXPECT_EQ(headerOf(request, "Accept"),
                  "application/json, text/plain; q=0.9, text/html;q=0.8,");
        EXPECT_EQ(headerOf(request, "Accept-Charset"), "utf-8, *;q=0.8");
        EXPECT_EQ(headerOf(request, "Accept-Encoding"), "gzip, deflate");
        // libcurl may add an Expect header of its own to larger uploads, and a cookie would be a
        // second way to carry a session; neither may appear.
        EXPECT_FALSE(headerOf(request, "Expect"));
        EXPECT_FALSE(headerOf(request, "Cookie"));
        const bool has_body = request.path == "/api/login" || request.path == "/api/events/search";
        EXPECT_EQ(headerOf(request, "Content-Type"),
                  has_body ? std::optional<std::string>("application/json") : std::nullopt);
        if (request.path == "/api/login") {
            EXPECT_FALSE(headerOf(request, "bs-session-id"));
        } else {
            ASSERT_TRUE(headerOf(request, "bs-session-id"));
            // The first request after the login sets the value, and each later one must carry the
            // same. The login comes before a session exists and sends no such header at all.
            session = session.empty() ? *headerOf(request, "bs-session-id") : session;
            EXPECT_EQ(headerOf(request, "bs-session-id"), session);
        }
    }
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(requests[4].method, "POST");
    EXPECT_EQ(requests[4].path, "/api/logout");
    EXPECT_FALSE(session.empty());
}

TEST(WireTest, CallsWithoutSessionSendAnEmptySessionHeader) {
    // Content-Length must match the body, 43 bytes here; if the text changes, the number has to
    // change with it, or the client waits for more or cuts the JSON short.
    const std::string reply = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                              "Content-Length: 43\r\nConnection: close\r\n\r\n"
                              R"({"Response":{"code":"10","message":"Who?"}})";
    WireCatcher catcher(reply);
    BioStarClient client;
    client.url = catcher.url();
    EXPECT_EQ(refusalOf([&] { client.logOut(); }), (ServerRefusal{"10", "Who?"}));
    // The head is compared byte by byte, order of the fields included. The session header is there
    // with nothing after its colon, there is no Content-Type because there is no body, and the
    // length of 0 is still stated. The Host line contains the port the system chose, so it is put
    // together at run time.
    const std::string expected = "POST /api/logout HTTP/1.1\r\n"
                                 "Host: 127.0.0.1:" +
                                 std::to_string(catcher.port()) +
                                 "\r\n"
                                 "Accept-Encoding: gzip, deflate\r\n"
                                 "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,\r\n"
                                 "Accept-Charset: utf-8, *;q=0.8\r\n"
                                 "bs-session-id:\r\n"
                                 "Content-Length: 0\r\n"
                                 "\r\n";
    EXPECT_EQ(catcher.request(), expected);
}

// An HTTP reply with a JSON body, as a server would send it.
std::string httpReply(int status, const std::string& body) {
    // The length is computed from the body, so callers can pass any text. Connection: close tells
    // the client that no second request can follow, in keeping with a catcher that serves one.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// Replies the simulator never sends, read by the operations.
TEST(WireTest, UnusualRepliesOfTheListOperations) {
    // A complete device row, so that the empty list in the next block can only come from the total
    // and not from a row the client could not read.
    const std::string device =
        R"({"id":"7","name":"D","status":"1","device_type_id":{"id":"8","name":"T"}})";
    const std::string ok = R"("Response":{"code":"0","message":"Success"})";
    {
        // A total of 0 gates the rows out.
        WireCatcher catcher(httpReply(200, R"({"DeviceCollection":{"total":"0","rows":[)" + device +
                                               "]}," + ok + "}"));
        BioStarClient client;
        client.url = catcher.url();
        DeviceList devices;
        EXPECT_NO_THROW(client.getDevicesList(devices));
        EXPECT_TRUE(devices.device.empty());
    }
    // Three wrong types: an object and a text in place of the rows, and an array in place of the
    // collection. The error names the path of the value, and every round needs a new catcher
    // because each answers a single request.
    for (const auto& [collection, message] :
         {std::pair{R"("EventCollection":{"rows":{}})", "Value 'EventCollection.rows' is not an array"},
          std::pair{R"("EventCollection":{"rows":"none"})",
                    "Value 'EventCollection.rows' is not an array"},
          std::pair{R"("EventCollection":[])", "Value 'EventCollection' is not an object"}}) {
        // A collection of the wrong type is no list of events, not an empty one.
        WireCatcher catcher(httpReply(200, "{" + std::string(collection) + "," + ok + "}"));
        BioStarClient client;
        client.url = catcher.url();
        EventRecords events;
        EXPECT_EQ(errorOf([&] { client.getEvents(events, "", "7", "1", 10, ""); }), message)
            << collection;
        EXPECT_TRUE(events.empty());
    }
    {
        // No collection, or one without rows: no events.
        WireCatcher catcher(httpReply(200, R"({"EventCollection":{},)" + ok + "}"));
        BioStarClient client;
        client.url = catcher.url();
        EventRecords events;
        EXPECT_NO_THROW(client.getEvents(events, "", "7", "1", 10, ""));
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(client.skippedRows(), 0u);
    }
    {
        // The second row has no "hint": it loads with an empty one.
        const std::string row =
            R"({"id":"5","server_datetime":"2024-03-01T08:00:00.00Z","datetime":"2024-03-01T08:00:00.00Z")";
        // row lacks its closing brace: the first use continues it with a hint, the second just
        // closes it. The array thus holds the same event twice, once with the hint and once
        // without.
        WireCatcher catcher(httpReply(200, R"({"EventCollection":{"rows":[)" + row +
                                               R"(,"hint":"1"},)" + row + "}]}," + ok + "}"));
        BioStarClient client;
        client.url = catcher.url();
        EventRecords events;
        EXPECT_NO_THROW(client.getEvents(events, "", "7", "1", 10, ""));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]->Hint, "1");
        EXPECT_EQ(events[1]->Id, 5);
        EXPECT_EQ(events[1]->Hint, "");
        EXPECT_EQ(client.skippedRows(), 0u);
    }
    {
        // Rows that cannot be read (an id beyond 32 bits, a date that is none) are left out
        // and counted; the others are read.
        const std::string good =
            R"({"id":"5","server_datetime":"2024-03-01T08:00:00.00Z","datetime":"2024-03-01T08:00:00.00Z","hint":"1"})";
        const std::string big_id =
            R"({"id":"99999999999","server_datetime":"2024-03-01T08:00:00.00Z","datetime":"2024-03-01T08:00:00.00Z","hint":"2"})";
        const std::string bad_date =
            R"({"id":"7","server_datetime":"2024-03-01T08:00:00.00Z","datetime":"yesterday","hint":"3"})";
        // The readable row stands between the two bad ones, so the test also shows that reading
        // goes on after a row that fails. 99999999999 is above the 32-bit limit of 2147483647. The
        // caller gets one event and a skipped count of 2, and no exception.
        WireCatcher catcher(httpReply(200, R"({"EventCollection":{"rows":[)" + big_id + "," +
                                               good + "," + bad_date + "]}," + ok + "}"));
        BioStarClient client;
        client.url = catcher.url();
        EventRecords events;
        EXPECT_NO_THROW(client.getEvents(events, "", "7", "1", 10, ""));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->Id, 5);
        EXPECT_EQ(events[0]->Hint, "1");
        EXPECT_EQ(client.skippedRows(), 2u);
    }
    {
        // A JSON reply that is not an object.
        WireCatcher catcher(httpReply(200, "[]"));
        BioStarClient client;
        client.url = catcher.url();
        EXPECT_EQ(errorOf([&] { client.getDevices(""); }), "The reply is not a JSON object");
    }
}

TEST_F(ClientTest, LogoutAnsweredWithAnErrorCodeStillEmptiesTheSession) {
    login();
    // The reply can be read and holds an error code. The session is given up before that code is
    // turned into an error, so the caller sees the refusal and still ends without a session.
    server().setFault("logout=code:6");
    const std::optional<ServerRefusal> refused = refusalOf([&] { client.logOut(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "6");
    EXPECT_EQ(client.bs_session_id, "");
}

TEST_F(ClientTest, LogoutThatGetsNoJsonKeepsTheSession) {
    login();
    const std::string session = client.bs_session_id;
    // The opposite case to the test above: without readable JSON it is not known whether the
    // server ended the session, so the id must stay in place.
    server().setFault("logout=notjson");
    EXPECT_THROW(client.logOut(), Error);
    EXPECT_EQ(client.bs_session_id, session);
}

TEST_F(ClientTest, SeveralClientsShareOneSessionOnTheirOwnThreads) {
    login();
    const size_t sessions = server().sessionCount();
    constexpr int kClients = 4;
    std::vector<BioStarClient> twins;
    for (int i = 0; i < kClients; ++i) {
        // Each thread gets a client of its own that carries the session of the first. The vector
        // is filled before any thread starts, so no element moves while a thread is using it.
        twins.push_back(client.withSameSession());
    }
    std::vector<size_t> counts(kClients);
    std::vector<std::string> errors(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole process, and GoogleTest
            // would not get to report it. The text is therefore kept in the thread's own slot and
            // checked in the main thread after the joins; with one slot per thread, no lock is
            // needed.
            try {
                for (int round = 0; round < 5; ++round) {
                    EventRecords events;
                    twins[i].getEvents(events, "2024-03-01T00:00:00Z",
                                       i % 2 ? "541531002" : "541531001", "\"4865\",\"6400\"", 100,
                                       "");
                    counts[i] = events.size();
                }
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(errors[i], "");
        // Even clients ask for the first device, which has the three events 11, 12 and 13; odd
        // ones ask for the second, which has only event 14. Wrong counts would show replies mixed
        // up between clients.
        EXPECT_EQ(counts[i], i % 2 ? 1u : 3u) << "client " << i;
        EXPECT_EQ(twins[i].bs_session_id, client.bs_session_id);
    }
    EXPECT_EQ(server().sessionCount(), sessions) << "no further login";
}

// ---- request cycle -----------------------------------------------------------------------------

// Each failure of an ordinary call, with the message it must raise.
struct CallFailure {
    const char* name;
    const char* fault;   // on "devices"
    const char* message; // exact, or nullptr: any message that is not a protocol error
};

void PrintTo(const CallFailure& row, std::ostream* out) {
    *out << row.name;
}

class CallFailureTest : public ClientTest, public ::testing::WithParamInterface<CallFailure> {};

TEST_P(CallFailureTest, RaisesAPlainErrorFreeOfSecrets) {
    const CallFailure& row = GetParam();
    login();
    server().setFault(std::string("devices=") + row.fault);
    DeviceList devices;
    const std::string message = errorOf([&] { client.getDevicesList(devices); });
    if (row.message != nullptr) {
        EXPECT_EQ(message, row.message);
    } else {
        EXPECT_FALSE(message.empty());
        EXPECT_THAT(message, Not(HasSubstr("HTTPProtocolError")));
    }
    EXPECT_TRUE(devices.device.empty());
    EXPECT_THAT(message, Not(HasSubstr(kPassword)));
    EXPECT_THAT(message, Not(HasSubstr(client.bs_session_id)));
}

// Status 400 is the exception among the error statuses here: its body is read as a reply, so
// NotJsonWith400 must not end in a protocol error. With 404, 500 and 503 the status alone decides
// the message.
INSTANTIATE_TEST_SUITE_P(
    Calls, CallFailureTest,
    ::testing::Values(CallFailure{"Http500", "status:500", "HTTPProtocolError:500"},
                      CallFailure{"Http503", "status:503", "HTTPProtocolError:503"},
                      CallFailure{"Http404", "status:404", "HTTPProtocolError:404"},
                      CallFailure{"NotJson", "notjson", nullptr},
                      CallFailure{"NotJsonWith400", "notjson,status:400", nullptr},
                      CallFailure{"Truncated", "truncated", nullptr},
                      CallFailure{"Dropped", "drop", nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ClientTest, Status400IsReadLikeAnyReply) {
    login();
    for (const char* fault : {"status:400,code:700"}) {
        server().setFault(std::string("event_types=") + fault);
        const Error refused = raisedBy([&] { client.getEventTypes(); });
        EXPECT_EQ(refused.kind(), ErrorKind::serverRefused) << fault;
        ASSERT_NE(refused.serverRefusal(), nullptr) << fault;
        // Takes the expected code from the fault text itself: the last colon in
        // "status:400,code:700" is at index 15, so the pointer moves 16 characters on and the rest
        // reads 700.
        EXPECT_EQ(refused.serverRefusal()->code, fault + std::string_view(fault).rfind(':') + 1);
        EXPECT_EQ(refused.serverRefusal()->message, "Injected fault");
    }
}

TEST_F(ClientTest, NonJsonBodyFailsWithTheJsonReadersMessage) {
    login();
    server().setFault("devices=notjson");
    std::string expected;
    try {
        // The expected message is obtained by giving the reader the same page that the simulator
        // sends, so the test holds when the reader's wording changes. The check for an empty text
        // afterwards catches the case that parsing did not throw.
        JsonDocument::parse("<html><head><title>Service Unavailable</title></head></html>");
    } catch (const Error& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(errorOf([&] { client.getDevices(""); }), expected);
}

TEST_F(ClientTest, TotalTimeoutEndsASlowCall) {
    // The limit of 300 ms is a tenth of the server's delay. The bound of 2 seconds below lies
    // between the two with room for a slow machine, and a call that waited for the delayed answer
    // would break it. The login runs before the fault is set, under the same limit.
    BioStarClient impatient(withTotalTimeout(std::chrono::milliseconds(300)));
    impatient.logIn(server().apiUrl(), kLoginId, kPassword, "");
    server().setFault("devices=delay:3000");
    const auto started = std::chrono::steady_clock::now();
    const std::string message = errorOf([&] { impatient.getDevices(""); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_THAT(message, StartsWith("Timeout was reached"));
}

TEST_F(ClientTest, ConnectionFailureCarriesLibcurlsMessage) {
    // Port 1: nobody listens there.
    BioStarClient lost;
    const std::string message =
        errorOf([&] { lost.logIn("http://127.0.0.1:1/api/", kLoginId, kPassword, ""); });
    EXPECT_THAT(message, StartsWith("Couldn't connect to server: "));
    // Said once: libcurl's detail ends with the description again.
    EXPECT_EQ(message.find("Couldn't connect to server", 1), std::string::npos) << message;
    EXPECT_THAT(message, Not(HasSubstr(kPassword)));
}

TEST_F(ClientTest, SecretsAreMaskedInForeignErrorTexts) {
    login();
    const std::string session = client.bs_session_id;
    // The checks below look for this id in messages. An empty id would be found in every text, and
    // a very short one might be there by chance.
    ASSERT_GE(session.size(), 8u);
    // libcurl names the host it could not resolve; here the host carries the session id and
    // the password.
    const std::string get_message =
        errorOf([&] { client.Get("http://" + session + ".invalid/api/devices"); });
    EXPECT_THAT(get_message, StartsWith("Couldn't resolve host name"));
    EXPECT_THAT(get_message, HasSubstr("***.invalid"));
    EXPECT_THAT(get_message, Not(HasSubstr(session)));

    // A session renewed after its expiry is still masked.
    server().expireSessions();
    // This ordinary call meets the expired session and renews it, which gives the client a new id.
    // The old one must still be recognised in later messages, since it may turn up in texts after
    // it was replaced.
    DeviceList devices;
    client.getDevicesList(devices);
    ASSERT_NE(client.bs_session_id, session);
    EXPECT_THAT(errorOf([&] { client.Get("http://" + session + ".invalid/api/devices"); }),
                Not(HasSubstr(session)));

    BioStarClient other;
    const std::string login_message =
        errorOf([&] { other.logIn("http://hunter2.invalid/api/", kLoginId, "hunter2", ""); });
    EXPECT_THAT(login_message, Not(HasSubstr("hunter2")));
    EXPECT_THAT(login_message, HasSubstr("***.invalid"));

    // Texts the client builds itself carry no secret and are left whole, even when the password
    // happens to be part of them.
    server().setFault("login=status:503");
    EXPECT_EQ(errorOf([&] { other.logIn(server().apiUrl(), kLoginId, "503", ""); }),
              "HTTPProtocolError:503");
}

TEST_F(ClientTest, SessionIdWithALineBreakNeverReachesTheWire) {
    login();
    const std::string session = client.bs_session_id;
    // A header value with CR LF in it would end the header line and start another, X-Injected, in
    // the same request. The client must refuse the value itself; the loop shows that the server
    // has seen only the login.
    client.bs_session_id = session + "\r\nX-Injected: 1";
    const std::string message = errorOf([&] { client.getDevices(""); });
    EXPECT_EQ(message, "The request header 'bs-session-id' is malformed");
    for (const auto& request : server().requests()) {
        EXPECT_EQ(request.path, "/api/login");
    }
}

TEST_F(ClientTest, GenericCallsReturnTheReplyText) {
    login();
    const std::string devices = client.Get(server().apiUrl() + "devices");
    const JsonDocument parsed = JsonDocument::parse(devices);
    EXPECT_EQ(parsed.at("DeviceCollection.total").text(), "2");
    EXPECT_EQ(parsed.at("Response.code").text(), "0");

    const std::string body = R"({"Query":{"limit":1,"conditions":[],"orders":[]}})";
    const std::string events = client.Post(server().apiUrl() + "events/search", body);
    EXPECT_EQ(JsonDocument::parse(events).at("EventCollection.rows").size(), 1u);
    EXPECT_EQ(lastBody(server(), "/api/events/search"), body);
}

TEST_F(ClientTest, TaCallIndentsOrCompactsTheReply) {
    // The simulator has no T&A interface; its API answers the call (which carries the T&A
    // session header, not the API one) with its "Login required." envelope.
    client.url_ta = server().apiUrl();
    // The two ids differ so that the header check below can tell which one was sent. No login is
    // made, as an unknown session is enough to get the envelope.
    client.bs_session_id = "api-session";
    client.bs_ta_session_id = "ta-session";
    const std::string compact = client.taCall("event_types", "", HttpMethod::Get, false);
    EXPECT_EQ(compact, R"({"Response":{"code":"10","link":")" + std::string(bs2sim::kSupportLink) +
                           R"(","message":"Login required."}})");
    ASSERT_FALSE(server().requests().empty());
    const bs2sim::RecordedRequest request = server().requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(headerOf(request, "bs-ta-session-id"), "ta-session");
    EXPECT_FALSE(headerOf(request, "bs-session-id"));
    EXPECT_EQ(headerOf(request, "Content-Type"), "application/json");
    // The same reply, laid out with two spaces per level. A refusal is returned as text here and
    // not raised, so a caller of taCall has to look at the code itself.
    const std::string indented = client.taCall("event_types", "", HttpMethod::Get, true);
    EXPECT_EQ(indented, "{\n  \"Response\": {\n    \"code\": \"10\",\n    \"link\": \"" +
                            std::string(bs2sim::kSupportLink) +
                            "\",\n    \"message\": \"Login required.\"\n  }\n}");
}

// ---- events ------------------------------------------------------------------------------------

struct SearchCase {
    const char* name;
    const char* from;
    const char* until;
    const char* body;               // exactly as it must reach the server
    std::vector<int32_t> event_ids; // what the server then answers
};

void PrintTo(const SearchCase& row, std::ostream* out) {
    *out << row.name;
}

class EventSearchTest : public ClientTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(EventSearchTest, SendsTheExactBody) {
    const SearchCase& row = GetParam();
    login();
    EventRecords events;
    ASSERT_NO_THROW(
        client.getEvents(events, row.from, "541531001", "\"4865\",\"6400\"", 5000, row.until));
    EXPECT_EQ(lastBody(server(), "/api/events/search"), row.body);
    std::vector<int32_t> ids;
    for (const auto& event : events) {
        ids.push_back(event->Id);
    }
    EXPECT_EQ(ids, row.event_ids);
}

// A start alone gives one value, a start with an end gives two, and each is normalised to UTC with
// milliseconds. An end of 10:30+01:00 becomes 09:30Z and cuts off event 13 at 09:45; a start of
// 08:15+01:00 becomes 07:15Z and cuts off event 11 at 07:00. In the last row the end of 08:00Z
// would leave only event 11, but without a start it is ignored and all three come back.
INSTANTIATE_TEST_SUITE_P(
    FirstForm, EventSearchTest,
    ::testing::Values(
        SearchCase{"FromOnly",
                   "2024-03-01T00:00:00Z",
                   "",
                   R"({"Query":{"limit":5000,"conditions":[)"
                   R"({"column": "datetime","operator": 5,"values": ["2024-03-01T00:00:00.000Z"]},)"
                   R"({"column": "device_id","operator":0,"values":["541531001"]},)"
                   R"({"column":"event_type_id","operator":2,"values":["4865","6400"]}],)"
                   R"("orders": [{"column": "datetime","descending": false}]}})",
                   {11, 12, 13}},
        SearchCase{"FromAndUntilWithOffset",
                   "2024-03-01T00:00:00Z",
                   "2024-03-01T10:30:00.000+01:00",
                   R"({"Query":{"limit":5000,"conditions":[)"
                   R"({"column": "datetime","operator": 3,"values": ["2024-03-01T00:00:00.000Z",)"
                   R"("2024-03-01T09:30:00.000Z"]},)"
                   R"({"column": "device_id","operator":0,"values":["541531001"]},)"
                   R"({"column":"event_type_id","operator":2,"values":["4865","6400"]}],)"
                   R"("orders": [{"column": "datetime","descending": false}]}})",
                   {11, 12}},
        SearchCase{"FromWithOffsetAndFraction",
                   "2024-03-01T08:15:00.00+01:00",
                   "",
                   R"({"Query":{"limit":5000,"conditions":[)"
                   R"({"column": "datetime","operator": 5,"values": ["2024-03-01T07:15:00.000Z"]},)"
                   R"({"column": "device_id","operator":0,"values":["541531001"]},)"
                   R"({"column":"event_type_id","operator":2,"values":["4865","6400"]}],)"
                   R"("orders": [{"column": "datetime","descending": false}]}})",
                   {12, 13}},
        SearchCase{"EmptyFromIgnoresUntil",
                   "",
                   "2024-03-01T08:00:00Z",
                   R"({"Query":{"limit":5000,"conditions":[)"
                   R"({"column": "device_id","operator":0,"values":["541531001"]},)"
                   R"({"column":"event_type_id","operator":2,"values":["4865","6400"]}],)"
                   R"("orders": [{"column": "datetime","descending": false}]}})",
                   {11, 12, 13}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ClientTest, SecondSearchFormSendsItsTextsAsGiven) {
    login();
    EventRecords events;
    // This form puts both dates into the body as written, with no milliseconds added, and uses a
    // limit of 3000 that the caller does not pass. The last argument asks for descending order,
    // hence 12 before 11.
    client.getEvents(events, "2024-03-01T00:00:00Z", "2024-03-01T23:59:59Z", "541531001",
                     "\"4865\"", true);
    EXPECT_EQ(lastBody(server(), "/api/events/search"),
              R"({"Query":{"limit":3000,"conditions":[)"
              R"({"column":"datetime","operator":3,"values":["2024-03-01T00:00:00Z",)"
              R"("2024-03-01T23:59:59Z"]},)"
              R"({"column": "device_id","operator":0,"values":["541531001"]},)"
              R"({"column":"event_type_id","operator":2,"values":["4865"]}],)"
              R"("orders":[{"column":"datetime","descending":true}]}})");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->Id, 12); // newest first
    EXPECT_EQ(events[1]->Id, 11);
}

TEST_F(ClientTest, QuotedTextsAreEscapedInTheSearchBody) {
    login();
    EventRecords events;
    // The device id is given as plain text and quoted by the client, so a quote or backslash
    // inside it has to be escaped. The event types come with their own quotes and are not escaped
    // again.
    client.getEvents(events, "", "54\"15\\31001", "\"4865\"", 10, "");
    EXPECT_EQ(lastBody(server(), "/api/events/search"),
              R"({"Query":{"limit":10,"conditions":[)"
              R"({"column": "device_id","operator":0,"values":["54\"15\\31001"]},)"
              R"({"column":"event_type_id","operator":2,"values":["4865"]}],)"
              R"("orders": [{"column": "datetime","descending": false}]}})");
}

// Event types given ready-made go into the body as they are when they are a JSON array's content
// of codes, blanks included; anything else is refused before a request goes out, by every
// search and by the export, so that no text can close the list and add members of its own.
TEST_F(ClientTest, EventTypesThatAreNotAListOfCodesAreRefusedBeforeSending) {
    login();
    EventRecords events;
    client.getEvents(events, "", "541531001", "\"4865\", 4867,\n\"6400\"", 10, "");
    EXPECT_THAT(lastBody(server(), "/api/events/search"),
                HasSubstr(R"({"column":"event_type_id","operator":2,"values":["4865", 4867,)"
                          "\n"
                          R"("6400"]}],)"));
    client.getEvents(events, "", "541531001", "", 10, "");
    EXPECT_THAT(lastBody(server(), "/api/events/search"),
                HasSubstr(R"({"column":"event_type_id","operator":2,"values":[]}],)"));

    // Beyond texts that would close the array early, the list has valid JSON that is no code: a
    // word, a code with a blank inside, a negative number, a fraction, an exponent, null, true, an
    // array and an object. Checking that the text parses is therefore not enough; each element has
    // to be looked at.
    const std::vector<std::string> hostile = {
        R"("4865"],"injected":["x)", // closes the list and adds a member
        R"("4865"]}],"limit":1,"x":[{"y":[)",
        R"("4865")"
        "\"",                // a stray quote
        R"("4865)",          // a string that does not close
        R"("4865",)",        // a trailing comma
        R"("4865",,"4867")", // an empty element
        R"(4865],[4866)",    // two arrays
        R"(4865 4867)",      // no comma
        "[4865]",
        "{}",
        "null",
        "true",
        R"("x")",
        R"("48 65")",
        "-1",
        "4865.5",
        "1e3",
    };
    EventPage page;
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        server().clearRequests();
        const std::string message = "The event types '" + text +
                                    "' are not a list of event-type codes (whole numbers) as the "
                                    "content of a JSON array";
        EXPECT_EQ(errorOf([&] { client.getEvents(events, "", "541531001", text, 10, ""); }),
                  message);
        EXPECT_EQ(errorOf([&] {
                      client.getEventPunches(page, "2024-03-01T00:00:00Z",
                                             {"541531001", "541531002"}, text, 10, "");
                  }),
                  message);
        EXPECT_EQ(errorOf([&] {
                      client.getEvents(events, "2024-03-01T00:00:00Z", "2024-03-01T23:59:59Z",
                                       "541531001", text, true);
                  }),
                  message);
        // The export puts the body built so far and CR LF in front of its errors. Here only the CR
        // LF is there, so the event types are checked before any of the body is built.
        EXPECT_EQ(errorOf([&] {
                      client.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", text,
                                             "all", 5);
                  }),
                  "\r\n" + message);
        EXPECT_TRUE(server().requests().empty());
    }
}

TEST_F(ClientTest, ExportDeviceIdsThatAreNotAListOfIdsAreRefusedBeforeSending) {
    login();
    // Device ids may be strings or whole numbers, a wider rule than for event types, where a word
    // in quotes is refused. What remains refused is text that closes the array, a trailing comma,
    // an object, a fraction and null.
    for (const std::string text :
         {R"("541531001"]},{"column":"user_id","operator":0,"values":["1")", R"("541531001",)",
          R"({"id":"541531001"})", "541531001.5", "null"}) {
        SCOPED_TRACE(text);
        server().clearRequests();
        EXPECT_EQ(errorOf([&] {
                      client.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "all",
                                             text, 5);
                  }),
                  "\r\nThe device ids '" + text +
                      "' are not a list of ids (strings or whole numbers) as the content of a "
                      "JSON array");
        EXPECT_TRUE(server().requests().empty());
    }
    client.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "all",
                           "541531001, \"541531002\"", 5);
    EXPECT_THAT(
        lastBody(server(), "/api/events/export"),
        HasSubstr(R"({"column":"device_id","operator":0,"values":[541531001, "541531002"]})"));
}

// A whole body given ready-made is sent as it is when it is one JSON object, and refused before
// a request goes out when it is anything else.
TEST_F(ClientTest, ReadyMadeBodiesThatAreNotOneJsonObjectAreRefusedBeforeSending) {
    login();
    struct Case {
        const char* what;
        std::function<void(const std::string&)> call;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"putDevice", [&](const std::string& body) { client.putDevice("541531001", body); },
         "The body of a device update is not a JSON object"},
        {"Post",
         [&](const std::string& body) { client.Post(server().apiUrl() + "events/search", body); },
         "The request body is not a JSON object"},
        {"taCall",
         [&](const std::string& body) {
             client.url_ta = server().apiUrl();
             client.taCall("event_types", body, HttpMethod::Post, false);
         },
         "The request body is not a JSON object"},
    };
    for (const Case& c : cases) {
        for (const std::string body : {R"([{"Device":{}}])", R"("{}")", "4865"}) {
            SCOPED_TRACE(std::string(c.what) + " " + body);
            server().clearRequests();
            EXPECT_EQ(errorOf([&] { c.call(body); }), c.refusal);
            EXPECT_TRUE(server().requests().empty());
        }
        // Not one JSON value: two objects side by side, an object that does not close, and text
        // after the object. Here the refusal is followed by a colon and the reader's detail, whose
        // wording is left open; for the valid JSON of another type above, the refusal is the whole
        // message.
        for (const std::string body : {R"({"Device":{}},{"x":1})", R"({"Device":{})", "{} x"}) {
            SCOPED_TRACE(std::string(c.what) + " " + body);
            server().clearRequests();
            EXPECT_THAT(errorOf([&] { c.call(body); }), StartsWith(c.refusal + ": "));
            EXPECT_TRUE(server().requests().empty());
        }
    }
}

TEST_F(ClientTest, EventRowsFillEveryMemberTheServerSends) {
    login();
    EventRecords events;
    const JsonValue reply =
        client.getEvents(events, "2024-03-01T00:00:00Z", "541531001", "\"4865\",\"6400\"", 100, "");
    ASSERT_EQ(events.size(), 3u);
    ASSERT_EQ(reply.at("EventCollection.rows").size(), 3u);

    const EventRecord& first = *events[0];
    EXPECT_EQ(first.Id, 11);
    // The first two dates have two decimals, as the server writes them. DatetimeZone is the same
    // moment in the device's own time and has three: 07:00Z plus one hour and one more for
    // daylight saving is 09:00+02:00.
    EXPECT_EQ(first.Datetime, "2024-03-01T07:00:00.00Z");
    EXPECT_EQ(first.ServerDatetime, "2024-03-01T07:00:01.50Z");
    EXPECT_EQ(first.DatetimeZone, "2024-03-01T09:00:00.000+02:00"); // +1 hour and DST
    EXPECT_EQ(first.TnaKey, 1);
    // Kept as text since the number is above the largest signed 64-bit value, and a double would
    // lose its last digits.
    EXPECT_EQ(first.Hint, "12345678901234567011");
    EXPECT_EQ(first.User.Id, "1001");
    EXPECT_EQ(first.User.Name, "Marta Puig");
    EXPECT_EQ(first.UserGroup.Id, "1021");
    EXPECT_EQ(first.UserGroup.Name, "Production");
    EXPECT_EQ(first.Device.Id, "541531001");
    EXPECT_EQ(first.Device.Name, "Main Entrance");
    EXPECT_EQ(first.Door.Id, ""); // the door and event type are not read
    EXPECT_EQ(first.EventType.Code, 0);

    const EventRecord& anonymous = *events[1]; // no user, no tna_key
    EXPECT_EQ(anonymous.Id, 12);
    EXPECT_EQ(anonymous.TnaKey, 0);
    EXPECT_EQ(anonymous.User.Id, "");
    EXPECT_EQ(anonymous.UserGroup.Id, "");

    const EventRecord& ungrouped = *events[2];
    EXPECT_EQ(ungrouped.User.Name, "Sean O'Brien");
    EXPECT_EQ(ungrouped.UserGroup.Id, "");
    EXPECT_EQ(ungrouped.TnaKey, 2);
}

TEST_F(ClientTest, EventSearchAppendsToTheList) {
    login();
    EventRecords events;
    // The first search brings 11 and 12 (event 13 is of another type), the second adds 14 behind
    // them at index 2. A caller that wants only the new events must pass an empty list.
    client.getEvents(events, "", "541531001", "\"4865\"", 100, "");
    client.getEvents(events, "", "541531002", "\"4865\"", 100, "");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2]->Id, 14);
    EXPECT_EQ(events[2]->Device.Name, "Canteen [OLD]");
}

TEST_F(ClientTest, EventSearchThatIsNotOkAppendsNothing) {
    login();
    EventRecords events;
    server().setFault("events/search=code:6"); // an error code
    EXPECT_EQ(refusalOf([&] { client.getEvents(events, "", "541531001", "\"4865\"", 100, ""); }),
              (ServerRefusal{"6", "Injected fault"}));
    server().setFault("events/search=code:0"); // "0" without EventCollection
    const JsonValue reply = client.getEvents(events, "", "541531001", "\"4865\"", 100, "");
    EXPECT_TRUE(reply.find("Response")) << "the reply itself is returned";
    EXPECT_TRUE(events.empty());
}

TEST_F(ClientTest, UnparsableFromFailsTheSearch) {
    login();
    EventRecords events;
    // The start has to be converted to UTC for the body, so an unreadable date is found before a
    // search goes out. The message is that of the date parser, unchanged.
    EXPECT_EQ(
        errorOf([&] { client.getEvents(events, "yesterday", "541531001", "\"4865\"", 10, ""); }),
        "'yesterday' is not a valid ISO 8601 date and time");
    for (const auto& request : server().requests()) {
        EXPECT_NE(request.path, "/api/events/search") << "nothing was sent";
    }
}

// ---- export ------------------------------------------------------------------------------------

// The columns, headers and order every export body ends with, after its conditions.
const std::string kExportBodyEnd =
    R"("columns": ["datetime","door_id.name","device_id.id","device_id.name",)"
    R"("user_group_id","user_id","event_type_id","tna_key"],)"
    R"("headers": ["Date","Door","Device ID","Device","User Group","User","Event",)"
    R"("TNA Key"],)"
    R"("orders": [{"column": "datetime","descending": false}]}})";

TEST_F(ClientTest, ExportWithEverythingSendsOnlyTheTimeCondition) {
    login();
    // The word all means no restriction: neither a device nor an event-type condition appears. The
    // end, given as 12:00+02:00, goes out as 10:00Z. The result is a relative address that starts
    // with download/.
    const std::string uri = client.getEventsExport("2024-03-01T00:00:00Z",
                                                   "2024-03-01T12:00:00+02:00", "all", "all", 100);
    EXPECT_THAT(uri, StartsWith("download/"));
    EXPECT_EQ(lastBody(server(), "/api/events/export"),
              R"({"Query":{"limit":100,"conditions":[)"
              R"({"column": "datetime","operator": 3,"values": ["2024-03-01T00:00:00.000Z",)"
              R"("2024-03-01T10:00:00.000Z"]}],)" +
                  kExportBodyEnd);
}

TEST_F(ClientTest, ExportWithListsAddsDeviceThenEventTypeConditions) {
    login();
    // The arguments name event types before devices, while the body has the device condition
    // first; since the whole text is compared, the order counts.
    client.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "\"4865\",\"6400\"",
                           "\"541531001\",\"541531002\"", 5);
    EXPECT_EQ(lastBody(server(), "/api/events/export"),
              R"({"Query":{"limit":5,"conditions":[)"
              R"({"column": "datetime","operator": 3,"values": ["2024-03-01T00:00:00.000Z",)"
              R"("2024-03-02T00:00:00.000Z"]},)"
              R"({"column":"device_id","operator":0,"values":["541531001","541531002"]},)"
              R"({"column":"event_type_id","operator":2,"values":["4865","6400"]}],)" +
                  kExportBodyEnd);
}

TEST_F(ClientTest, ExportErrorsCarryTheBodyBuiltSoFar) {
    login();
    // Before the body exists: the message begins with CR LF.
    EXPECT_EQ(errorOf([&] { client.getEventsExport("", "2024-03-02T00:00:00Z", "all", "all", 1); }),
              "\r\n'' is not a valid ISO 8601 date and time");
    // After: the whole body, CR LF, the protocol error.
    server().setFault("events/export=status:503");
    // The expected text is put together from the body the server recorded, so the test follows the
    // body whatever it contains. A caller that shows such a message shows the complete query as
    // well.
    const std::string message = errorOf([&] {
        client.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "all", "all", 1);
    });
    EXPECT_EQ(message, lastBody(server(), "/api/events/export") + "\r\nHTTPProtocolError:503");
}

TEST_F(ClientTest, ExportAnswersEmptyWithoutAFileAndARefusalCarriesTheBody) {
    login();
    server().setFault("events/export=code:0");
    // Success without a file in the reply gives an empty text and no error, so callers have to
    // test the result before using it as an address.
    EXPECT_EQ(
        client.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "all", "all", 1),
        "");
    server().setFault("events/export=code:6");
    const Error refused = raisedBy([&] {
        client.getEventsExport("2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z", "all", "all", 1);
    });
    EXPECT_EQ(refused.kind(), ErrorKind::serverRefused);
    ASSERT_NE(refused.serverRefusal(), nullptr);
    // The refusal object holds only the server's code and text. The query and the code in brackets
    // are added to the message alone, so code that has to react to a refusal should read the
    // object.
    EXPECT_EQ(*refused.serverRefusal(), (ServerRefusal{"6", "Injected fault"}));
    EXPECT_EQ(refused.message(),
              lastBody(server(), "/api/events/export") + "\r\nInjected fault (code 6)");
}

// ---- devices -----------------------------------------------------------------------------------

TEST_F(ClientTest, DeviceListLoadsTypesGroupsAndTnaKeys) {
    login();
    DeviceList devices;
    ASSERT_NO_THROW(client.getDevicesList(devices));
    ASSERT_EQ(devices.device.size(), 2u);
    const DeviceRecord& entrance = *devices.device[0];
    EXPECT_EQ(entrance.Id, "541531001");
    EXPECT_EQ(entrance.Name, "Main Entrance");
    EXPECT_EQ(entrance.Status, 1);
    EXPECT_EQ(entrance.DeviceType.Id, "8");
    EXPECT_EQ(entrance.DeviceType.Name, "BioStation 2");
    EXPECT_EQ(entrance.DeviceGroup.Id, "2");
    EXPECT_EQ(entrance.DeviceGroup.Name, "Plant");
    EXPECT_EQ(entrance.Version, R"({"product_name":"BioStation 2","firmware":"1.9.1"})");
    EXPECT_EQ(entrance.Lan, R"({"ip":"192.168.1.10","device_port":"51211"})");
    EXPECT_EQ(entrance.TnaMode, "1");
    EXPECT_EQ(entrance.TnaFixedCode, 2);
    EXPECT_TRUE(entrance.TnaRequired);
    ASSERT_EQ(entrance.tnaKeys.size(), 3u);
    const std::vector<std::tuple<bool, int, std::string>> expected_keys = {
        {true, 1, "In"}, {true, 2, "Out"}, {false, 3, "Break"}};
    for (size_t k = 0; k < expected_keys.size(); ++k) {
        const TnaKeyRecord& key = *entrance.tnaKeys[k];
        EXPECT_EQ(std::make_tuple(key.Enabled, key.Key, key.Name), expected_keys[k]);
    }
    const DeviceRecord& canteen = *devices.device[1];
    EXPECT_EQ(canteen.Status, 0);
    // The second device was set up without has_tna, so mode and keys stay empty instead of raising
    // an error.
    EXPECT_EQ(canteen.TnaMode, "");
    EXPECT_TRUE(canteen.tnaKeys.empty());

    // Appended, not replaced.
    client.getDevicesList(devices);
    EXPECT_EQ(devices.device.size(), 4u);
}

TEST_F(ClientTest, DeviceListWithoutCollectionAppendsNothing) {
    login();
    server().setFault("devices=code:0");
    DeviceList devices;
    EXPECT_NO_THROW(client.getDevicesList(devices));
    EXPECT_TRUE(devices.device.empty());
}

TEST_F(ClientTest, GetDeviceLoadsOneDeviceAndRefusesAnUnknownOne) {
    login();
    DeviceRecord device;
    const JsonValue reply = client.getDevice(device, "541531001");
    EXPECT_TRUE(reply.find("Device"));
    EXPECT_EQ(device.Name, "Main Entrance");
    EXPECT_EQ(device.tnaKeys.size(), 3u);
    // lastBody marks the test as failed when the path was not called, so comparing with an empty
    // text checks two things: that the request went to the config path and that it had no body.
    EXPECT_EQ(lastBody(server(), "/api/devices/541531001/config"), "");

    DeviceRecord unknown;
    const std::optional<ServerRefusal> refused =
        refusalOf([&] { client.getDevice(unknown, "999"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "404");
    EXPECT_EQ(unknown.Id, "");
    EXPECT_EQ(unknown.Version, "");
}

TEST_F(ClientTest, PutDeviceSendsTheBodyAsGiven) {
    login();
    const std::string body = R"({"Device":{"tna":{"mode":"2","required":"false","fixed_code":"3",)"
                             R"("tna_keys":[{"enabled":"true","label":"Entrada"}]}}})";
    EXPECT_NO_THROW(client.putDevice("541531001", body));
    EXPECT_EQ(lastBody(server(), "/api/devices/541531001"), body);
    ASSERT_EQ(server().requests().back().method, "PUT");
    DeviceRecord device;
    client.getDevice(device, "541531001");
    EXPECT_EQ(device.TnaMode, "2");
    EXPECT_EQ(device.tnaKeys[0]->Name, "Entrada");
    // Put the site back for the other tests.
    server().withSite([](bs2sim::Site& site) { site.devices[0] = testSite().devices[0]; });
}

// ---- event types -------------------------------------------------------------------------------

TEST_F(ClientTest, EventTypeFilterTakesTheFirstMatchingEntry) {
    login();
    struct Case {
        std::vector<std::string> filter;
        std::vector<std::string> names;
    };
    // Matching is by substring and case matters: AB finds xABy and ab finds xaby. The result
    // follows the server's order whatever the order of the filter. An empty entry selects nothing,
    // although every text contains the empty one, and an empty filter selects nothing either.
    const std::vector<Case> cases = {
        {{"AB", "ab"}, {"xABy", "xaby"}},
        {{"ab", "AB"}, {"xABy", "xaby"}}, // each type once, in server order
        {{"SUCCESS"}, {"IDENTIFY_SUCCESS_FINGER"}},
        {{""}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EventTypeList types;
        client.getEventTypesList(types, c.filter);
        std::vector<std::string> names;
        for (const auto& type : types.eventTypes) {
            names.push_back(type->Name);
        }
        EXPECT_EQ(names, c.names) << ::testing::PrintToString(c.filter);
    }
    EventTypeList types;
    // ACCESS must not pick up IDENTIFY_SUCCESS_FINGER, whose SUCCESS shares only the last five
    // letters with it.
    client.getEventTypesList(types, {"ACCESS"});
    ASSERT_EQ(types.eventTypes.size(), 1u);
    EXPECT_EQ(types.eventTypes[0]->Code, 6400);
    EXPECT_EQ(types.eventTypes[0]->Description, "Access denied");
    EXPECT_TRUE(types.eventTypes[0]->EnableAlert);
}

TEST_F(ClientTest, EventTypesRefusedAppendNothing) {
    login();
    server().setFault("event_types=code:6");
    EventTypeList types;
    EXPECT_EQ(refusalOf([&] { client.getEventTypesList(types, {"x"}); }),
              (ServerRefusal{"6", "Injected fault"}));
    EXPECT_TRUE(types.eventTypes.empty());
}

// ---- HTTPS -------------------------------------------------------------------------------------

class HttpsClientTest : public ::testing::Test {
protected:
    // This fixture has its own pointer, apart from that of ClientTest, and no SetUp: nothing is
    // cleared between its tests, so those that count requests clear the list themselves. Each test
    // builds its own client because the transport options are what is tested.
    static void SetUpTestSuite() { sim = new Simulator(true); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    static bs2sim::Server& server() { return sim->server; }
    static Simulator* sim;
};
Simulator* HttpsClientTest::sim = nullptr;

TEST_F(HttpsClientTest, PinnedKeyIsAccepted) {
    // The simulator's certificate is self-signed and fails the default verification in the next
    // test. With the right pin the login succeeds all the same, so the pin stands in for the chain
    // of trust.
    BioStarClient client(withPin(server().pin()));
    EXPECT_NO_THROW(client.logIn(server().apiUrl(), kLoginId, kPassword, ""));
    DeviceList devices;
    client.getDevicesList(devices);
    EXPECT_EQ(devices.device.size(), 2u);
}

TEST_F(HttpsClientTest, OtherKeysAndUnverifiedCertificatesAreRefused) {
    const std::string other_pin =
        bs2sim::publicKeyPin(bs2sim::generateTlsIdentity().certificate_pem);
    ASSERT_NE(other_pin, server().pin());
    server().clearRequests();
    struct Case {
        const char* name;
        TransportOptions options;
        const char* message_start;
    };
    // Two pins are separated by a semicolon and one match would be enough; here none matches. The
    // last row has neither pin nor CA file, so the certificate itself has to verify, and a
    // self-signed one does not.
    const std::vector<Case> cases = {
        {"WrongPin", withPin(other_pin), "SSL public key does not match pinned public key"},
        {"WrongPinAmongTwo", withPin(other_pin + ";sha256//AAAA"),
         "SSL public key does not match pinned public key"},
        {"DefaultVerification", {}, "SSL peer certificate or SSH remote key was not OK"},
    };
    for (const Case& c : cases) {
        BioStarClient client(c.options);
        const std::string message =
            errorOf([&] { client.logIn(server().apiUrl(), kLoginId, kPassword, ""); });
        // For a wrong pin the message must be the description and nothing more. The verification
        // failure may add a detail whose wording varies, so only its start is compared.
        if (c.options.pinned_public_key.empty()) {
            EXPECT_THAT(message, StartsWith(c.message_start)) << c.name;
        } else {
            EXPECT_EQ(message, c.message_start) << c.name; // said once
        }
        EXPECT_EQ(client.bs_session_id, "") << c.name;
    }
    EXPECT_TRUE(server().requests().empty()) << "no login reached the server";
}

TEST_F(HttpsClientTest, CaFileDecidesWhichCertificateVerifies) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto own = dir / ("bs2api_client_ca_" + std::to_string(::getpid()) + ".pem");
    const auto other = dir / ("bs2api_client_other_" + std::to_string(::getpid()) + ".pem");
    // Each stream is a temporary that is destroyed at the end of its statement, which flushes and
    // closes the file. The certificates are thus completely written before a client reads them.
    std::ofstream(own) << server().certificatePem();
    std::ofstream(other) << bs2sim::generateTlsIdentity().certificate_pem;

    BioStarClient client(withCaFile(own.string()));
    EXPECT_NO_THROW(client.logIn(server().apiUrl(), kLoginId, kPassword, ""));

    BioStarClient stranger(withCaFile(other.string()));
    EXPECT_THAT(errorOf([&] { stranger.logIn(server().apiUrl(), kLoginId, kPassword, ""); }),
                StartsWith("SSL peer certificate or SSH remote key was not OK"));
    std::filesystem::remove(own);
    std::filesystem::remove(other);
}

TEST_F(HttpsClientTest, CertificateReportGivesTheServersPin) {
    server().clearRequests();
    // Called with default options, which do not accept this certificate, the function still
    // returns a report instead of throwing: trusted is false and trust_error says why. The pin of
    // an unknown server can be read this way before anything is sent to it.
    const ServerCertificate untrusted = fetchServerCertificate(server().url(), {});
    EXPECT_EQ(untrusted.public_key_pin, server().pin());
    EXPECT_THAT(untrusted.subject, HasSubstr("CN="));
    EXPECT_EQ(untrusted.subject, untrusted.issuer); // self-signed
    EXPECT_FALSE(untrusted.not_after.empty());
    EXPECT_FALSE(untrusted.trusted);
    EXPECT_THAT(untrusted.trust_error, HasSubstr("self-signed"));

    // The reported pin is fed back in as an option, and the same certificate is now trusted. The
    // pin therefore has the very format that the option expects.
    const ServerCertificate pinned =
        fetchServerCertificate(server().url(), withPin(untrusted.public_key_pin));
    EXPECT_TRUE(pinned.trusted);
    EXPECT_EQ(pinned.trust_error, "");
    EXPECT_EQ(server().requests().size(), 0u) << "reading the certificate sends no request";

    EXPECT_THAT(errorOf([&] { fetchServerCertificate("http://127.0.0.1:1/", {}); }),
                HasSubstr("https"));
}

// ---- transport ---------------------------------------------------------------------------------

TEST_F(ClientTest, TransportKeepsItsConnectionBetweenRequests) {
    HttpTransport transport;
    // No session header is given, so the server answers 401. At this level that is an ordinary
    // reply with a status, not an error; raising errors and renewing the session belong to the
    // client.
    HttpRequest request{HttpMethod::Get, server().apiUrl() + "devices", {}, std::nullopt, {}};
    const HttpReply first = transport.perform(request);
    const HttpReply second = transport.perform(request);
    EXPECT_EQ(first.status, 401);
    EXPECT_EQ(first.new_connections, 1);
    // The second request opens no connection because the transport object keeps the first one
    // open. A transport made anew for each call would give 1 both times.
    EXPECT_EQ(second.new_connections, 0);
    EXPECT_EQ(second.header("CONTENT-TYPE").value_or(""), "application/json; charset=utf-8");
    EXPECT_FALSE(second.header("x-missing"));
}

TEST_F(ClientTest, AStopAbandonsARequestTheServerHolds) {
    server().setFault("devices=hold");
    std::stop_source stop;
    HttpTransport transport;
    HttpRequest request{HttpMethod::Get, server().apiUrl() + "devices", {}, std::nullopt, {}};
    request.stop = stop.get_token();
    // The stop must arrive while the server already holds the request; asked for earlier, the
    // request would not be sent at all. The helper thread therefore waits until one call is held.
    // Being a jthread, it joins by itself at the end of the test.
    std::jthread asker([&] {
        while (server().heldCalls() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop.request_stop();
    });
    try {
        transport.perform(request);
        ADD_FAILURE() << "the held request answered";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::cancelled);
        EXPECT_EQ(e.message(), "Cancelled");
    }
    // Abandoned, not answered: the server still holds it.
    EXPECT_EQ(server().heldCalls(), 1u);
    // A stop already requested sends nothing.
    const std::size_t sent = server().requests().size();
    // A token stays stopped once it has been, so the same request is refused straight away; the
    // unchanged count shows that nothing went out.
    EXPECT_THROW(transport.perform(request), Error);
    EXPECT_EQ(server().requests().size(), sent);
    // The fault has to go as well: were it still set, the last request of the test would be held
    // too.
    server().clearFaults();
    server().releaseHeld();
    // The transport is whole again for a request without a stop.
    request.stop = {};
    EXPECT_EQ(transport.perform(request).status, 401);
}

TEST_F(ClientTest, TransportSpeaksOnlyHttpAndHttps) {
    HttpTransport transport;
    // libcurl can read local files through such an address, so the transport has to restrict the
    // protocols it passes on.
    EXPECT_THAT(errorOf([&] {
                    transport.perform({HttpMethod::Get, "file:///etc/hostname", {}, std::nullopt, {}});
                }),
                StartsWith("Unsupported protocol"));
}

// ---- envelope and sanitisers (no server) -------------------------------------------------------

TEST(EnvelopeTest, ReadsTheFirstResponseObjectAndItsFirstCodeAndMessage) {
    struct Case {
        const char* reply;
        bool ok;
        const char* code;    // of the refusal
        const char* message; // of the refusal
        const char* text;    // the refusal's message
    };
    // The refusal's text is the message followed by the code in brackets, or just "code " and the
    // code when there is no message, which is why a reply without a Response ends in a blank. Code
    // 0 counts as success both as text and as number. Names are case-sensitive: response is not
    // Response. In the last row the first code is 0, so the later 7 is not seen.
    const std::vector<Case> cases = {
        {R"({"Response":{"code":"0","message":"M"}})", true, "", "", ""},
        {R"({"Response":{"code":0,"message":"number"}})", true, "", "", ""},
        {R"({"Response":{"code":"6","message":"Bad"}})", false, "6", "Bad", "Bad (code 6)"},
        {R"({"response":{"code":"0"}})", false, "", "", "code "},
        {R"({"Other":1})", false, "", "", "code "},
        {R"({"Response":{"code":"0"},"Response":{"code":"9"}})", true, "", "", ""},
        {R"({"Response":{"message":"only"}})", false, "", "only", "only (code )"},
        // Of a member met twice the first counts, as everywhere in a reply.
        {R"({"Response":{"code":"7","code":"0","message":"a","message":"b"}})", false, "7", "a",
         "a (code 7)"},
        {R"({"Response":{"code":"0","code":"7","message":"a","message":"b"}})", true, "", "", ""},
    };
    for (const Case& c : cases) {
        const JsonDocument reply = JsonDocument::parse(c.reply);
        // Both ways out are checked against the row: returning is right only if ok is true,
        // throwing only if it is false. The EXPECT macros record failures without throwing, so
        // they do not end up in the catch.
        try {
            BioStarClient::checkEnvelope(reply.root());
            EXPECT_TRUE(c.ok) << c.reply;
        } catch (const Error& e) {
            EXPECT_FALSE(c.ok) << c.reply;
            EXPECT_EQ(e.kind(), ErrorKind::serverRefused) << c.reply;
            EXPECT_EQ(e.message(), c.text) << c.reply;
            ASSERT_NE(e.serverRefusal(), nullptr) << c.reply;
            EXPECT_EQ(*e.serverRefusal(), (ServerRefusal{c.code, c.message})) << c.reply;
        }
    }
}

// The three differ in what they do with a character they do not take. Names get one space for
// each, so the ten in the second case become ten spaces. Phone numbers and mail addresses lose it:
// the phone cases keep just the digits and the leading plus, while a.b@c keeps its dot and at sign
// and the plus is dropped.
TEST(SanitiserTest, NamePhoneAndEmail) {
    EXPECT_EQ(BioStarClient::allowedNameCharacters("A.B:C"), "A B C");
    EXPECT_EQ(BioStarClient::allowedNameCharacters(".'\"|\\/*?:\tÀx+"), "          Àx+");
    EXPECT_EQ(BioStarClient::allowedPhoneCharacters("+34 (93) 555-12 34"), "+34935551234");
    EXPECT_EQ(BioStarClient::allowedPhoneCharacters("tel: 1x2"), "12");
    EXPECT_EQ(BioStarClient::allowedEmailCharacters("ana+work'x"), "anaworkx");
    EXPECT_EQ(BioStarClient::allowedEmailCharacters("+'\"|\\/*?:\ta.b@c"), "a.b@c");
}

} // namespace
} // namespace quillmere
