#include "simd/text_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veradiroz::simd {

#if defined(__SSE2__)

namespace {
inline __m128i LoadU(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline std::uint64_t Bits(unsigned shift, __m128i v) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << shift;
}

struct Constants {
    Constants(char want0, char want1, bool wantHigh)
        : x20(_mm_set1_epi8(0x20)),
          letterShift(_mm_set1_epi8(static_cast<char>(128 - 'a'))),
          letterLimit(_mm_set1_epi8(static_cast<char>(-128 + 26))),
          lt(_mm_set1_epi8('<')),
          gt(_mm_set1_epi8('>')),
          dq(_mm_set1_epi8('"')),
          sq(_mm_set1_epi8('\'')),
          eq(_mm_set1_epi8('=')),
          slash(_mm_set1_epi8('/')),
          tab(_mm_set1_epi8('\t')),
          lf(_mm_set1_epi8('\n')),
          ff(_mm_set1_epi8('\f')),
          cr(_mm_set1_epi8('\r')),
          space(_mm_set1_epi8(' ')),
          value0(_mm_set1_epi8(want0)),
          value1(_mm_set1_epi8(want1)),
          high(_mm_set1_epi8(wantHigh ? static_cast<char>(0x80) : '\0')) {}
    __m128i x20, letterShift, letterLimit, lt, gt, dq, sq, eq, slash, tab, lf, ff, cr, space, value0, value1, high;
};

// The masks of 16 bytes at p, shifted to their place in the window.
inline void Classify(const char* p, const Constants& k, std::uint64_t (&m)[10], unsigned shift) {
    const __m128i c = LoadU(p);
    const __m128i dq = _mm_cmpeq_epi8(c, k.dq);
    const __m128i sq = _mm_cmpeq_epi8(c, k.sq);
    const __m128i slash = _mm_cmpeq_epi8(c, k.slash);
    const __m128i sep = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, k.tab), _mm_cmpeq_epi8(c, k.lf)),
                                                  _mm_or_si128(_mm_cmpeq_epi8(c, k.ff), _mm_cmpeq_epi8(c, k.cr))),
                                     _mm_or_si128(_mm_cmpeq_epi8(c, k.space), slash));
    // Letters, "a" to "z" once lowered, land at the bottom of the signed range.
    const __m128i letter = _mm_cmpgt_epi8(k.letterLimit, _mm_add_epi8(_mm_or_si128(c, k.x20), k.letterShift));
    m[0] |= Bits(shift, _mm_cmpeq_epi8(c, k.lt));
    m[1] |= Bits(shift, _mm_cmpeq_epi8(c, k.gt));
    m[2] |= Bits(shift, dq);
    m[3] |= Bits(shift, sq);
    m[4] |= Bits(shift, _mm_cmpeq_epi8(c, k.eq));
    m[5] |= Bits(shift, slash);
    m[6] |= Bits(shift, sep);
    m[7] |= Bits(shift, letter);
    m[8] |= Bits(shift, _mm_or_si128(_mm_cmpeq_epi8(c, k.value0), _mm_cmpeq_epi8(c, k.value1)));
    m[9] |= Bits(shift, _mm_and_si128(c, k.high));
}

}  // namespace

void FindTextMarksSse2(const char* bytes, std::size_t windows, char value0, char value1, bool high, TextMarks& marks) {
    const Constants k(value0, value1, high);
    for (std::size_t w = 0; w < windows; ++w) {
        std::uint64_t m[10] = {};
        for (unsigned part = 0; part < 64 / 16; ++part) {
            Classify(bytes + 64 * w + 16 * part, k, m, 16 * part);
        }
        marks.Store(w, m);
    }
}

std::size_t FindByteSse2(const char* bytes, std::size_t i, std::size_t size, char c) {
    const __m128i want = _mm_set1_epi8(c);
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))) {
            return i + static_cast<std::size_t>(__builtin_ctz(bits));
        }
    }
    for (; i < size && bytes[i] != c; ++i) {
    }
    return i;
}

#else

void FindTextMarksSse2(const char* bytes, std::size_t windows, char value0, char value1, bool high, TextMarks& marks) {
    FindTextMarksScalar(bytes, windows, value0, value1, high, marks);
}

std::size_t FindByteSse2(const char* bytes, std::size_t i, std::size_t size, char c) {
    for (; i < size && bytes[i] != c; ++i) {
    }
    return i;
}

#endif

}  // namespace veradiroz::simd
