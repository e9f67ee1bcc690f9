/*
 * Runs the "settings" subcommands (set, get, list, delete, import, export) through runCliWith and
 * checks the exit code, standard output and error text of each against exact expectations. A
 * TempConfigDir comes first in a test, because settingsFolder() is then the folder that both the
 * commands and the test's own SettingsStore calls work on. Tests usually seed values through
 * SettingsStore, run a command, then look at the store again through stored() or at the raw bytes
 * of its file. Refusals are checked twice, by their message and by the seeded value still being
 * there. Input files for import come from writeRegFile, whose fixed heading decides the line
 * numbers in the expected messages.
 */
#include "../settings/temp_config.h"
#include "cli_run.h"
#include "core/base/text.h"
#include "core/settings/password_codec.h"
#include "core/settings/reg_file.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testing::CliResult;
using testing::runCliWith;
using testing::TempConfigDir;

// Opens the store anew at each call, so the answer is what the command left behind and not
// something held by an earlier object. The result is empty when there is no value of that name;
// tests that go straight to ->text count on the value being there.
std::optional<SettingValue> stored(const std::string& name) {
    return SettingsStore(settingsFolder(), true).readValue(name);
}

// A .reg file of the settings key holding `lines`, in the folder of `config`.
std::filesystem::path writeRegFile(const TempConfigDir& config, const std::string& name,
                                   const std::vector<std::string>& lines,
                                   const std::string& eol = "\r\n") {
    std::string text = "Windows Registry Editor Version 5.00" + eol + eol +
                       "[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere]" +
                       eol;
    for (const std::string& line : lines) {
        text += line + eol;
    }
    // Does nothing when the folder is already there, so tests may call this helper repeatedly or
    // create the root themselves first.
    std::filesystem::create_directories(config.root());
    testing::writeBytes(config.root() / name, text);
    return config.root() / name;
}

// One run of "settings set" in a store of its own. An empty `shown` means the "settings get" step
// is left out, not that an empty output is expected.
struct SetCase {
    const char* label;
    std::vector<std::string> args; // after "settings set"
    SettingValue expected;
    std::string shown; // what "settings get <name>" prints
};

// An explicit --kind wins; without it the kind comes from what the program reads under that name,
// and a name it does not know is stored as text. So "12" under my-note stays the text "12", while
// "3" under zone_list_selected becomes the integer 3, and "x" is accepted there only because
// --kind text is given.
TEST(CliSettings, SetStoresTheKindAskedForOrTheOneTheProgramReads) {
    const std::vector<SetCase> cases = {
        {"unknown name: text", {"my-note", "12"}, SettingValue::Text("my-note", "12"), "12\n"},
        {"map integer",
         {"zone_list_selected", "3"},
         SettingValue::Integer("zone_list_selected", 3),
         "3\n"},
        {"map boolean, word",
         {"show_clock_type_out", "TRUE"},
         SettingValue::Boolean("show_clock_type_out", true),
         "true\n"},
        {"map boolean, digit",
         {"device_541531001", "0"},
         SettingValue::Boolean("device_541531001", false),
         "false\n"},
        {"map text",
         {"541531001_tnakey_1_location_id", "Plant#Hall"},
         SettingValue::Text("541531001_tnakey_1_location_id", "Plant#Hall"),
         "Plant#Hall\n"},
        {"explicit integer",
         {"Counter", "-2147483648", "--kind", "integer"},
         SettingValue::Integer("Counter", INT32_MIN),
         "-2147483648\n"},
        {"explicit text over the map",
         {"zone_list_selected", "x", "--kind", "text"},
         SettingValue::Text("zone_list_selected", "x"),
         ""},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case: zone_list_selected occurs twice, first as an integer and
        // then as text, and the second must not find what the first stored.
        TempConfigDir config;
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult set = runCliWith(args);
        EXPECT_EQ(set.code, 0) << set.err;
        EXPECT_EQ(set.out, "");
        // Compares with a whole SettingValue built for the expected kind, so a right-looking text
        // stored under the wrong kind does not pass.
        EXPECT_EQ(stored(c.expected.name), c.expected);
        // The last case has no `shown`: it stores text under a name that is otherwise read as an
        // integer, and only the stored value is checked.
        if (!c.shown.empty()) {
            CliResult get = runCliWith({"settings", "get", c.expected.name});
            EXPECT_EQ(get.code, 0) << get.err;
            EXPECT_EQ(get.out, c.shown);
        }
    }
}

