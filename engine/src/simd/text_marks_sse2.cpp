/*
 * Classifies text 16 bytes at a time, four parts to a window, and searches for a single byte with
 * the same compare-and-extract step. Classify ors each part's bits into the window's words at the
 * part's offset; FindTextMarksSse2 then thins the start tags by the names' pairs before it stores
 * the words. Where the build has no SSE2, the same two functions fall back to the scalar masks and
 * a byte loop, so callers need no condition of their own.
 */
#include "simd/text_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veradiroz::simd {

#if defined(__SSE2__)

namespace {
inline __m128i LoadU(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The extraction gives bit n for byte n, 16 bits in all. Widening comes before the shift, since
// the last part is shifted by 48, out of range for a 32-bit value.
inline std::uint64_t Bits(unsigned shift, __m128i v) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << shift;
}

// Made once per call and shared by its windows. When rules.high is false the vector high is all
// zeros, so the mask taken through it comes out empty.
struct Constants {
    explicit Constants(const MarkRules& rules)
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
          value0(_mm_set1_epi8(rules.value0)),
          value1(_mm_set1_epi8(rules.value1)),
          high(_mm_set1_epi8(rules.high ? static_cast<char>(0x80) : '\0')) {}
    __m128i x20, letterShift, letterLimit, lt, gt, dq, sq, eq, slash, tab, lf, ff, cr, space, value0, value1, high;

    // Letters, "a" to "z" once lowered, land at the bottom of the signed range.
    [[nodiscard]] __m128i Letter(__m128i c) const {
        // The comparison is signed, hence the shift: "a" (97) plus 31 wraps to -128 and "z" to
        // -103, both below the limit of -102, while "{" lands on -102 and fails.
        return _mm_cmpgt_epi8(letterLimit, _mm_add_epi8(_mm_or_si128(c, x20), letterShift));
    }
};

// The masks of 16 bytes at p, shifted to their place in the window; the
// start tags' pairs are left to the caller (m[8] holds every "<" before a
// letter).
inline void Classify(const char* p, const Constants& k, std::uint64_t (&m)[TextMarks::kCount], unsigned shift) {
    const __m128i c = LoadU(p);
    // Loading one and two bytes further on lines each byte up with its followers, even across the
    // edge of a part or window.
    const __m128i c1 = LoadU(p + 1);
    const __m128i c2 = LoadU(p + 2);
    const __m128i lt = _mm_cmpeq_epi8(c, k.lt);
    const __m128i gt = _mm_cmpeq_epi8(c, k.gt);
    const __m128i dq = _mm_cmpeq_epi8(c, k.dq);
    const __m128i sq = _mm_cmpeq_epi8(c, k.sq);
    const __m128i eq = _mm_cmpeq_epi8(c, k.eq);
    const __m128i sep = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, k.tab), _mm_cmpeq_epi8(c, k.lf)),
                                                  _mm_or_si128(_mm_cmpeq_epi8(c, k.ff), _mm_cmpeq_epi8(c, k.cr))),
                                     _mm_or_si128(_mm_cmpeq_epi8(c, k.space), _mm_cmpeq_epi8(c, k.slash)));
    const __m128i letter1 = k.Letter(c1);
    const __m128i startTag = _mm_and_si128(lt, letter1);
    const __m128i endTag = _mm_and_si128(lt, _mm_and_si128(_mm_cmpeq_epi8(c1, k.slash), k.Letter(c2)));
    const __m128i bad = _mm_or_si128(_mm_or_si128(sep, gt), _mm_or_si128(_mm_or_si128(dq, sq), eq));
    const __m128i dq1 = _mm_cmpeq_epi8(c1, k.dq);
    m[0] |= Bits(shift, lt);
    m[1] |= Bits(shift, gt);
    m[2] |= Bits(shift, dq);
    m[3] |= Bits(shift, sq);
    m[4] |= Bits(shift, sep);
    m[5] |= Bits(shift, _mm_or_si128(_mm_cmpeq_epi8(c, k.value0), _mm_cmpeq_epi8(c, k.value1)));
    // The extraction reads only the top bit of each byte, so masking with 0x80 is enough and no
    // comparison is needed.
    m[6] |= Bits(shift, _mm_and_si128(c, k.high));
    m[7] |= Bits(shift, _mm_or_si128(startTag, endTag));
    m[8] |= Bits(shift, startTag);
    m[9] |= Bits(shift, _mm_andnot_si128(bad, _mm_and_si128(_mm_cmpeq_epi8(c1, k.eq), _mm_cmpeq_epi8(c2, k.dq))));
    m[10] |= Bits(shift, _mm_andnot_si128(dq1, eq));
}

}  // namespace

void FindTextMarksSse2(const char* bytes, std::size_t windows, const MarkRules& rules, TextMarks& marks) {
    const Constants k(rules);
    for (std::size_t w = 0; w < windows; ++w) {
        const char* const p = bytes + 64 * w;
        std::uint64_t m[TextMarks::kCount] = {};
        for (unsigned part = 0; part < 64 / 16; ++part) {
            Classify(p + 16 * part, k, m, 16 * part);
        }
        // Without a byte shuffle the pairs are looked up one start tag at a time.
        std::uint64_t named = 0;
        // Each pass handles the lowest set bit and then clears it: with tags 0b10100, at is 2,
        // named may gain 0b100, and tags becomes 0b10000.
        for (std::uint64_t tags = m[8]; tags != 0; tags &= tags - 1) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(tags));
            if ((rules.firstGroups[static_cast<unsigned char>(p[at + 1]) & 31] &
                 rules.secondGroups[static_cast<unsigned char>(p[at + 2]) & 31]) != 0) {
                named |= tags & (0 - tags);
            }
        }
        m[8] = named;
        marks.Store(w, m);
    }
}

std::size_t FindByteSse2(const char* bytes, std::size_t i, std::size_t size, char c) {
    const __m128i want = _mm_set1_epi8(c);
    // Whole vectors only, so nothing at or past size is read.
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))) {
            // The lowest set bit is the earliest match; bits is not zero here, which the count of
            // trailing zeros requires.
            return i + static_cast<std::size_t>(__builtin_ctz(bits));
        }
    }
    // Takes the last bytes, fewer than 16, and leaves i at size when none of them is c.
    for (; i < size && bytes[i] != c; ++i) {
    }
    return i;
}

#else

void FindTextMarksSse2(const char* bytes, std::size_t windows, const MarkRules& rules, TextMarks& marks) {
    FindTextMarksScalar(bytes, windows, rules, marks);
}

std::size_t FindByteSse2(const char* bytes, std::size_t i, std::size_t size, char c) {
    for (; i < size && bytes[i] != c; ++i) {
    }
    return i;
}

#endif

}  // namespace veradiroz::simd
