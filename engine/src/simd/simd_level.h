// Which instruction sets the vector code uses, chosen in one place.
//
//   const SimdLevel level = SimdInUse();   // once per finder, scan or check
//   ForceSimd(SimdLevel::Sse2);            // a test runs the SSE2 paths
//
// The byte finder, the raw-text scan and the UTF-8 check each choose their
// kernels (in simd/) from SimdInUse() when they are made (a scan on each
// pass), so that a test can run every path on a machine that has the best of
// them.
#pragma once

#include <cstdint>

namespace veradiroz::simd {

// Each level adds to the one before.
enum class SimdLevel : std::uint8_t { Scalar, Sse2, Ssse3, Avx2 };

// What the processor has, found once, less where the environment variable
// VERADIROZ_SIMD (scalar, sse2, ssse3, avx2) asks for less.
[[nodiscard]] SimdLevel SimdAvailable();

// What the vector code uses: what the processor has, or less where a test
// asked for less.
[[nodiscard]] SimdLevel SimdInUse();

// Caps SimdInUse() for the finders, scans and checks made after the call;
// SimdLevel::Avx2 lifts the cap. For tests.
void ForceSimd(SimdLevel cap);

}  // namespace veradiroz::simd