// 2147483648 is one more than the largest 32-bit signed integer and must be refused, not wrapped
// to a negative number. The "yes" case shows that --kind also chooses which form is checked: the
// message speaks of a boolean although the name is normally an integer.
TEST(CliSettings, SetRefusesValuesOfTheWrongFormAndKeepsTheStoredOne) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"zone_list_selected", "abc"},
         "\"abc\" is not a whole number from -2147483648 to 2147483647 (value "
         "\"zone_list_selected\")\n"},
        {{"zone_list_selected", "2147483648"},
         "\"2147483648\" is not a whole number from -2147483648 to 2147483647 (value "
         "\"zone_list_selected\")\n"},
        {{"zone_list_selected", "yes", "--kind", "boolean"},
         "\"yes\" is not a boolean: use true, false, 1 or 0 (value \"zone_list_selected\")\n"},
    };
    for (const auto& [args, message] : cases) {
        TempConfigDir config;
        // The 5 is there to be kept. Without a value beforehand, a failed command that cleared or
        // overwrote the entry could not be told from one that left it alone.
        SettingsStore::setInteger(settingsFolder(), "zone_list_selected", 5);
        std::vector<std::string> full = {"settings", "set"};
        full.insert(full.end(), args.begin(), args.end());
        CliResult result = runCliWith(full);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, message);
        EXPECT_EQ(stored("zone_list_selected"), SettingValue::Integer("zone_list_selected", 5));
    }
}

// The texts "event_type_punches" refuses, each with the end of its message.
const std::string kEventTypesRule =
    "\"event_type_punches\" must list event-type codes as '4865','4867' (whole numbers from 0 to "
    "2147483647, each in single quotes, separated by commas)";
// The whole message is kEventTypesRule followed by the second text here. The text is taken apart
// at the commas and the message quotes the first entry that fails: in the first row that is
// '4865'] and nothing after the comma. An entry of blanks alone is reported as empty, and twenty
// digits are refused because they exceed 2147483647.
const std::vector<std::pair<std::string, std::string>> kHostileEventTypes = {
    {"'4865'],\"injected\":[\"x", ": \"'4865']\" is not one"},
    {"'4865'\"", ": \"'4865'\"\" is not one"},
    {"'4865']", ": \"'4865']\" is not one"},
    {"'4865', ,'4867'", ": an entry is empty"},
    {"'99999999999999999999'", ": \"'99999999999999999999'\" is not one"},
};

// Covers three outcomes in one store: malformed lists, a wrong kind, and the accepted spellings.
// The refused ones run first, while the seeded '4865' is still the stored value to compare with.
TEST(CliSettings, SetTakesOnlyAListOfEventTypeCodesForThePunchEventTypes) {
    TempConfigDir config;
    SettingsStore::setString(settingsFolder(), "event_type_punches", "'4865'");
    for (const auto& [text, fault] : kHostileEventTypes) {
        CliResult result = runCliWith({"settings", "set", "event_type_punches", text});
        EXPECT_EQ(result.code, 1) << text;
        EXPECT_EQ(result.err, kEventTypesRule + fault + "\n") << text;
        EXPECT_EQ(stored("event_type_punches"), SettingValue::Text("event_type_punches", "'4865'"))
            << text;
    }
    // 4865 would be a valid code, so the refusal is about the kind alone. The name is given in
    // capitals and the message shows it in lower case, so the check cannot be passed by changing
    // the case of the name.
    CliResult integer =
        runCliWith({"settings", "set", "EVENT_TYPE_PUNCHES", "4865", "--kind", "integer"});
    EXPECT_EQ(integer.code, 1);
    EXPECT_EQ(integer.err,
              "\"event_type_punches\" must be text ('4865','4867'), not of kind integer\n");
    // The forms a list is read in are stored as they are given.
    for (const char* text : {"'4865','4867'", "4865, 4867", "\"4865\"", ""}) {
        // Each accepted text replaces the one before it. The last is empty and is taken as a
        // value, unlike an empty entry between two commas.
        CliResult result = runCliWith({"settings", "set", "event_type_punches", text});
        EXPECT_EQ(result.code, 0) << text << result.err;
        EXPECT_EQ(stored("event_type_punches"), SettingValue::Text("event_type_punches", text));
    }
}

