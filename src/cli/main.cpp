#include "cli/cli_app.h"
#include "cli/interruption.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    quillmere::cli::watchStopSignals(); // Ctrl-C and SIGTERM: exit codes 130 and 143
    // A closed pipe is a failed write (exit code 1, said on standard error), not a death by
    // SIGPIPE whose exit depends on when the reader went.
    std::signal(SIGPIPE, SIG_IGN);
    return quillmere::cli::runCli(argc, argv, std::cin, std::cout, std::cerr);
}
