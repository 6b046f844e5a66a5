// The end of an ASCII run, and the first NUL or 0x1A, with AVX2: 32 bytes a
// step, 64 while nothing is found. Only this function uses AVX2, and it runs only where the processor
// has it.
#include "simd/ascii_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace veradiroz::simd {

// Three scans over bytes[from, end) return an absolute offset: the first byte with its top bit
// set, the same while copying, and the first 0x00 or 0x1A. Each turns a block into a mask whose
// bit i stands for byte i, so the lowest set bit is the earliest hit. Fewer than 32 bytes are left
// to the header's byte-wise or eight-byte functions, which return end when nothing is found. from
// must not exceed end, since end - from is unsigned and would wrap.
__attribute__((target("avx2"))) std::size_t AsciiRunEndAvx2(const char* bytes, std::size_t from, std::size_t end) {
    for (; end - from >= 64; from += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from + 32));
        // The mask takes each byte's top bit, so one test of the OR covers all 64 bytes; which
        // half was hit is settled only afterwards.
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) {
            const auto low = static_cast<unsigned>(_mm256_movemask_epi8(a));
            if (low != 0) {
                return from + static_cast<std::size_t>(__builtin_ctz(low));
            }
            // The first half had no hit, so this mask cannot be zero, for which __builtin_ctz is
            // undefined. Lowest bit 3 gives from + 35.
            return from + 32 + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(b))));
        }
    }
    for (; end - from >= 32; from += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
        const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
        if (high != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(high));
        }
    }
    return AsciiRunEndScalar(bytes, from, end);
}

__attribute__((target("avx2"))) std::size_t AsciiCopyAvx2(const char* bytes, std::size_t from, std::size_t end,
                                                          char* out) {
    const std::size_t start = from;
    for (; end - from >= 32; from += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
        // Stored before the test, because the bytes ahead of a hit in this block belong to the run
        // too.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (from - start)), v);
        const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
        if (high != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(high));
        }
    }
    // With 70 ASCII bytes, two blocks are done and the last 6 go to out + 64.
    return AsciiCopyScalar(bytes, from, end, out + (from - start));
}

namespace {

// Matching bytes become 0xFF and others 0, so a movemask of the result marks the matches.
__attribute__((target("avx2"))) inline __m256i NulOrSubAt(const char* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1A)));
}

}  // namespace

__attribute__((target("avx2"))) std::size_t NulOrSubAvx2(const char* bytes, std::size_t from, std::size_t end) {
    for (; end - from >= 64; from += 64) {
        const __m256i a = NulOrSubAt(bytes + from);
        const __m256i b = NulOrSubAt(bytes + from + 32);
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) {
            const auto low = static_cast<unsigned>(_mm256_movemask_epi8(a));
            if (low != 0) {
                return from + static_cast<std::size_t>(__builtin_ctz(low));
            }
            return from + 32 + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(b))));
        }
    }
    for (; end - from >= 32; from += 32) {
        const auto at = static_cast<unsigned>(_mm256_movemask_epi8(NulOrSubAt(bytes + from)));
        if (at != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(at));
        }
    }
    return NulOrSubOneByOne(bytes, from, end);
}

}  // namespace veradiroz::simd

#endif
