// quillmere-cli settings get|set|delete|list|import|export: the settings store the desktop
// application uses, value by value or as a .reg file.

#include "cli/cli_command.h"
#include "cli/password_input.h"
#include "cli/text_table.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/reg_file.h"
#include "core/settings/registry.h"
#include "core/settings/stored_secret.h"
#include "core/settings/value_map.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace quillmere::cli {

namespace {

// Registers the settings subcommands and holds the helpers their callbacks use. Subcommands that
// take arguments bind them to one shared SettingsOptions, which their callbacks read after the
// command line has been parsed. Callbacks that only read the store get it from openSettingsToRead;
// those that change it go through openSettings, which checks it before handing it out. In set,
// smtp-password and import the input is read before the store is opened, so input refused at that
// stage never gets as far as the store. Refusals are thrown as Error and success returns 0.
const std::map<std::string, ValueKind> kKindNames{
    {"text", ValueKind::Text}, {"integer", ValueKind::Integer}, {"boolean", ValueKind::Boolean}};

// The kind a value is read or written with when the command line names none: the value map's for
// a name the program uses, text for any other.
ValueKind kindFor(const std::string& name, const std::string& kind_option) {
    // A given --kind wins even over the value map. The at() lookup finds its key because
    // addKindOption lets through only the three names in kKindNames; a kind added to one list but
    // not the other is either refused while parsing or throws std::out_of_range here.
    if (!kind_option.empty()) {
        return kKindNames.at(kind_option);
    }
    const SettingDefinition* definition = findSetting(name);
    return definition ? definition->kind : ValueKind::Text;
}

// from_chars takes no leading space or plus sign and ignores the locale. It stops at the first
// character that does not fit, so the whole text was a number only if ptr reached the end: "12abc"
// stops after "12" and is refused, "-5" gives -5, and "2147483648" sets ec because it is one past
// the 32-bit maximum.
std::int32_t parseInteger(const std::string& name, const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw Error(ErrorKind::input, "\"" + text + "\" is not a whole number from " +
                                          std::to_string(std::numeric_limits<std::int32_t>::min()) +
                                          " to " +
                                          std::to_string(std::numeric_limits<std::int32_t>::max()) +
                                          " (value \"" + name + "\")");
    }
    return value;
}

// Case is folded first, so "TRUE" and "True" pass. Nothing is trimmed and no other words are
// accepted: "yes", " true" and an empty text all throw.
bool parseBoolean(const std::string& name, const std::string& text) {
    std::string folded = toLowerAscii(text);
    if (folded == "true" || folded == "1") {
        return true;
    }
    if (folded == "false" || folded == "0") {
        return false;
    }
    throw Error(ErrorKind::input, "\"" + text +
                                      "\" is not a boolean: use true, false, 1 or 0 (value \"" +
                                      name + "\")");
}

// A value on one line: backslash, tab, carriage return and line feed written as \\ \t \r \n,
// any other control character as terminalText shows it.
std::string oneLine(std::string_view text) {
    // Backslash is escaped along with the control characters so that the output stays unambiguous:
    // the path C:\temp prints as C:\\temp, while a real tab prints as \t.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    // terminalText runs last, when tabs and line ends have already become two-character escapes,
    // so it deals only with the control characters that are left.
    return terminalText(out);
}

// Booleans share the integer field with integers, and any nonzero number there shows as true. The
// return after the switch is reached only by a kind outside the three enumerators.
std::string shownValue(const SettingValue& value) {
    switch (value.kind) {
    case ValueKind::Text:
        return oneLine(value.text);
    case ValueKind::Integer:
        return std::to_string(value.integer);
    case ValueKind::Boolean:
        return value.integer != 0 ? "true" : "false";
    }
    return {};
}

// The store for a command that changes it, checked first, so a damaged store is not written.
std::unique_ptr<SettingsStore> openSettings() {
    // The caller owns the store through the returned pointer. checkIntegrity has to stay between
    // creating and returning it, since the callbacks apply their changes without a check of their
    // own.
    std::unique_ptr<SettingsStore> registry = SettingsStore::create(settingsFolder(), true);
    registry->checkIntegrity();
    return registry;
}

// The store for a command that only reads it: the file is never changed.
SettingsStore openSettingsToRead() {
    return SettingsStore(settingsFolder(), SettingsAccess::ReadOnly);
}

// A .reg file of the settings is a few kilobytes; anything this large is not one.
constexpr std::uintmax_t kMaxImportBytes = 64u << 20;

