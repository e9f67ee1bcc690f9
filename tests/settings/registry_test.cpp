/*
 * Exercises the settings store on real files: reading with defaults, writing typed values,
 * refusing files it must not touch, and keeping files private. The fixture gives a test its own
 * configuration folder, and tables of cases inside some tests set up another one for each case.
 * Expected failures pass through errorOf, which turns an exception into text that is compared with
 * the message built by openError. Where file modes or concurrent access matter, the work runs in
 * forked child processes that report back through their exit status. Several tests compare the
 * file's bytes before and after to prove that an operation left it alone.
 */
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "temp_config.h"

#include <climits>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere {
namespace {

using testing::damageBytes;
using testing::modeOf;
using testing::readBytes;
using testing::TempConfigDir;
using testing::writeBytes;

const std::string kOpenError = "Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere";

// The opening error with its cause, which names the settings file.
std::string openError(const TempConfigDir& config, const std::string& cause) {
    // The cause is appended without a separator, so the caller's text has to begin with its own
    // space or colon.
    return kOpenError + ": Settings store: " + config.file().string() + cause;
}

// Only Error is turned into text; another exception type passes through and fails the test. The
// fixed "(no error)" result makes a missing exception show up as an ordinary mismatch.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// The members are built in the order of their declaration, so the temporary configuration is in
// place before the folder name is asked for.
class Registry : public ::testing::Test {
protected:
    TempConfigDir config;
    const std::string folder = settingsFolder();
};

TEST_F(Registry, FirstRunCreatesPrivateStoreAndEveryReadFallsBackToItsDefault) {
    // Opening without permission to create must fail and must also leave no folder behind, which
    // the next check confirms.
    EXPECT_EQ(errorOf([&] { SettingsStore(folder, false); }), openError(config, " does not exist"));
    EXPECT_FALSE(std::filesystem::exists(config.folder()));

    // A restrictive umask must not leave the owner without access, nor a loose one open it up.
    mode_t old = ::umask(0277);
    SettingsStore registry(folder, true);
    ::umask(old);
    // The umask 0277 takes away the owner's write permission: a folder requested as 0700 would end
    // up as 0500 and a file requested as 0600 as 0400. Seeing the full modes here shows that they
    // do not depend on the umask.
    EXPECT_EQ(modeOf(config.folder()), 0700u);
    EXPECT_EQ(modeOf(config.file()), 0600u);
    EXPECT_EQ(registry.currentPath(), "\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere");
    EXPECT_NO_THROW(SettingsStore(folder, false)); // the key exists now, though it is empty

    const std::pair<const char*, std::int32_t> integers[] = {{"zone_list_selected", 0},
                                                             {"Left", 0},
                                                             {"Top", 0},
                                                             {"Width", 472},
                                                             {"Height", 586},
                                                             {"WindowState", 0},
                                                             {"FDevSCT.Width", 890},
                                                             {"FDevSCT.Height", 550},
                                                             {"bs2-api-connect-timeout", 10},
                                                             {"bs2-api-timeout", 120},
                                                             {"report-connections", 4}};
    for (auto [name, expected] : integers) {
        // The default comes from the OrDefault helper and not from the store: a plain readInteger
        // of the same missing name throws.
        EXPECT_EQ(readIntegerOrDefault(registry, name), expected) << name;
        EXPECT_THROW(registry.readInteger(name), Error) << name;
    }
    const std::pair<const char*, bool> booleans[] = {{"show_clock_type_in", true},
                                                     {"show_clock_type_out", false},
                                                     {"show_clock_type_count", true},
                                                     {"device_541531029", false}};
    for (auto [name, expected] : booleans) {
        EXPECT_EQ(readBoolOrDefault(registry, name), expected) << name;
    }
    const std::pair<const char*, std::string> texts[] = {
        {"json_zones", "{\"zones\":[]}"},
        {"bs2-api-protocol", "https"},
        {"bs2-api-port", "443"},
        {"bs2-api-ta-port", "3002"},
        {"bs2-api-url", ""},
        {"bs2-password", ""},
        {"bs2-password-security-string",
         utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())},
        {"541531029_tnakey_3_location_id", ""}};
    for (const auto& [name, expected] : texts) {
        EXPECT_EQ(readStringOrDefault(registry, name), expected) << name;
        // A plain read of a missing text gives an empty string and no error, unlike the integer
        // read above.
        EXPECT_EQ(registry.readString(name), "") << name;
    }
    EXPECT_TRUE(registry.values().empty()); // reading wrote nothing
}

