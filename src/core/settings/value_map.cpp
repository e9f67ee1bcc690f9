/*
 * Holds the table of settings and answers from it which definition a name falls under, what its
 * default is and whether a value may be stored. A concrete name is folded to lower case and
 * compared with the folded table names, where placeholders stand for a device id or a key number.
 * The default functions go through that lookup and convert the table's text to the wanted type.
 * The reads with a fallback ask the registry first and turn to the table only when the stored
 * value is unusable. The table is built on first use and does not change afterwards.
 */
#include "core/settings/value_map.h"

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/muster_points.h"
#include "core/settings/password_codec.h"
#include "core/settings/punch_event_types.h"
#include "core/settings/registry.h"

#include <algorithm>
#include <charconv>

namespace quillmere {

namespace {

using K = ValueKind;

// The fields of a row follow the order of SettingDefinition; a row that leaves out the last one is
// not secret. Nothing compares a default with its kind when the table is built: for an Integer,
// "10 s" would be read as 10, and for a Boolean, any text but "true" counts as false.
std::vector<SettingDefinition> buildValueMap() {
    const std::string mainWindow = "main window";
    const std::string frame = "settings frame";
    const std::string taDialog = "T&A parameters dialog; paste of device settings";
    return {
        {"E_ReportHeader", K::Text, "", "main window report header edit; report run",
         "header of the printed report; while empty the main window shows \"" +
             std::string(reportHeaderShownWhenEmpty()) + "\""},
        {"show_clock_type_in", K::Boolean, "true", mainWindow, "clock-type check box \"in\""},
        {"show_clock_type_out", K::Boolean, "false", mainWindow, "clock-type check box \"out\""},
        {"show_clock_type_count", K::Boolean, "true", mainWindow, "clock-type check box \"count\""},
        {"json_zones", K::Text, "{\"zones\":[]}", "zones tab",
         "the zone list JSON; written back with the default when the zones tab finds it empty"},
        {"zone_list_selected", K::Integer, "0", "zone selector",
         "index in the report's zone selector, 0 = \"All Zones\"; the default is written back"},
        {"datetime_from_type", K::Integer, std::nullopt, "presence dialog",
         "tag of the chosen read-back entry; while missing the first entry is selected"},
        {"bs2-api-protocol", K::Text, "https", frame,
         "\"http\" or \"https\"; any other text also means HTTPS"},
        {"bs2-api-ip", K::Text, "", frame,
         "server address; while empty it is taken from \"bs2-api-url\", failing that the "
         "computer's first local address"},
        {"bs2-api-port", K::Text, "443", frame, "API port; \"443\" with HTTPS, \"80\" with HTTP"},
        {"bs2-api-ta-port", K::Text, "3002", frame,
         "T&A port; \"3002\" with HTTPS, \"3000\" with HTTP"},
        {"bs2-api-url", K::Text, "", "settings frame; report run",
         "API base URL: protocol://address:port/api/"},
        {"bs2-api-ta-url", K::Text, "", frame, "T&A base URL: protocol://address:T&A port/tna/"},
        {"bs2-api-stream-url", K::Text, "", "live refresh",
         "the event stream's WebSocket URL (ws:// or wss://); empty: the one of \"bs2-api-url\" "
         "(its address and port, path /wsapi)"},
        {"bs2-userid", K::Text, "", "settings frame; report run", "BioStar 2 login id"},
        {"bs2-password", K::Text, "", "settings frame; report run",
         "BioStar 2 password, encoded with the password security string, or a reference to its "
         "item in the system keyring (\"password-storage\")",
         true},
        {"bs2-password-security-string", K::Text,
         utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString()), "settings frame; report run",
         "security string the stored password is encoded with; a site may set its own", true},
        {"password-storage", K::Text, "auto", "login test; settings smtp-password",
         "where \"bs2-password\" and \"smtp-password\" are kept: \"auto\" the system keyring "
         "when the Secret Service answers, else coded in the store; \"keyring\" the keyring or "
         "an error; \"store\" coded in the store. A password in the keyring is stored as a "
         "reference to its item (\"keyring:\" and the item's id)"},
        {"smtp-url", K::Text, "", "report --mail-to",
         "the SMTP server the report is mailed through: smtp://host:587 (STARTTLS, required) or "
         "smtps://host:465"},
        {"smtp-user", K::Text, "", "report --mail-to", "SMTP login; empty: no login"},
        {"smtp-password", K::Text, "", "report --mail-to",
         "SMTP password, encoded with the password security string as \"bs2-password\" is", true},
        {"smtp-from", K::Text, "", "report --mail-to", "the sender's address of the mailed report"},
        {"smtp-ca-file", K::Text, "", "report --mail-to",
         "PEM file of the certificate authorities that verify the SMTP server; empty: the "
         "system's"},
        {"bs2-api-ca-file", K::Text, "", "BioStar 2 client",
         "PEM file of the certificate authorities that verify the server; empty: the system's"},
        {"bs2-api-pinned-key", K::Text, "", "BioStar 2 client",
         "sha256//base64 pin of the server's public key the operator confirmed; empty: none"},
        {"bs2-api-connect-timeout", K::Integer, "10", "BioStar 2 client",
         "seconds to wait for the connection to the server"},
        {"bs2-api-timeout", K::Integer, "120", "BioStar 2 client",
         "seconds a whole request to the server may take"},
        {"bs2-api-max-reply-mb", K::Integer, "256", "BioStar 2 client",
         "megabytes one reply of the server may hold once decoded; a longer reply fails the call"},
        {"report-connections", K::Integer, "4", "report run",
         "how many devices a report run searches at once"},
        {"report-max-pages", K::Integer, "1000", "report run",
         "event searches of 5000 events one device may take in one run; more fail the run"},
        {"report-deadline", K::Integer, "600", "report run",
         "seconds a whole report run may take; a run still going then fails"},
        {"live-interval", K::Integer, "10", "report page (Live)",
         "seconds between two refreshes of the live list"},
        {"muster-snapshot-interval", K::Integer, "30", "serve (muster snapshots)",
         "seconds between two snapshots of an open muster's roll call (PDF and HTML)"},
        {"muster-snapshot-folder", K::Text, "", "serve (muster snapshots)",
         "the folder the roll call's snapshots are written to; empty: \"snapshots\" beside the "
         "settings"},
        {"muster-snapshot-folder-2", K::Text, "", "serve (muster snapshots)",
         "a second folder for the snapshots (a USB stick, a share); empty: none"},
        {"muster-alarm-event-type", K::Text, "", "serve (start on the alarm)",
         "the BioStar 2 event type code whose event on the event stream starts a muster when "
         "none is open; empty: none"},
        {"muster-alarm-printers", K::Text, "", "serve (start on the alarm)",
         "comma-separated printer names the roll call is printed to (lp -d NAME) when the alarm "
         "starts a muster; empty: none"},
        {"muster-alarm-mail-to", K::Text, "", "serve (start on the alarm)",
         "comma-separated addresses the roll call is mailed to (through the smtp-* settings) "
         "when the alarm starts a muster; empty: none"},
        {"muster-points", K::Text, "", "quillmere-cli muster-points; the board, watch, the muster view",
         "JSON array of the muster points: [{\"device\",\"key\"?,\"group\"?}]; a punch there "
         "during a muster marks the person safe; empty: none"},
        {"device-silent-minutes", K::Integer, "30", "the board",
         "minutes without a punch after which the board says a device is silent"},
        {"late-upload-minutes", K::Integer, "10", "the board, the muster view",
         "minutes between a punch and its storing on the server after which it came late"},
        {"event_type_punches", K::Text, "", "set outside the program; read by the report run",
         "comma-separated BioStar 2 event type codes, each in single quotes; empty: none sent"},
        {"Left", K::Integer, "0", frame, "main window position"},
        {"Top", K::Integer, "0", frame, "main window position"},
        {"Width", K::Integer, "472", frame, "main window client width"},
        {"Height", K::Integer, "586", frame, "main window client height"},
        {"WindowState", K::Integer, "0", frame, "0 normal, 1 minimised, 2 maximised"},
        {"language", K::Text, "ENG", "bottom panel (multi-language help)",
         "\"CAT\", \"ENG\" or \"ESP\""},
        {"help", K::Text, "", "set outside the program; read by the bottom panel",
         "JSON array of help links; empty: no help menu"},
        {"device_{id}", K::Boolean, "false", "device block; report run",
         "the device takes part in reports"},
        {"{id}_ultim_llegit", K::Text, "", "devices tab",
         "start reading date; shown as \"--\" while empty"},
        {"{id}_tnakey_{k}_url", K::Text, "", taDialog,
         "clock type of T&A key k: \"\", \"in\", \"out\" or \"count\""},
        {"{id}_tnakey_{k}_id", K::Text, "", taDialog, "id of the chosen clock-type entry"},
        {"{id}_tnakey_{k}_location_id", K::Text, "", taDialog,
         "zone of T&A key k: the zone's full name; empty: no zone"},
        {"FDevSCT.Width", K::Integer, "890", "T&A parameters dialog", "dialog client width"},
        {"FDevSCT.Height", K::Integer, "550", "T&A parameters dialog", "dialog client height"},
        {"FDeviceParameters.Width", K::Integer, std::nullopt, "start-date dialog",
         "dialog width; written on close, not read"},
        {"FDeviceParameters.Height", K::Integer, std::nullopt, "start-date dialog",
         "dialog height; written on close, not read"},
    };
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Matches a folded name against a folded definition name, placeholders included.
bool matches(std::string_view pattern, std::string_view name) {
    // Each pass takes one placeholder or one literal character off the front of both views.
    // "{id}_tnakey_{k}_url" against "541_tnakey_12_url" takes "541" for the id, then "_tnakey_"
    // character by character, "12" for the key and "_url" to the end.
    while (!pattern.empty()) {
        if (pattern.starts_with("{id}")) {
            // The id runs to the next '_' or, when find returns npos, to the end of the name; min
            // turns npos into that length. For "device_{id}", the name "device_541" leaves "541"
            // and matches, while "device_" leaves nothing and is refused.
            std::size_t length = std::min(name.find('_'), name.size());
            if (length == 0) {
                return false;
            }
            name.remove_prefix(length);
            pattern.remove_prefix(4);
        } else if (pattern.starts_with("{k}")) {
            std::size_t length = 0;
            while (length < name.size() && isDigit(name[length])) {
                ++length;
            }
            // from_chars leaves key at -1 when there are no digits or the number overflows, and -1
            // would pass the test against 16. The tests on length refuse both cases, so they must
            // stay beside the range test. "0" and "16" pass; "07", "17" and "160" do not.
            int key = -1;
            std::from_chars(name.data(), name.data() + length, key);
            bool leadingZero = length > 1 && name[0] == '0';
            if (length == 0 || length > 2 || leadingZero || key > 16) {
                return false;
            }
            name.remove_prefix(length);
            pattern.remove_prefix(3);
        } else {
            // The name may run out before the pattern does; testing for that first keeps name[0]
            // from reading past the end.
            if (name.empty() || pattern[0] != name[0]) {
                return false;
            }
            name.remove_prefix(1);
            pattern.remove_prefix(1);
        }
    }
    // Characters left over mean a longer name that merely starts like the pattern: "smtp-user2"
    // does not fall under "smtp-user", nor "device_5_1" under "device_{id}", whose id stops at the
    // second '_'.
    return name.empty();
}

// The gate of the three default functions: past it the default is present, so they dereference it
// without a test of their own. The kind must be the exact one. Asking for the integer default of
// "bs2-api-port" raises, because the port is kept as text, and so does "datetime_from_type", which
// has no default at all.
const SettingDefinition& definitionWithDefault(std::string_view name, ValueKind kind) {
    const SettingDefinition* definition = findSetting(name);
    if (!definition || definition->kind != kind || !definition->defaultValue) {
        throw Error(ErrorKind::internal, "The setting \"" + std::string(name) + "\" has no " +
                                             std::string(kindName(kind)) + " default");
    }
    return *definition;
}

} // namespace

const std::vector<SettingDefinition>& valueMap() {
    // Built once, on the first call, even when several threads arrive together. The vector is not
    // changed later, so the references and pointers to its elements that the other functions hand
    // out stay valid while the program runs.
    static const std::vector<SettingDefinition> map = buildValueMap();
    return map;
}

const SettingDefinition* findSetting(std::string_view name) {
    // The folded names lie at the same index as their definitions in valueMap(), and the search
    // below relies on that to get from a match back to its definition. Folding once spares each
    // lookup from folding the whole table again.
    static const std::vector<std::string> folded = [] {
        std::vector<std::string> names;
        for (const SettingDefinition& definition : valueMap()) {
            names.push_back(toLowerAscii(definition.name));
        }
        return names;
    }();
    const std::string wanted = toLowerAscii(name);
    // The first match in table order wins. A new row whose name also fits an earlier row with
    // placeholders would not be found: a literal "device_total" placed after "device_{id}" would
    // get the device's definition, with "total" taken as the id.
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (matches(folded[i], wanted)) {
            return &valueMap()[i];
        }
    }
    return nullptr;
}

