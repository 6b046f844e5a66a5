// The UTF-8 check for SSSE3, sixteen bytes a vector (see utf8.h). Only
// these functions use SSSE3 (each marked for it), and they run only where
// the processor has it.
#include "simd/utf8_kernels.h"

#if defined(__x86_64__)

#include <tmmintrin.h>

#include <cstring>

namespace veradiroz::simd {

namespace {

using utf8_tables::IncompleteLimits;
using utf8_tables::kBlock;
using utf8_tables::kTables;

alignas(32) constexpr auto kIncomplete16 = IncompleteLimits<16>();

struct Sse {
    __m128i previousHigh, previousLow, currentHigh, incomplete;
};

template <int N>
__attribute__((target("ssse3"))) inline __m128i BytesBack(__m128i input, __m128i before) {
    return _mm_alignr_epi8(input, before, 16 - N);
}

__attribute__((target("ssse3"))) inline __m128i HighNibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

__attribute__((target("ssse3"))) inline __m128i CheckVector(const Sse& t, __m128i input, __m128i before) {
    const __m128i prev1 = BytesBack<1>(input, before);
    const __m128i special =
        _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(t.previousHigh, HighNibbles(prev1)),
                                    _mm_shuffle_epi8(t.previousLow, _mm_and_si128(prev1, _mm_set1_epi8(0x0F)))),
                      _mm_shuffle_epi8(t.currentHigh, HighNibbles(input)));
    // High bit set where the byte two back is E0.. or three back is F0..:
    // there this byte and the one before must both be continuation bytes.
    const __m128i third = _mm_subs_epu8(BytesBack<2>(input, before), _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(BytesBack<3>(input, before), _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(must23, special);
}

struct SseState {
    __m128i before = _mm_setzero_si128();
    __m128i error = _mm_setzero_si128();
    __m128i pending = _mm_setzero_si128();  // the last block ended inside a character
    bool nonAscii = false;
};

__attribute__((target("ssse3"))) inline void CheckBlock(const Sse& t, SseState& s, const unsigned char* p) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) {
        s.error = _mm_or_si128(s.error, s.pending);
        s.pending = _mm_setzero_si128();
        s.before = v3;
        return;
    }
    s.nonAscii = true;
    s.error = _mm_or_si128(s.error, CheckVector(t, v0, s.before));
    s.error = _mm_or_si128(s.error, CheckVector(t, v1, v0));
    s.error = _mm_or_si128(s.error, CheckVector(t, v2, v1));
    s.error = _mm_or_si128(s.error, CheckVector(t, v3, v2));
    s.pending = _mm_subs_epu8(v3, t.incomplete);
    s.before = v3;
}

}  // namespace

// The last, shorter block is padded with zeros, and a character cut off by
// the end then shows as a lead byte that no continuation byte follows.
__attribute__((target("ssse3"))) Utf8Check CheckUtf8Ssse3(const unsigned char* data, std::size_t size) {
    const Sse t{_mm_load_si128(reinterpret_cast<const __m128i*>(kTables.previousHigh.data())),
                _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.previousLow.data())),
                _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.currentHigh.data())),
                _mm_load_si128(reinterpret_cast<const __m128i*>(kIncomplete16.data()))};
    SseState s;
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        CheckBlock(t, s, data + i);
    }
    if (i < size) {
        alignas(16) unsigned char last[kBlock] = {};
        std::memcpy(last, data + i, size - i);
        CheckBlock(t, s, last);
    }
    const __m128i error = _mm_or_si128(s.error, s.pending);
    return {_mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF, s.nonAscii};
}

}  // namespace veradiroz::simd

#endif
