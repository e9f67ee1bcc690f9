#pragma once

#include "cli/cli_command.h"
#include "core/settings/connection.h"

#include <optional>

namespace quillmere::cli {

// Runs the settings frame's login test with the fields and certificate settings, storing the
// connection on success. Prints the header text on io.out; on failure the reason (and, for an
// untrusted certificate, what the server presents and how to trust it) on io.err. Returns the
// exit code: 0 on success, 1 on failure. The test may take `deadline_seconds`, else the stored
// "report-deadline".
int runLoginTest(CliIo& io, const ConnectionFields& fields,
                 const CertificateSettings& certificates,
                 std::optional<double> deadline_seconds = std::nullopt);

} // namespace quillmere::cli
