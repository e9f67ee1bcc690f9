#pragma once

#include "bs2sim/server.h"

#include <string>
#include <vector>

namespace quillmere::testing {

// Every PUT the simulator received, as "path body", oldest first.
inline std::vector<std::string> recordedPuts(const bs2sim::Server& server) {
    std::vector<std::string> seen;
    for (const bs2sim::RecordedRequest& r : server.requests()) {
        if (r.method == "PUT") {
            seen.push_back(r.path + " " + r.body);
        }
    }
    return seen;
}

} // namespace quillmere::testing
