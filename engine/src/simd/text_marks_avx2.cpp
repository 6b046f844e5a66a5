#include "simd/text_marks.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veradiroz::simd {

#if defined(__x86_64__)

namespace {
__attribute__((target("avx2"))) inline __m256i LoadU(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i Broadcast16(const std::uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

struct Constants {
    __attribute__((target("avx2"))) explicit Constants(const MarkRules& rules)
        : x20(_mm256_set1_epi8(0x20)),
          x1f(_mm256_set1_epi8(0x1f)),
          letterShift(_mm256_set1_epi8(static_cast<char>(128 - 'a'))),
          letterLimit(_mm256_set1_epi8(static_cast<char>(-128 + 26))),
          lt(_mm256_set1_epi8('<')),
          gt(_mm256_set1_epi8('>')),
          dq(_mm256_set1_epi8('"')),
          sq(_mm256_set1_epi8('\'')),
          eq(_mm256_set1_epi8('=')),
          slash(_mm256_set1_epi8('/')),
          sepTable(_mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, '\f', '\r', -1, '/', ' ', -1,
                                    -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, '\f', '\r', -1, '/')),
          value0(_mm256_set1_epi8(rules.value0)),
          value1(_mm256_set1_epi8(rules.value1)),
          high(_mm256_set1_epi8(rules.high ? static_cast<char>(0x80) : '\0')),
          firstLow(Broadcast16(rules.firstGroups.data())),
          firstHigh(Broadcast16(rules.firstGroups.data() + 16)),
          secondLow(Broadcast16(rules.secondGroups.data())),
          secondHigh(Broadcast16(rules.secondGroups.data() + 16)) {}
    __m256i x20, x1f, letterShift, letterLimit, lt, gt, dq, sq, eq, slash, sepTable, value0, value1, high;
    __m256i firstLow, firstHigh, secondLow, secondHigh;

    // Letters, "a" to "z" once lowered, land at the bottom of the signed range.
    [[nodiscard]] __attribute__((target("avx2"))) __m256i Letter(__m256i c) const {
        return _mm256_cmpgt_epi8(letterLimit, _mm256_add_epi8(_mm256_or_si256(c, x20), letterShift));
    }
    // The groups of each byte by its low five bits, from a table of 32.
    [[nodiscard]] __attribute__((target("avx2"))) static __m256i Groups(__m256i c, __m256i low, __m256i high,
                                                                        __m256i x1f) {
        const __m256i index = _mm256_and_si256(c, x1f);
        const __m256i upper = _mm256_slli_epi16(c, 3);  // bit 4 of each byte where the blend looks
        return _mm256_blendv_epi8(_mm256_shuffle_epi8(low, index), _mm256_shuffle_epi8(high, index), upper);
    }
};

// The bytes of one half of a window and the two after each.
struct Half {
    __m256i c, c1, c2;
};

__attribute__((target("avx2"))) inline Half LoadHalf(const char* p) { return {LoadU(p), LoadU(p + 1), LoadU(p + 2)}; }

// What the masks take of half a window.
#define VERADIROZ_AVX2 __attribute__((target("avx2"))) inline
VERADIROZ_AVX2 __m256i Is(__m256i c, __m256i want) { return _mm256_cmpeq_epi8(c, want); }
// Whitespace and "/" by their low half: the table holds, at each low half,
// the one such byte that has it, and a byte is one when it finds itself
// there (a byte from 0x80 finds 0).
VERADIROZ_AVX2 __m256i Sep(const Half& h, const Constants& k) {
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.sepTable, h.c), h.c);
}
VERADIROZ_AVX2 __m256i StartTag(const Half& h, const Constants& k) {
    return _mm256_and_si256(Is(h.c, k.lt), k.Letter(h.c1));
}
VERADIROZ_AVX2 __m256i Open(const Half& h, const Constants& k) {
    const __m256i endTag = _mm256_and_si256(Is(h.c, k.lt), _mm256_and_si256(Is(h.c1, k.slash), k.Letter(h.c2)));
    return _mm256_or_si256(StartTag(h, k), endTag);
}
VERADIROZ_AVX2 __m256i Named(const Half& h, const Constants& k) {
    const __m256i pair = _mm256_and_si256(Constants::Groups(h.c1, k.firstLow, k.firstHigh, k.x1f),
                                          Constants::Groups(h.c2, k.secondLow, k.secondHigh, k.x1f));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(pair, _mm256_setzero_si256()), StartTag(h, k));
}
VERADIROZ_AVX2 __m256i BeforeValue(const Half& h, const Constants& k) {
    const __m256i bad = _mm256_or_si256(_mm256_or_si256(Sep(h, k), Is(h.c, k.gt)),
                                        _mm256_or_si256(_mm256_or_si256(Is(h.c, k.dq), Is(h.c, k.sq)), Is(h.c, k.eq)));
    return _mm256_andnot_si256(bad, _mm256_and_si256(Is(h.c1, k.eq), Is(h.c2, k.dq)));
}
// Half of a window's word: the low half first, as the words lie in memory.
VERADIROZ_AVX2 void Put(TextMarks::Masks& masks, std::size_t w, unsigned half, __m256i v) {
    const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    std::memcpy(reinterpret_cast<char*>(&masks[w]) + 4 * half, &bits, sizeof bits);
}
#undef VERADIROZ_AVX2

