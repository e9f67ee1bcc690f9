#pragma once

// quillmere-cli watch: the presence list kept current (also run by demo --live).

#include "cli/cli_command.h"

#include <optional>
#include <string>

namespace quillmere::cli {

struct WatchOptions {
    double interval = 10; // seconds between refreshes when no event comes
    bool per_person = false;
    std::optional<std::string> zone; // "" with --all-zones
    bool all_zones = false;
    std::optional<std::string> clock_types;
    std::string format = "table";
    std::optional<int> refreshes; // stop after this many refreshes
    bool no_stream = false;       // refresh at the interval only
};

// Watches the stored connection's site until a stop signal (exit code 0) or the refreshes ran out.
int runWatchCommand(CliIo& io, const WatchOptions& options);

} // namespace quillmere::cli
