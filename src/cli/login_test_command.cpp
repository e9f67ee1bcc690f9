// quillmere-cli login-test: tests a BioStar 2 connection and stores it, as the settings frame's
// "Try Biostar2 local API Login" button does.

#include "cli/login_test_command.h"

#include "cli/password_input.h"
#include "cli/stored_connection.h"
#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "frontend/login_test.h"

#include <memory>
#include <optional>
#include <ostream>

namespace quillmere::cli {

namespace {

// An optional tells an option that was not given from one that was, so fieldsFor knows when to
// fall back on the store. The protocol needs none: its check admits http and https, so empty means
// not given.
struct LoginTestOptions {
    std::string protocol;
    std::optional<std::string> ip;
    std::optional<std::string> port;
    std::optional<std::string> ta_port;
    std::optional<std::string> user;
    std::optional<std::string> ca_file;
    std::optional<std::string> pin;
    bool show_certificate = false;
    std::optional<double> deadline; // seconds; the stored "report-deadline" when not given
};

// Used for --show-certificate on standard output and for a failed test on standard error; `indent`
// goes before each of the four lines.
void writeCertificate(std::ostream& out, const ServerCertificate& certificate,
                      std::string_view indent) {
    out << indent << "subject: " << certificate.subject << "\n"
        << indent << "issuer:  " << certificate.issuer << "\n"
        << indent << "valid:   " << certificate.not_before << " to " << certificate.not_after
        << "\n"
        << indent << "pin:     " << certificate.public_key_pin << "\n";
}

// An empty stored value counts as not stored and gives the fallback.
std::string storedOr(SettingsStore& registry, const char* name, const std::string& fallback) {
    std::string value = registry.readString(name);
    return value.empty() ? fallback : value;
}

// The fields the test runs with: the command line's, else those the settings frame loads.
ConnectionFields fieldsFor(SettingsStore& registry, const LoginTestOptions& options) {
    // The password is the one read for this test; a stored one that cannot be read matters not.
    ConnectionFields fields = loadConnectionFields(registry);
    fields.password.clear();
    fields.password_problem.clear();
    // Settled before the ports, whose defaults depend on it: with --protocol https and no stored
    // ports they become 443 and 3002, even where the store says HTTP.
    if (!options.protocol.empty()) {
        fields.https = options.protocol == "https";
    }
    if (options.ip) {
        fields.ip = *options.ip;
    }
    // A port the store does not hold follows the protocol actually tested.
    fields.port =
        options.port.value_or(storedOr(registry, "bs2-api-port", defaultApiPort(fields.https)));
    // value_or has its argument worked out first, so the store is read even when --ta-port is
    // given; the option still wins.
    fields.ta_port = options.ta_port.value_or(
        storedOr(registry, "bs2-api-ta-port", defaultTaPort(fields.https)));
    if (options.user) {
        fields.user_id = *options.user;
    }
    return fields;
}

// The certificate settings of the command line when it gives any, else the stored ones.
CertificateSettings certificatesFor(SettingsStore& registry, const LoginTestOptions& options) {
    if (!options.ca_file && !options.pin) {
        return certificateSettingsFromSettings(registry);
    }
    // The two sources are not mixed: with --pin alone the CA file is empty here, even when the
    // store names one.
    return {options.ca_file.value_or(""), options.pin.value_or("")};
}

// Needs neither a login id nor a password, and writes nothing to the store. An untrusted
// certificate gives 0 as well, because showing it is all that was asked.
int showCertificate(CliIo& io, const ConnectionFields& fields,
                    const CertificateSettings& certificates) {
    // Plain HTTP presents no certificate. The merged fields are tested, so a stored HTTPS setting
    // will do without --protocol.
    if (!fields.https) {
        throw Error(ErrorKind::input, "--show-certificate needs --protocol https");
    }
    // The fetch gets the same CA file and pin a login test would use, so the verdict printed below
    // holds for those settings.
    TransportOptions options;
    options.ca_file = certificates.ca_file;
    options.pinned_public_key = certificates.pinned_key;
    const ServerCertificate certificate = fetchServerCertificate(apiUrlOf(fields), options);
    io.out << "The server at " << fields.ip << ":" << fields.port << " presents:\n";
    writeCertificate(io.out, certificate, "  ");
    if (certificate.trusted) {
        io.out << "It is trusted with these certificate settings.\n";
    } else {
        io.out << "It is not trusted with these certificate settings: " << certificate.trust_error
               << "\n";
    }
    return 0;
}

} // namespace

// Expects `fields` complete, with the password filled in. It opens a settings store of its own,
// which gives the default deadline and is handed to testLogin for the connection to be stored.
int runLoginTest(CliIo& io, const ConnectionFields& fields, const CertificateSettings& certificates,
                 std::optional<double> deadline_seconds) {
    SettingsStore registry(settingsFolder(), true);
    BioStarClient shared_client;
    const CommandDeadline deadline =
        commandDeadline(registry, "login test", deadline_seconds);
    // The client lives for this one test. Nothing else in this function writes to the store, so
    // whatever is kept on success is kept by testLogin.
    const LoginTestResult result = testLogin(registry, shared_client, fields, certificates,
                                             deadline.allowed, deadline.message);
    io.out << result.header << "\n";
    if (result.ok) {
        return 0;
    }
    // Flushed before standard error is written, so that the header comes ahead of the reason when
    // both streams end up in the same place.
    io.out.flush();
    io.err << result.error << "\n";
    // A failure without a certificate to show prints the reason alone. Otherwise the pin appears
    // twice: among the certificate's lines, and as an argument ready to paste into the next run.
    if (result.untrusted_certificate) {
        io.err << "The server's certificate is not trusted. It presents:\n";
        writeCertificate(io.err, *result.untrusted_certificate, "  ");
        io.err << "If that is your BioStar 2 server (compare the pin with its own certificate), "
                  "trust its key with:\n  --pin "
               << result.untrusted_certificate->public_key_pin
               << "\nor give the certificate authority that signed it with --ca-file FILE.\n";
    }
    io.err << "Nothing was stored.\n";
    return kExitFailure;
}

// Registers the handler first and then binds the options it reads. Once run, the handler checks
// the address and the store, merges the fields, and then either shows the certificate or asks for
// the password and runs the test.
void addLoginTestCommand(CommandSet& commands) {
    // Shared because the option bindings point into the struct and parsing happens after this
    // function has returned; the handler's copy of the pointer keeps it alive.
    auto options = std::make_shared<LoginTestOptions>();
    CLI::App* login = commands.add(
        "login-test", "Test a BioStar 2 connection and store it, as the settings frame does",
        [options](CliIo& io) {
            // A copy, so that the checked address can replace the typed one without changing the
            // parsed options.
            LoginTestOptions given = *options;
            if (given.ip) {
                try {
                    // The checked form is what gets tested and stored. A refusal becomes a usage
                    // error that names the option.
                    given.ip = checkedServerAddress(*given.ip);
                } catch (const Error& e) {
                    throw UsageError("--ip: " + e.message());
                }
            }
            SettingsStore registry(settingsFolder(), true);
            registry.checkIntegrity(); // a damaged store is not written to
            const ConnectionFields loaded = fieldsFor(registry, given);
            const CertificateSettings certificates = certificatesFor(registry, given);
            // Decided before the login id and password are looked at, so a certificate can be
            // inspected with neither.
            if (given.show_certificate) {
                return showCertificate(io, loaded, certificates);
            }
            // Neither the command line nor the store gave a login id. Said before the prompt, so
            // that nobody types a password for a test that cannot run.
            if (loaded.user_id.empty()) {
                io.err << "--user is needed: no login id is stored\n";
                return kExitUsage;
            }
            // The password enters here: fieldsFor cleared the stored one, so `loaded` has none.
            ConnectionFields fields = loaded;
            fields.password = readPassword(io, "BioStar 2 password for " + fields.user_id + " at " +
                                                   fields.ip + ": ");
            return runLoginTest(io, fields, certificates, given.deadline);
        });
    // Thanks to this check fieldsFor can read a given value other than "https" as HTTP.
    login->add_option("--protocol", options->protocol, "http or https; default: the stored one")
        ->check(CLI::IsMember({"http", "https"}));
    login->add_option("--ip", options->ip,
                      "server address: a host name, an IPv4 or an IPv6 address (no port, path or "
                      "user information); default: the stored one");
    login->add_option("--port", options->port,
                      "API port; default: the stored one, else 443 with HTTPS and 80 with HTTP");
    login->add_option("--ta-port", options->ta_port,
                      "T&A port; default: the stored one, else 3002 with HTTPS and 3000 with "
                      "HTTP");
    login->add_option("--user", options->user, "administrator login id; default: the stored one");
    login->add_option("--ca-file", options->ca_file,
                      "PEM file of the certificate authorities that verify the server");
    login->add_option("--pin", options->pin,
                      "trust the server whose public key has this hash, sha256//<base64> (see "
                      "--show-certificate)");
    // Without the option the deadline stays unset, and runLoginTest falls back on the stored one.
    addDeadlineOption(login, options->deadline);
    login->add_flag("--show-certificate", options->show_certificate,
                    "print the subject and pin of the certificate the server presents, and "
                    "whether it is trusted; tests and stores nothing");
    login->footer(
        "The password is read from standard input (one line; typed without echo on a "
        "terminal), never from the command line: echo \"$PW\" | quillmere-cli login-test ... "
        "On success the connection is stored (password encoded, with the certificate settings "
        "it was tested with), \"BIOSTAR2 API COMMUNICATION\" is printed and the exit code is 0. "
        "On failure \"BIOSTAR2 API COMMUNICATION - UNAVAILABLE\" is printed, the reason goes to "
        "standard error, nothing is stored and the exit code is 1. Without --ca-file and --pin "
        "the stored certificate settings are used; with either, only what the command line "
        "gives.");
}

} // namespace quillmere::cli
