// Times what keeping a conversion undoable costs on one long page, as the
// window converts it: the conversion without an undo record and with one
// (the run hashes what it writes, and each kept original after the rename),
// the undo that puts the page back (it hashes the page and the original
// again), and the content hash alone. The best of RUNS of each, in seconds
// of elapsed time; the page lies in FOLDER, a fresh copy for every run.
//
//   undo_bench FOLDER [MIB] [RUNS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "files/descriptors.h"
#include "veradiroz/entries.h"
#include "veradiroz/files.h"

namespace {

using namespace veradiroz;

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void WritePage(const std::string& path, const std::string& page) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << page;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: undo_bench FOLDER [MIB] [RUNS]\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/undo-bench.html";
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::string page;
    while (page.size() < (mib << 20)) {
        page += "<p>Größe Ärger über Straßen (c), und Text ohne Umlaute</p>\n";
    }
    const MatchRules rules(DefaultEntries(), WalkOptions{}, EncodingChoice::Automatic);
    const std::vector<std::string> paths = {path};
    double plain = std::numeric_limits<double>::max();
    double kept = plain;
    double undone = plain;
    double hashed = plain;
    for (int run = 0; run < runs; ++run) {
        WritePage(path, page);
        double start = Seconds();
        if (!ConvertFiles(paths, rules, {}).failures.empty()) {
            return 1;
        }
        plain = std::min(plain, Seconds() - start);

        WritePage(path, page);
        UndoRecord record;
        ConvertControl control;
        control.undo = &record;
        start = Seconds();
        if (!ConvertFiles(paths, rules, control).failures.empty()) {
            return 1;
        }
        kept = std::min(kept, Seconds() - start);
        start = Seconds();
        const UndoSummary summary = UndoRun(record);
        undone = std::min(undone, Seconds() - start);
        if (summary.filesRestored != 1) {
            return 1;
        }

        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        start = Seconds();
        static_cast<void>(files::HashOfContent(fd));
        hashed = std::min(hashed, Seconds() - start);
        ::close(fd);
    }
    ::unlink(path.c_str());
    std::printf("%zu MiB: convert %.3f s, convert undoable %.3f s, undo %.3f s, hash %.3f s\n", mib, plain, kept,
                undone, hashed);
    return 0;
}
