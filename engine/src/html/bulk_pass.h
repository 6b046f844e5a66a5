// The tokenizer's pass over many bytes at once: its states take only the
// bytes where something can happen; ordinary text, ordinary tags, comments,
// values and raw text are passed in bulk, with the vector code in use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "simd/simd_level.h"
#include "simd/text_marks.h"

namespace veradiroz::html {

struct ScanRules;

// The masks of one pass, kept while the states take a tag or a comment
// that lies within them.
struct BulkMarks {
    using Kernel = void (*)(const char*, std::size_t, const simd::MarkRules&, simd::TextMarks&);
    // Inline, as the states make one for every pass, and most passes (one
    // for each "<" in a script) never reach text.
    explicit BulkMarks(simd::SimdLevel simd)
        : kernel(simd >= simd::SimdLevel::Avx2   ? simd::FindTextMarksAvx2
                 : simd >= simd::SimdLevel::Sse2 ? simd::FindTextMarksSse2
                                                 : simd::FindTextMarksScalar) {}
    Kernel kernel;
    const char* at = nullptr;  // the masks cover [at, at + 64 * windows)
    std::size_t windows = 0;
    std::size_t grow = 2;
    simd::TextMarks marks;
    // What the kernel looks for, set whole where groups is not the one
    // the pass wants.
    simd::MarkRules rules;
    const simd::MarkRules* groups = nullptr;
};

// Start tags that a caller stepping the states itself wants to see besides
// those that switch the tokenizer: the bulk pass stops at them too.
class TakenTags {
public:
    // Names in lower case.
    TakenTags(std::initializer_list<std::string_view> names);
    // Whether a name beginning with these two bytes may be one of them or
    // one that switches the tokenizer.
    [[nodiscard]] bool MayBe(char first, char second) const {
        return ((pairs_[static_cast<unsigned char>(first) & 31] >> (static_cast<unsigned char>(second) & 31)) & 1) != 0;
    }
    [[nodiscard]] bool Holds(const char* name, std::size_t length) const;
    [[nodiscard]] const std::array<std::uint32_t, 32>& Pairs() const { return pairs_; }
    // The pairs as the kernels look them up, alone and with those of the
    // names of literal text.
    [[nodiscard]] const simd::MarkRules& Groups() const { return groups_; }
    [[nodiscard]] const simd::MarkRules& LiteralGroups() const { return literalGroups_; }

private:
    std::vector<std::string_view> names_;
    std::array<std::uint32_t, 32> pairs_{};
    simd::MarkRules groups_{};
    simd::MarkRules literalGroups_{};
};

// Whether the states follow the elements of literal text
// (ScanRules::literalElements), and whether one is open: then their start
// tags, and inside one their end tags, are the states' to take.
enum class LiteralTags : std::uint8_t { Unwatched, Outside, Inside };

// From i on, in text between tags: the first position the states must take
// (a tag that switches the tokenizer, in foreign content an end tag that may
// end it, a tag holding one of values' bytes, a start tag of taken, a tag
// of literal text watched), or size.
//
// With literalCounts, a plain tag of code outside foreign content (one the
// states would take for nothing else) is counted here instead: the pass
// ends right after it, the counts moved as the tag moves them.
[[nodiscard]] std::size_t BulkPassText(const char* bytes, std::size_t i, std::size_t size, simd::SimdLevel simd,
                                       bool foreign, const ScanRules* values, BulkMarks& marks,
                                       const TakenTags* taken = nullptr, LiteralTags literal = LiteralTags::Unwatched,
                                       std::uint64_t* literalCounts = nullptr);

// The elements of literal text, each with its byte in the counts of open
// ones: the index of a name (in lower case), or -1.
[[nodiscard]] int LiteralNameIndex(std::string_view name);
// A start or end tag of the element with that index moves the counts: only
// its own end tag closes one, and 255 open stay open.
inline void CountLiteralTag(std::uint64_t& counts, int index, bool startTag) {
    const unsigned shift = 8 * static_cast<unsigned>(index);
    const auto open = static_cast<std::uint8_t>(counts >> shift);
    if (startTag && open < 255) {
        counts += std::uint64_t{1} << shift;
    } else if (!startTag && open > 0 && open < 255) {
        counts -= std::uint64_t{1} << shift;
    }
}

// The first position from i on that holds c, or size.
[[nodiscard]] std::size_t BulkPassTo(const char* bytes, std::size_t i, std::size_t size, char c, simd::SimdLevel simd);

}  // namespace veradiroz::html
