/*
 * Runs login-test against a simulated server and then reads the settings store to see what it left
 * there. A successful test stores the connection and the encoded password; a failed one must leave
 * the store as it was and keep the password out of its messages. Several tests therefore log in
 * once, take a copy of the stored values and compare it after each failure. The last test covers
 * certificates, from an untrusted one to a stored pin.
 */
#include "cli_test.h"
#include "core/settings/value_map.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

std::string storedText(const std::string& name) {
    return SettingsStore::getString(settingsFolder(), name);
}

// Decodes the password with its security string, both read from the same store, since the stored
// text alone is not the password.
std::string storedPassword() {
    SettingsStore registry(settingsFolder(), true);
    return decodeStoredPassword(registry.readString("bs2-password"),
                                readStringOrDefault(registry, "bs2-password-security-string"));
}

// The tests below overwrite entries by position: 4 is the address and 6 the port. Options added
// here must go at the end, or those tests would change the wrong argument.
std::vector<std::string> loginArgs(const SimulatedSite& site, const std::string& protocol) {
    return {"login-test",
            "--protocol",
            protocol,
            "--ip",
            "127.0.0.1",
            "--port",
            std::to_string(site.server.port()),
            "--user",
            "admin"};
}

TEST(CliLoginTest, StoresTheConnectionAsTheSettingsFrameDoes) {
    TempConfigDir config;
    SimulatedSite site(testing::smallSite());
    const std::string port = std::to_string(site.server.port());
    // The password comes from standard input, CR LF and all.
    CliResult result = runCliWith(loginArgs(site, "http"), "admin\r\n");
    testing::expectOutput(result, "BIOSTAR2 API COMMUNICATION\n");
    // Besides the values given as arguments, the two URLs and the port 3000 for "ta" are filled
    // in, and the certificate settings are stored as empty texts.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"bs2-api-protocol", "http"}, {"bs2-api-ip", "127.0.0.1"},
        {"bs2-api-port", port},       {"bs2-api-url", "http://127.0.0.1:" + port + "/api/"},
        {"bs2-api-ta-port", "3000"},  {"bs2-api-ta-url", "http://127.0.0.1:3000/tna/"},
        {"bs2-userid", "admin"},      {"bs2-api-ca-file", ""},
        {"bs2-api-pinned-key", ""},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(storedText(name), value) << name;
    }
    EXPECT_EQ(storedPassword(), "admin");
    // The stored text must differ from the password itself.
    EXPECT_NE(storedText("bs2-password"), "admin");

    // Without options the stored connection is tested again.
    site.server.clearRequests();
    // The password is still read from the input; only the address, port and user come from the
    // store.
    testing::expectOutput(runCliWith({"login-test"}, "admin\n"), "BIOSTAR2 API COMMUNICATION\n");
    ASSERT_FALSE(site.server.requests().empty());
    // Requests were cleared before, so the first one seen here belongs to the second test and
    // shows that the server was really asked.
    EXPECT_EQ(site.server.requests().front().path, "/api/login");
}

TEST(CliLoginTest, AFailedTestStoresNothingAndNeverShowsThePassword) {
    TempConfigDir config;
    SimulatedSite site(testing::smallSite());
    ASSERT_EQ(runCliWith(loginArgs(site, "http"), "admin\n").code, 0);
    // The state after one good login, so the comparison below would show a changed value as well
    // as an added one.
    const std::vector<SettingValue> before = SettingsStore(settingsFolder(), true).values();

    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string err_start;
    };
    std::vector<std::string> other_port = loginArgs(site, "http");
    other_port[6] = "1"; // nothing listens on port 1
    // One case is refused by the server and the other does not reach it, and both must end in the
    // same way.
    const std::vector<Case> cases = {
        {loginArgs(site, "http"), "Secret-Wrong-1\n", "Invalid Login\n"},
        {other_port, "admin\n", "Couldn't connect to server"},
    };
    for (const Case& c : cases) {
        CliResult result = runCliWith(c.args, c.input);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "BIOSTAR2 API COMMUNICATION - UNAVAILABLE\n");
        EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
        EXPECT_TRUE(result.err.ends_with("Nothing was stored.\n")) << result.err;
        EXPECT_EQ(result.err.find("Secret-Wrong-1"), std::string::npos);
        // Compared after each case, so the one that wrote something is the one that fails.
        EXPECT_EQ(SettingsStore(settingsFolder(), true).values(), before);
    }

    // With no input at all the command stops before the test, so even the "UNAVAILABLE" line is
    // missing.
    CliResult no_input = runCliWith(loginArgs(site, "http"), "");
    EXPECT_EQ(no_input.code, 1);
    EXPECT_EQ(no_input.out, "");
    EXPECT_EQ(no_input.err, "No password on standard input\n");
    EXPECT_EQ(SettingsStore(settingsFolder(), true).values(), before);
}

