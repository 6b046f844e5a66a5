// Finds the next byte of a set in a run of bytes, 32 at a time with AVX2
// (sixteen with SSE2) where the set allows; the kernels are in simd/.
#pragma once

#include <array>
#include <cstddef>

#include "simd/byte_finder_kernels.h"

namespace veradiroz::walk {

// Each ASCII byte of the set is compared directly, all bytes from 0x80 up are
// let through by their top bit and then looked up, and "<" can be required to
// be followed by "!" (when only the comment opener starts with it), which
// passes over the many "<" of ordinary tags. In the same way a CR can be
// wanted only where no LF follows it, which passes over the line ends of
// CR LF text.
class ByteFinder {
public:
    void Build(const std::array<bool, 256>& set, bool ltOnlyBeforeBang, bool crOnlyBeforeNonLf = false);

    // The first offset in [from, end) of bytes that may need a step, or end.
    // With ltOnlyBeforeBang (crOnlyBeforeNonLf), a "<" (a CR) as the last
    // byte before end counts, since the byte after it may not be known yet.
    // Reads no byte at or after end.
    [[nodiscard]] std::size_t Find(const char* bytes, std::size_t from, std::size_t end) const {
#if defined(__x86_64__)
        if (kernel_ != nullptr && end - from >= 17) {
            return kernel_(set_, bytes, from, end);
        }
#endif
        return simd::FindOneByOne(set_, bytes, from, end);
    }

private:
    simd::ByteSet set_;
#if defined(__x86_64__)
    // Chosen once in Build; none where the set is too large to compare.
    simd::FindKernel kernel_ = nullptr;
#endif
};

}  // namespace veradiroz::walk