// An import is all or nothing. The file puts a good bs2-userid before the bad list, so an import
// that wrote values as it read them would leave "other" in the store.
TEST(CliSettings, ImportOfPunchEventTypesThatAreNotCodesFailsAndChangesNothing) {
    TempConfigDir config;
    std::filesystem::create_directories(config.root());
    SettingsStore::setString(settingsFolder(), "event_type_punches", "'4865'");
    SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");
    for (const auto& [text, fault] : kHostileEventTypes) {
        std::string escaped;
        for (const char c : text) {
            // Inside a quoted .reg string a quote or backslash needs a backslash before it:
            // '4865'" is written as '4865'\". Unescaped, the quote would end the string early and
            // the import would fail on the form of the line, not on the list of codes.
            escaped += c == '"' || c == '\\' ? std::string{'\\', c} : std::string{c};
        }
        const auto file = writeRegFile(
            config, "other.reg",
            {"\"bs2-userid\"=\"other\"", "\"event_type_punches\"=\"" + escaped + "\""});
        CliResult result = runCliWith({"settings", "import", file.string()});
        EXPECT_EQ(result.code, 1) << text;
        EXPECT_EQ(result.out, "") << text;
        EXPECT_EQ(result.err, "Settings file, line 5: " + kEventTypesRule + fault + "\n") << text;
        EXPECT_EQ(stored("event_type_punches")->text, "'4865'") << text;
        EXPECT_EQ(stored("bs2-userid")->text, "admin") << text;
    }
    const auto dword = writeRegFile(config, "dword.reg", {"\"event_type_punches\"=dword:00001301"});
    CliResult refused = runCliWith({"settings", "import", dword.string()});
    EXPECT_EQ(refused.err, "Settings file, line 4: \"event_type_punches\" must be text "
                           "('4865','4867'), not of kind integer\n");
    EXPECT_EQ(stored("event_type_punches")->text, "'4865'");

    // A file that deletes the value, or holds a list of codes, is taken.
    const auto good =
        writeRegFile(config, "good.reg", {"\"event_type_punches\"=\"'4865','4867'\""});
    EXPECT_EQ(runCliWith({"settings", "import", good.string()}).code, 0);
    EXPECT_EQ(stored("event_type_punches")->text, "'4865','4867'");
    const auto removal = writeRegFile(config, "removal.reg", {"\"event_type_punches\"=-"});
    EXPECT_EQ(runCliWith({"settings", "import", removal.string()}).code, 0);
    // The value must be gone, not stored as an empty text, which stored() would return as a
    // present value.
    EXPECT_FALSE(stored("event_type_punches"));
}

