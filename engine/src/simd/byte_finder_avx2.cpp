// The byte finder's kernels for AVX2: 32 bytes at a time. Only these
// functions use AVX2 (each marked for it), and they run only where the
// processor has it.
#include "simd/byte_finder_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace veradiroz::simd {

namespace {

template <std::size_t N, bool LtPair, bool CrPair, bool High>
__attribute__((target("avx2"))) std::size_t Find(const ByteSet& set, const char* bytes, std::size_t from,
                                                 std::size_t end) {
    // Up to four bytes are compared; more, or bytes let through by their
    // top bit, are looked up by their two halves: a wanted byte has a bit in
    // both tables' entries for them (see BuildNibbleTables).
    constexpr bool kByHalves = N > 4 || High;
    __m256i lanes[N];
    for (std::size_t i = 0; i < N; ++i) {
        lanes[i] = _mm256_broadcastsi128_si256(set.lanes[i]);
    }
    const __m256i lowTable = _mm256_broadcastsi128_si256(set.lowNibbles);
    const __m256i highTable = _mm256_broadcastsi128_si256(set.highNibbles);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t at = from;
    // Blocks of 32 whose following byte lies before end; the rest sixteen
    // at a time or one by one.
    for (; at + 33 <= end; at += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        __m256i hits = _mm256_setzero_si256();
        unsigned candidates = 0;
        if constexpr (kByHalves) {
            const __m256i low = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(v, nibble));
            const __m256i high = _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
            candidates = ~static_cast<unsigned>(_mm256_movemask_epi8(none));
        } else {
            for (std::size_t i = 0; i < N; ++i) {
                hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, lanes[i]));
            }
        }
        if constexpr (LtPair || CrPair) {
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 1));
            if constexpr (LtPair) {
                hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')),
                                                              _mm256_cmpeq_epi8(next, _mm256_set1_epi8('!'))));
            }
            if constexpr (CrPair) {
                hits = _mm256_or_si256(hits, _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')),
                                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))));
            }
        }
        candidates |= static_cast<unsigned>(_mm256_movemask_epi8(hits));
        if (candidates != 0) {
            if (const std::size_t hit = FirstWanted(set, bytes, at, candidates); hit != kNotFound) {
                return hit;
            }
        }
    }
    return end - at >= 17 ? set.sixteenAtATime(set, bytes, at, end) : FindOneByOne(set, bytes, at, end);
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

// A bit for each distinct high half among the wanted bytes; in the table of
// low halves, each wanted byte sets its high half's bit at its low half. A
// byte is then a candidate when both entries share a bit. Beyond eight high
// halves bits are shared, which lets through some bytes that FirstWanted
// turns away, and never misses a wanted one.
void BuildNibbleTables(ByteSet& set) {
    std::array<int, 16> bitOfHigh{};
    bitOfHigh.fill(-1);
    int bits = 0;
    alignas(16) std::array<unsigned char, 16> low{};
    alignas(16) std::array<unsigned char, 16> high{};
    for (int c = 0; c < 256; ++c) {
        if (!set.wanted[c]) {
            continue;
        }
        int& bit = bitOfHigh[c >> 4];
        if (bit < 0) {
            bit = bits < 8 ? bits++ : (c >> 4) % 8;
        }
        high[c >> 4] = static_cast<unsigned char>(1u << bit);
        low[c & 0x0F] = static_cast<unsigned char>(low[c & 0x0F] | (1u << bit));
    }
    set.lowNibbles = _mm_load_si128(reinterpret_cast<const __m128i*>(low.data()));
    set.highNibbles = _mm_load_si128(reinterpret_cast<const __m128i*>(high.data()));
}

}  // namespace

FindKernel PrepareAvx2(ByteSet& set, const std::array<char, 8>& laneBytes, std::size_t count, bool high) {
    set.sixteenAtATime = PrepareSse2(set, laneBytes, count, high);
    BuildNibbleTables(set);
    const bool lt = set.ltOnlyBeforeBang;
    const bool cr = set.crOnlyBeforeNonLf;
    return count <= 1   ? Pick<1>(lt, cr, high)
           : count <= 2 ? Pick<2>(lt, cr, high)
           : count <= 4 ? Pick<4>(lt, cr, high)
                        : Pick<8>(lt, cr, high);
}

}  // namespace veradiroz::simd

#endif
