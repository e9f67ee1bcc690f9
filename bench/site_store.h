#pragma once

// The settings that configure Quillmere for a simulated site, written into the current store (or
// the one in `folder`) with the simulator's password, for the benchmarks.

#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/base/text.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere {

// Central European time, and a fresh settings store in a new temporary folder (returned, for the
// benchmark to remove).
inline std::filesystem::path benchSettingsFolder() {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX");
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    ::setenv("QUILLMERE_CONFIG_DIR", (root / "config").c_str(), 1);
    return root;
}

inline void storeSiteSettings(bs2sim::Server& server, int port,
                              const std::string& folder = settingsFolder()) {
    std::vector<SettingChange> changes;
    server.readSite([&](const bs2sim::Site& site) {
        for (SettingValue& value : bs2sim::siteSettings(site, {false, "127.0.0.1", port})) {
            changes.push_back({std::move(value), false});
        }
    });
    changes.push_back(
        {SettingValue::Text(
             "bs2-password",
             encodeStoredPassword("admin",
                                  utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString()))),
         false});
    SettingsStore(folder, true).apply(changes);
}

} // namespace quillmere
