#pragma once

// A simulated BioStar 2 server in this process, and a settings store configured for it the way
// an operator would: the site's .reg values imported and the password stored encoded.

#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace quillmere::testing {

inline std::string fixturePath(const std::string& name) {
    return std::string(QUILLMERE_TEST_DATA_DIR) + "/fixtures/" + name;
}

inline bs2sim::Site smallSite() {
    return bs2sim::loadFixtureFile(fixturePath("small_site.json"));
}

class SimulatedSite {
public:
    explicit SimulatedSite(bs2sim::Site site, const bs2sim::ServerOptions& options = {})
        : server(std::move(site)) {
        server.start(options);
    }

    bs2sim::ConnectionValues connection() const {
        bs2sim::ConnectionValues values;
        values.https = server.url().starts_with("https:");
        values.port = server.port();
        values.stream_url = server.streamUrl();
        return values;
    }

    // A punch of user `user` on device `device` with T&A key `key` at `at_ms` (UTC ms), a
    // verify success.
    bs2sim::Event punch(const char* device, const char* user, int key, std::int64_t at_ms) const {
        bs2sim::Event event;
        server.readSite([&](const bs2sim::Site& s) {
            event.device = s.findDevice(device);
            event.user = s.findUser(user);
        });
        event.datetime_ms = at_ms;
        event.type_code = 4865;
        event.tna_key = static_cast<std::int16_t>(key);
        return event;
    }

    // Writes the site's settings into the current store, the password with them.
    void configure(const std::string& password = "admin") {
        SettingsStore registry(settingsFolder(), true);
        std::vector<SettingChange> changes;
        for (const SettingValue& value : bs2sim::siteSettings(server.site(), connection())) {
            changes.push_back({value, false});
        }
        changes.push_back(
            {SettingValue::Text(
                 "bs2-password",
                 encodeStoredPassword(
                     password, readStringOrDefault(registry, "bs2-password-security-string"))),
             false});
        registry.apply(changes);
    }

    bs2sim::Server server;
};

} // namespace quillmere::testing
