#pragma once

#include <iosfwd>

namespace quillmere::cli {

// Runs quillmere-cli with the given arguments, writing to the given streams; returns the exit code.
int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err);

} // namespace quillmere::cli
