// The end of an ASCII run, and the first NUL or 0x1A, with SSE2: 16 bytes a
// step.
#include "simd/ascii_kernels.h"

#if defined(__x86_64__)

#include <emmintrin.h>

namespace veradiroz::simd {

// These are the 16-byte counterparts of the AVX2 scans, with the same results: a block becomes a
// 16-bit mask, its lowest set bit gives the offset, and fewer than 16 remaining bytes go to the
// header's functions. from must not exceed end, or the unsigned end - from wraps and the loops
// read past the range.
std::size_t AsciiRunEndSse2(const char* bytes, std::size_t from, std::size_t end) {
    for (; end - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(high));
        }
    }
    return AsciiRunEndScalar(bytes, from, end);
}

std::size_t AsciiCopySse2(const char* bytes, std::size_t from, std::size_t end, char* out) {
    const std::size_t start = from;
    for (; end - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        // Writes all 16 bytes even if the run ends among them; the loop condition keeps that
        // within the end - from bytes of room.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (from - start)), v);
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(high));
        }
    }
    return AsciiCopyScalar(bytes, from, end, out + (from - start));
}

std::size_t NulOrSubSse2(const char* bytes, std::size_t from, std::size_t end) {
    const __m128i nul = _mm_setzero_si128();
    const __m128i sub = _mm_set1_epi8(0x1A);
    for (; end - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        // Comparing gives 0xFF per match, whose top bit the mask collects: matches at bytes 5 and
        // 9 give 0x220, and the result is from + 5.
        const auto found =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, sub))));
        if (found != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(found));
        }
    }
    return NulOrSubOneByOne(bytes, from, end);
}

}  // namespace veradiroz::simd

#endif
