// The UTF-8 check for AVX2, 32 bytes a vector (see utf8.h). Only these
// functions use AVX2 (each marked for it), and they run only where the
// processor has it.
#include "simd/utf8_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

namespace veradiroz::simd {

namespace {

using utf8_tables::IncompleteLimits;
using utf8_tables::kBlock;
using utf8_tables::kTables;

alignas(32) constexpr auto kIncomplete32 = IncompleteLimits<32>();

struct Avx {
    __m256i previousHigh, previousLow, currentHigh, incomplete;
};

template <int N>
__attribute__((target("avx2"))) inline __m256i BytesBack(__m256i input, __m256i before) {
    // The lanes of alignr are separate: the low lane needs the high lane of before.
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(before, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i HighNibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) inline __m256i CheckVector(const Avx& t, __m256i input, __m256i before) {
    const __m256i prev1 = BytesBack<1>(input, before);
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(t.previousHigh, HighNibbles(prev1)),
                         _mm256_shuffle_epi8(t.previousLow, _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(t.currentHigh, HighNibbles(input)));
    const __m256i third =
        _mm256_subs_epu8(BytesBack<2>(input, before), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(BytesBack<3>(input, before), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must23, special);
}

struct AvxState {
    __m256i before;
    __m256i error;
    __m256i pending;
    bool nonAscii = false;
};

__attribute__((target("avx2"))) inline void CheckBlock(const Avx& t, AvxState& s, const unsigned char* p) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(v0, v1)) == 0) {
        s.error = _mm256_or_si256(s.error, s.pending);
        s.pending = _mm256_setzero_si256();
        s.before = v1;
        return;
    }
    s.nonAscii = true;
    s.error = _mm256_or_si256(s.error, CheckVector(t, v0, s.before));
    s.error = _mm256_or_si256(s.error, CheckVector(t, v1, v0));
    s.pending = _mm256_subs_epu8(v1, t.incomplete);
    s.before = v1;
}

}  // namespace

// The last, shorter block is padded with zeros, and a character cut off by
// the end then shows as a lead byte that no continuation byte follows.
__attribute__((target("avx2"))) Utf8Check CheckUtf8Avx2(const unsigned char* data, std::size_t size) {
    const Avx t{_mm256_load_si256(reinterpret_cast<const __m256i*>(kTables.previousHigh.data())),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kTables.previousLow.data())),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kTables.currentHigh.data())),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kIncomplete32.data()))};
    AvxState s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        CheckBlock(t, s, data + i);
    }
    if (i < size) {
        alignas(32) unsigned char last[kBlock] = {};
        std::memcpy(last, data + i, size - i);
        CheckBlock(t, s, last);
    }
    const __m256i error = _mm256_or_si256(s.error, s.pending);
    return {_mm256_testz_si256(error, error) != 0, s.nonAscii};
}

}  // namespace veradiroz::simd

#endif
