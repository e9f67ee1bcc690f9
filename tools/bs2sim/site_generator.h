#pragma once

#include "site.h"

#include <cstdint>
#include <optional>

namespace quillmere::bs2sim {

struct SiteOptions {
    uint64_t seed = 1;
    int devices = 8;             // devices that record punches (two hidden controllers are added)
    int users = 40;              // users besides the administrator
    int events_per_device = 200; // punches per punch device in the window
    double window_hours = 24;    // the punches fall in the last H hours before `now_ms`
    std::optional<int64_t> now_ms{}; // reference moment (UTC ms); the current time when empty
};

// A demo site generated from the seed: the same options give the same site, byte for byte.
// It holds devices of several types (two controllers of types the devices tab hides, one device
// named "... [OLD]", disconnected and sync-error devices), time zones with half hours, negative
// offsets and DST, users in groups, punches with and without "tna_key" and "user_id", and
// non-punch events (about one for every ten punches). The result is indexed.
Site generateSite(const SiteOptions& options);

// New punches as time passes, the same sequence for the same seed: each one by a user (never the
// administrator) on a punch device with a key map, with one of the device's mapped keys (key 0:
// no "tna_key") and the device's usual authentication code. Its id, server time and hint are
// given when the server stores it.
class LivePunches {
public:
    explicit LivePunches(uint64_t seed) : state_(seed ^ 0x11FE5EEDULL) {}
    // The next punch at `at_ms` (UTC ms); nullopt when the site has no such device or no user.
    std::optional<Event> next(const Site& site, int64_t at_ms);

private:
    uint64_t state_;
};

} // namespace quillmere::bs2sim