// A missing value and a value of another kind are different failures with different messages,
// while a missing text value is no failure at all.
TEST(CliSettings, GetFailsWhereTheStoresReadFails) {
    TempConfigDir config;
    // Stored as text although "settings get" reads this name as another kind by default. The
    // digits make the point: "12" is not converted to a number on reading.
    SettingsStore::setString(settingsFolder(), "Left", "12");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    // For datetime_from_type and show_clock_type_in a missing value gives code 1; for missing-text
    // it gives an empty line and code 0. "left" with --kind text finds "Left", so the name's case
    // does not matter and the option overrides the default kind. An unknown kind is an error of
    // usage, code 2.
    const std::vector<Case> cases = {
        {{"datetime_from_type"}, 1, "", "Failed to get data for 'datetime_from_type'\n"},
        {{"Left"}, 1, "", "Invalid data type for 'Left'\n"},
        {{"left", "--kind", "text"}, 0, "12\n", ""},
        {{"missing-text"}, 0, "\n", ""},
        {{"show_clock_type_in"}, 1, "", "Failed to get data for 'show_clock_type_in'\n"},
        {{"Left", "--kind", "bogus"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"settings", "get"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult result = runCliWith(args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.out, c.out);
        // For a usage error only the mention of --kind is required, so the rest of the help text
        // may change without breaking this test.
        if (c.code == 2) {
            EXPECT_NE(result.err.find("--kind"), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

// One store with a secret and an ordinary value is put through set, get, list and export. The
// ordinary bs2-userid shows that each command still does its work and leaves out only the secret.
TEST(CliSettings, SecretsAreNeitherSetInClearNorShown) {
    TempConfigDir config;
    // Seeds the value in its encoded form, as the set command's message says login-test stores it.
    // Keeping the exact text lets the test see that the refused set did not touch it.
    const std::string encoded =
        encodeStoredPassword("s3cret", utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString()));
    SettingsStore::setString(settingsFolder(), "bs2-password", encoded);
    SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");

    // The name is given in mixed case on purpose: the refusal has to follow the name regardless of
    // case, or another spelling would overwrite the same value.
    CliResult set = runCliWith({"settings", "set", "BS2-Password", "other"});
    EXPECT_EQ(set.code, 1);
    EXPECT_EQ(set.err, "\"bs2-password\" is not set from the command line: run quillmere-cli "
                       "login-test, which reads the password from standard input, tests it and "
                       "stores it encoded\n");
    EXPECT_EQ(stored("bs2-password")->text, encoded);

    CliResult get = runCliWith({"settings", "get", "bs2-password"});
    EXPECT_EQ(get.code, 1);
    EXPECT_EQ(get.out, "");
    EXPECT_EQ(get.err, "\"bs2-password\" is secret and is not shown\n");

    CliResult list = runCliWith({"settings", "list"});
    EXPECT_EQ(list.code, 0);
    // The listing still tells that a password is stored and of what kind; only its content is
    // replaced by (hidden).
    EXPECT_EQ(list.out, "bs2-password\ttext\t(hidden)\nbs2-userid\ttext\tadmin\n");

    CliResult exported = runCliWith({"settings", "export"});
    EXPECT_EQ(exported.code, 0);
    EXPECT_EQ(exported.out.find(utf16ToUtf8(u"bs2-password")), std::string::npos);
    // Reading the export back gives exactly one change, bs2-userid, so the secret is left out
    // altogether and not written as a placeholder that a later import would store. The size is an
    // ASSERT because the next line indexes the first change.
    RegFileContent content = parseRegText(exported.out, settingsKeyPath(settingsFolder()));
    ASSERT_EQ(content.changes.size(), 1u);
    EXPECT_EQ(content.changes[0].value, SettingValue::Text("bs2-userid", "admin"));
}

// The order ignores case: device_7, E_ReportHeader, json_zones, Width. Plain byte order would put
// the capitals E and W before d.
TEST(CliSettings, ListShowsEveryValueOnOneLineInNameOrder) {
    TempConfigDir config;
    SettingsStore registry(settingsFolder(), true);
    registry.writeString("json_zones", "{\"zones\":[]}");
    registry.writeString("E_ReportHeader", "Line 1\r\nLine\t2 C:\\dir");
    registry.writeString("7_ultim_llegit", "\x1b]0;owned\x07\xc2\x9b\xff");
    registry.writeBool("device_7", true);
    registry.writeInteger("Width", 472);
    CliResult result = runCliWith({"settings", "list"});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, "7_ultim_llegit\ttext\t\\x1B]0;owned\\x07\\u009B\xef\xbf\xbd\n"
                          "device_7\tboolean\ttrue\n"
                          "E_ReportHeader\ttext\tLine 1\\r\\nLine\\t2 C:\\\\dir\n"
                          "json_zones\ttext\t{\"zones\":[]}\n"
                          "Width\tinteger\t472\n");
}

TEST(CliSettings, DeleteRemovesOneValueAndFailsWhenThereIsNone) {
    TempConfigDir config;
    SettingsStore::setBool(settingsFolder(), "device_7", true);
    // Stored as device_7 and deleted as DEVICE_7, so deletion also ignores case. The same command
    // once more must fail, since deleting nothing is reported as an error.
    CliResult first = runCliWith({"settings", "delete", "DEVICE_7"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_FALSE(stored("device_7"));
    CliResult second = runCliWith({"settings", "delete", "device_7"});
    EXPECT_EQ(second.code, 1);
    EXPECT_EQ(second.err, "There is no value \"device_7\"\n");
}

// Each of the four lines takes another path: two are written, the hex one is skipped with a
// notice, and "old"=- deletes. A type that cannot be stored does not fail the import, unlike a
// malformed line.
TEST(CliSettings, ImportWritesTheFileAndReportsWhatItSkipped) {
    TempConfigDir config;
    std::filesystem::create_directories(config.root());
    // Gives the deletion line something to remove, so "1 deleted" counts a value that was really
    // there.
    SettingsStore::setString(settingsFolder(), "old", "gone");
    const auto file =
        writeRegFile(config, "site.reg",
                     {"\"device_541531001\"=dword:00000001", "\"541531001_tnakey_1_url\"=\"in\"",
                      "\"blob\"=hex:01,02", "\"old\"=-"});
    CliResult result = runCliWith({"settings", "import", file.string()});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "line 6: skipped value \"blob\" of type hex\n"
                          "Imported " +
                              file.string() + ": 2 values written, 1 deleted, 1 skipped.\n");
    // A dword becomes a boolean here because of the name it is stored under; for a name read as an
    // integer it stays an integer.
    EXPECT_EQ(stored("device_541531001"), SettingValue::Boolean("device_541531001", true));
    EXPECT_EQ(stored("541531001_tnakey_1_url"), SettingValue::Text("541531001_tnakey_1_url", "in"));
    EXPECT_FALSE(stored("old"));
}

// "-" reads the .reg text from standard input, UTF-16LE as regedit writes it, with the same cap.
TEST(CliSettings, ImportMinusReadsStandardInput) {
    TempConfigDir config;
    std::filesystem::create_directories(config.root());
    const auto file = writeRegFile(config, "site.reg",
                                   {"\"device_541531001\"=dword:00000001", "\"blob\"=hex:01,02"});
    // Read in binary so that the command gets the same bytes, line ends included, that an import
    // of the file would read.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CliResult result = runCliWith({"settings", "import", "-"}, bytes);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "line 5: skipped value \"blob\" of type hex\n"
                          "Imported standard input: 1 values written, 0 deleted, 1 skipped.\n");
    EXPECT_EQ(stored("device_541531001"), SettingValue::Boolean("device_541531001", true));

    // 64u << 20 is 67108864 bytes, and the input is one byte more: the smallest size that must be
    // refused. The content is only spaces, so the message has to come from the size.
    CliResult large = runCliWith({"settings", "import", "-"}, std::string((64u << 20) + 1, ' '));
    EXPECT_EQ(large.code, 1);
    EXPECT_EQ(large.err,
              "Cannot import standard input: it is larger than 64 MB, which no settings file is\n");
}

TEST(CliSettings, AFailedImportChangesNothing) {
    TempConfigDir config;
    std::filesystem::create_directories(config.root());
    SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");
    const auto file =
        writeRegFile(config, "bad.reg", {"\"bs2-userid\"=\"other\"", "\"broken"}, "\n");
    CliResult bad = runCliWith({"settings", "import", file.string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("line 5"), std::string::npos) << bad.err;
    EXPECT_EQ(stored("bs2-userid")->text, "admin");

    // A file that cannot be opened fails with the system's own reason after the path.
    CliResult missing = runCliWith({"settings", "import", (config.root() / "none.reg").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Cannot read " + (config.root() / "none.reg").string() +
                               ": No such file or directory\n");
}

// Takes one value of each kind out of a store and into an empty one. The JSON text is full of
// quotes, so the escaping has to work both ways.
TEST(CliSettings, ExportToAFileGivesWhatImportReads) {
    TempConfigDir config;
    SettingsStore registry(settingsFolder(), true);
    registry.writeString("json_zones", "{\"zones\":[{\"id\":\"A\",\"nom\":\"A\",\"fills\":[]}]}");
    registry.writeInteger("zone_list_selected", 1);
    registry.writeBool("device_9", false);
    const auto file = config.root() / "out.reg";
    CliResult result = runCliWith({"settings", "export", file.string()});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(testing::readBytes(file), exportRegFile(registry, false));

    // From here settingsFolder() points to another, still empty folder. Importing into the first
    // store would prove nothing, as the values are already there.
    config.use(config.root() / "other");
    CliResult imported = runCliWith({"settings", "import", file.string()});
    EXPECT_EQ(imported.code, 0) << imported.err;
    // Compares the full list, in name order, so a lost, changed or additional value fails. The
    // false and the 1 must come back as a boolean and an integer.
    EXPECT_EQ(SettingsStore(settingsFolder(), true).values(),
              (std::vector<SettingValue>{
                  SettingValue::Boolean("device_9", false),
                  SettingValue::Text("json_zones",
                                     "{\"zones\":[{\"id\":\"A\",\"nom\":\"A\",\"fills\":[]}]}"),
                  SettingValue::Integer("zone_list_selected", 1)}));
}

TEST(CliSettings, ReadingCommandsLeaveTheStoreAsItWas) {
    TempConfigDir config;
    // No store yet: read as empty, and none is created.
    EXPECT_EQ(runCliWith({"settings", "list"}).code, 0);
    EXPECT_EQ(runCliWith({"settings", "get", "bs2-userid"}).out, "\n");
    CliResult empty = runCliWith({"settings", "export"});
    EXPECT_EQ(empty.code, 0) << empty.err;
    EXPECT_TRUE(parseRegText(empty.out, settingsKeyPath(settingsFolder())).changes.empty());
    // Has to stand before the setString below, which creates the store.
    EXPECT_FALSE(std::filesystem::exists(config.folder()));

    SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");
    const std::string before = testing::readBytes(config.file());
    // One of the names is not in the store, so a failed lookup is covered too. The results are
    // ignored, because only the effect on the file matters here.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"settings", "list"},
                                                 {"settings", "get", "bs2-userid"},
                                                 {"settings", "get", "zone_list_selected"},
                                                 {"settings", "export"}}) {
        runCliWith(args);
    }
    // Comparing bytes also catches a command that rewrites the file with the same values.
    EXPECT_EQ(testing::readBytes(config.file()), before);
}

TEST(CliSettings, ADamagedStoreFailsEveryCommandAndStaysAsItIs) {
    TempConfigDir config;
    std::vector<SettingChange> changes;
    // Writes 84 values, value_10 to value_93. All names have two digits, so their text order is
    // also their number order.
    for (int i = 10; i < 94; ++i) {
        changes.push_back(
            {SettingValue::Text("value_" + std::to_string(i), std::string(80, 'x')), false});
    }
    SettingsStore(settingsFolder(), true).apply(changes);
    // value_99 is as long as value_42, so nothing in the file moves, but the row now stands
    // between value_41 and value_43 and breaks the key order. This is the fault the message below
    // names.
    const std::string damaged = testing::damageBytes(config.file(), "value_42", "value_99");
    ASSERT_FALSE(damaged.empty());
    const auto reg = writeRegFile(config, "one.reg", {"\"bs2-userid\"=\"admin\""});
    const std::string message =
        "Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere: Settings store: " +
        config.file().string() +
        " is damaged (row not in PRIMARY KEY order for registry_values); restore it from a "
        "backup or import an exported .reg file into a new one\n";
    // The commands ask for value_50, which was not altered, and still fail: the store is refused
    // as a whole, for reading and writing alike. Import gets a valid file, so its failure can only
    // come from the store.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"settings", "list"},
                                                 {"settings", "get", "value_50"},
                                                 {"settings", "export"},
                                                 {"settings", "set", "value_50", "y"},
                                                 {"settings", "delete", "value_50"},
                                                 {"settings", "import", reg.string()}}) {
        SCOPED_TRACE(args[1]);
        CliResult result = runCliWith(args);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message);
        // Checked after each command, since one that tried to repair or rewrite the store would
        // spoil what is left to restore.
        EXPECT_EQ(testing::readBytes(config.file()), damaged);
    }
}

// The refused names appear in the messages in escaped form, in the same way as the list shows
// values, so that an error message does not send control characters to the terminal either.
TEST(CliSettings, SetRefusesANameAnExportCouldNotWrite) {
    TempConfigDir config;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"two\nlines", "The value name \"two\\x0Alines\" is refused: it holds a line break\n"},
        {"title\x1b]0;owned\x07",
         "The value name \"title\\x1B]0;owned\\x07\" is refused: it holds a control "
         "character\n"},
        {"c1\xc2\x9b", "The value name \"c1\\u009B\" is refused: it holds a control character\n"},
        {"latin1\xe9",
         "The value name \"latin1\xEF\xBF\xBD\" is refused: it is not valid UTF-8 text\n"},
    };
    for (const auto& [name, message] : cases) {
        CliResult result = runCliWith({"settings", "set", name, "x"});
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, message);
    }
    // Must run before the accepted name below, whose set creates the folder.
    EXPECT_FALSE(std::filesystem::exists(config.folder())) << "nothing was opened";
    // What is accepted is exported and read back.
    EXPECT_EQ(runCliWith({"settings", "set", "Zone \"A\\B\" \xc3\x80", "x"}).code, 0);
    // The accepted name holds quotes, a backslash and a letter outside ASCII, which the export
    // must escape and encode so that reading it back gives the same name.
    CliResult exported = runCliWith({"settings", "export"});
    EXPECT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(parseRegText(exported.out, settingsKeyPath(settingsFolder())).changes.at(0).value,
              SettingValue::Text("Zone \"A\\B\" \xc3\x80", "x"));
}

