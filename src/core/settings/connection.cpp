#include "core/settings/connection.h"

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/stored_secret.h"
#include "core/settings/value_map.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace quillmere {

namespace {

std::optional<std::int32_t> storedInteger(SettingsStore& registry, const std::string& name) {
    try {
        const std::optional<SettingValue> value = registry.readValue(name);
        if (value && value->kind != ValueKind::Text) {
            return value->integer;
        }
    } catch (const std::exception&) {
        // Read under its own guard: the default applies.
    }
    return std::nullopt;
}

bool hostLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isHostName(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1); // the root of the name, as "server.example.com."
    }
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::string_view last;
    while (true) {
        const std::size_t dot = std::min(name.find('.'), name.size());
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), hostLabelCharacter)) {
            return false;
        }
        last = label;
        if (dot == name.size()) {
            break;
        }
        name.remove_prefix(dot + 1);
    }
    // A name whose last label is a number is an IPv4 address written wrong ("10.0.0.300").
    return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isAddressOf(int family, const std::string& text) {
    unsigned char binary[sizeof(in6_addr)];
    return ::inet_pton(family, text.c_str(), binary) == 1;
}

} // namespace

std::string passwordSecurityString(SettingsStore& registry) {
    return readStringOrDefault(registry, "bs2-password-security-string");
}

std::string checkedServerAddress(std::string_view address) {
    if (address.find('@') != std::string_view::npos) {
        throw Error(ErrorKind::input,
                    "The server address is refused: it holds user information (text before "
                    "\"@\"); give the server's address alone, the login id and password apart");
    }
    std::string text(address);
    if (text.empty()) {
        throw Error(ErrorKind::input, "The server address is empty");
    }
    if (text.size() > 2 && text.front() == '[' && text.back() == ']' &&
        isAddressOf(AF_INET6, text.substr(1, text.size() - 2))) {
        return text;
    }
    if (isAddressOf(AF_INET6, text)) {
        return "[" + text + "]";
    }
    if (isAddressOf(AF_INET, text) || isHostName(text)) {
        return text;
    }
    throw Error(
        ErrorKind::input,
        "The server address \"" + jsonEscape(text) +
            "\" is not a host name or an IP address (a port, a path or a protocol are given "
            "apart)");
}

CertificateSettings certificateSettingsFromSettings(SettingsStore& registry) {
    return {registry.readString("bs2-api-ca-file"), registry.readString("bs2-api-pinned-key")};
}

std::string protocolText(const ConnectionFields& fields) {
    return fields.https ? "https" : "http";
}

std::string apiUrlOf(const ConnectionFields& fields) {
    std::string url = protocolText(fields);
    url.append("://").append(fields.ip).append(":").append(fields.port).append("/api/");
    return url;
}

std::string taUrlOf(const ConnectionFields& fields) {
    std::string url = protocolText(fields);
    url.append("://").append(fields.ip).append(":").append(fields.ta_port).append("/tna/");
    return url;
}

ApiUrlAddress addressFromApiUrl(std::string_view url) {
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::size_t hostEnd = 0;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        hostEnd = close == std::string_view::npos ? authority.size() : close + 1;
    } else {
        hostEnd = std::min(authority.find(':'), authority.size());
    }
    ApiUrlAddress result;
    result.address = std::string(authority.substr(0, hostEnd));
    if (hostEnd < authority.size() && authority[hostEnd] == ':') {
        result.port = std::string(authority.substr(hostEnd + 1));
    }
    return result;
}

std::string firstLocalNetworkAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string address;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
            address = text;
            break;
        }
    }
    freeifaddrs(list);
    return address;
}

