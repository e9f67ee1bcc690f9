// The passwords kept in the system keyring (a GNOME Keyring of the test's own, on a private
// session bus: with_keyring.sh) or coded in the store, as "password-storage" says.

#include "../cli/cli_run.h"
#include "../cli/simulated_site.h"
#include "core/base/error.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/stored_secret.h"
#include "temp_config.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testing::TempConfigDir;

const std::string kPassword = "pàss wörd·ñ";

std::string storedValue(const std::string& name) {
    return SettingsStore(settingsFolder(), SettingsAccess::ReadOnly).readString(name);
}

// Keeps `password` as the store's "password-storage" says, as login-test does.
void keep(const std::string& name, const std::string& password) {
    SettingsStore registry(settingsFolder(), true);
    registry.writeString(name, keptPasswordValue(registry, name, password));
}

std::string read(const std::string& name) {
    SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
    return readStoredPassword(registry, name);
}

// The session bus taken away for as long as this lives: no Secret Service answers.
class NoSessionBus {
public:
    NoSessionBus() : address_(std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~NoSessionBus() { ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }
    NoSessionBus(const NoSessionBus&) = delete;
    NoSessionBus& operator=(const NoSessionBus&) = delete;

private:
    std::string address_;
};

TEST(Keyring, TheTestHasASessionBus) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run under dbus-run-session and with_keyring.sh";
}

TEST(Keyring, EachChoiceKeepsThePasswordWhereItSaysAndReadsItBack) {
    struct Case {
        const char* choice;
        bool in_keyring;
    };
    for (const Case& c :
         {Case{"", true}, Case{"auto", true}, Case{"keyring", true}, Case{"store", false}}) {
        SCOPED_TRACE(std::string("password-storage=") + c.choice);
        TempConfigDir config;
        SettingsStore::setString(settingsFolder(), "password-storage", c.choice);
        keep("bs2-password", kPassword);
        const std::string stored = storedValue("bs2-password");
        EXPECT_EQ(stored.find("pàss"), std::string::npos) << stored;
        EXPECT_EQ(stored.rfind(kKeyringReference, 0) == 0, c.in_keyring) << stored;
        SettingsStore registry(settingsFolder(), SettingsAccess::ReadOnly);
        if (!c.in_keyring) {
            // The coded value, as a .reg file shared with another installation carries it.
            EXPECT_EQ(decodeStoredPassword(stored, passwordSecurityString(registry)), kPassword);
        }
        // What the report's login and the connection page read: the same password.
        EXPECT_EQ(readStoredLogin(registry).password, kPassword);
        EXPECT_EQ(loadConnectionFields(registry).password, kPassword);

        // A new password replaces the keyring's item; the store keeps the same reference.
        keep("bs2-password", "second");
        EXPECT_EQ(read("bs2-password"), "second");
        if (c.in_keyring) {
            EXPECT_EQ(storedValue("bs2-password"), stored);
        }
    }
}

TEST(Keyring, TwoStoresKeepTwoPasswords) {
    TempConfigDir first;
    keep("smtp-password", "of the first");
    TempConfigDir second;
    keep("smtp-password", "of the second");
    EXPECT_NE(storedValue("smtp-password"), "");
    EXPECT_EQ(read("smtp-password"), "of the second");
}

TEST(Keyring, WithoutTheSecretServiceAutoCodesInTheStoreAndKeyringFails) {
    TempConfigDir config;
    keep("bs2-password", kPassword); // in the keyring, while it answers
    const std::string reference = storedValue("bs2-password");
    ASSERT_EQ(reference.rfind(kKeyringReference, 0), 0u) << reference;
    {
        NoSessionBus gone;
        // A reference the keyring cannot answer for here: a clear error, nothing guessed.
        try {
            read("bs2-password");
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::store);
            EXPECT_TRUE(e.message().starts_with(
                "\"bs2-password\" is in the system keyring, which cannot be read here ("))
                << e.message();
        }
        keep("smtp-password", kPassword);
        const std::string coded = storedValue("smtp-password");
        EXPECT_NE(coded.rfind(kKeyringReference, 0), 0u) << coded;
        EXPECT_EQ(read("smtp-password"), kPassword);

        SettingsStore::setString(settingsFolder(), "password-storage", "keyring");
        try {
            keep("smtp-password", "never stored");
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::store);
            EXPECT_TRUE(e.message().starts_with("The system keyring could not store the password"))
                << e.message();
        }
        EXPECT_EQ(storedValue("smtp-password"), coded);
    }
    EXPECT_EQ(read("bs2-password"), kPassword);
}

TEST(Keyring, AnItemGoneFromTheKeyringIsSaidSo) {
    TempConfigDir config;
    SettingsStore::setString(settingsFolder(), "bs2-password",
                             std::string(kKeyringReference) + "no-such-item");
    try {
        read("bs2-password");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  "\"bs2-password\" is no longer in the system keyring; store the password again");
    }
}

TEST(Keyring, TheCliStoresTheSmtpPasswordInTheKeyring) {
    TempConfigDir config;
    const testing::CliResult result =
        testing::runCliWith({"settings", "smtp-password"}, kPassword + "\n");
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(storedValue("smtp-password").rfind(kKeyringReference, 0), 0u);
    EXPECT_EQ(read("smtp-password"), kPassword);
    const testing::CliResult list = testing::runCliWith({"settings", "list"});
    EXPECT_NE(list.out.find("smtp-password\ttext\t(hidden)\n"), std::string::npos) << list.out;
}

// login-test keeps the BioStar 2 password in the keyring, and the report logs in with it; where
// the keyring cannot be reached the report says why and fails.
TEST(Keyring, LoginTestKeepsThePasswordThereAndTheReportLogsInWithIt) {
    TempConfigDir config;
    testing::SimulatedSite site(testing::smallSite());
    site.configure("not the password");
    const testing::CliResult login = testing::runCliWith({"login-test"}, "admin\n");
    ASSERT_EQ(login.code, 0) << login.err;
    const std::string stored = storedValue("bs2-password");
    EXPECT_EQ(stored.rfind(kKeyringReference, 0), 0u) << stored;

    const std::vector<std::string> report = {"report", "--all-zones", "--read-back",
                                             "-3650",  "--format",    "json"};
    const testing::CliResult listed = testing::runCliWith(report);
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"count\":"), std::string::npos) << listed.out;

    NoSessionBus gone;
    const testing::CliResult refused = testing::runCliWith(report);
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.starts_with(
        "\"bs2-password\" is in the system keyring, which cannot be read here ("))
        << refused.err;
    EXPECT_EQ(refused.out, "");
}

} // namespace
} // namespace quillmere
