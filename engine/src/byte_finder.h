// Finds the next byte of a set in a run of bytes, 32 at a time with AVX2
// (sixteen with SSE2) where the set allows.
#pragma once

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
        if (useVectors_ && end - from >= 17) {
            return (this->*vectorFind_)(bytes, from, end);
        }
#endif
        return FindOneByOne(bytes, from, end);
    }

private:
    [[nodiscard]] std::size_t FindOneByOne(const char* bytes, std::size_t from, std::size_t end) const {
        for (std::size_t at = from; at < end; ++at) {
            const auto c = static_cast<unsigned char>(bytes[at]);
            if (wanted_[c] || (ltOnlyBeforeBang_ && c == '<' && (at + 1 == end || bytes[at + 1] == '!')) ||
                (crOnlyBeforeNonLf_ && c == '\r' && (at + 1 == end || bytes[at + 1] != '\n'))) {
                return at;
            }
        }
        return end;
    }

#if defined(__SSE2__)
    using VectorFind = std::size_t (ByteFinder::*)(const char*, std::size_t, std::size_t) const;

    template <std::size_t N, bool LtPair, bool CrPair, bool High>
    std::size_t FindVector(const char* bytes, std::size_t from, std::size_t end) const;
    template <std::size_t N, bool LtPair, bool CrPair, bool High>
    unsigned Candidates(const char* p) const;
    std::size_t FirstWanted(const char* bytes, std::size_t blockStart, unsigned candidates) const;
    template <std::size_t N, bool Avx2>
    static VectorFind Pick(bool ltPair, bool crPair, bool high);
    template <std::size_t N, bool Avx2, bool LtPair, bool CrPair>
    static VectorFind Pick(bool high);
#if defined(__x86_64__)
    // The same, 32 bytes at a time, where the processor has AVX2; many
    // wanted bytes are looked up by their two halves instead of compared.
    template <std::size_t N, bool LtPair, bool CrPair, bool High>
    std::size_t FindVectorAvx2(const char* bytes, std::size_t from, std::size_t end) const;
#endif
    void PickVectorFind();
    void BuildNibbleTables();

    __m128i lanes_[8]{};  // std::array would drop the vector type's attributes
    __m128i lowNibbles_{};
    __m128i highNibbles_{};
    VectorFind vectorFind_ = nullptr;
#endif

    std::array<bool, 256> wanted_{};
    std::array<char, 8> comparedBytes_{};
    std::size_t comparedCount_ = 0;
    bool anyHighByte_ = false;
    bool ltOnlyBeforeBang_ = false;
    bool crOnlyBeforeNonLf_ = false;
    bool useVectors_ = false;
};

}  // namespace veradiroz::walk
