// The tokenizer's pass over many bytes at once: its states take only the
// bytes where something can happen; ordinary text, ordinary tags, comments,
// values and raw text are passed in bulk, with the vector code in use.
#pragma once

#include <cstddef>

#include "simd/simd_level.h"
#include "simd/text_marks.h"

namespace veradiroz::html {

struct ScanRules;

// The masks of one pass, kept while the states take a tag or a comment
// that lies within them.
struct BulkMarks {
    using Kernel = void (*)(const char*, std::size_t, char, char, bool, simd::TextMarks&);
    explicit BulkMarks(simd::SimdLevel simd);
    Kernel kernel;
    const char* at = nullptr;  // the masks cover [at, at + 64 * windows)
    std::size_t windows = 0;
    std::size_t grow = 2;
    simd::TextMarks marks;
};

// From i on, in text between tags: the first position the states must take
// (a tag that switches the tokenizer, in foreign content an end tag that may
// end it, a tag holding one of values' bytes), or size.
[[nodiscard]] std::size_t BulkPassText(const char* bytes, std::size_t i, std::size_t size, simd::SimdLevel simd,
                                       bool foreign, const ScanRules* values, BulkMarks& marks);

// The first position from i on that holds c, or size.
[[nodiscard]] std::size_t BulkPassTo(const char* bytes, std::size_t i, std::size_t size, char c, simd::SimdLevel simd);

}  // namespace veradiroz::html
