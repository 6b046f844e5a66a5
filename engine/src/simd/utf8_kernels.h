// The UTF-8 check's kernels (Utf8Validator), after Keiser and Lemire,
// "Validating UTF-8 In Less Than One Instruction Per Byte" (2021), for SSSE3
// and AVX2; the check one character at a time stays with the validator.
//
//   const simd::Utf8Check check = simd::CheckUtf8Avx2(bytes, size);
//
// Each byte is classified by three table lookups: the high and the low
// nibble of the byte before it and its own high nibble. Every error that two
// neighbouring bytes can show is a bit set in all three lookups; a third or
// fourth byte is checked by whether the byte two or three back started a
// longer character. ASCII runs of 64 bytes are passed with one test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veradiroz::simd {

struct Utf8Check {
    bool valid = true;
    bool nonAscii = false;
};

#if defined(__x86_64__)

// Checks bytes that begin and end on character boundaries of valid UTF-8, 64
// at a time. Only where the processor has SSSE3 (AVX2).
[[nodiscard]] Utf8Check CheckUtf8Ssse3(const unsigned char* data, std::size_t size);
[[nodiscard]] Utf8Check CheckUtf8Avx2(const unsigned char* data, std::size_t size);

// The tables both kernels look up.
namespace utf8_tables {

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

inline constexpr std::uint16_t kAny = 0xFFFF;
inline constexpr std::uint16_t kAscii = Nibbles(0x0, 0x7);
inline constexpr std::uint16_t kContinuation = Nibbles(0x8, 0xB);
inline constexpr std::uint16_t kLead = Nibbles(0xC, 0xF);

// Bit 7 marks two continuation bytes in a row; it is no error by itself and
// is matched against the third/fourth-byte test of the kernels.
inline constexpr std::array<ErrorRule, 8> kRules = {{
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

inline constexpr Tables kTables = [] {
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

// Both kernels walk the text in blocks of this many bytes.
inline constexpr std::size_t kBlock = 64;

}  // namespace utf8_tables

#endif

}  // namespace veradiroz::simd
