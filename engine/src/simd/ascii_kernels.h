// Where a run of ASCII ends: the recoding of a single-byte page copies such
// runs whole and looks up only the bytes beyond ASCII, which are rare in
// most pages.
//
//   const simd::AsciiRunKernel find = simd::ChooseAsciiRun(simd::SimdInUse());
//   const std::size_t at = find(bytes, from, end);   // first byte >= 0x80, or end
//
// One kernel per instruction set; the scalar one takes eight bytes a step.
//
// The same run copied as it is found, for a recoding that writes each run
// where it goes:
//
//   const simd::AsciiCopyKernel copy = simd::ChooseAsciiCopy(simd::SimdInUse());
//   const std::size_t at = copy(bytes, from, end, out);   // out[0, at - from) is the run
//
// out needs room for end - from bytes; past the run's end the kernel may
// have written bytes of what follows it, within that room.
//
// Where the text of a page ends and whether it holds a NUL byte, which
// makes no text, are found in the same pass:
//
//   const simd::NulOrSubKernel find = simd::ChooseNulOrSub(simd::SimdInUse());
//   const std::size_t at = find(bytes, from, end);   // first 0x00 or 0x1A, or end
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/simd_level.h"

namespace veradiroz::simd {

using AsciiRunKernel = std::size_t (*)(const char* bytes, std::size_t from, std::size_t end);
using AsciiCopyKernel = std::size_t (*)(const char* bytes, std::size_t from, std::size_t end, char* out);
using NulOrSubKernel = std::size_t (*)(const char* bytes, std::size_t from, std::size_t end);

[[nodiscard]] inline std::size_t AsciiRunEndScalar(const char* bytes, std::size_t from, std::size_t end) {
    while (end - from >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + from, 8);
        word &= 0x8080808080808080ULL;
        if (word != 0) {
            return from + static_cast<std::size_t>(__builtin_ctzll(word)) / 8;
        }
        from += 8;
    }
    while (from < end && static_cast<unsigned char>(bytes[from]) < 0x80) {
        ++from;
    }
    return from;
}

[[nodiscard]] inline std::size_t AsciiCopyScalar(const char* bytes, std::size_t from, std::size_t end, char* out) {
    const std::size_t at = AsciiRunEndScalar(bytes, from, end);
    std::memcpy(out, bytes + from, at - from);
    return at;
}

// A byte at a time: the plain passes' way, against which the others are held.
[[nodiscard]] inline std::size_t NulOrSubOneByOne(const char* bytes, std::size_t from, std::size_t end) {
    while (from < end && bytes[from] != '\0' && bytes[from] != '\x1A') {
        ++from;
    }
    return from;
}

#if defined(__x86_64__)
// 16 bytes a step.
[[nodiscard]] std::size_t AsciiRunEndSse2(const char* bytes, std::size_t from, std::size_t end);
// 32 bytes a step; only where the processor has AVX2.
[[nodiscard]] std::size_t AsciiRunEndAvx2(const char* bytes, std::size_t from, std::size_t end);
[[nodiscard]] std::size_t AsciiCopySse2(const char* bytes, std::size_t from, std::size_t end, char* out);
[[nodiscard]] std::size_t AsciiCopyAvx2(const char* bytes, std::size_t from, std::size_t end, char* out);
[[nodiscard]] std::size_t NulOrSubSse2(const char* bytes, std::size_t from, std::size_t end);
[[nodiscard]] std::size_t NulOrSubAvx2(const char* bytes, std::size_t from, std::size_t end);
#endif

[[nodiscard]] inline AsciiRunKernel ChooseAsciiRun(SimdLevel level) {
#if defined(__x86_64__)
    if (level >= SimdLevel::Avx2) {
        return AsciiRunEndAvx2;
    }
    if (level >= SimdLevel::Sse2) {
        return AsciiRunEndSse2;
    }
#endif
    static_cast<void>(level);
    return AsciiRunEndScalar;
}

[[nodiscard]] inline AsciiCopyKernel ChooseAsciiCopy(SimdLevel level) {
#if defined(__x86_64__)
    if (level >= SimdLevel::Avx2) {
        return AsciiCopyAvx2;
    }
    if (level >= SimdLevel::Sse2) {
        return AsciiCopySse2;
    }
#endif
    static_cast<void>(level);
    return AsciiCopyScalar;
}

[[nodiscard]] inline NulOrSubKernel ChooseNulOrSub(SimdLevel level) {
#if defined(__x86_64__)
    if (level >= SimdLevel::Avx2) {
        return NulOrSubAvx2;
    }
    if (level >= SimdLevel::Sse2) {
        return NulOrSubSse2;
    }
#endif
    static_cast<void>(level);
    return NulOrSubOneByOne;
}

}  // namespace veradiroz::simd
