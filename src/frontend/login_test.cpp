#include "frontend/login_test.h"

#include "adapters/biostar_punch_source.h"

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/stored_secret.h"

#include <chrono>
#include <cstddef>
#include <utility>

namespace quillmere {

namespace {

LoginTestResult unavailable(std::string error) {
    LoginTestResult result;
    result.ok = false;
    result.header = std::string(kHeaderUnavailable);
    result.header_argb = kHeaderUnavailableArgb;
    result.error = std::move(error);
    return result;
}

// The certificate an https server presents, when the login failed on TLS and the certificate
// does not pass the checks of `options`.
std::optional<ServerCertificate> untrustedCertificate(const ConnectionFields& fields,
                                                      const TransportOptions& options,
                                                      const std::exception& failure) {
    // A TLS handshake that gives no trusted server fails as authentication; other failures (no
    // connection, a broken reply, a login the server refused) need no second connection.
    const auto* ours = dynamic_cast<const Error*>(&failure);
    if (!fields.https || kindOf(failure, ErrorKind::network) != ErrorKind::authentication ||
        (ours != nullptr && ours->serverRefusal() != nullptr)) {
        return std::nullopt;
    }
    try {
        ServerCertificate certificate = fetchServerCertificate(apiUrlOf(fields), options);
        if (!certificate.trusted) {
            return certificate;
        }
    } catch (const std::exception&) {
        // No TLS handshake completes: nothing to show.
    }
    return std::nullopt;
}

} // namespace

TransportOptions transportOptionsFromSettings(SettingsStore& registry) {
    TransportOptions options;
    options.ca_file = registry.readString("bs2-api-ca-file");
    options.pinned_public_key = registry.readString("bs2-api-pinned-key");
    options.connect_timeout =
        std::chrono::seconds(positiveSetting(registry, "bs2-api-connect-timeout"));
    options.total_timeout = std::chrono::seconds(positiveSetting(registry, "bs2-api-timeout"));
    options.max_reply_bytes =
        static_cast<std::size_t>(positiveSetting(registry, "bs2-api-max-reply-mb")) << 20;
    return options;
}

LoginTestResult testLogin(SettingsStore& registry, BioStarClient& shared_client,
                          const ConnectionFields& entered, const CertificateSettings& certificates,
                          std::optional<std::chrono::milliseconds> deadline,
                          const std::string& deadline_message) {
    TransportOptions options;
    ConnectionFields fields = entered;
    try {
        fields.ip = checkedServerAddress(entered.ip);
        // A password that the store could not keep fails before the test, not after it.
        (void)encodeStoredPassword(fields.password, passwordSecurityString(registry));
        options = transportOptionsFromSettings(registry);
    } catch (const std::exception& e) {
        return unavailable(e.what());
    }
    options.ca_file = certificates.ca_file;
    options.pinned_public_key = certificates.pinned_key;
    const auto started = BioStarClient::DeadlineClock::now();

    BioStarClient client(options);
    if (deadline) {
        client.setDeadline(started + *deadline, deadline_message);
    }
    try {
        client.logIn(fields.https, fields.ip, fields.port, fields.user_id, fields.password,
                     fields.ta_port);
    } catch (const std::exception& e) {
        LoginTestResult result = unavailable(e.what());
        TransportOptions looking = options;
        if (deadline) {
            // The look at the certificate after a failed login gets no more than the test had.
            looking.connect_timeout = std::min(looking.connect_timeout, *deadline);
            looking.total_timeout = std::min(looking.total_timeout, *deadline);
        }
        result.untrusted_certificate = untrustedCertificate(fields, looking, e);
        return result;
    }
    try {
        registry.apply(connectionChanges(
            fields, certificates, keptPasswordValue(registry, "bs2-password", fields.password)));
    } catch (const std::exception& e) {
        return unavailable(std::string("The connection works but could not be stored: ") +
                           e.what());
    }
    shared_client = std::move(client);
    // From now on the password is read from the store for each login, never held meanwhile.
    holdPasswordForLogins(shared_client, storedLoginReader());

    LoginTestResult result;
    result.ok = true;
    result.header = std::string(kHeaderReachable);
    result.header_argb = kHeaderReachableArgb;
    return result;
}

ConnectionStartup startUpConnection(SettingsStore& registry, BioStarClient& shared_client,
                                    const LocalAddressSource& localAddress) {
    ConnectionStartup startup;
    startup.fields = loadConnectionFields(registry, localAddress);
    // A stored password that cannot be read is a failed login, not a failed start.
    startup.test = startup.fields.password_problem.empty()
                       ? testLogin(registry, shared_client, startup.fields,
                                   certificateSettingsFromSettings(registry))
                       : unavailable(startup.fields.password_problem);
    startup.fields.password.clear();
    return startup;
}

} // namespace quillmere