ConnectionFields loadConnectionFields(SettingsStore& registry,
                                      const LocalAddressSource& localAddress) {
    ConnectionFields fields;
    fields.https = registry.readString("bs2-api-protocol") != "http";

    fields.ip = registry.readString("bs2-api-ip");
    if (fields.ip.empty()) {
        const std::string url = registry.readString("bs2-api-url");
        if (!url.empty()) {
            ApiUrlAddress derived = addressFromApiUrl(url);
            if (derived.port) {
                registry.writeString("bs2-api-port", *derived.port);
            }
            fields.ip = std::move(derived.address);
        }
    }
    if (fields.ip.empty() && localAddress) {
        fields.ip = localAddress();
    }
    if (fields.ip.empty()) {
        fields.ip = "127.0.0.1";
    }

    fields.port = registry.readString("bs2-api-port");
    if (fields.port.empty()) {
        fields.port = defaultApiPort(fields.https);
    }
    fields.ta_port = registry.readString("bs2-api-ta-port");
    if (fields.ta_port.empty()) {
        fields.ta_port = defaultTaPort(fields.https);
    }
    fields.user_id = registry.readString("bs2-userid");
    try {
        fields.password = readStoredPassword(registry, "bs2-password");
    } catch (const Error& e) {
        fields.password_problem = e.message();
    }
    return fields;
}

std::vector<SettingChange> connectionChanges(const ConnectionFields& fields,
                                             const CertificateSettings& certificates,
                                             const std::string& encodedPassword) {
    auto text = [](const char* name, std::string value) {
        return SettingChange{SettingValue::Text(name, std::move(value)), false};
    };
    return {
        text("bs2-api-protocol", protocolText(fields)),
        text("bs2-api-ip", fields.ip),
        text("bs2-api-port", fields.port),
        text("bs2-api-url", apiUrlOf(fields)),
        text("bs2-api-ta-port", fields.ta_port),
        text("bs2-api-ta-url", taUrlOf(fields)),
        text("bs2-userid", fields.user_id),
        text("bs2-password", encodedPassword),
        text("bs2-api-ca-file", certificates.ca_file),
        text("bs2-api-pinned-key", certificates.pinned_key),
    };
}

void saveConnection(SettingsStore& registry, const ConnectionFields& fields,
                    const CertificateSettings& certificates) {
    registry.apply(connectionChanges(fields, certificates,
                                     keptPasswordValue(registry, "bs2-password", fields.password)));
}

WindowGeometry readWindowGeometry(SettingsStore& registry, int default_width, int default_height) {
    WindowGeometry geometry;
    geometry.rect.left = storedInteger(registry, "Left").value_or(0);
    geometry.rect.top = storedInteger(registry, "Top").value_or(0);
    geometry.rect.width = storedInteger(registry, "Width").value_or(default_width);
    geometry.rect.height = storedInteger(registry, "Height").value_or(default_height);
    geometry.state = storedInteger(registry, "WindowState").value_or(0);
    return geometry;
}

WindowRect keepOnDesktop(WindowRect window, const WindowRect& desktop) {
    // 64-bit sums: stored values may be anything a 32-bit word holds.
    auto beyond = [](int start, int size, int edgeStart, int edgeSize) {
        return static_cast<long long>(start) + size > static_cast<long long>(edgeStart) + edgeSize;
    };
    if (beyond(window.left, window.width, desktop.left, desktop.width) ||
        window.left < desktop.left) {
        window.left = 0;
    }
    if (beyond(window.top, window.height, desktop.top, desktop.height) ||
        window.top < desktop.top) {
        window.top = 0;
    }
    return window;
}

std::vector<SettingChange> windowGeometryChanges(const WindowGeometry& geometry) {
    auto integer = [](const char* name, int value) {
        return SettingChange{SettingValue::Integer(name, value), false};
    };
    return {
        integer("WindowState", geometry.state),  integer("Left", geometry.rect.left),
        integer("Top", geometry.rect.top),       integer("Width", geometry.rect.width),
        integer("Height", geometry.rect.height),
    };
}

void saveWindowGeometry(SettingsStore& registry, const WindowGeometry& geometry) {
    registry.apply(windowGeometryChanges(geometry));
}

} // namespace quillmere
