// Times the raw-text scan alone, as the scanning thread runs it with the
// defaults (values reported for the tags holding "("), on a file in
// memory, in the blocks of 256 KiB that thread scans: at each vector level,
// the best of RUNS by the thread's processor time, which a machine shared
// with other work inflates far less than the elapsed time. Every level must
// find the same raw text as the scalar one (the values reported may differ:
// beside those of the tags holding "(", a level reports those of the tags
// its states took).
//
//   scan_bench FILE [RUNS]
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "html/tokenizer.h"
#include "simd/simd_level.h"

namespace {

using veradiroz::html::RegionChange;

double ThreadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<RegionChange> Scan(const std::string& text, const veradiroz::html::ScanRules& rules) {
    constexpr std::size_t kBlock = std::size_t{256} << 10;
    std::vector<RegionChange> changes;
    veradiroz::html::RawTextScanner scanner(&rules);
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        scanner.Scan(text.data() + at, std::min(kBlock, text.size() - at),
                     [&changes](const RegionChange& change) { changes.push_back(change); });
    }
    return changes;
}

// The runs of raw text among the changes, as offsets where each begins and ends.
std::vector<std::uint64_t> RawRuns(const std::vector<RegionChange>& changes) {
    std::vector<std::uint64_t> runs;
    bool raw = false;
    for (const RegionChange& change : changes) {
        if (change.region == veradiroz::html::Region::RawText || raw) {
            runs.push_back(change.offset);
            raw = change.region == veradiroz::html::Region::RawText;
        }
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench FILE [RUNS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "scan_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    veradiroz::html::ScanRules rules;
    std::array<bool, 256> paren{};
    paren['('] = true;
    rules.ReportValues(paren);
    const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    std::vector<std::uint64_t> want;
    const struct {
        const char* name;
        veradiroz::simd::SimdLevel level;
    } levels[] = {{"scalar", veradiroz::simd::SimdLevel::Scalar},
                  {"sse2", veradiroz::simd::SimdLevel::Sse2},
                  {"avx2", veradiroz::simd::SimdLevel::Avx2}};
    for (const auto& [name, level] : levels) {
        if (level > veradiroz::simd::SimdAvailable()) {
            continue;
        }
        veradiroz::simd::ForceSimd(level);
        double best = 1e300;
        std::vector<RegionChange> changes;
        for (int run = 0; run < runs; ++run) {
            const double start = ThreadMilliseconds();
            changes = Scan(text, rules);
            best = std::min(best, ThreadMilliseconds() - start);
        }
        const std::vector<std::uint64_t> raw = RawRuns(changes);
        if (want.empty()) {
            want = raw;
        } else if (raw != want) {
            std::fprintf(stderr, "scan_bench: %s finds other raw text than scalar\n", name);
            return 1;
        }
        std::printf("%-40s %-6s %8.1f ms  %7.0f MiB/s  %zu raw-text runs, %zu changes\n", argv[1], name, best,
                    mib / best * 1e3, raw.size() / 2, changes.size());
    }
    return 0;
}