// A stored password that refers to a keyring item nobody can give (no keyring here, or the item
// gone): the report fails as a failed login, and login-test, the way to store a new password,
// still runs with the one it reads and stores it as "password-storage" says.
TEST(CliLoginTest, APasswordTheKeyringCannotGiveIsStoredAgainByALoginTest) {
    TempConfigDir config;
    SimulatedSite site(testing::smallSite());
    ASSERT_EQ(runCliWith(loginArgs(site, "http"), "admin\n").code, 0);
    // Replaces the good password with a reference to a keyring item that does not exist, leaving
    // the rest of the connection valid.
    SettingsStore::setString(settingsFolder(), "bs2-password", "keyring:no-such-item");
    SettingsStore::setString(settingsFolder(), "password-storage", "store");

    // The message must begin with the setting's name, which tells the user which value cannot be
    // read.
    const CliResult report = runCliWith({"report", "--all-zones"});
    EXPECT_EQ(report.code, 1);
    EXPECT_TRUE(report.err.starts_with("\"bs2-password\" is ")) << report.err;

    const CliResult stored = runCliWith({"login-test"}, "admin\n");
    testing::expectOutput(stored, "BIOSTAR2 API COMMUNICATION\n");
    // The new password replaces the keyring reference and can be read back without a keyring, so
    // the report below works again.
    EXPECT_EQ(storedPassword(), "admin");
    EXPECT_EQ(runCliWith({"report", "--all-zones"}).code, 0);
}

// A refused address is a wrong argument, with code 2, and is caught before anything is sent: the
// server sees no request and the store stays the same.
TEST(CliLoginTest, TheAddressMustBeAHostNameOrAnIpAddress) {
    TempConfigDir config;
    SimulatedSite site(testing::smallSite());
    ASSERT_EQ(runCliWith(loginArgs(site, "http"), "admin\n").code, 0);
    const std::vector<SettingValue> before = SettingsStore(settingsFolder(), true).values();
    site.server.clearRequests();
    const std::string refused = " is not a host name or an IP address (a port, a path or a "
                                "protocol are given apart)\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"someone:Secret-Pw@127.0.0.1",
         "--ip: The server address is refused: it holds user information (text before \"@\"); "
         "give the server's address alone, the login id and password apart\n"},
        {"127.0.0.1@evil.example",
         "--ip: The server address is refused: it holds user information (text before \"@\"); "
         "give the server's address alone, the login id and password apart\n"},
        {"127.0.0.1:8080", "--ip: The server address \"127.0.0.1:8080\"" + refused},
        {"http://server", "--ip: The server address \"http://server\"" + refused},
        {"server/api", "--ip: The server address \"server/api\"" + refused},
        {"two words", "--ip: The server address \"two words\"" + refused},
        {"10.0.0.300", "--ip: The server address \"10.0.0.300\"" + refused},
        {"-server", "--ip: The server address \"-server\"" + refused},
        {"", "--ip: The server address is empty\n"},
    };
    for (const auto& [ip, message] : cases) {
        SCOPED_TRACE(ip);
        std::vector<std::string> args = loginArgs(site, "http");
        args[4] = ip;
        CliResult result = runCliWith(args, "Secret-Pw\n");
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.out, "");
        // Compared in full, so an address that is echoed where it should not be fails here.
        EXPECT_EQ(result.err, message);
        EXPECT_EQ(result.err.find("Secret-Pw"), std::string::npos);
    }
    EXPECT_TRUE(site.server.requests().empty());
    EXPECT_EQ(SettingsStore(settingsFolder(), true).values(), before);

    // A host name, and the address in brackets when it is IPv6 (nothing listens there here).
    std::vector<std::string> by_name = loginArgs(site, "http");
    by_name[4] = "localhost";
    ASSERT_EQ(runCliWith(by_name, "admin\n").code, 0);
    EXPECT_EQ(storedText("bs2-api-ip"), "localhost");
    // Counted after the login by name, so the IPv6 attempt can be shown to add no request.
    const std::size_t requests = site.server.requests().size();
    std::vector<std::string> ipv6 = loginArgs(site, "http");
    ipv6[4] = "::1";
    CliResult on_ipv6 = runCliWith(ipv6, "admin\n");
    EXPECT_EQ(on_ipv6.code, 1) << on_ipv6.err; // the simulator listens on IPv4 only
    // A connection error and not a refused argument shows that "::1" was accepted as an address.
    EXPECT_TRUE(on_ipv6.err.starts_with("Couldn't connect to server")) << on_ipv6.err;
    EXPECT_EQ(site.server.requests().size(), requests);
}

