#pragma once

// Runs quillmere-cli in-process with string streams, so a test sees its output and exit code.

#include "cli/cli_app.h"

#include <gtest/gtest.h>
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

// A command that succeeded: exit code 0, nothing on standard error, exactly `out` on standard
// output.
inline void expectOutput(const CliResult& result, const std::string& out) {
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out);
}

} // namespace quillmere::testing
