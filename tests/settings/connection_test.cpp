// The settings frame's connection logic: start-up load, login test against the BioStar 2
// simulator over HTTP and HTTPS, storing a tested connection, window geometry.

#include "bs2sim/server.h"
#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "frontend/login_test.h"
#include "temp_config.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kPassword = "pa\"ss w0rd\\";

class ConnectionTest : public ::testing::Test {
protected:
    testing::TempConfigDir config_;
    SettingsStore registry_{"BS2_Quillmere", true};

    std::string text(const char* name) { return registry_.readString(name); }

    static bs2sim::Site site() {
        return bs2sim::generateSite({.devices = 1, .users = 2, .events_per_device = 1});
    }
    static bs2sim::ServerOptions serverOptions(bool https) {
        bs2sim::ServerOptions options;
        options.https = https;
        options.password = kPassword;
        return options;
    }

    static ConnectionFields fieldsFor(const bs2sim::Server& server, bool https) {
        ConnectionFields fields;
        fields.https = https;
        fields.ip = "127.0.0.1";
        fields.port = std::to_string(server.port());
        fields.ta_port = "3002";
        fields.user_id = "admin";
        fields.password = kPassword;
        return fields;
    }

    static std::vector<std::string> loginPaths(const bs2sim::Server& server) {
        std::vector<std::string> paths;
        for (const bs2sim::RecordedRequest& request : server.requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }
};

TEST_F(ConnectionTest, TransportOptionsComeFromTheStoreWithDefaults) {
    TransportOptions options = transportOptionsFromSettings(registry_);
    EXPECT_EQ(options.ca_file, "");
    EXPECT_EQ(options.pinned_public_key, "");
    EXPECT_EQ(options.connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(options.total_timeout, std::chrono::seconds(120));

    registry_.writeString("bs2-api-ca-file", "/etc/biostar/ca.pem");
    registry_.writeString("bs2-api-pinned-key", "sha256//abc=");
    registry_.writeInteger("bs2-api-connect-timeout", 3);
    registry_.writeInteger("bs2-api-timeout", 30);
    options = transportOptionsFromSettings(registry_);
    EXPECT_EQ(options.ca_file, "/etc/biostar/ca.pem");
    EXPECT_EQ(options.pinned_public_key, "sha256//abc=");
    EXPECT_EQ(options.connect_timeout, std::chrono::seconds(3));
    EXPECT_EQ(options.total_timeout, std::chrono::seconds(30));

    registry_.writeInteger("bs2-api-connect-timeout", 0);
    registry_.writeString("bs2-api-timeout", "30");
    options = transportOptionsFromSettings(registry_);
    EXPECT_EQ(options.connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(options.total_timeout, std::chrono::seconds(120));
}

TEST_F(ConnectionTest, FirstStartWithAnEmptyStore) {
    const ConnectionFields fields =
        loadConnectionFields(registry_, [] { return std::string("192.0.2.7"); });
    EXPECT_TRUE(fields.https);
    EXPECT_EQ(fields.ip, "192.0.2.7");
    EXPECT_EQ(fields.port, "443");
    EXPECT_EQ(fields.ta_port, "3002");
    EXPECT_EQ(fields.user_id, "");
    EXPECT_EQ(fields.password, "");
    // A machine that lists no address.
    EXPECT_EQ(loadConnectionFields(registry_, [] { return std::string(); }).ip, "127.0.0.1");
    EXPECT_THAT(registry_.values(), IsEmpty());

    // What getifaddrs gives: nothing, or a non-loopback IPv4 address.
    const std::string local = firstLocalNetworkAddress();
    if (!local.empty()) {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, local.c_str(), &parsed), 1) << local;
        EXPECT_THAT(local, ::testing::Not(StartsWith("127.")));
    }

    // The start-up test fails with empty credentials and stores nothing.
    BioStarClient shared_client;
    const ConnectionStartup startup =
        startUpConnection(registry_, shared_client, [] { return std::string("127.0.0.1"); });
    EXPECT_FALSE(startup.test.ok);
    EXPECT_EQ(startup.test.header, "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
    EXPECT_EQ(startup.test.header_argb, 0xFFFF0000u);
    EXPECT_FALSE(startup.test.error.empty());
    EXPECT_THAT(registry_.values(), IsEmpty());
}

// A stored password that refers to a keyring item that cannot be read: the fields still load
// (the settings frame shows them), and the start-up test fails as a failed login naming why,
// sending nothing.
TEST_F(ConnectionTest, APasswordTheKeyringCannotGiveFailsTheStartUpLoginOnly) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    BioStarClient shared_client;
    ASSERT_TRUE(testLogin(registry_, shared_client, fieldsFor(server, false), {}).ok);
    registry_.writeString("bs2-password", "keyring:no-such-item");
    server.clearRequests();

    ConnectionFields loaded;
    ASSERT_NO_THROW(loaded = loadConnectionFields(registry_));
    EXPECT_EQ(loaded.ip, "127.0.0.1");
    EXPECT_EQ(loaded.port, std::to_string(server.port()));
    EXPECT_EQ(loaded.user_id, "admin");
    EXPECT_EQ(loaded.password, "");

    ConnectionStartup startup;
    ASSERT_NO_THROW(startup = startUpConnection(registry_, shared_client));
    EXPECT_FALSE(startup.test.ok);
    EXPECT_EQ(startup.test.header, "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
    EXPECT_THAT(startup.test.error, StartsWith("\"bs2-password\" is "));
    EXPECT_THAT(startup.test.error, HasSubstr("system keyring"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(text("bs2-password"), "keyring:no-such-item");
}

TEST_F(ConnectionTest, HttpProtocolGivesItsDefaultPorts) {
    registry_.writeString("bs2-api-protocol", "http");
    registry_.writeString("bs2-api-ip", "biostar.local");
    ConnectionFields fields = loadConnectionFields(registry_);
    EXPECT_FALSE(fields.https);
    EXPECT_EQ(fields.ip, "biostar.local");
    EXPECT_EQ(fields.port, "80");
    EXPECT_EQ(fields.ta_port, "3000");
    // Only "http" means HTTP; stored ports win over the defaults.
    registry_.writeString("bs2-api-protocol", "HTTP");
    registry_.writeString("bs2-api-port", "8080");
    registry_.writeString("bs2-api-ta-port", "3100");
    fields = loadConnectionFields(registry_);
    EXPECT_TRUE(fields.https);
    EXPECT_EQ(fields.port, "8080");
    EXPECT_EQ(fields.ta_port, "3100");
}

TEST_F(ConnectionTest, AnOlderStoreWithOnlyTheUrlGivesAddressAndPort) {
    registry_.writeString("bs2-api-url", "https://rapid.example.com:8443/api/");
    const ConnectionFields fields = loadConnectionFields(registry_);
    EXPECT_EQ(fields.ip, "rapid.example.com"); // the host keeps its "api"
    EXPECT_EQ(fields.port, "8443");
    EXPECT_EQ(text("bs2-api-port"), "8443"); // stored at once, before any login test
    EXPECT_FALSE(registry_.valueExists("bs2-api-ip"));

    // Without a port in the URL nothing is written and the protocol's default applies.
    registry_.deleteValue("bs2-api-port");
    registry_.writeString("bs2-api-url", "http://10.1.2.3/api/");
    EXPECT_EQ(loadConnectionFields(registry_).port, "443");
    EXPECT_FALSE(registry_.valueExists("bs2-api-port"));

    // A stored address wins; the URL is then not read.
    registry_.writeString("bs2-api-ip", "10.9.9.9");
    registry_.writeString("bs2-api-url", "https://10.1.2.3:1234/api/");
    EXPECT_EQ(loadConnectionFields(registry_).ip, "10.9.9.9");
    EXPECT_FALSE(registry_.valueExists("bs2-api-port"));
}

TEST_F(ConnectionTest, AddressFromApiUrl) {
    struct Case {
        const char* url;
        ApiUrlAddress expected;
    };
    const Case cases[] = {
        {"https://10.0.0.5:443/api/", {"10.0.0.5", "443"}},
        {"http://rapid.example.com:8080/api/", {"rapid.example.com", "8080"}},
        {"HTTPS://Api.Example.com:443/API/", {"Api.Example.com", "443"}},
        {"https://[fe80::1]:443/api/", {"[fe80::1]", "443"}},
        {"http://biostar.local/api/", {"biostar.local", std::nullopt}},
        {"10.0.0.5:443/api/", {"10.0.0.5", "443"}},
        {"https://host:/api/", {"host", ""}},
        {"https://admin:secret@host:443/api/", {"host", "443"}},
        {"https:///api/", {"", std::nullopt}},
    };
    for (const Case& c : cases) {
        const ApiUrlAddress got = addressFromApiUrl(c.url);
        EXPECT_EQ(got.address, c.expected.address) << c.url;
        EXPECT_EQ(got.port, c.expected.port) << c.url;
    }
}

TEST_F(ConnectionTest, TheServerAddressIsAHostNameOrAnIpAddress) {
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"biostar.local", "biostar.local"},
        {"BioStar-2.example.com.", "BioStar-2.example.com."},
        {"srv_01", "srv_01"},
        {"10.0.0.5", "10.0.0.5"},
        {"::1", "[::1]"},
        {"[fe80::1:2]", "[fe80::1:2]"},
        {"2001:db8::8a2e:370:7334", "[2001:db8::8a2e:370:7334]"},
    };
    for (const auto& [address, checked] : accepted) {
        EXPECT_EQ(checkedServerAddress(address), checked) << address;
    }
    // A label of 64 characters, one over the limit; named so that it outlives the loop.
    const std::string too_long_label(64, 'a');
    for (const char* address :
         {"user:pw@host", "host:443", "[::1]:443", "[host]", "a..b", "host-", "10.0.0", "1.2.3.4.5",
          "fe80::1%eth0", "\xc3\xa0.example", "https://host", too_long_label.c_str()}) {
        EXPECT_THROW(checkedServerAddress(address), Error) << address;
    }
}

TEST_F(ConnectionTest, StoredChangesAreInOrder) {
    ConnectionFields fields{false, "10.0.0.5", "80", "3000", "admin", "secret"};
    const std::vector<SettingChange> changes =
        connectionChanges(fields, {"/ca.pem", "sha256//pin="}, "ENCODED");
    std::vector<std::string> written;
    for (const SettingChange& change : changes) {
        EXPECT_FALSE(change.remove);
        EXPECT_EQ(change.value.kind, ValueKind::Text);
        written.push_back(change.value.name + "=" + change.value.text);
    }
    EXPECT_THAT(written,
                ElementsAre("bs2-api-protocol=http", "bs2-api-ip=10.0.0.5", "bs2-api-port=80",
                            "bs2-api-url=http://10.0.0.5:80/api/", "bs2-api-ta-port=3000",
                            "bs2-api-ta-url=http://10.0.0.5:3000/tna/", "bs2-userid=admin",
                            "bs2-password=ENCODED", "bs2-api-ca-file=/ca.pem",
                            "bs2-api-pinned-key=sha256//pin="));
}

TEST_F(ConnectionTest, SuccessStoresTheConnectionWithTheEncodedPassword) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    const ConnectionFields fields = fieldsFor(server, false);
    BioStarClient shared_client;

    const LoginTestResult result = testLogin(registry_, shared_client, fields, {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.header, "BIOSTAR2 API COMMUNICATION");
    EXPECT_EQ(result.header_argb, 0xFF008000u);
    EXPECT_EQ(result.error, "");
    // shared_client is the logged-in client.
    EXPECT_EQ(shared_client.url, server.apiUrl());
    EXPECT_FALSE(shared_client.bs_session_id.empty());
    // It holds no password while logged in: a renewal reads it from the store.
    EXPECT_TRUE(shared_client.password.empty());
    shared_client.logIn();
    EXPECT_FALSE(shared_client.bs_session_id.empty());
    EXPECT_TRUE(shared_client.password.empty());

    const std::string port = std::to_string(server.port());
    EXPECT_EQ(text("bs2-api-protocol"), "http");
    EXPECT_EQ(text("bs2-api-ip"), "127.0.0.1");
    EXPECT_EQ(text("bs2-api-port"), port);
    EXPECT_EQ(text("bs2-api-url"), "http://127.0.0.1:" + port + "/api/");
    EXPECT_EQ(text("bs2-api-ta-port"), "3002");
    EXPECT_EQ(text("bs2-api-ta-url"), "http://127.0.0.1:3002/tna/");
    EXPECT_EQ(text("bs2-userid"), "admin");
    EXPECT_EQ(text("bs2-api-ca-file"), "");
    EXPECT_EQ(text("bs2-api-pinned-key"), "");
    const std::string firstEncoding = text("bs2-password");
    EXPECT_THAT(firstEncoding, ::testing::Not(HasSubstr("w0rd")));
    EXPECT_EQ(decodeStoredPassword(firstEncoding, defaultText("bs2-password-security-string")),
              kPassword);

    // The next start-up loads what was stored, tests it, and shows no password.
    const ConnectionStartup startup = startUpConnection(registry_, shared_client);
    ASSERT_TRUE(startup.test.ok) << startup.test.error;
    ConnectionFields expected = fields;
    expected.password.clear();
    EXPECT_EQ(startup.fields, expected);
    // The second success stored the same password encoded differently.
    const std::string secondEncoding = text("bs2-password");
    EXPECT_NE(secondEncoding, firstEncoding);
    EXPECT_EQ(decodeStoredPassword(secondEncoding, defaultText("bs2-password-security-string")),
              kPassword);
}

TEST_F(ConnectionTest, FailureStoresNothingAndKeepsThePreviousConnection) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    BioStarClient shared_client;
    ASSERT_TRUE(testLogin(registry_, shared_client, fieldsFor(server, false), {}).ok);
    const std::vector<SettingValue> before = registry_.values();
    const std::string session = shared_client.bs_session_id;

    ConnectionFields wrong = fieldsFor(server, false);
    wrong.password = "wrong";
    wrong.ip = "localhost";
    LoginTestResult result = testLogin(registry_, shared_client, wrong, {"/x.pem", "y"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.header, "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
    EXPECT_FALSE(result.error.empty());
    EXPECT_THAT(result.error, ::testing::Not(HasSubstr("wrong")));
    EXPECT_EQ(result.untrusted_certificate, std::nullopt);

    // An unreachable server: the same.
    ConnectionFields closed = fieldsFor(server, false);
    closed.port = "1";
    result = testLogin(registry_, shared_client, closed, {});
    EXPECT_FALSE(result.ok);
    // A port that is no number.
    closed.port = "44x";
    EXPECT_FALSE(testLogin(registry_, shared_client, closed, {}).ok);

    EXPECT_EQ(registry_.values(), before);
    EXPECT_EQ(shared_client.url, server.apiUrl());
    EXPECT_EQ(shared_client.bs_session_id, session);
}

TEST_F(ConnectionTest, APasswordThatCannotBeEncodedIsRefusedBeforeTheLogin) {
    bs2sim::Server server(site());
    server.start(serverOptions(false));
    ConnectionFields fields = fieldsFor(server, false);
    fields.password = "price\xE2\x82\xAC"; // "price€": € is beyond what the codec stores
    BioStarClient shared_client;
    const LoginTestResult result = testLogin(registry_, shared_client, fields, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.header, "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
    EXPECT_EQ(result.error, "The password holds a character that cannot be stored; use letters, "
                            "digits and Latin-1 symbols only");
    EXPECT_THAT(loginPaths(server), IsEmpty());
    EXPECT_THAT(registry_.values(), IsEmpty());
    EXPECT_THROW(saveConnection(registry_, fields, {}), Error);
    EXPECT_THAT(registry_.values(), IsEmpty());
}

TEST_F(ConnectionTest, AnUntrustedServerShowsItsPinAndIsTrustedOnceThePinIsGiven) {
    bs2sim::Server server(site());
    server.start(serverOptions(true));
    const ConnectionFields fields = fieldsFor(server, true);
    BioStarClient shared_client;

    LoginTestResult result = testLogin(registry_, shared_client, fields, {});
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("SSL"));
    ASSERT_TRUE(result.untrusted_certificate);
    EXPECT_EQ(result.untrusted_certificate->public_key_pin, server.pin());
    EXPECT_FALSE(result.untrusted_certificate->subject.empty());
    EXPECT_FALSE(result.untrusted_certificate->trusted);
    EXPECT_THAT(registry_.values(), IsEmpty());
    EXPECT_THAT(loginPaths(server), IsEmpty()); // nothing was sent over the untrusted link

    // A wrong pin is refused the same way.
    result = testLogin(registry_, shared_client, fields,
                       {"", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="});
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.untrusted_certificate);
    EXPECT_EQ(result.untrusted_certificate->public_key_pin, server.pin());
    EXPECT_THAT(registry_.values(), IsEmpty());

    // The operator confirms the pin: the test passes and the pin is stored with the connection.
    result = testLogin(registry_, shared_client, fields, {"", server.pin()});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.untrusted_certificate, std::nullopt);
    EXPECT_EQ(text("bs2-api-pinned-key"), server.pin());
    EXPECT_EQ(text("bs2-api-protocol"), "https");
    EXPECT_EQ(transportOptionsFromSettings(registry_).pinned_public_key, server.pin());
    EXPECT_THAT(loginPaths(server), ElementsAre("/api/login"));

    // A CA file that holds the server's certificate works as well.
    const std::filesystem::path ca = config_.root() / "server.pem";
    testing::writeBytes(ca, server.certificatePem());
    result = testLogin(registry_, shared_client, fields, {ca.string(), ""});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(text("bs2-api-ca-file"), ca.string());
    EXPECT_EQ(text("bs2-api-pinned-key"), "");
}

TEST_F(ConnectionTest, WindowGeometryDefaultsAndOrder) {
    EXPECT_EQ(readWindowGeometry(registry_, 472, 586), (WindowGeometry{{0, 0, 472, 586}, 0}));
    registry_.writeInteger("Left", 40);
    registry_.writeInteger("Top", 30);
    registry_.writeString("Width", "800"); // not an integer: the default
    registry_.writeInteger("Height", 700);
    registry_.writeInteger("WindowState", 2);
    EXPECT_EQ(readWindowGeometry(registry_, 472, 586), (WindowGeometry{{40, 30, 472, 700}, 2}));

    const WindowGeometry geometry{{-10, 20, 1000, 800}, 1};
    std::vector<std::string> written;
    for (const SettingChange& change : windowGeometryChanges(geometry)) {
        EXPECT_EQ(change.value.kind, ValueKind::Integer);
        written.push_back(change.value.name + "=" + std::to_string(change.value.integer));
    }
    EXPECT_THAT(written,
                ElementsAre("WindowState=1", "Left=-10", "Top=20", "Width=1000", "Height=800"));
    saveWindowGeometry(registry_, geometry);
    EXPECT_EQ(readWindowGeometry(registry_, 472, 586), geometry);
}

TEST_F(ConnectionTest, KeepOnDesktop) {
    const WindowRect screen{0, 0, 1920, 1080};
    const WindowRect twoScreens{-1920, 0, 3840, 1080}; // a second screen left of the first
    struct Case {
        WindowRect window;
        WindowRect desktop;
        WindowRect expected;
    };
    const Case cases[] = {
        {{100, 100, 472, 586}, screen, {100, 100, 472, 586}},
        {{1448, 494, 472, 586}, screen, {1448, 494, 472, 586}}, // touches both edges
        {{1800, 100, 472, 586}, screen, {0, 100, 472, 586}},
        {{-50, 100, 472, 586}, screen, {0, 100, 472, 586}},
        {{100, 900, 472, 586}, screen, {100, 0, 472, 586}},
        {{100, -5, 472, 586}, screen, {100, 0, 472, 586}},
        {{2500, 1200, 472, 586}, screen, {0, 0, 472, 586}}, // saved on a detached screen
        {{-1500, 100, 472, 586}, twoScreens, {-1500, 100, 472, 586}},
        {{1800, 100, 472, 586}, twoScreens, {0, 100, 472, 586}},
        {{2147483000, 100, 472, 586}, screen, {0, 100, 472, 586}},
    };
    for (const Case& c : cases) {
        const WindowRect got = keepOnDesktop(c.window, c.desktop);
        EXPECT_EQ(got, c.expected) << c.window.left << "," << c.window.top;
    }
}

} // namespace
} // namespace quillmere