TEST_F(Registry, OneShotOperationsKeepTheRegistryKinds) {
    const std::string f = folder;
    EXPECT_EQ(errorOf([&] { SettingsStore::getInteger(f, "zone_list_selected"); }),
              "\"zone_list_selected\" integer don't exists.");

    SettingsStore::setString(f, "E_ReportHeader", "Planta 1");
    // The smallest 32-bit value shows that the sign and the full range survive storage.
    SettingsStore::setInteger(f, "Width", INT_MIN);
    SettingsStore::setBool(f, "show_clock_type_in", true);
    SettingsStore::setBool(f, "show_clock_type_out", false);
    SettingsStore::setInteger(f, "report-connections", 5);

    EXPECT_EQ(SettingsStore::getString(f, "E_ReportHeader"), "Planta 1");
    EXPECT_EQ(SettingsStore::getInteger(f, "Width"), INT_MIN);
    // Booleans share the integer kind: true is stored as 1 and false as 0, so both can be read
    // back as integers.
    EXPECT_EQ(SettingsStore::getInteger(f, "show_clock_type_in"), 1);
    EXPECT_EQ(SettingsStore::getInteger(f, "show_clock_type_out"), 0);
    EXPECT_TRUE(SettingsStore::getBool(f, "report-connections")); // any non-zero word is true

    // A text is no integer and no boolean; an integer is no text.
    EXPECT_EQ(errorOf([&] { SettingsStore::getInteger(f, "E_ReportHeader"); }),
              "\"E_ReportHeader\" integer don't exists.");
    // getBool answers false both for a text and for a missing value. A caller that has to tell
    // these apart uses getBoolExcept, which has a different message for each.
    EXPECT_FALSE(SettingsStore::getBool(f, "E_ReportHeader"));
    EXPECT_EQ(errorOf([&] { SettingsStore::getBoolExcept(f, "E_ReportHeader"); }),
              "Invalid data type for 'E_ReportHeader'");
    EXPECT_EQ(errorOf([&] { SettingsStore::getString(f, "Width"); }),
              "Invalid data type for 'Width'");

    EXPECT_FALSE(SettingsStore::getBool(f, "device_7"));
    EXPECT_EQ(errorOf([&] { SettingsStore::getBoolExcept(f, "device_7"); }),
              "Failed to get data for 'device_7'");

    SettingsStore::delValue(f, "E_ReportHeader");
    SettingsStore::delValue(f, "E_ReportHeader"); // deleting a missing value is no error
    // Once deleted, the text reads as empty, just like one that was never written.
    EXPECT_EQ(SettingsStore::getString(f, "E_ReportHeader"), "");

    // Writing a value of another kind replaces the kind.
    SettingsStore::setString(f, "Width", "wide");
    EXPECT_EQ(SettingsStore::getString(f, "Width"), "wide");
}

TEST_F(Registry, ValueNamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    SettingsStore registry(folder, true);
    registry.writeString("E_ReportHeader", "first");
    // The second write finds the existing value despite the different case, replaces its text and
    // leaves the stored spelling alone. The list further down therefore holds one entry, named as
    // in the first write.
    registry.writeString("E_REPORTHEADER", "second");
    registry.writeBool("Device_12", true);
    EXPECT_EQ(registry.readString("e_reportheader"), "second");
    EXPECT_TRUE(registry.readBool("DEVICE_12"));
    EXPECT_TRUE(registry.valueExists("device_12"));
    EXPECT_TRUE(registry.deleteValue("DEVICE_12"));
    // The result tells whether something was removed, so a repeated delete gives false without
    // raising an error.
    EXPECT_FALSE(registry.deleteValue("device_12"));

    std::vector<SettingValue> values = registry.values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], SettingValue::Text("E_ReportHeader", "second"));
    // Another folder is another key of the same store, missing until something creates it.
    EXPECT_EQ(errorOf([] { SettingsStore("BS2_Other", false); }),
              "Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Other: Settings store: " +
                  config.file().string() + " holds no such settings key");
    // The order matters here: this one-shot read creates the key as a side effect, which is why
    // the open without creation succeeds on the next line although it failed just before.
    EXPECT_EQ(SettingsStore::getString("BS2_Other", "E_ReportHeader"), "");
    EXPECT_NO_THROW(SettingsStore("BS2_Other", false));
}

