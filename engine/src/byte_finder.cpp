#include "byte_finder.h"

#include <iterator>

#include "simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veradiroz::walk {

namespace {
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
}

void ByteFinder::Build(const std::array<bool, 256>& set, bool ltOnlyBeforeBang, bool crOnlyBeforeNonLf) {
    wanted_ = set;
    ltOnlyBeforeBang_ = ltOnlyBeforeBang && set['<'];
    if (ltOnlyBeforeBang_) {
        wanted_['<'] = false;
    }
    // Passing over a CR LF means passing over its LF too.
    crOnlyBeforeNonLf_ = crOnlyBeforeNonLf && set['\r'] && !set['\n'];
    if (crOnlyBeforeNonLf_) {
        wanted_['\r'] = false;
    }
    comparedCount_ = 0;
    anyHighByte_ = false;
    useVectors_ = SimdInUse() >= SimdLevel::Sse2;
    std::size_t wantedCount = 0;
    for (int c = 0; c < 256; ++c) {
        wantedCount += wanted_[c] ? 1 : 0;
    }
    // When all wanted bytes fit the compares, high bytes are compared too:
    // in UTF-8 text every byte of a character beyond ASCII is high, and
    // letting them all through costs a lookup each.
    const bool compareHighBytes = wantedCount <= comparedBytes_.size();
    for (int c = 0; c < 256; ++c) {
        if (!wanted_[c]) {
            continue;
        }
        if (c >= 0x80 && !compareHighBytes) {
            anyHighByte_ = true;
        } else if (comparedCount_ < comparedBytes_.size()) {
            comparedBytes_[comparedCount_++] = static_cast<char>(c);
        } else {
            useVectors_ = false;
        }
    }
#if defined(__SSE2__)
    if (useVectors_) {
        PickVectorFind();
    }
#endif
}

#if defined(__SSE2__)

template <std::size_t N, bool LtPair, bool CrPair, bool High>
std::size_t ByteFinder::FindVector(const char* bytes, std::size_t from, std::size_t end) const {
    std::size_t at = from;
    // Blocks of 16 whose following byte lies before end.
    for (; at + 17 <= end; at += 16) {
        if (const unsigned candidates = Candidates<N, LtPair, CrPair, High>(bytes + at)) {
            if (const std::size_t hit = FirstWanted(bytes, at, candidates); hit != kNotFound) {
                return hit;
            }
        }
    }
    if (at + 1 < end) {
        // One more block ending just before the last byte; the bytes it
        // covers again are masked off.
        const std::size_t blockStart = end - 17;
        const unsigned candidates =
            Candidates<N, LtPair, CrPair, High>(bytes + blockStart) & (~0u << (at - blockStart));
        if (const std::size_t hit = FirstWanted(bytes, blockStart, candidates); hit != kNotFound) {
            return hit;
        }
        at = end - 1;
    }
    return FindOneByOne(bytes, at, end);
}

// Reads 17 bytes from p: a bit for each of the first 16 that may count.
template <std::size_t N, bool LtPair, bool CrPair, bool High>
unsigned ByteFinder::Candidates(const char* p) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(v, lanes_[0]);
    for (std::size_t i = 1; i < N; ++i) {
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, lanes_[i]));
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

std::size_t ByteFinder::FirstWanted(const char* bytes, std::size_t blockStart, unsigned candidates) const {
    for (; candidates != 0; candidates &= candidates - 1) {
        const std::size_t at = blockStart + static_cast<std::size_t>(__builtin_ctz(candidates));
        const auto c = static_cast<unsigned char>(bytes[at]);
        // The byte after a candidate lies within the bytes the block read.
        if (wanted_[c] || (ltOnlyBeforeBang_ && c == '<' && bytes[at + 1] == '!') ||
            (crOnlyBeforeNonLf_ && c == '\r' && bytes[at + 1] != '\n')) {
            return at;
        }
    }
    return kNotFound;
}

#if defined(__x86_64__)

