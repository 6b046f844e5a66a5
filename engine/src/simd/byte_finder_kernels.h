// The byte finder's kernels (walk::ByteFinder): one for each instruction set,
// each passing the bytes of a run that no step needs, and the byte-by-byte
// search they all end with.
//
//   simd::ByteSet set = ...;                        // what the finder wants
//   const simd::FindKernel find = simd::PrepareSse2(set, lanes, count, high);
//   const std::size_t at = find(set, bytes, from, end);   // needs end - from >= 17
//
// A kernel is chosen once per finder (SimdInUse()); its loop over the bytes
// stays inside it, so that no call is made per block.
#pragma once

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace veradiroz::simd {

struct ByteSet;

#if defined(__x86_64__)
// The same as FindOneByOne below for at least 17 bytes.
using FindKernel = std::size_t (*)(const ByteSet& set, const char* bytes, std::size_t from, std::size_t end);
#endif

// What the finder wants, as its kernels read it: the bytes wanted anywhere,
// "<" wanted only before "!", a CR wanted only where no LF follows it, and for
// the vector kernels the bytes they compare and the tables by halves.
struct ByteSet {
    std::array<bool, 256> wanted{};
    bool ltOnlyBeforeBang = false;
    bool crOnlyBeforeNonLf = false;
#if defined(__x86_64__)
    __m128i lanes[8]{};  // std::array would drop the vector type's attributes
    __m128i lowNibbles{};
    __m128i highNibbles{};
    // The SSE2 kernel of the same set, to which the AVX2 kernel hands the
    // last 17 to 32 bytes.
    FindKernel sixteenAtATime = nullptr;
#endif
};

// The first offset in [from, end) of bytes that may need a step, or end; a
// "<" (a CR) as the last byte before end counts, since the byte after it may
// not be known yet. Reads no byte at or after end.
[[nodiscard]] inline std::size_t FindOneByOne(const ByteSet& set, const char* bytes, std::size_t from,
                                              std::size_t end) {
    for (std::size_t at = from; at < end; ++at) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (set.wanted[c] || (set.ltOnlyBeforeBang && c == '<' && (at + 1 == end || bytes[at + 1] == '!')) ||
            (set.crOnlyBeforeNonLf && c == '\r' && (at + 1 == end || bytes[at + 1] != '\n'))) {
            return at;
        }
    }
    return end;
}

#if defined(__x86_64__)

// Fills the set's vectors and returns the kernel for it. laneBytes holds
// the count bytes compared directly, then fillers (a byte of the set, or one
// outside it that FirstWanted turns away); with high, all bytes from 0x80 up
// are let through by their top bit and then looked up.
[[nodiscard]] FindKernel PrepareSse2(ByteSet& set, const std::array<char, 8>& laneBytes, std::size_t count, bool high);
// 32 bytes at a time; more than four wanted bytes, or high ones, are looked
// up by their two halves instead of compared. Only where the processor has
// AVX2.
[[nodiscard]] FindKernel PrepareAvx2(ByteSet& set, const std::array<char, 8>& laneBytes, std::size_t count, bool high);

// Of the candidates (a bit for each of the 16 or 32 bytes from blockStart),
// the first that is wanted after all, or kNotFound. The byte after each
// candidate must be readable. In the header so that each kernel's file has
// its body: called in another file, it would make the AVX2 kernel save its
// vector registers around every call.
inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
[[nodiscard]] inline std::size_t FirstWanted(const ByteSet& set, const char* bytes, std::size_t blockStart,
                                             unsigned candidates) {
    for (; candidates != 0; candidates &= candidates - 1) {
        const std::size_t at = blockStart + static_cast<std::size_t>(__builtin_ctz(candidates));
        const auto c = static_cast<unsigned char>(bytes[at]);
        // The byte after a candidate lies within the bytes the block read.
        if (set.wanted[c] || (set.ltOnlyBeforeBang && c == '<' && bytes[at + 1] == '!') ||
            (set.crOnlyBeforeNonLf && c == '\r' && bytes[at + 1] != '\n')) {
            return at;
        }
    }
    return kNotFound;
}

#endif

}  // namespace veradiroz::simd