// The shift turns the byte limit back into megabytes for the message: 64u << 20 is 67108864 bytes,
// and shifting that right by 20 gives 64.
[[noreturn]] void failTooLarge(const std::string& path) {
    throw Error(ErrorKind::limit, "Cannot import " + path + ": it is larger than " +
                                      std::to_string(kMaxImportBytes >> 20) +
                                      " MB, which no settings file is");
}

// The bytes of a file to import, refused unread when it is larger than kMaxImportBytes or a
// device (/dev/zero would never end). A pipe, whose size is not known beforehand, is read up to
// that limit.
// All of `in`, at most kMaxImportBytes of it; `name` says what it is in a message.
std::string readCapped(std::istream& in, const std::string& name) {
    std::string bytes;
    char buffer[1 << 16];
    // A last block shorter than the buffer makes read fail although it delivered bytes, so gcount
    // is tested too; without it the tail of the input would be lost. The next read then delivers
    // nothing and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Testing after each block keeps memory bounded for input of unknown size: at most one
        // 65536-byte block beyond the limit is held before the import is refused. Input of exactly
        // the limit still passes.
        if (bytes.size() > kMaxImportBytes) {
            failTooLarge(name);
        }
    }
    // The loop ends the same way at end of input and on a read error; only bad() tells them apart,
    // so that a file cut short by an error is not taken for a complete one.
    if (in.bad()) {
        throw Error(ErrorKind::store, "Cannot read " + name);
    }
    return bytes;
}

// The bytes of the file at `path`, or of standard input for "-".
std::string readImportFile(const std::string& path, std::istream& standard_input) {
    if (path == "-") {
        return readCapped(standard_input, "standard input");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw Error(ErrorKind::store, "Cannot read " + path + ": " + std::strerror(errno));
    }
    // The overloads that take an error code do not throw. If the status cannot be determined, the
    // file counts as neither a device nor a regular file, and the capped read below decides.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status)) {
        throw Error(ErrorKind::store, "Cannot import " + path + ": it is a device, not a file");
    }
    // Only a regular file has a size worth asking for in advance. On failure file_size returns the
    // largest possible number, which would look like a file that is too large, hence the test of
    // error after the comparison. A file that grows after this point is still stopped by
    // readCapped.
    if (std::filesystem::is_regular_file(status) &&
        std::filesystem::file_size(path, error) > kMaxImportBytes && !error) {
        failTooLarge(path);
    }
    return readCapped(file, path);
}

// Opening with trunc empties an existing file at once. Binary mode keeps the bytes as they are,
// with no line-end translation.
void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw Error(ErrorKind::store, "Cannot write " + path + ": " + std::strerror(errno));
    }
    file << bytes;
    // Buffered bytes may reach the disk only on close, so the stream is closed before it is
    // tested; a full disk might otherwise go unnoticed until the destructor, which reports
    // nothing.
    file.close();
    if (!file) {
        throw Error(ErrorKind::store, "Cannot write " + path);
    }
}

// The argument fields of the subcommands. One set is enough because a single subcommand runs per
// invocation: get, set and delete share name, import and export share file. A field whose option
// is not given stays empty, and the callbacks use that to recognise a missing --kind or FILE.
struct SettingsOptions {
    std::string name;
    std::string value;
    std::string kind;
    std::string file;
};

// The kind string is bound by reference and must outlive parsing. The check refuses any other word
// during parsing, before a callback runs.
void addKindOption(CLI::App* sub, std::string& kind, const std::string& description) {
    sub->add_option("--kind", kind, description)
        ->check(CLI::IsMember({"text", "integer", "boolean"}));
}

} // namespace

