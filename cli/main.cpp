#include <malloc.h>

#include <csignal>

#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // A file size limit (ulimit -f) would end the process in the middle of
    // a copy, without a word; ignored, the write fails with EFBIG, which
    // names the file and leaves it as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    // Each file's conversion takes and frees buffers of about a megabyte;
    // giving that memory back to the system after every file and asking for
    // it again costs two system calls a file in a run over many small ones.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = veradiroz::cli::Run(args, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "veradiroz-cli: Die Ausgabe konnte nicht geschrieben werden.\n";
        return veradiroz::cli::kExitFileError;
    }
    return status;
}
