/*
 * Checks the conversion between stored settings and the text format of Windows registry files, in
 * both directions. Expected files are written as plain UTF-8 with simple newlines, and utf16le and
 * crlf turn them into the bytes a real file holds. Parsing yields a list of changes plus notes on
 * what was skipped, and importing applies such a list to a store. The tests that need a store
 * place it in a temporary configuration folder. The final test joins both directions by exporting
 * one store and importing the result into an empty one.
 */
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/reg_file.h"
#include "core/settings/registry.h"
#include "temp_config.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testing::TempConfigDir;

// The leading backslash lets the key be appended directly to the root name HKEY_CURRENT_USER.
const std::string kKey = "\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere";

std::string utf16le(std::string_view utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : utf8ToUtf16(utf8)) {
        // The low byte goes first: the euro sign U+20AC becomes AC 20. A character outside the
        // basic plane arrives as two surrogate units and so takes four bytes.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

TEST(RegFile, WritesWhatRegeditWrites) {
    // The values are given out of order on purpose of the check: the output is sorted by name
    // without regard to case, so "Left" falls between "help" and "show_clock_type_in". The text
    // with a newline cannot stand in a quoted line and is written as the UTF-16 bytes of its
    // characters plus a terminating zero. Integer -1 is written as its 32-bit pattern ffffffff.
    std::string bytes =
        writeRegText(kKey, {SettingValue::Integer("zone_list_selected", 42),
                            SettingValue::Text("E_ReportHeader", "Say \"hi\" C:\\dir \xE2\x82\xAC"),
                            SettingValue::Boolean("show_clock_type_in", true),
                            SettingValue::Integer("Left", -1), SettingValue::Text("help", "a\nb")});
    // The explicit length keeps the zero byte, which would otherwise end the literal after three
    // bytes.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEW\0", 4));
    EXPECT_EQ(bytes, utf16le(crlf("Windows Registry Editor Version 5.00\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\"
                                  "BS2_Quillmere]\n"
                                  "\"E_ReportHeader\"=\"Say \\\"hi\\\" C:\\\\dir \xE2\x82\xAC\"\n"
                                  "\"help\"=hex(1):61,00,0a,00,62,00,00,00\n"
                                  "\"Left\"=dword:ffffffff\n"
                                  "\"show_clock_type_in\"=dword:00000001\n"
                                  "\"zone_list_selected\"=dword:0000002a\n"
                                  "\n")));
}

TEST(RegFile, ReadsOnlyTheSettingsKeyAndReportsWhatItSkips) {
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
        "\"bs2-userid\"=\"not ours\"\n"
        "\n"
        "; exported by hand\n"
        "[HKEY_CURRENT_USER\\system\\CurrentControlSet\\Services\\bs2_quillmere]\n"
        "\"bs2-userid\"=\"admin \xC3\xA9\"\n"
        "\"blob\"=hex:01,02,\\\n"
        "  03,04\n"
        "\"paths\"=hex(7):41,00,00,00,00,00\n"
        "\"E_ReportHeader\"=hex(1):41,00,42,00,00,00\n"
        "\"device_7\"=dword:00000001\n"
        "\"device_8\"=dword:00000002\n"
        "\"Width\"=DWORD:000001F4\n"
        "\"old\"=-\n"
        "[-HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Gone]\n";
    // A dword does not say whether it was a boolean: under device_ names, 1 is read as a boolean
    // and 2 as an integer. Hex digits and the word DWORD are accepted in either case, so 000001F4
    // gives 500. A value set to a bare minus becomes a removal with an empty text as its
    // placeholder.
    const std::vector<SettingChange> expected = {
        {SettingValue::Text("bs2-userid", "admin \xC3\xA9")},
        {SettingValue::Text("E_ReportHeader", "AB")},
        {SettingValue::Boolean("device_7", true)},
        {SettingValue::Integer("device_8", 2)},
        {SettingValue::Integer("Width", 500)},
        {SettingValue::Text("old", ""), true}};
    const std::vector<std::string> skipped = {
        "line 3: skipped key [HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]: not the settings key",
        "line 9: skipped value \"blob\" of type hex",
        "line 11: skipped value \"paths\" of type hex(7)",
        "line 17: skipped deletion of key "
        "[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Gone]"};
    const std::pair<const char*, std::string> encodings[] = {
        {"UTF-8", text},
        {"UTF-8 with BOM, CRLF", "\xEF\xBB\xBF" + crlf(text)},
        {"UTF-16LE", utf16le(crlf(text))}};
    for (const auto& [encoding, bytes] : encodings) {
        RegFileContent content = parseRegText(bytes, kKey);
        ASSERT_EQ(content.changes.size(), expected.size()) << encoding;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(content.changes[i].value, expected[i].value) << encoding << " " << i;
            EXPECT_EQ(content.changes[i].remove, expected[i].remove) << encoding << " " << i;
        }
        EXPECT_EQ(content.skipped, skipped) << encoding;
    }
}

