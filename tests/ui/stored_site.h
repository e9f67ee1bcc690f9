#pragma once

// A simulated BioStar 2 site served on loopback, with its connection and the admin password in
// the settings store, as after a successful login test.

#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/base/text.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"

#include <memory>
#include <string>
#include <vector>

namespace quillmere::testing {

inline std::unique_ptr<bs2sim::Server>
serveAndStoreSite(const std::string& fixture, const bs2sim::ServerOptions& options = {}) {
    auto server = std::make_unique<bs2sim::Server>(bs2sim::loadFixtureText(fixture));
    const int port = server->start(options);
    bs2sim::ConnectionValues connection;
    connection.port = port;
    connection.stream_url = server->streamUrl();
    std::vector<SettingChange> changes;
    server->readSite([&](const bs2sim::Site& s) {
        for (SettingValue& value : bs2sim::siteSettings(s, connection)) {
            changes.push_back({std::move(value), false});
        }
    });
    SettingsStore registry(settingsFolder(), true);
    registry.apply(changes);
    registry.writeString(
        "bs2-password",
        encodeStoredPassword("admin", utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())));
    return server;
}

} // namespace quillmere::testing