template <std::size_t N, bool LtPair, bool CrPair, bool High>
__attribute__((target("avx2"))) std::size_t ByteFinder::FindVectorAvx2(const char* bytes, std::size_t from,
                                                                       std::size_t end) const {
    // Up to four bytes are compared; more, or bytes let through by their
    // top bit, are looked up by their two halves: a wanted byte has a bit in
    // both tables' entries for them (see BuildNibbleTables).
    constexpr bool kByHalves = N > 4 || High;
    __m256i lanes[N];
    for (std::size_t i = 0; i < N; ++i) {
        lanes[i] = _mm256_broadcastsi128_si256(lanes_[i]);
    }
    const __m256i lowTable = _mm256_broadcastsi128_si256(lowNibbles_);
    const __m256i highTable = _mm256_broadcastsi128_si256(highNibbles_);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t at = from;
    // Blocks of 32 whose following byte lies before end; the rest as above.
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
            if (const std::size_t hit = FirstWanted(bytes, at, candidates); hit != kNotFound) {
                return hit;
            }
        }
    }
    return end - at >= 17 ? FindVector<N, LtPair, CrPair, High>(bytes, at, end) : FindOneByOne(bytes, at, end);
}

#endif

template <std::size_t N, bool Avx2, bool LtPair, bool CrPair>
ByteFinder::VectorFind ByteFinder::Pick(bool high) {
#if defined(__x86_64__)
    if constexpr (Avx2) {
        return high ? &ByteFinder::FindVectorAvx2<N, LtPair, CrPair, true>
                    : &ByteFinder::FindVectorAvx2<N, LtPair, CrPair, false>;
    }
#endif
    return high ? &ByteFinder::FindVector<N, LtPair, CrPair, true> : &ByteFinder::FindVector<N, LtPair, CrPair, false>;
}

template <std::size_t N, bool Avx2>
ByteFinder::VectorFind ByteFinder::Pick(bool ltPair, bool crPair, bool high) {
    if (ltPair) {
        return crPair ? Pick<N, Avx2, true, true>(high) : Pick<N, Avx2, true, false>(high);
    }
    return crPair ? Pick<N, Avx2, false, true>(high) : Pick<N, Avx2, false, false>(high);
}

// A bit for each distinct high half among the wanted bytes; in the table of
// low halves, each wanted byte sets its high half's bit at its low half. A
// byte is then a candidate when both entries share a bit. Beyond eight high
// halves bits are shared, which lets through some bytes that FirstWanted
// turns away, and never misses a wanted one.
void ByteFinder::BuildNibbleTables() {
    std::array<int, 16> bitOfHigh{};
    bitOfHigh.fill(-1);
    int bits = 0;
    alignas(16) std::array<unsigned char, 16> low{};
    alignas(16) std::array<unsigned char, 16> high{};
    for (int c = 0; c < 256; ++c) {
        if (!wanted_[c]) {
            continue;
        }
        int& bit = bitOfHigh[c >> 4];
        if (bit < 0) {
            bit = bits < 8 ? bits++ : (c >> 4) % 8;
        }
        high[c >> 4] = static_cast<unsigned char>(1u << bit);
        low[c & 0x0F] = static_cast<unsigned char>(low[c & 0x0F] | (1u << bit));
    }
    lowNibbles_ = _mm_load_si128(reinterpret_cast<const __m128i*>(low.data()));
    highNibbles_ = _mm_load_si128(reinterpret_cast<const __m128i*>(high.data()));
}

void ByteFinder::PickVectorFind() {
    // Unused lanes repeat a byte of the set or, when no ASCII byte is in it,
    // a byte outside it that FirstWanted turns away.
    char filler = '\0';
    if (comparedCount_ > 0) {
        filler = comparedBytes_[0];
    } else {
        while (wanted_[static_cast<unsigned char>(filler)] || filler == '<' || filler == '\r') {
            ++filler;
        }
    }
    for (std::size_t i = 0; i < std::size(lanes_); ++i) {
        lanes_[i] = _mm_set1_epi8(i < comparedCount_ ? comparedBytes_[i] : filler);
    }
    const std::size_t n = comparedCount_;
    const bool lt = ltOnlyBeforeBang_;
    const bool cr = crOnlyBeforeNonLf_;
    const bool high = anyHighByte_;
#if defined(__x86_64__)
    if (SimdInUse() >= SimdLevel::Avx2) {
        BuildNibbleTables();
        vectorFind_ = n <= 1   ? Pick<1, true>(lt, cr, high)
                      : n <= 2 ? Pick<2, true>(lt, cr, high)
                      : n <= 4 ? Pick<4, true>(lt, cr, high)
                               : Pick<8, true>(lt, cr, high);
        return;
    }
#endif
    vectorFind_ = n <= 1   ? Pick<1, false>(lt, cr, high)
                  : n <= 2 ? Pick<2, false>(lt, cr, high)
                  : n <= 4 ? Pick<4, false>(lt, cr, high)
                           : Pick<8, false>(lt, cr, high);
}

#endif

}  // namespace veradiroz::walk
