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

struct Constants {
    __attribute__((target("avx2"))) Constants(char want0, char want1, bool wantHigh)
        : x20(_mm256_set1_epi8(0x20)),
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
          value0(_mm256_set1_epi8(want0)),
          value1(_mm256_set1_epi8(want1)),
          high(_mm256_set1_epi8(wantHigh ? static_cast<char>(0x80) : '\0')) {}
    __m256i x20, letterShift, letterLimit, lt, gt, dq, sq, eq, slash, sepTable, value0, value1, high;
};

// The masks of 32 bytes at p, shifted to their place in the window.
__attribute__((target("avx2"))) inline void Classify(const char* p, const Constants& k, std::uint64_t (&m)[10],
                                                     unsigned shift) {
    const __m256i c = LoadU(p);
    const __m256i dq = _mm256_cmpeq_epi8(c, k.dq);
    const __m256i sq = _mm256_cmpeq_epi8(c, k.sq);
    const __m256i slash = _mm256_cmpeq_epi8(c, k.slash);
    // Whitespace and "/" by their low half: the table holds, at each low
    // half, the one such byte that has it, and a byte is one when it finds
    // itself there (a byte from 0x80 finds 0).
    const __m256i sep = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.sepTable, c), c);
    // Letters, "a" to "z" once lowered, land at the bottom of the signed range.
    const __m256i letter = _mm256_cmpgt_epi8(k.letterLimit, _mm256_add_epi8(_mm256_or_si256(c, k.x20), k.letterShift));
    m[0] |= Bits(shift, _mm256_cmpeq_epi8(c, k.lt));
    m[1] |= Bits(shift, _mm256_cmpeq_epi8(c, k.gt));
    m[2] |= Bits(shift, dq);
    m[3] |= Bits(shift, sq);
    m[4] |= Bits(shift, _mm256_cmpeq_epi8(c, k.eq));
    m[5] |= Bits(shift, slash);
    m[6] |= Bits(shift, sep);
    m[7] |= Bits(shift, letter);
    m[8] |= Bits(shift, _mm256_or_si256(_mm256_cmpeq_epi8(c, k.value0), _mm256_cmpeq_epi8(c, k.value1)));
    m[9] |= Bits(shift, _mm256_and_si256(c, k.high));
}

}  // namespace

__attribute__((target("avx2"))) void FindTextMarksAvx2(const char* bytes, std::size_t windows, char value0, char value1,
                                                       bool high, TextMarks& marks) {
    const Constants k(value0, value1, high);
    for (std::size_t w = 0; w < windows; ++w) {
        std::uint64_t m[10] = {};
        for (unsigned part = 0; part < 64 / 32; ++part) {
            Classify(bytes + 64 * w + 32 * part, k, m, 32 * part);
        }
        marks.Store(w, m);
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

void FindTextMarksAvx2(const char* bytes, std::size_t windows, char value0, char value1, bool high, TextMarks& marks) {
    FindTextMarksSse2(bytes, windows, value0, value1, high, marks);
}

std::size_t FindByteAvx2(const char* bytes, std::size_t i, std::size_t size, char c) {
    return FindByteSse2(bytes, i, size, c);
}

#endif

}  // namespace veradiroz::simd
