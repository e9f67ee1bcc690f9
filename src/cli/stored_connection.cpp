#include "cli/stored_connection.h"

#include "core/base/error.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "frontend/login_test.h"

namespace quillmere::cli {

BioStarClient loginWithStoredConnection(SettingsStore& registry) {
    const std::string url = registry.readString("bs2-api-url");
    if (url.empty()) {
        throw Error(ErrorKind::store,
                    "No BioStar 2 connection is stored: test one with quillmere-cli login-test "
                    "(or import the settings of a Windows installation)");
    }
    const std::string login_id = registry.readString("bs2-userid");
    const std::string password =
        decodeStoredPassword(registry.readString("bs2-password"),
                             readStringOrDefault(registry, "bs2-password-security-string"));
    BioStarClient api(transportOptionsFromSettings(registry));
    // A refused login raises "Invalid Login".
    api.logIn(url, login_id, password, "");
    return api;
}

} // namespace quillmere::cli
