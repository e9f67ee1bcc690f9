#include "cli/cli_app.h"

#include <iostream>

int main(int argc, char** argv) {
    return quillmere::cli::runCli(argc, argv, std::cin, std::cout, std::cerr);
}