TEST_F(Registry, AddJSONEscapeCodesDoublesBackslashesThenEscapesQuotes) {
    // Doubling has to come first. For a backslash followed by a quote, it gives two backslashes
    // and the quote, and escaping the quote then adds a third backslash. The reverse order would
    // double the backslash that protects the quote and leave the quote bare.
    const std::pair<std::string, std::string> cases[] = {
        {"Zone \"A\\B\"", "Zone \\\"A\\\\B\\\""},
        {"a\"b\\c", "a\\\"b\\\\c"}, // one quote and one backslash: two characters longer
        {"\\\"", "\\\\\\\""},       // the backslash put before a quote is not doubled again
        {"", ""},
        {"plain", "plain"}};
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(SettingsStore::addJsonEscapeCodes(input), expected) << input;
    }
}

// Runs `body` in a child process, as another user when this one is root (so that file modes
// apply); returns the child's exit status.
int inChildProcess(const std::function<int()>& body) {
    // The body runs in a copy of the process, so a failed expectation inside it would not reach
    // the parent's test result. It has to report through its return value.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Root ignores file modes, so the child gives up that identity. The group is changed
        // first, because after setuid the process would no longer be permitted to change it.
        // Status 99 marks a failure to switch.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status of its own, so 100 stands for that case.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

void makeForeignDatabase(const std::filesystem::path& file, const char* sql) {
    // SQLite is used directly, without the store's own checks. Opening creates a missing file and
    // keeps an existing one, so the same helper can make a foreign database or alter a store
    // already written.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(Registry, AFileThatCannotBeOpenedRaisesTheOpeningErrorAndIsLeftUntouched) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> prepare;
        bool otherUser;    // needs a user the file's mode applies to
        std::string cause; // after "<opening error>: Settings store: <file>"
    };
    const Case cases[] = {
        {"garbage", [](auto& file) { writeBytes(file, std::string(3000, '\x5a') + "\n\x01"); },
         false, ": command failed: file is not a database"},
        {"another program's database",
         [](auto& file) {
             // This is a well-formed SQLite database, so it is the contents and not the file
             // format that must lead to the refusal.
             makeForeignDatabase(file, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1)");
         },
         false, " belongs to another program"},
        {"a newer layout",
         [&](auto& file) {
             // A genuine store is written first and only its version number is raised afterwards,
             // so nothing but the version can cause the refusal.
             SettingsStore(folder, true).writeString("bs2-userid", "admin");
             makeForeignDatabase(file, "PRAGMA user_version = 9");
         },
         false, " was written by a newer version"},
        {"unreadable",
         [](auto& file) {
             writeBytes(file, "");
             std::filesystem::permissions(file, std::filesystem::perms::none);
         },
         true, " cannot be opened: unable to open database file"},
        {"read-only",
         [&](auto& file) {
             // The store must be written before its mode is reduced to read-only, as the refusal
             // tested here would otherwise stop the preparation itself.
             SettingsStore(folder, true).writeString("bs2-userid", "admin");
             std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
         },
         true, " is not writable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new configuration folder for each case keeps a file prepared for one from being met by
        // the next.
        TempConfigDir dir;
        std::filesystem::create_directories(dir.folder());
        c.prepare(dir.file());
        // The bytes are taken after the preparation and before the first attempt to open, so any
        // change made by a refused open shows up below.
        std::string before = readBytes(dir.file());
        if (c.otherUser) {
            // The other user must reach the folder to meet the file's own mode.
            std::filesystem::permissions(dir.root(), std::filesystem::perms::all);
            // Both the root and the settings folder are opened up, since lacking access to either
            // would produce a different error from the one the file's mode causes.
            std::filesystem::permissions(dir.folder(), std::filesystem::perms::all);
            int status = inChildProcess([&] {
                const std::string error =
                    errorOf([&] { SettingsStore::setString(folder, "bs2-userid", "x"); });
                // The comparison is made inside the child because its error text is not passed
                // back; 0 means the message matched and 1 that it did not.
                return error == openError(dir, c.cause) ? 0 : 1;
            });
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_EQ(errorOf([&] { SettingsStore::setString(folder, "bs2-userid", "x"); }),
                      openError(dir, c.cause));
            // Opening the store has to fail in the same way as a one-shot write, even with
            // creation turned off.
            EXPECT_EQ(errorOf([&] { SettingsStore(folder, false); }), openError(dir, c.cause));
        }
        EXPECT_EQ(readBytes(dir.file()), before);
        // SQLite keeps a rollback journal beside the database during a write transaction. A
        // leftover journal would mean that a write had begun on a file that was refused.
        EXPECT_FALSE(std::filesystem::exists(dir.folder() / "settings.db-journal"));
    }
}

// A store of `count` values "value_01" ... with texts long enough to fill several pages.
void fillStore(const std::string& folder, int count) {
    std::vector<SettingChange> changes;
    for (int i = 1; i <= count; ++i) {
        char name[16];
        // Two digits keep the names equally long and make their text order match their number
        // order, up to 99. The damage test relies on both.
        std::snprintf(name, sizeof name, "value_%02d", i);
        changes.push_back({SettingValue::Text(name, std::string(80, 'x')), false});
    }
    // All values go in through a single apply call, and the temporary store is gone when the
    // function returns.
    SettingsStore(folder, true).apply(changes);
}

TEST_F(Registry, ReadOnlyAccessNeverChangesTheFile) {
    // No store yet: an empty key, and nothing is created.
    {
        // With read-only access a missing store is not an error: it acts as an empty key, and only
        // writing is refused.
        SettingsStore missing(folder, SettingsAccess::ReadOnly);
        EXPECT_TRUE(missing.readOnly());
        EXPECT_TRUE(missing.values().empty());
        EXPECT_EQ(missing.readString("bs2-userid"), "");
        EXPECT_EQ(errorOf([&] { missing.writeString("bs2-userid", "x"); }),
                  "Settings store: " + config.file().string() + " is open for reading only");
    }
    EXPECT_FALSE(std::filesystem::exists(config.folder()));

    fillStore(folder, 84);
    SettingsStore::setInteger(folder, "zone_list_selected", 2);
    const std::string before = readBytes(config.file());
    {
        SettingsStore registry(folder, SettingsAccess::ReadOnly);
        // The 84 values of fillStore and the one integer written after them make 85.
        EXPECT_EQ(registry.values().size(), 85u);
        EXPECT_EQ(registry.readInteger("zone_list_selected"), 2);
        EXPECT_THROW(registry.apply({{SettingValue::Integer("zone_list_selected", 0), false}}),
                     Error);
        EXPECT_THROW(registry.deleteValue("zone_list_selected"), Error);
        // A key missing from an existing store also reads as empty in this mode, whereas opening
        // it with creation set to false raises an error.
        EXPECT_EQ(SettingsStore("BS2_Other", SettingsAccess::ReadOnly).values().size(), 0u);
    }
    EXPECT_EQ(readBytes(config.file()), before);
    EXPECT_FALSE(std::filesystem::exists(config.folder() / "settings.db-journal"));
    // This check uses the one-shot call, which opens the store anew, to confirm that the refused
    // write of 0 and the refused delete had no effect.
    EXPECT_EQ(SettingsStore::getInteger(folder, "zone_list_selected"), 2);
}

TEST_F(Registry, ADamagedStoreSaysSoAndIsLeftAsItIs) {
    fillStore(folder, 84);
    // Both names have eight characters, so the bytes around them keep their positions and the file
    // still opens as a database. The row now called value_99 sits between value_41 and value_43,
    // which breaks the key order that the expected message reports.
    const std::string damaged = damageBytes(config.file(), "value_42", "value_99");
    ASSERT_FALSE(damaged.empty());
    const std::string expected = openError(config, " is damaged (row not in PRIMARY KEY order "
                                                   "for registry_values); restore it from a "
                                                   "backup or import an exported .reg file into "
                                                   "a new one");
    // Read-only opening runs the integrity check by itself, so the constructor already throws.
    EXPECT_EQ(errorOf([&] { SettingsStore(folder, SettingsAccess::ReadOnly); }), expected);
    SettingsStore writer(folder, true); // opening to write does not check: the CLI asks for it
    EXPECT_EQ(errorOf([&] { writer.checkIntegrity(); }), expected);
    // The comparison is with the damaged bytes: neither the check nor opening for writing may
    // attempt a repair.
    EXPECT_EQ(readBytes(config.file()), damaged);
}

TEST_F(Registry, AFolderOrFileOpenToOthersIsMadePrivateAndNamed) {
    struct Case {
        const char* what;
        std::filesystem::perms folder;
        std::filesystem::perms file;
        std::vector<std::string> warnings; // {folder} and {file} stand for the paths
        mode_t folder_after;
        mode_t file_after;
    };
    using P = std::filesystem::perms;
    const P folder_0755 =
        P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;
    const P file_0644 = P::owner_read | P::owner_write | P::group_read | P::others_read;
    // A private folder gives no warning. A folder open to others is narrowed to 0700 and reported.
    // One with the sticky bit, like a common temporary folder, keeps mode 1777 and brings advice
    // instead, but the file inside it is still narrowed to 0600.
    const std::vector<Case> cases = {
        {"private", P::owner_all, P::owner_read | P::owner_write, {}, 0700, 0600},
        {"folder open",
         folder_0755,
         P::owner_read | P::owner_write,
         {"the settings folder {folder} was open to other users (mode 0755); it is now 0700"},
         0700,
         0600},
        {"both open",
         folder_0755,
         file_0644,
         {"the settings folder {folder} was open to other users (mode 0755); it is now 0700",
          "the settings file {file} was open to other users (mode 0644); it is now 0600"},
         0700,
         0600},
        {"shared folder",
         P::all | P::sticky_bit,
         P::owner_read | P::owner_write | P::group_read,
         {"the settings folder {folder} is shared with other users (mode 1777); keep the "
          "settings in a folder of your own",
          "the settings file {file} was open to other users (mode 0640); it is now 0600"},
         01777,
         0600},
    };
    // The modes are corrected with read-only access too, as that promise concerns the file's
    // contents and not its permissions.
    for (SettingsAccess access : {SettingsAccess::ReadWrite, SettingsAccess::ReadOnly}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TempConfigDir dir;
            SettingsStore::setString(folder, "bs2-userid", "admin");
            // The modes are loosened only after the value is written, because opening the store
            // for that write would have tightened them again.
            std::filesystem::permissions(dir.folder(), c.folder);
            std::filesystem::permissions(dir.file(), c.file);
            std::vector<std::string> warnings;
            // The sink is shared by the whole process and holds a reference to this iteration's
            // list. The previous sink is put back before the list goes out of scope, so later
            // warnings cannot reach a dead object.
            SettingsWarningSink previous = setSettingsWarningSink(
                [&warnings](const std::string& text) { warnings.push_back(text); });
            EXPECT_EQ(SettingsStore(folder, access).readString("bs2-userid"), "admin");
            setSettingsWarningSink(std::move(previous));
            std::vector<std::string> expected;
            for (std::string warning : c.warnings) {
                // The paths differ from case to case, so the marks in the table are replaced here.
                // A warning without a given mark passes through unchanged.
                for (auto [mark, path] : {std::pair{std::string("{folder}"), dir.folder()},
                                          std::pair{std::string("{file}"), dir.file()}}) {
                    if (std::size_t at = warning.find(mark); at != std::string::npos) {
                        warning.replace(at, mark.size(), path.string());
                    }
                }
                expected.push_back(warning);
            }
            EXPECT_EQ(warnings, expected);
            EXPECT_EQ(modeOf(dir.folder()), c.folder_after);
            EXPECT_EQ(modeOf(dir.file()), c.file_after);
        }
    }
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNoValue) {
    constexpr int kWrites = 120;
    // Opened and read before any write, read again after them all; its reads must leave no lock.
    SettingsStore watcher(folder, true);
    // This read happens before the children start. If it left a lock or a fixed view of the file
    // behind, the children would be blocked or the final reads would miss their values.
    EXPECT_EQ(watcher.readString("p0_1"), "");
    // The pipe serves as a starting gate: the children block on reading it until the parent has
    // created both.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char go = 0;
            // One byte releases one child. If the parent ended without writing, the read would
            // return 0 and the child would leave with status 2 instead of waiting forever.
            if (::read(start[0], &go, 1) != 1) {
                ::_exit(2);
            }
            try {
                // The child opens its own store after the fork, because an SQLite connection must
                // not be carried into a child process. The inherited watcher is left unused here.
                SettingsStore own(folder, true);
                for (int i = 0; i < kWrites; ++i) {
                    std::string name = "p" + std::to_string(child) + "_" + std::to_string(i);
                    // Even numbers go through the one-shot call, which opens the store for that
                    // write, and odd ones through the store kept open, so both ways of writing
                    // compete for the file.
                    if (i % 2 == 0) {
                        SettingsStore::setInteger(folder, name, i);
                    } else {
                        own.writeString(name, std::to_string(i));
                    }
                    own.writeInteger("last_writer", child); // both fight over one value too
                }
            } catch (const Error&) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    // Two bytes are written because each child consumes one.
    ASSERT_EQ(::write(start[1], "gg", 2), 2); // release both at once
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A lock that could not be obtained would appear as an Error in the child and give status
        // 1, so this also checks that waiting writers succeed in the end.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::vector<SettingValue> values = watcher.values();
    // Two children with 120 names each make 240 values, and the shared last_writer adds one. Its
    // content is not checked, since either child may write last.
    EXPECT_EQ(values.size(), 2u * kWrites + 1);
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < kWrites; ++i) {
            std::string name = "p" + std::to_string(child) + "_" + std::to_string(i);
            if (i % 2 == 0) {
                EXPECT_EQ(watcher.readInteger(name), i) << name;
            } else {
                EXPECT_EQ(watcher.readString(name), std::to_string(i)) << name;
            }
        }
    }
}

