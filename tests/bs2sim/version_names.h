#pragma once

// Test names for tables that run over every server version of the simulator: "current", "2_7",
// "2_8", "2_9", "latest".

#include "bs2sim/server_version.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace quillmere::testing {

inline std::string versionTestName(const ::testing::TestParamInfo<bs2sim::ServerVersion>& info) {
    std::string name(bs2sim::versionName(info.param));
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

} // namespace quillmere::testing
