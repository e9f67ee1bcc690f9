#pragma once

#include "cli/cli_command.h"

#include <string>

namespace quillmere::cli {

// Reads one line from io.in (without its line break, CR LF included). When io.in is a terminal,
// writes `prompt` to io.err and turns echo off while the line is typed. An empty stream gives
// Error "No password on standard input".
std::string readPassword(CliIo& io, const std::string& prompt);

} // namespace quillmere::cli
