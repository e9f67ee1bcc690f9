#pragma once

// Runs quillmere-cli in-process with string streams, so a test sees its output and exit code.

#include "cli/cli_app.h"

#include <sstream>
#include <string>
#include <vector>

namespace quillmere::testing {

struct CliResult {
    int code = -1;
    std::string out;
    std::string err;
};

inline CliResult runCliWith(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "quillmere-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliResult result;
    result.code = cli::runCli(static_cast<int>(argv.size()), argv.data(), in, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

} // namespace quillmere::testing
