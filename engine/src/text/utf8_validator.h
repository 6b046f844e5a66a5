// Checking UTF-8 handed over in pieces of any size, so that a file can be
// checked block by block in bounded memory; a character may be split across
// pieces:
//
//   Utf8Validator check;
//   while (...) { if (!check.Feed(block)) break; }   // false: invalid already
//   const bool valid = check.Finish();               // false for a cut-off end
#pragma once

#include <cstddef>
#include <string_view>

#include "veradiroz/utf8.h"

namespace veradiroz {

class Utf8Validator {
public:
    Utf8Validator();

    // Checks the next piece. False once the text so far cannot be the start
    // of valid UTF-8; later calls change nothing then.
    bool Feed(std::string_view piece);
    // True when all pieces together are valid UTF-8 and end on a whole character.
    [[nodiscard]] bool Finish() const;
    // Whether a byte from 0x80 up was fed (before any invalid piece).
    [[nodiscard]] bool SawNonAscii() const { return nonAscii_; }

    // The implementations behind Feed (the vector ones in simd/utf8_kernels.h); all
    // give the same answers. Tests and the benchmark pick one; normal use
    // takes the fastest that simd::SimdInUse() allows.
    enum class Kernel { Scalar, Ssse3, Avx2 };
    explicit Utf8Validator(Kernel kernel);
    [[nodiscard]] static bool Available(Kernel kernel);
    [[nodiscard]] static Kernel Fastest();

private:
    bool CheckWhole(const char* data, std::size_t size);

    Kernel kernel_;
    bool failed_ = false;
    bool nonAscii_ = false;
    // The start of a character that the last piece cut off (at most 3 bytes).
    char carry_[4] = {};
    std::size_t carrySize_ = 0;
};

}  // namespace veradiroz
