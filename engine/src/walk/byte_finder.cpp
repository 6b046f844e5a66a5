#include "walk/byte_finder.h"

#include "simd/simd_level.h"

namespace veradiroz::walk {

void ByteFinder::Build(const std::array<bool, 256>& set, bool ltOnlyBeforeBang, bool crOnlyBeforeNonLf) {
    set_ = simd::ByteSet{};
    set_.wanted = set;
    std::array<bool, 256>& wanted = set_.wanted;
    set_.ltOnlyBeforeBang = ltOnlyBeforeBang && set['<'];
    if (set_.ltOnlyBeforeBang) {
        wanted['<'] = false;
    }
    // Passing over a CR LF means passing over its LF too.
    set_.crOnlyBeforeNonLf = crOnlyBeforeNonLf && set['\r'] && !set['\n'];
    if (set_.crOnlyBeforeNonLf) {
        wanted['\r'] = false;
    }
    std::array<char, 8> compared{};
    std::size_t comparedCount = 0;
    bool anyHighByte = false;
    bool useVectors = simd::SimdInUse() >= simd::SimdLevel::Sse2;
    std::size_t wantedCount = 0;
    for (int c = 0; c < 256; ++c) {
        wantedCount += wanted[c] ? 1 : 0;
    }
    // When all wanted bytes fit the compares, high bytes are compared too:
    // in UTF-8 text every byte of a character beyond ASCII is high, and
    // letting them all through costs a lookup each.
    const bool compareHighBytes = wantedCount <= compared.size();
    for (int c = 0; c < 256; ++c) {
        if (!wanted[c]) {
            continue;
        }
        if (c >= 0x80 && !compareHighBytes) {
            anyHighByte = true;
        } else if (comparedCount < compared.size()) {
            compared[comparedCount++] = static_cast<char>(c);
        } else {
            useVectors = false;
        }
    }
#if defined(__x86_64__)
    kernel_ = nullptr;
    if (!useVectors) {
        return;
    }
    // Unused lanes repeat a byte of the set or, when no ASCII byte is in it,
    // a byte outside it that FirstWanted turns away.
    char filler = '\0';
    if (comparedCount > 0) {
        filler = compared[0];
    } else {
        while (wanted[static_cast<unsigned char>(filler)] || filler == '<' || filler == '\r') {
            ++filler;
        }
    }
    for (std::size_t i = comparedCount; i < compared.size(); ++i) {
        compared[i] = filler;
    }
    kernel_ = simd::SimdInUse() >= simd::SimdLevel::Avx2
                  ? simd::PrepareAvx2(set_, compared, comparedCount, anyHighByte)
                  : simd::PrepareSse2(set_, compared, comparedCount, anyHighByte);
#else
    (void)useVectors;
#endif
}

}  // namespace veradiroz::walk
