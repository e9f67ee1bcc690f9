/*
 * Gathers the stored connection values into one TransportOptions; both timeouts pass through a
 * helper that replaces unusable numbers.
 */
#include "settings/connection.h"

#include "settings/registry.h"
#include "settings/value_map.h"

namespace quillmere {

namespace {

std::chrono::seconds timeoutSetting(TAPIRegistry& registry, const std::string& name) {
    std::int32_t seconds = readIntegerOrDefault(registry, name);
    // Zero and negative numbers count as unusable: a stored 0 or -5 becomes the default, while 1
    // is kept.
    if (seconds < 1) {
        seconds = defaultInteger(name);
    }
    return std::chrono::seconds(seconds);
}

} // namespace

TransportOptions transportOptionsFromSettings(TAPIRegistry& registry) {
    TransportOptions options;
    options.ca_file = registry.ReadString("bs2-api-ca-file");
    options.pinned_public_key = registry.ReadString("bs2-api-pinned-key");
    options.connect_timeout = timeoutSetting(registry, "bs2-api-connect-timeout");
    options.total_timeout = timeoutSetting(registry, "bs2-api-timeout");
    return options;
}

} // namespace quillmere