// Follows the way from an unknown certificate to a trusted one: the failure shows the pin, the
// certificate can be shown alone, and the pin given as an option is stored and used again.
TEST(CliLoginTest, AnUntrustedCertificateIsShownWithHowToTrustIt) {
    TempConfigDir config;
    bs2sim::ServerOptions https;
    https.https = true;
    SimulatedSite site(testing::smallSite(), https);
    const std::string pin = site.server.pin();

    CliResult untrusted = runCliWith(loginArgs(site, "https"), "admin\n");
    EXPECT_EQ(untrusted.code, 1);
    EXPECT_EQ(untrusted.out, "BIOSTAR2 API COMMUNICATION - UNAVAILABLE\n");
    EXPECT_NE(untrusted.err.find("The server's certificate is not trusted. It presents:\n"
                                 "  subject: "),
              std::string::npos)
        << untrusted.err;
    EXPECT_NE(untrusted.err.find("  pin:     " + pin + "\n"), std::string::npos) << untrusted.err;
    // The pin is printed as an option ready to be copied, and it must be the key of this very
    // server.
    EXPECT_NE(untrusted.err.find("trust its key with:\n  --pin " + pin + "\n"), std::string::npos)
        << untrusted.err;
    EXPECT_EQ(storedText("bs2-api-url"), "");

    // Needs neither a user nor a password, and ends with 0 although the certificate is not
    // trusted, since showing it is all that was asked.
    CliResult shown =
        runCliWith({"login-test", "--protocol", "https", "--ip", "127.0.0.1", "--port",
                    std::to_string(site.server.port()), "--show-certificate"});
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("  pin:     " + pin + "\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("It is not trusted with these certificate settings: "),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(storedText("bs2-api-url"), "");

    std::vector<std::string> pinned = loginArgs(site, "https");
    pinned.insert(pinned.end(), {"--pin", pin});
    testing::expectOutput(runCliWith(pinned, "admin\n"), "BIOSTAR2 API COMMUNICATION\n");
    EXPECT_EQ(storedText("bs2-api-pinned-key"), pin);
    // The default port for "ta" follows the protocol: 3002 for https, where http gave 3000.
    EXPECT_EQ(storedText("bs2-api-ta-port"), "3002");

    // The stored pin serves the next test and the report run.
    testing::expectOutput(runCliWith({"login-test"}, "admin\n"), "BIOSTAR2 API COMMUNICATION\n");
    CliResult trusted = runCliWith({"login-test", "--show-certificate"});
    EXPECT_NE(trusted.out.find("It is trusted with these certificate settings.\n"),
              std::string::npos)
        << trusted.out;

    // A pin for another key must fail, even with the right one in the store, and must not replace
    // it.
    std::vector<std::string> wrong_pin = loginArgs(site, "https");
    wrong_pin.insert(wrong_pin.end(),
                     {"--pin", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="});
    CliResult refused = runCliWith(wrong_pin, "admin\n");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(storedText("bs2-api-pinned-key"), pin);
}

} // namespace
} // namespace quillmere
