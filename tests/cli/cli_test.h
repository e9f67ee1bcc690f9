#pragma once

// What the tests of the CLI commands share: a temporary settings store, a simulated site in this
// process and quillmere-cli run in-process.

#include "../settings/temp_config.h"
#include "cli_run.h"
#include "simulated_site.h"

#include <gtest/gtest.h>

namespace quillmere {

using testing::CliResult;
using testing::runCliWith;
using testing::SimulatedSite;
using testing::TempConfigDir;

} // namespace quillmere
