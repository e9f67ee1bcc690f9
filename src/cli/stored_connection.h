#pragma once

// The BioStar 2 connection the settings store holds, logged in the way the report run logs in:
// "bs2-api-url", "bs2-userid" and the decoded "bs2-password", with the stored certificate and
// timeout settings.

#include "core/biostar/biostar_client.h"

namespace quillmere {
class SettingsStore;
}

namespace quillmere::cli {

// Raises Error "No BioStar 2 connection is stored: ..." when there is no "bs2-api-url".
void requireConnection(SettingsStore& registry);

// A client logged in with the stored connection. Raises Error "No BioStar 2 connection is
// stored: ..." when there is no "bs2-api-url", and the login's own message when it fails.
BioStarClient loginWithStoredConnection(SettingsStore& registry);

} // namespace quillmere::cli