TEST(RegFile, AMalformedFileIsRefusedWholeNamingTheLineAndNothingIsWritten) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER" + kKey +
                             "]\n\"bs2-userid\"=\"imported\"\n";
    const std::pair<std::string, std::string> cases[] = {
        {"REGEDIT4\n", "Settings file, line 1: the file does not start with \"Windows Registry "
                       "Editor Version 5.00\""},
        {head + "garbage\n", "Settings file, line 5: not a key, a value or a comment"},
        {head + "\"a\"=\"x\\n\"\n", "Settings file, line 5: a string holds a backslash that is "
                                    "not \\\\ or \\\""},
        {head + "\"a\"=\"open\n", "Settings file, line 5: a string has no closing quote"},
        {head + "\"a=\"x\"\n", "Settings file, line 5: a value name must be followed by ="},
        {head + "\"a\"=\"x\" y\n", "Settings file, line 5: text follows the closing quote of a "
                                   "string"},
        {head + "\"a\"=dword:0000002\n", "Settings file, line 5: a dword must be 8 hex digits"},
        {head + "\"a\"=dword:000000002\n", "Settings file, line 5: a dword must be 8 hex digits"},
        {head + "\"a\"=dword:0000002g\n", "Settings file, line 5: a dword must be 8 hex digits"},
        {head + "\"a\"=hex:01,2\n", "Settings file, line 5: hex data must be two-digit bytes "
                                    "separated by commas"},
        {head + "\"a\"=hex(2):41,00,\\\n", "Settings file, line 5: hex data continues past the "
                                           "end of the file"},
        {head + "\"a\"=qword:1\n", "Settings file, line 5: unknown value type"},
        {head + "[HKEY_CURRENT_USER\\X\n", "Settings file, line 5: a key line must be [key name]"},
        {"Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n",
         "Settings file, line 2: a value comes before any key"},
        {head + "\"a\"=\"\xC3\"\n", "Settings file, line 5: the text is neither UTF-16LE with a "
                                    "byte order mark nor valid UTF-8"},
        {utf16le(head) + "x", "Settings file: the UTF-16 text ends in half a character"},
    };
    TempConfigDir config;
    SettingsStore registry(settingsFolder(), true);
    registry.writeString("bs2-userid", "kept");
    for (const auto& [bytes, message] : cases) {
        try {
            importRegFile(registry, bytes);
            ADD_FAILURE() << "accepted: " << bytes;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(registry.readString("bs2-userid"), "kept") << message;
        // The count shows that no additional value slipped in before the refusal.
        EXPECT_EQ(registry.values().size(), 1u) << message;
    }
}

TEST(RegFile, ExportThenImportIntoAnEmptyStoreGivesTheSameValues) {
    TempConfigDir config;
    const std::string folder = settingsFolder();
    std::vector<SettingValue> original;
    {
        SettingsStore registry(folder, true);
        registry.writeString("E_ReportHeader",
                             "Recepci\xC3\xB3 \xE2\x80\x94 planta 2 \xE2\x82\xAC");
        registry.writeString("json_zones", "{\"zones\":[{\"name\":\"Nau \\\"A\\\" C:\\\\x\"}]}");
        // The line break forces the hex form, and the 90 further characters make that data long.
        registry.writeString("help", "[{\"caption\":\"Manual\"}]\r\n" + std::string(90, 'h'));
        registry.writeString("bs2-api-ip", "");
        registry.writeInteger("Width", -5);
        registry.writeInteger("zone_list_selected", 3);
        registry.writeBool("device_541531029", true);
        registry.writeBool("show_clock_type_out", false);
        registry.writeString("bs2-password", "w1Xk9stored");
        registry.writeString("bs2-password-security-string", "abcdefghijklmnop");
        // The snapshot includes the two password values, because the later full export has to
        // bring them back.
        original = registry.values();

        std::vector<std::string> names;
        // With false, the export leaves out bs2-password and its security string, so eight of the
        // ten values remain. The loop refers to a member of a temporary, which the language keeps
        // alive until the loop ends.
        for (const SettingChange& change :
             parseRegText(exportRegFile(registry, false), kKey).changes) {
            names.push_back(change.value.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{
                             "bs2-api-ip", "device_541531029", "E_ReportHeader", "help",
                             "json_zones", "show_clock_type_out", "Width", "zone_list_selected"}));
    }
    std::string exported = exportRegFile(*SettingsStore::create(folder, true), true);
    EXPECT_EQ(exported.substr(0, 2), "\xFF\xFE");

    // The same folder name now leads to a different place on disk, so the store opened next starts
    // empty and the equality below can only come from the import.
    config.use(config.root() / "other");
    SettingsStore fresh(folder, true);
    EXPECT_TRUE(importRegFile(fresh, exported).empty());
    // Kinds are compared along with contents: false must return from dword 0 as a boolean, and -5
    // from fffffffb as a signed integer.
    EXPECT_EQ(fresh.values(), original);
}

} // namespace
} // namespace quillmere