TEST(CliSettings, ImportRefusesAFileOver64MegabytesUnread) {
    TempConfigDir config;
    std::filesystem::create_directories(config.root());
    const auto large = config.root() / "large.reg";
    // resize_file needs a file that exists, so an empty one is created and closed first.
    std::ofstream(large).close();
    std::filesystem::resize_file(large, (64u << 20) + 1); // sparse: nothing to read
    const auto fits = writeRegFile(config, "fits.reg", {"\"bs2-userid\"=\"admin\""});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {large.string(), ": it is larger than 64 MB, which no settings file is\n"},
        {"/dev/zero", ": it is a device, not a file\n"},
    };
    // The two paths need different checks: the large file is refused by its size, while /dev/zero
    // has no end and no useful size and is refused for being a device.
    for (const auto& [path, reason] : cases) {
        CliResult result = runCliWith({"settings", "import", path});
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, "Cannot import " + path + reason);
    }
    // Neither refusal may create a store. The import of the small file after it shows that the
    // limit does not hinder an ordinary one.
    EXPECT_FALSE(std::filesystem::exists(config.folder()));
    EXPECT_EQ(runCliWith({"settings", "import", fits.string()}).code, 0);
    EXPECT_EQ(stored("bs2-userid")->text, "admin");
}

TEST(CliSettings, AStoreOpenToOthersIsMadePrivateWithAWarning) {
    TempConfigDir config;
    SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");
    // Adds read permission for group and others to the owner's 0600, which gives the 0644 named in
    // the warning.
    std::filesystem::permissions(
        config.file(), std::filesystem::perms::group_read | std::filesystem::perms::others_read,
        std::filesystem::perm_options::add);
    // The command still succeeds and prints the value; the warning goes to standard error, so a
    // script reading the output is not disturbed.
    CliResult first = runCliWith({"settings", "get", "bs2-userid"});
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.out, "admin\n");
    EXPECT_EQ(first.err, "warning: the settings file " + config.file().string() +
                             " was open to other users (mode 0644); it is now 0600\n");
    // The mode is 0600 since the first run, so the second has nothing to correct and gives the
    // value as usual.
    testing::expectOutput(runCliWith({"settings", "get", "bs2-userid"}), "admin\n");
}

} // namespace
} // namespace quillmere
