#include "simd/text_marks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veradiroz::simd {

#if defined(__x86_64__)

namespace {
__attribute__((target("avx2"))) inline __m256i LoadU(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline std::uint64_t Bits(unsigned shift, __m256i v) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(v))) << shift;
}

__attribute__((target("avx2"))) inline __m256i Broadcast16(const std::uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

struct Constants {
    __attribute__((target("avx2"))) explicit Constants(const MarkRules& rules)
        : x20(_mm256_set1_epi8(0x20)),
          x10(_mm256_set1_epi8(0x10)),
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
    __m256i x20, x10, x1f, letterShift, letterLimit, lt, gt, dq, sq, eq, slash, sepTable, value0, value1, high;
    __m256i firstLow, firstHigh, secondLow, secondHigh;

    // Letters, "a" to "z" once lowered, land at the bottom of the signed range.
    [[nodiscard]] __attribute__((target("avx2"))) __m256i Letter(__m256i c) const {
        return _mm256_cmpgt_epi8(letterLimit, _mm256_add_epi8(_mm256_or_si256(c, x20), letterShift));
    }
    // The groups of each byte by its low five bits, from a table of 32.
    [[nodiscard]] __attribute__((target("avx2"))) static __m256i Groups(__m256i c, __m256i low, __m256i high,
                                                                        __m256i x10, __m256i x1f) {
        const __m256i index = _mm256_and_si256(c, x1f);
        const __m256i upper = _mm256_cmpeq_epi8(_mm256_and_si256(c, x10), x10);
        return _mm256_blendv_epi8(_mm256_shuffle_epi8(low, index), _mm256_shuffle_epi8(high, index), upper);
    }
};

// The bytes of one half of a window and the two after each.
struct Half {
    __m256i c, c1, c2;
};

__attribute__((target("avx2"))) inline Half LoadHalf(const char* p) { return {LoadU(p), LoadU(p + 1), LoadU(p + 2)}; }

// What the masks take of one half window, made and stored one after the
// other, so that no eleven words stay live across the window.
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
    const __m256i pair = _mm256_and_si256(Constants::Groups(h.c1, k.firstLow, k.firstHigh, k.x10, k.x1f),
                                          Constants::Groups(h.c2, k.secondLow, k.secondHigh, k.x10, k.x1f));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(pair, _mm256_setzero_si256()), StartTag(h, k));
}
VERADIROZ_AVX2 __m256i BeforeValue(const Half& h, const Constants& k) {
    const __m256i bad = _mm256_or_si256(_mm256_or_si256(Sep(h, k), Is(h.c, k.gt)),
                                        _mm256_or_si256(_mm256_or_si256(Is(h.c, k.dq), Is(h.c, k.sq)), Is(h.c, k.eq)));
    return _mm256_andnot_si256(bad, _mm256_and_si256(Is(h.c1, k.eq), Is(h.c2, k.dq)));
}
VERADIROZ_AVX2 std::uint64_t Window(__m256i low, __m256i high) { return Bits(0, low) | Bits(32, high); }
#undef VERADIROZ_AVX2

}  // namespace

__attribute__((target("avx2"))) void FindTextMarksAvx2(const char* bytes, std::size_t windows, const MarkRules& rules,
                                                       TextMarks& marks) {
    const Constants k(rules);
    for (std::size_t w = 0; w < windows; ++w) {
        const Half lo = LoadHalf(bytes + 64 * w);
        const Half hi = LoadHalf(bytes + 64 * w + 32);
        marks.lt[w] = Window(Is(lo.c, k.lt), Is(hi.c, k.lt));
        marks.gt[w] = Window(Is(lo.c, k.gt), Is(hi.c, k.gt));
        marks.dq[w] = Window(Is(lo.c, k.dq), Is(hi.c, k.dq));
        marks.sq[w] = Window(Is(lo.c, k.sq), Is(hi.c, k.sq));
        marks.sep[w] = Window(Sep(lo, k), Sep(hi, k));
        marks.value[w] = Window(_mm256_or_si256(Is(lo.c, k.value0), Is(lo.c, k.value1)),
                                _mm256_or_si256(Is(hi.c, k.value0), Is(hi.c, k.value1)));
        marks.high[w] = Window(_mm256_and_si256(lo.c, k.high), _mm256_and_si256(hi.c, k.high));
        marks.open[w] = Window(Open(lo, k), Open(hi, k));
        marks.named[w] = Window(Named(lo, k), Named(hi, k));
        marks.beforeValue[w] = Window(BeforeValue(lo, k), BeforeValue(hi, k));
        marks.bareEq[w] = Window(_mm256_andnot_si256(Is(lo.c1, k.dq), Is(lo.c, k.eq)),
                                 _mm256_andnot_si256(Is(hi.c1, k.dq), Is(hi.c, k.eq)));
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
