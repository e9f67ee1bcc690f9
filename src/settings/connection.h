#pragma once

// The BioStar 2 connection of the settings frame, without widgets: the connection fields loaded
// at start-up, the login test, and storing a tested connection.

#include "bs2api/http_transport.h"

namespace quillmere {

class TAPIRegistry;

// How every call to the BioStar 2 server reaches and trusts it, from the stored settings:
// "bs2-api-ca-file", "bs2-api-pinned-key", "bs2-api-connect-timeout" and "bs2-api-timeout"
// (seconds). A missing value, or a timeout stored as text or below 1 second, gives the value
// map's default (a zero timeout would let a call wait forever).
TransportOptions transportOptionsFromSettings(TAPIRegistry& registry);

} // namespace quillmere
