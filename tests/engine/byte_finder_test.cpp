// The byte finder against a byte-by-byte search: random sets (many high
// bytes among them, so that the lookup by halves must share its bits), with
// and without its pairs, on bytes that end where readable memory ends.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <random>

#include "walk/byte_finder.h"

namespace veradiroz::walk {
namespace {

// Two pages, the second unreadable: bytes placed at the end of the first
// make any read past them fault.
class GuardedBytes {
public:
    GuardedBytes() : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        void* p = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            memory_ = static_cast<char*>(p);
            guarded_ = ::mprotect(memory_ + page_, page_, PROT_NONE) == 0;
        }
    }
    ~GuardedBytes() {
        if (memory_ != nullptr) {
            ::munmap(memory_, 2 * page_);
        }
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    [[nodiscard]] bool Ready() const { return guarded_; }
    // size bytes that end where the unreadable page begins.
    [[nodiscard]] char* EndingAtGuard(std::size_t size) const { return memory_ + page_ - size; }

private:
    std::size_t page_;
    char* memory_ = nullptr;
    bool guarded_ = false;
};

std::size_t FindOneByOne(const std::array<bool, 256>& set, bool ltPair, bool crPair, const char* bytes,
                         std::size_t from, std::size_t end) {
    for (std::size_t at = from; at < end; ++at) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        const bool last = at + 1 == end;
        if (ltPair && c == '<') {
            if (last || bytes[at + 1] == '!') {
                return at;
            }
        } else if (crPair && c == '\r') {
            if (last || bytes[at + 1] != '\n') {
                return at;
            }
        } else if (set[c]) {
            return at;
        }
    }
    return end;
}

TEST(ByteFinder, FindsTheFirstWantedByteAndReadsNothingPastTheEnd) {
    GuardedBytes memory;
    ASSERT_TRUE(memory.Ready());
    std::mt19937 rng(20261215);
    static constexpr char kLikely[] = "\r\n<!abc";
    for (int round = 0; round < 4000; ++round) {
        std::array<bool, 256> set{};
        for (auto n = rng() % 7; n > 0; --n) {
            set[rng() % 128] = true;
        }
        for (auto n = rng() % 60; n > 0; --n) {
            set[128 + rng() % 128] = true;
        }
        for (const char c : {'\r', '\n', '<'}) {
            set[static_cast<unsigned char>(c)] = rng() % 3 == 0;
        }
        const bool ltOnlyBeforeBang = rng() % 2 == 0;
        const bool crOnlyBeforeNonLf = rng() % 2 == 0;
        ByteFinder finder;
        finder.Build(set, ltOnlyBeforeBang, crOnlyBeforeNonLf);
        // The pairs apply as Build takes them: "<" only when wanted, a CR only
        // when wanted and LF is not.
        const bool ltPair = ltOnlyBeforeBang && set['<'];
        const bool crPair = crOnlyBeforeNonLf && set['\r'] && !set['\n'];

        const std::size_t size = rng() % 300;
        char* bytes = memory.EndingAtGuard(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = rng() % 3 != 0 ? kLikely[rng() % (sizeof kLikely - 1)] : static_cast<char>(rng() % 256);
        }
        for (int call = 0; call < 8; ++call) {
            const std::size_t from = rng() % (size + 1);
            const std::size_t end = call % 2 == 0 ? size : from + rng() % (size - from + 1);
            ASSERT_EQ(finder.Find(bytes, from, end), FindOneByOne(set, ltPair, crPair, bytes, from, end))
                << "round " << round << ", from " << from << " to " << end << " of " << size;
        }
    }
}

}  // namespace
}  // namespace veradiroz::walk