// Half a window at a time, each mask stored as it is made, so that few
// vectors stay live at once. The masks are bound by the extraction of
// their bits: those not asked for are not made at all.
template <bool kValues, bool kHigh>
__attribute__((target("avx2"))) void MarksOf(const char* bytes, std::size_t windows, const Constants& k,
                                             TextMarks& marks) {
    for (std::size_t w = 0; w < windows; ++w) {
        for (unsigned half = 0; half < 2; ++half) {
            const Half h = LoadHalf(bytes + 64 * w + 32 * half);
            Put(marks.lt, w, half, Is(h.c, k.lt));
            Put(marks.gt, w, half, Is(h.c, k.gt));
            Put(marks.dq, w, half, Is(h.c, k.dq));
            Put(marks.sq, w, half, Is(h.c, k.sq));
            Put(marks.sep, w, half, Sep(h, k));
            if constexpr (kValues) {
                Put(marks.value, w, half, _mm256_or_si256(Is(h.c, k.value0), Is(h.c, k.value1)));
            }
            if constexpr (kHigh) {
                Put(marks.high, w, half, _mm256_and_si256(h.c, k.high));
            }
            Put(marks.open, w, half, Open(h, k));
            Put(marks.named, w, half, Named(h, k));
            Put(marks.beforeValue, w, half, BeforeValue(h, k));
            Put(marks.bareEq, w, half, _mm256_andnot_si256(Is(h.c1, k.dq), Is(h.c, k.eq)));
        }
    }
}

}  // namespace

__attribute__((target("avx2"))) void FindTextMarksAvx2(const char* bytes, std::size_t windows, const MarkRules& rules,
                                                       TextMarks& marks) {
    static_assert(std::endian::native == std::endian::little);
    const Constants k(rules);
    if (rules.values) {
        if (rules.high) {
            MarksOf<true, true>(bytes, windows, k, marks);
        } else {
            MarksOf<true, false>(bytes, windows, k, marks);
        }
    } else if (rules.high) {
        MarksOf<false, true>(bytes, windows, k, marks);
    } else {
        MarksOf<false, false>(bytes, windows, k, marks);
    }
}

__attribute__((target("avx2"))) std::size_t FindByteAvx2(const char* bytes, std::size_t i, std::size_t size, char c) {
    const __m256i want = _mm256_set1_epi8(c);
    for (; i + 32 <= size; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        if (const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, want)))) {
            return i + static_cast<std::size_t>(__builtin_ctz(bits));
        }
    }
    return FindByteSse2(bytes, i, size, c);
}

#else

void FindTextMarksAvx2(const char* bytes, std::size_t windows, const MarkRules& rules, TextMarks& marks) {
    FindTextMarksSse2(bytes, windows, rules, marks);
}

std::size_t FindByteAvx2(const char* bytes, std::size_t i, std::size_t size, char c) {
    return FindByteSse2(bytes, i, size, c);
}

#endif

}  // namespace veradiroz::simd
