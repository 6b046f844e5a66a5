// The byte finder's kernels for SSE2, which every x86-64 processor has:
// sixteen bytes at a time, each compared with up to eight wanted bytes.
#include "simd/byte_finder_kernels.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <iterator>

namespace veradiroz::simd {

namespace {

// Reads 17 bytes from p: a bit for each of the first 16 that may count.
template <std::size_t N, bool LtPair, bool CrPair, bool High>
unsigned Candidates(const ByteSet& set, const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(v, set.lanes[0]);
    for (std::size_t i = 1; i < N; ++i) {
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, set.lanes[i]));
    }
    if constexpr (LtPair || CrPair) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        if constexpr (LtPair) {
            hits = _mm_or_si128(
                hits, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(next, _mm_set1_epi8('!'))));
        }
        if constexpr (CrPair) {
            hits = _mm_or_si128(hits, _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n')),
                                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        }
    }
    auto candidates = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if constexpr (High) {
        candidates |= static_cast<unsigned>(_mm_movemask_epi8(v));
    }
    return candidates;
}

template <std::size_t N, bool LtPair, bool CrPair, bool High>
std::size_t Find(const ByteSet& set, const char* bytes, std::size_t from, std::size_t end) {
    std::size_t at = from;
    // Blocks of 16 whose following byte lies before end.
    for (; at + 17 <= end; at += 16) {
        if (const unsigned candidates = Candidates<N, LtPair, CrPair, High>(set, bytes + at)) {
            if (const std::size_t hit = FirstWanted(set, bytes, at, candidates); hit != kNotFound) {
                return hit;
            }
        }
    }
    if (at + 1 < end) {
        // One more block ending just before the last byte; the bytes it
        // covers again are masked off.
        const std::size_t blockStart = end - 17;
        const unsigned candidates =
            Candidates<N, LtPair, CrPair, High>(set, bytes + blockStart) & (~0u << (at - blockStart));
        if (const std::size_t hit = FirstWanted(set, bytes, blockStart, candidates); hit != kNotFound) {
            return hit;
        }
        at = end - 1;
    }
    return FindOneByOne(set, bytes, at, end);
}

template <std::size_t N, bool LtPair, bool CrPair>
FindKernel Pick(bool high) {
    return high ? &Find<N, LtPair, CrPair, true> : &Find<N, LtPair, CrPair, false>;
}

template <std::size_t N>
FindKernel Pick(bool ltPair, bool crPair, bool high) {
    if (ltPair) {
        return crPair ? Pick<N, true, true>(high) : Pick<N, true, false>(high);
    }
    return crPair ? Pick<N, false, true>(high) : Pick<N, false, false>(high);
}

}  // namespace

FindKernel PrepareSse2(ByteSet& set, const std::array<char, 8>& laneBytes, std::size_t count, bool high) {
    for (std::size_t i = 0; i < std::size(set.lanes); ++i) {
        set.lanes[i] = _mm_set1_epi8(laneBytes[i]);
    }
    const bool lt = set.ltOnlyBeforeBang;
    const bool cr = set.crOnlyBeforeNonLf;
    return count <= 1   ? Pick<1>(lt, cr, high)
           : count <= 2 ? Pick<2>(lt, cr, high)
           : count <= 4 ? Pick<4>(lt, cr, high)
                        : Pick<8>(lt, cr, high);
}

}  // namespace veradiroz::simd

#endif
