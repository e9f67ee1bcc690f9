#pragma once

// The BioStar 2 connection of the settings frame, without widgets: the connection fields loaded
// at start-up, storing a tested connection (the login test itself is frontend/login_test.h), and
// the main window's geometry.
//
// A connection is stored only after a login test with exactly those values has succeeded, and
// then all at once (one transaction of the store): protocol, address, ports, base URLs, login id,
// the encoded password and the certificate settings the test ran with. A failed test stores
// nothing, so the previous connection survives.

#include "core/settings/settings_backend.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class SettingsStore;

// What the operator trusts the server's certificate by.
struct CertificateSettings {
    std::string ca_file;    // PEM file of CA certificates; empty: the system's store
    std::string pinned_key; // "sha256//<base64>" of the server's public key; empty: none
    friend bool operator==(const CertificateSettings&, const CertificateSettings&) = default;
};

// The stored "bs2-password-security-string" (or its default): what the password is encoded with.
std::string passwordSecurityString(SettingsStore& registry);

// "bs2-api-ca-file" and "bs2-api-pinned-key" as stored.
CertificateSettings certificateSettingsFromSettings(SettingsStore& registry);

// The connection block of the settings frame.
struct ConnectionFields {
    bool https = true; // RB_https selected; false: RB_http
    std::string ip;    // E_bs2_api_ip
    std::string port;  // E_bs2_api_port
    std::string ta_port;
    std::string user_id;
    std::string password; // plain text while it is being edited or tested
    // Why the stored password could not be read (its keyring item unreachable or gone); empty
    // when it was read or none is stored. A login with these fields fails with it.
    std::string password_problem = {};
    friend bool operator==(const ConnectionFields&, const ConnectionFields&) = default;
};

// "http" or "https", as stored in "bs2-api-protocol".
std::string protocolText(const ConnectionFields& fields);
// protocol://ip:port/api/ and protocol://ip:ta_port/tna/, as stored in "bs2-api-url" and
// "bs2-api-ta-url" and as the login builds them.
std::string apiUrlOf(const ConnectionFields& fields);
std::string taUrlOf(const ConnectionFields& fields);

// The address and port of an API base URL ("https://10.0.0.5:443/api/"): the URL's host
// (brackets of an IPv6 literal kept) and, when the URL has a ":" after the host, the port text
// after it (possibly empty). A URL without "scheme://" is read from its host on; user
// information before "@" is dropped; the path is ignored.
struct ApiUrlAddress {
    std::string address;
    std::optional<std::string> port;
    friend bool operator==(const ApiUrlAddress&, const ApiUrlAddress&) = default;
};
ApiUrlAddress addressFromApiUrl(std::string_view url);

// The server address as the URLs hold it: a host name (ASCII letters, digits, '-' and '_' in
// dot-separated labels of up to 63 characters, 253 in all), an IPv4 literal, or an IPv6 literal
// with or without brackets (given back in brackets). Anything else raises Error saying why; an
// address holding user information ("someone:pw@host") is refused without being repeated, since
// it may hold a password.
std::string checkedServerAddress(std::string_view address);

// The machine's first local network address: the first IPv4 address of an interface that is up
// and is not a loopback, in the order getifaddrs lists them; empty when there is none.
std::string firstLocalNetworkAddress();
using LocalAddressSource = std::function<std::string()>;

// Loads the connection block at start-up:
// - "bs2-api-protocol": "http" selects HTTP, any other text (missing included) HTTPS;
// - the address from "bs2-api-ip"; while that is empty, from an older "bs2-api-url" (its port,
//   when the URL holds one, is written to "bs2-api-port" at once); while still empty, the
//   machine's first local address (`localAddress`), else "127.0.0.1";
// - "bs2-api-port" and "bs2-api-ta-port", or "80" / "3000" with HTTP and "443" / "3002" with
//   HTTPS when empty;
// - "bs2-userid"; "bs2-password" as readStoredPassword reads it (from the system keyring, or
//   decoded with "bs2-password-security-string"). A password that cannot be read leaves the
//   password empty and says why in password_problem: the fields still load, so the settings
//   frame shows them and a login test can store a new password.
ConnectionFields
loadConnectionFields(SettingsStore& registry,
                     const LocalAddressSource& localAddress = firstLocalNetworkAddress);

// The values saveConnection writes, in order: "bs2-api-protocol", "bs2-api-ip",
// "bs2-api-port", "bs2-api-url", "bs2-api-ta-port", "bs2-api-ta-url", "bs2-userid",
// "bs2-password" (encodedPassword as given), "bs2-api-ca-file", "bs2-api-pinned-key". The fields
// are written as they are, untrimmed.
std::vector<SettingChange> connectionChanges(const ConnectionFields& fields,
                                             const CertificateSettings& certificates,
                                             const std::string& encodedPassword);
// Stores the connection in one transaction, the password encoded with the stored security
// string (bounds 0 and 5). Raises Error, storing nothing, when the password cannot be encoded.
void saveConnection(SettingsStore& registry, const ConnectionFields& fields,
                    const CertificateSettings& certificates);

// --- Main window geometry --------------------------------------------------------------------

struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct WindowGeometry {
    WindowRect rect;
    int state = 0; // 0 normal, 1 minimised, 2 maximised
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// "Left", "Top", "Width", "Height" and "WindowState", each falling back on its own (missing or
// not an integer) to 0, 0, default_width, default_height and 0.
WindowGeometry readWindowGeometry(SettingsStore& registry, int default_width, int default_height);
// Keeps a saved window on the visible desktop: a window that runs past the desktop's right edge
// or starts left of its left edge comes back at left 0; the same for top with the bottom and top
// edges. Width and height are kept.
WindowRect keepOnDesktop(WindowRect window, const WindowRect& desktop);
// The values saveWindowGeometry writes, in order: "WindowState", "Left", "Top", "Width",
// "Height", as integers.
std::vector<SettingChange> windowGeometryChanges(const WindowGeometry& geometry);
void saveWindowGeometry(SettingsStore& registry, const WindowGeometry& geometry);

} // namespace quillmere
