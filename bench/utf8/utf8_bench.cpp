// Times the UTF-8 check on a file: each kernel on the file in memory, the
// fastest one streamed from the file in the blocks that deciding reads, and
// the whole decision. Every run checks its answer against the scalar
// kernel's, so no figure comes from a wrong answer. Rates are by processor
// time (user and system), which a machine shared with other work inflates
// far less than the elapsed time, also shown.
//
//   utf8_bench FILE [RUNS]
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "encoding/encoding_sniffer.h"
#include "text/utf8_validator.h"
#include "veradiroz/encoding.h"

namespace {

using veradiroz::Utf8Validator;
struct Seconds {
    double cpu;
    double wall;
};

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <typename Work>
Seconds Median(int runs, Work work) {
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID);
        const double wall0 = Now(CLOCK_MONOTONIC);
        work();
        cpu.push_back(Now(CLOCK_PROCESS_CPUTIME_ID) - cpu0);
        wall.push_back(Now(CLOCK_MONOTONIC) - wall0);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

void Print(const char* what, const char* how, Seconds s, double gigabytes) {
    std::printf("  %-14s %-16s %7.3f s cpu %7.3f s wall  %6.2f GB/s\n", what, how, s.cpu, s.wall,
                gigabytes / std::max(s.cpu, 1e-9));
}

const char* Name(Utf8Validator::Kernel k) {
    switch (k) {
    case Utf8Validator::Kernel::Scalar:
        return "scalar";
    case Utf8Validator::Kernel::Ssse3:
        return "ssse3";
    case Utf8Validator::Kernel::Avx2:
        return "avx2";
    }
    return "?";
}

void Check(bool got, bool expected, const char* what) {
    if (got != expected) {
        std::fprintf(stderr, "utf8_bench: %s gave a wrong answer\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: utf8_bench FILE [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double gigabytes = static_cast<double>(text.size()) / 1e9;

    Utf8Validator reference(Utf8Validator::Kernel::Scalar);
    reference.Feed(text);
    const bool valid = reference.Finish();
    std::printf("%s: %zu bytes, %s\n", path.c_str(), text.size(), valid ? "valid UTF-8" : "not UTF-8");

    for (const auto kernel :
         {Utf8Validator::Kernel::Scalar, Utf8Validator::Kernel::Ssse3, Utf8Validator::Kernel::Avx2}) {
        if (!Utf8Validator::Available(kernel)) {
            continue;
        }
        const Seconds s = Median(runs, [&] {
            Utf8Validator check(kernel);
            check.Feed(text);
            Check(check.Finish(), valid, Name(kernel));
        });
        Print("in memory", Name(kernel), s, gigabytes);
    }

    // Streamed as deciding reads a file: 256 KiB blocks from the page cache.
    constexpr std::size_t kBlock = std::size_t{256} << 10;
    const auto block = std::make_unique<char[]>(kBlock);
    const Seconds streamed = Median(runs, [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        Utf8Validator check;
        ssize_t n = 0;
        while ((n = ::read(fd, block.get(), kBlock)) > 0) {
            check.Feed({block.get(), static_cast<std::size_t>(n)});
        }
        ::close(fd);
        Check(check.Finish(), valid, "streamed");
    });
    Print("from the file", Name(Utf8Validator::Fastest()), streamed, gigabytes);

    std::string decision;
    const Seconds decide = Median(runs, [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        decision = veradiroz::DecisionName(veradiroz::DecideEncoding(
            [fd](char* buffer, std::size_t size) {
                const ssize_t got = ::read(fd, buffer, size);
                return got > 0 ? static_cast<std::size_t>(got) : std::size_t{0};
            },
            veradiroz::EncodingChoice::Automatic));
        ::close(fd);
    });
    Print("decision", decision.c_str(), decide, gigabytes);
    return 0;
}
