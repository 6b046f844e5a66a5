#include "simd/simd_level.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

namespace veradiroz::simd {

namespace {

std::atomic<SimdLevel> cap{SimdLevel::Avx2};

SimdLevel Detect() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return SimdLevel::Avx2;
    }
    if (__builtin_cpu_supports("ssse3")) {
        return SimdLevel::Ssse3;
    }
    return SimdLevel::Sse2;  // every x86-64 processor has it
#else
    return SimdLevel::Scalar;
#endif
}

// VERADIROZ_SIMD=scalar, sse2, ssse3 or avx2 caps the level for a whole run,
// so that the test command runs each path on any machine.
SimdLevel FromEnvironment() {
    const char* value = std::getenv("VERADIROZ_SIMD");
    const std::string_view name = value != nullptr ? value : "";
    if (name == "scalar") {
        return SimdLevel::Scalar;
    }
    if (name == "sse2") {
        return SimdLevel::Sse2;
    }
    if (name == "ssse3") {
        return SimdLevel::Ssse3;
    }
    return SimdLevel::Avx2;
}

}  // namespace

SimdLevel SimdAvailable() {
    static const SimdLevel available = std::min(Detect(), FromEnvironment());
    return available;
}

SimdLevel SimdInUse() { return std::min(SimdAvailable(), cap.load(std::memory_order_relaxed)); }

void ForceSimd(SimdLevel level) { cap.store(level, std::memory_order_relaxed); }

}  // namespace veradiroz::simd