// A name outside the table counts as not secret, so a value that must be kept out of exports needs
// a row with the flag set.
bool isSecretSetting(std::string_view name) {
    const SettingDefinition* definition = findSetting(name);
    return definition && definition->secret;
}

// The result is the reason for a refusal, ready to be shown, and nullopt means the value may be
// stored. The kind is tested before the content, since both rules read value.text, which is
// meaningful for a text value only.
std::optional<std::string> unstorableValue(const SettingValue& value) {
    if (equalsIgnoreCaseAscii(value.name, "muster-points")) {
        if (value.kind != ValueKind::Text) {
            return "\"muster-points\" must be text, not of kind " +
                   std::string(kindName(value.kind));
        }
        // Parsed only for its verdict: the points themselves are dropped, and the message of an
        // Error becomes the reason. What can be stored and what the parser accepts therefore
        // cannot drift apart.
        try {
            parseMusterPoints(value.text);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }
    // Names without a content rule leave here, unknown ones and those of the wrong kind included:
    // this function does not compare a value with the kind its definition gives.
    if (!equalsIgnoreCaseAscii(value.name, "event_type_punches")) {
        return std::nullopt;
    }
    if (value.kind != ValueKind::Text) {
        return "\"event_type_punches\" must be text ('4865','4867'), not of kind " +
               std::string(kindName(value.kind));
    }
    return punchEventTypesProblem(value.text);
}

std::string defaultText(std::string_view name) {
    return *definitionWithDefault(name, ValueKind::Text).defaultValue;
}

std::int32_t defaultInteger(std::string_view name) {
    // The reference points into the static table, not into a temporary, so it outlives this
    // statement.
    const std::string& text = *definitionWithDefault(name, ValueKind::Integer).defaultValue;
    // Stays 0 if the table's text does not begin with a number that fits, since the result of
    // from_chars is not examined.
    std::int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool defaultBool(std::string_view name) {
    return *definitionWithDefault(name, ValueKind::Boolean).defaultValue == "true";
}

// Only the HTTPS port comes from the table; the HTTP one is written here. Changing the default of
// "bs2-api-port" leaves the HTTP port at "80".
std::string defaultApiPort(bool https) {
    return https ? defaultText("bs2-api-port") : "80";
}

std::string defaultTaPort(bool https) {
    return https ? defaultText("bs2-api-ta-port") : "3000";
}

// This is not the default of "E_ReportHeader", which is empty: defaultText gives "" for that name.
// The table's description quotes this function, so the two texts stay the same.
std::string_view reportHeaderShownWhenEmpty() {
    return "LIST OF EMPLOYEES IN THE COMPANY";
}

// Only a text value is turned away; a stored Boolean is read through its integer. The default is
// looked up only when needed, so a name without one, such as "datetime_from_type", gives its
// stored number but raises an Error when nothing is stored.
std::int32_t readIntegerOrDefault(SettingsStore& registry, const std::string& name) {
    std::optional<SettingValue> value = registry.readValue(name);
    if (!value || value->kind == ValueKind::Text) {
        return defaultInteger(name);
    }
    return value->integer;
}

// Accepts an Integer as well as a Boolean, and every number but 0 is true: a 1 stored as Integer
// under "device_541" reads as true. Text, even "true", is not interpreted and gives the default,
// here "false" through the "device_{id}" row.
bool readBoolOrDefault(SettingsStore& registry, const std::string& name) {
    std::optional<SettingValue> value = registry.readValue(name);
    if (!value || value->kind == ValueKind::Text) {
        return defaultBool(name);
    }
    return value->integer != 0;
}

// Stricter about the kind than the two reads above: a number is not turned into text but replaced
// by the default. An empty "language" gives "ENG", while an empty "bs2-api-ip" stays empty because
// its default is empty too. A caller that must tell an empty text from a missing one has to read
// the registry itself.
std::string readStringOrDefault(SettingsStore& registry, const std::string& name) {
    std::optional<SettingValue> value = registry.readValue(name);
    if (!value || value->kind != ValueKind::Text || value->text.empty()) {
        return defaultText(name);
    }
    return value->text;
}

} // namespace quillmere