TEST_F(Registry, TheStoreLivesInTheUsersConfigurationFolderUnlessMoved) {
    struct Case {
        const char* moved;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // The rows show the order of precedence. QUILLMERE_CONFIG_DIR wins and is used without a
    // BS2_Quillmere subfolder; next comes XDG_CONFIG_HOME, provided it is an absolute path; then
    // .config under the home folder. An empty variable counts as unset.
    const Case cases[] = {
        {"/tmp/qm-moved", "/x/config", "/home/u", "/tmp/qm-moved/settings.db"},
        {nullptr, "/x/config", "/home/u", "/x/config/BS2_Quillmere/settings.db"},
        {nullptr, "relative/config", "/home/u", "/home/u/.config/BS2_Quillmere/settings.db"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/BS2_Quillmere/settings.db"},
        {"", "", "/home/u", "/home/u/.config/BS2_Quillmere/settings.db"},
    };
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // The text is copied because the pointer from getenv may become invalid once the variable
        // is changed.
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto set = [](const char* name, const char* value) {
        // A null pointer removes the variable and an empty string sets it to empty, so the table
        // can test the two states separately.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    std::optional<std::string> xdg = saved("XDG_CONFIG_HOME");
    std::optional<std::string> home = saved("HOME");
    for (const Case& c : cases) {
        set("QUILLMERE_CONFIG_DIR", c.moved);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(settingsFilePath(), c.expected) << c.expected;
    }
    set("XDG_CONFIG_HOME", xdg ? xdg->c_str() : nullptr);
    set("HOME", home ? home->c_str() : nullptr);
    // The last case left QUILLMERE_CONFIG_DIR empty, so the fixture's folder has to be selected
    // again before the test ends.
    config.use(config.folder());
}

} // namespace
} // namespace quillmere
