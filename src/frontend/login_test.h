#pragma once

// What every front end does with the stored connection before it reaches the server: the
// transport's options read from the store, and the login test of the connection fields (run by
// the settings frame, at the desktop's start-up and by quillmere-cli login-test), which stores a
// connection only once a login with exactly those values has succeeded.

#include "core/biostar/http_transport.h"
#include "core/settings/connection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

class BioStarClient;
class SettingsStore;

// How every call to the BioStar 2 server reaches and trusts it, from the stored settings:
// "bs2-api-ca-file", "bs2-api-pinned-key", "bs2-api-connect-timeout" and "bs2-api-timeout"
// (seconds). A missing value, or a timeout stored as text or below 1 second, gives the value
// map's default (a zero timeout would let a call wait forever).
TransportOptions transportOptionsFromSettings(SettingsStore& registry);

// The header of the connection block after a login test.
inline constexpr std::string_view kHeaderReachable = "BIOSTAR2 API COMMUNICATION";
inline constexpr std::string_view kHeaderUnavailable = "BIOSTAR2 API COMMUNICATION - UNAVAILABLE";
inline constexpr std::uint32_t kHeaderReachableArgb = 0xFF008000;   // green
inline constexpr std::uint32_t kHeaderUnavailableArgb = 0xFFFF0000; // red

struct LoginTestResult {
    bool ok = false; // the frame's Tag: 1 after a success, 0 after a failure
    std::string header;
    std::uint32_t header_argb = kHeaderUnavailableArgb;
    // Why the test failed (no secret in it); the frame does not show it, the CLI may.
    std::string error;
    // When the test failed because the server's TLS certificate is not trusted: what the server
    // presents (subject, public-key pin ...), for the operator to decide. Nothing is trusted
    // unless the operator gives the pin (or a CA file) with the next test.
    std::optional<ServerCertificate> untrusted_certificate;
};

// The login test (testLogin): logs in with the fields over a new client whose
// transport uses `certificates` and the stored timeouts, so settings are tried before they are
// stored. An address that checkedServerAddress refuses fails the test before anything is sent;
// an IPv6 address is used and stored in brackets. On success the client, logged in, replaces
// shared_client and the connection is stored (saveConnection). On failure nothing is stored and
// shared_client is left as it was. A password that cannot be encoded refuses the test before
// anything is sent, with the codec's message. With a deadline, no request of the test (nor the
// look at an untrusted certificate) runs past it, and one cut by it fails with deadline_message.
LoginTestResult testLogin(SettingsStore& registry, BioStarClient& shared_client,
                          const ConnectionFields& entered, const CertificateSettings& certificates,
                          std::optional<std::chrono::milliseconds> deadline = std::nullopt,
                          const std::string& deadline_message = {});

// Start-up: loads the fields, runs the login test with the stored certificate settings, and
// empties the password of the returned fields, so the stored password is never shown back. A
// stored password that cannot be read fails the test with why, before anything is sent.
struct ConnectionStartup {
    ConnectionFields fields;
    LoginTestResult test;
};
ConnectionStartup
startUpConnection(SettingsStore& registry, BioStarClient& shared_client,
                  const LocalAddressSource& localAddress = firstLocalNetworkAddress);

} // namespace quillmere
