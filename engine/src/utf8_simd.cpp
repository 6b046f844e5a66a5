// The vector checks of UTF-8, after Keiser and Lemire, "Validating UTF-8 In
// Less Than One Instruction Per Byte" (2021). Each byte is classified by
// three table lookups: the high and the low nibble of the byte before it and
// its own high nibble. Every error that two neighbouring bytes can show is a
// bit set in all three lookups; a third or fourth byte is checked by whether
// the byte two or three back started a longer character. ASCII runs of 64
// bytes are passed with one test.
//
// The functions are compiled for SSSE3 and AVX2 alone and only called when
// the processor has them (Utf8Validator::Available).
#include "utf8_validator.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace veradiroz::internal {

namespace {

// One error: the set of high nibbles of the previous byte, of its low
// nibbles and of the current byte's high nibbles (bit n for nibble n).
struct ErrorRule {
    std::uint16_t previousHigh;
    std::uint16_t previousLow;
    std::uint16_t currentHigh;
};

constexpr std::uint16_t Nibbles(int first, int last) {
    std::uint16_t set = 0;
    for (int n = first; n <= last; ++n) {
        set = static_cast<std::uint16_t>(set | (1u << n));
    }
    return set;
}

constexpr std::uint16_t kAny = 0xFFFF;
constexpr std::uint16_t kAscii = Nibbles(0x0, 0x7);
constexpr std::uint16_t kContinuation = Nibbles(0x8, 0xB);
constexpr std::uint16_t kLead = Nibbles(0xC, 0xF);

// Bit 7 marks two continuation bytes in a row; it is no error by itself and
// is matched against the third/fourth-byte test below.
constexpr std::array<ErrorRule, 8> kRules = {{
    {kLead, kAny, kAscii | kLead},                              // 0: lead byte not followed by a continuation
    {kAscii, kAny, kContinuation},                              // 1: continuation after ASCII
    {Nibbles(0xE, 0xE), Nibbles(0x0, 0x0), Nibbles(0x8, 0x9)},  // 2: E0 80..9F, overlong
    {Nibbles(0xF, 0xF), Nibbles(0x4, 0xF), Nibbles(0x9, 0xB)},  // 3: F4 90.., F5.. 90..: above U+10FFFF
    {Nibbles(0xE, 0xE), Nibbles(0xD, 0xD), Nibbles(0xA, 0xB)},  // 4: ED A0..BF, surrogate
    {Nibbles(0xC, 0xC), Nibbles(0x0, 0x1), kContinuation},      // 5: C0, C1, overlong
    {Nibbles(0xF, 0xF), Nibbles(0x0, 0x0) | Nibbles(0x5, 0xF), Nibbles(0x8, 0x8)},  // 6: F0 80..8F; F5.. 80..8F
    {kContinuation, kAny, kContinuation},                                           // 7: two continuation bytes
}};

struct Tables {
    // Each table twice, for the two 128-bit lanes of AVX2.
    alignas(32) std::array<std::uint8_t, 32> previousHigh{};
    alignas(32) std::array<std::uint8_t, 32> previousLow{};
    alignas(32) std::array<std::uint8_t, 32> currentHigh{};
};

constexpr Tables kTables = [] {
    Tables t;
    for (int n = 0; n < 32; ++n) {
        const int nibble = n % 16;
        for (int bit = 0; bit < 8; ++bit) {
            const ErrorRule& rule = kRules[static_cast<std::size_t>(bit)];
            const auto set = [&](std::array<std::uint8_t, 32>& table, std::uint16_t nibbles) {
                if ((nibbles >> nibble) & 1u) {
                    table[static_cast<std::size_t>(n)] =
                        static_cast<std::uint8_t>(table[static_cast<std::size_t>(n)] | (1u << bit));
                }
            };
            set(t.previousHigh, rule.previousHigh);
            set(t.previousLow, rule.previousLow);
            set(t.currentHigh, rule.currentHigh);
        }
    }
    return t;
}();

// Bytes above these in the last three places of a vector start a character
// that the next block has to complete.
template <std::size_t Width>
constexpr std::array<std::uint8_t, Width> IncompleteLimits() {
    std::array<std::uint8_t, Width> limits{};
    limits.fill(0xFF);
    limits[Width - 3] = 0xF0 - 1;
    limits[Width - 2] = 0xE0 - 1;
    limits[Width - 1] = 0xC0 - 1;
    return limits;
}

alignas(32) constexpr auto kIncomplete16 = IncompleteLimits<16>();
alignas(32) constexpr auto kIncomplete32 = IncompleteLimits<32>();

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

constexpr std::size_t kBlock = 64;

}  // namespace

// Both walk the text in blocks of 64 bytes; the last, shorter block is
// padded with zeros, and a character cut off by the end then shows as a lead
// byte that no continuation byte follows.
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

}  // namespace veradiroz::internal

#endif