// Called while the command line is being set up: it only declares subcommands and does not touch
// the store. The callbacks open the store themselves when they run.
void addSettingsCommand(CommandSet& commands) {
    CLI::App* settings = commands.app().add_subcommand(
        "settings", "Read and change the settings store the desktop application uses");
    // Exactly one subcommand must be given, so a bare "settings" is a usage error. The shared
    // options below rely on this too.
    settings->require_subcommand(1);
    // The callbacks run after this function has returned, so each one that needs the options
    // captures a copy of the shared pointer. That keeps the fields alive, and with them the
    // references the parser writes through.
    auto options = std::make_shared<SettingsOptions>();

    CLI::App* get = commands.add(
        "get", "Print one value alone",
        [options](CliIo& io) {
            // Tested by name before the store is opened, so a secret is refused whether or not it
            // has a value, and --kind makes no difference.
            if (isSecretSetting(options->name)) {
                throw Error(ErrorKind::input,
                            "\"" + options->name + "\" is secret and is not shown");
            }
            SettingsStore registry = openSettingsToRead();
            ValueKind kind = kindFor(options->name, options->kind);
            // Three cases: a given --kind is used as it is, a name in the value map keeps the
            // map's kind, and any other name takes the stored kind. If such a name has no value,
            // kind stays Text and the text read below prints an empty line.
            if (options->kind.empty() && !findSetting(options->name)) {
                // A name the program does not use is shown as it is stored.
                if (std::optional<SettingValue> value = registry.readValue(options->name)) {
                    kind = value->kind;
                }
            }
            switch (kind) {
            case ValueKind::Text:
                // The text goes out as stored, without the escapes that list applies, so a value
                // with line breaks prints over several lines.
                io.out << registry.readString(options->name) << "\n";
                break;
            case ValueKind::Integer:
                io.out << registry.readInteger(options->name) << "\n";
                break;
            case ValueKind::Boolean:
                io.out << (registry.readBool(options->name) ? "true" : "false") << "\n";
                break;
            }
            return 0;
        },
        settings);
    get->add_option("NAME", options->name, "value name (case-insensitive)")->required();
    addKindOption(get, options->kind, "read it as text, integer or boolean");
    get->footer("Without --kind a value is read with the kind the program reads it with (a name "
                "it does not use: the stored kind). Fails (exit code 1, the store's message on "
                "standard error) where that read fails: an integer or boolean that is missing or "
                "of another kind. A missing text prints an empty line. Secret values are not "
                "shown.");

    CLI::App* set = commands.add(
        "set", "Write one value",
        [options](CliIo&) {
            // Value names are case-insensitive, so the comparison is as well; otherwise
            // "BS2-Password" would slip past and be stored as plain text. The same holds for
            // "smtp-password" below.
            if (equalsIgnoreCaseAscii(options->name, "bs2-password")) {
                throw Error(ErrorKind::input,
                            "\"bs2-password\" is not set from the command line: run "
                            "quillmere-cli login-test, which reads the password from standard "
                            "input, tests it and stores it encoded");
            }
            if (equalsIgnoreCaseAscii(options->name, "smtp-password")) {
                throw Error(ErrorKind::input,
                            "\"smtp-password\" is not set from the command line: run "
                            "quillmere-cli settings smtp-password, which reads it from standard "
                            "input and keeps it as the BioStar 2 password is");
            }
            // Check the name and the value before the store is opened, so a wrong one changes
            // nothing.
            if (std::optional<std::string> problem = unwritableValueName(options->name)) {
                throw Error(ErrorKind::input, "The value name \"" + terminalText(options->name) +
                                                  "\" is refused: " + *problem);
            }
            // With no --kind, the name decides how VALUE is parsed: "1" becomes the integer 1, the
            // boolean true or the text "1", depending on the kind the value map gives that name.
            ValueKind kind = kindFor(options->name, options->kind);
            SettingValue value;
            switch (kind) {
            case ValueKind::Text:
                value = SettingValue::Text(options->name, options->value);
                break;
            case ValueKind::Integer:
                value = SettingValue::Integer(options->name,
                                              parseInteger(options->name, options->value));
                break;
            case ValueKind::Boolean:
                value = SettingValue::Boolean(options->name,
                                              parseBoolean(options->name, options->value));
                break;
            }
            // This second check looks at the finished value, kind and content together, whereas
            // the one above looked only at the name.
            if (std::optional<std::string> problem = unstorableValue(value)) {
                throw Error(ErrorKind::input, *problem);
            }
            // The temporary store lives until the end of the full expression, so it stays open
            // while apply runs. The false marks the change as a write, not a deletion.
            openSettings()->apply({SettingChange{value, false}});
            return 0;
        },
        settings);
    set->add_option("NAME", options->name, "value name (case-insensitive)")->required();
    set->add_option("VALUE", options->value, "the value")->required();
    addKindOption(set, options->kind,
                  "store it as text, integer or boolean; default: the kind the program reads that "
                  "name with, text for a name it does not use");
    set->footer("Booleans are true, false, 1 or 0; integers are 32-bit. The BioStar 2 password "
                "is not set here: login-test reads it from standard input, tests it and stores it "
                "encoded.");

    commands
        .add(
            "smtp-password",
            "Store the SMTP password the report is mailed with, read from standard input (typed "
            "without echo on a terminal), kept as the BioStar 2 password is (the system keyring, "
            "or "
            "coded in the store: \"password-storage\")",
            [](CliIo& io) {
                // The password is read before the store is opened, so the store is not held open
                // while someone types, and a failed read leaves it alone.
                const std::string password = readPassword(io, "SMTP password: ");
                std::unique_ptr<SettingsStore> registry = openSettings();
                // What goes into the store under this name is the text keptPasswordValue returns,
                // not the input itself. The store is passed in already checked, before anything is
                // kept.
                const std::string kept = keptPasswordValue(*registry, "smtp-password", password);
                registry->apply({SettingChange{SettingValue::Text("smtp-password", kept), false}});
                return 0;
            },
            settings)
        ->footer("One line is read; an empty standard input stores nothing and fails.");

    CLI::App* del = commands.add(
        "delete", "Delete one value; fails when there is none",
        [options](CliIo&) {
            // deleteValue returning false means that no such value existed. That is reported as an
            // input error, so a mistyped name does not look like a successful deletion.
            if (!openSettings()->deleteValue(options->name)) {
                throw Error(ErrorKind::input, "There is no value \"" + options->name + "\"");
            }
            return 0;
        },
        settings);
    del->add_option("NAME", options->name, "value name (case-insensitive)")->required();

    CLI::App* list = commands.add(
        "list", "Print every value, one a line: name, kind, value",
        [](CliIo& io) {
            SettingsStore registry = openSettingsToRead();
            for (const SettingValue& value : registry.values()) {
                // The name is escaped like the value, so a tab or line feed in either cannot add a
                // column or a line, and each value stays one line of three fields. For a secret
                // the value is never formatted at all; only its name and kind are shown.
                io.out << oneLine(value.name) << "\t" << kindName(value.kind) << "\t"
                       << (isSecretSetting(value.name) ? std::string("(hidden)")
                                                       : shownValue(value))
                       << "\n";
            }
            return 0;
        },
        settings);

    list->footer("Name, kind and value are separated by tabs; in a value \\\\ \\t \\r \\n stand "
                 "for a backslash, tab, carriage return and line feed, \\xHH and \\uHHHH for "
                 "other control characters. Secret values show \"(hidden)\".");

    CLI::App* import = commands.add(
        "import", "Write the values of a .reg file exported from a Windows installation",
        [options](CliIo& io) {
            // The order matters: the input is read in full, the store is opened and checked, the
            // whole text is parsed, and only then are the changes applied in a single call. An
            // exception in any earlier step leaves no value written.
            std::string bytes = readImportFile(options->file, io.in);
            std::unique_ptr<SettingsStore> registry = openSettings();
            RegFileContent content = parseRegText(bytes, registry->currentPath());
            registry->apply(content.changes);
            // The changes hold both writes and deletions, so the written count is what remains
            // after subtracting: 5 changes of which 2 are deletions report "3 values written, 2
            // deleted". Skipped entries are not among the changes and are counted separately.
            std::size_t deleted = 0;
            for (const SettingChange& change : content.changes) {
                deleted += change.remove ? 1 : 0;
            }
            for (const std::string& skipped : content.skipped) {
                io.out << skipped << "\n";
            }
            io.out << "Imported " << (options->file == "-" ? "standard input" : options->file)
                   << ": " << content.changes.size() - deleted << " values written, " << deleted
                   << " deleted, " << content.skipped.size() << " skipped.\n";
            return 0;
        },
        settings);
    import->add_option("FILE", options->file, ".reg file (UTF-16LE or UTF-8); - for standard input")
        ->required();
    import->footer("Takes the values of [HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\"
                   "BS2_Quillmere]: all of them or, when the file is malformed, none. Prints what "
                   "was skipped (other keys, other value types). A file over 64 MB is refused "
                   "unread.");

    CLI::App* exp = commands.add(
        "export", "Write every value as a .reg file (secrets left out)",
        [options](CliIo& io) {
            SettingsStore registry = openSettingsToRead();
            // The false leaves the secrets out. The whole file is built in memory first, so if
            // that fails, an existing target file has not yet been truncated.
            std::string bytes = exportRegFile(registry, false);
            if (options->file.empty()) {
                // write takes an explicit length, so the zero bytes that UTF-16LE text is full of
                // pass through unchanged. The flush pushes the bytes out before the command
                // reports success.
                io.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                io.out.flush();
            } else {
                writeFileBytes(options->file, bytes);
            }
            return 0;
        },
        settings);
    // FILE is not marked as required: leaving it out keeps the field empty, which the callback
    // takes as standard output.
    exp->add_option("FILE", options->file, "the .reg file to write; none: standard output");
    exp->footer("The file is UTF-16LE with CRLF lines, as regedit writes it. The password and "
                "the password security string are left out.");
}

} // namespace quillmere::cli
