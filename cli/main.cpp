#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = veradiroz::cli::Run(args, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "veradiroz-cli: Die Ausgabe konnte nicht geschrieben werden.\n";
        return veradiroz::cli::kExitFileError;
    }
    return status;
}
