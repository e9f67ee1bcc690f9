#include "cli/stored_connection.h"

#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "frontend/login_test.h"

namespace quillmere::cli {

void requireConnection(SettingsStore& registry) {
    if (registry.readString("bs2-api-url").empty()) {
        throw Error(ErrorKind::store,
                    "No BioStar 2 connection is stored: test one with quillmere-cli login-test "
                    "(or import the settings of a Windows installation)");
    }
}

BioStarClient loginWithStoredConnection(SettingsStore& registry) {
    requireConnection(registry);
    const StoredLogin login = readStoredLogin(registry);
    BioStarClient api(transportOptionsFromSettings(registry));
    // A refused login raises "Invalid Login".
    api.logIn(login.url, login.login_id, login.password, "");
    return api;
}

} // namespace quillmere::cli
