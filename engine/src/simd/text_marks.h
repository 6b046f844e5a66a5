// The raw-text scan's vector kernels: where the bytes that can change the
// tokenizer's state lie in a stretch of text, as bit masks, one bit a byte
// and 64 bytes a word.
//
//   TextMarks marks;
//   FindTextMarksAvx2(bytes, windows, '(', '(', false, marks);   // windows * 64 bytes
//   // bit k of marks.lt[w]: bytes[64 * w + k] is "<"
//
// Many windows are classified in one call, so that the scan pays no call
// and no reload of its constants per window. The caller chooses the kernel
// from SimdInUse(); the scalar one runs everywhere, and all give the same
// masks. What depends on the bytes after a byte (a "<" before a letter) is
// made from these masks by the caller, which saves the kernels a second
// and third load of every byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veradiroz::simd {

// The masks of up to kMaxWindows windows of 64 bytes, one byte class each.
struct TextMarks {
    static constexpr std::size_t kMaxWindows = 64;
    using Masks = std::uint64_t[kMaxWindows];
    Masks lt;      // "<"
    Masks gt;      // ">"
    Masks dq;      // '"'
    Masks sq;      // "'"
    Masks eq;      // "="
    Masks slash;   // "/"
    Masks sep;     // whitespace (tab, LF, FF, CR, space) or "/"
    Masks letter;  // an ASCII letter
    Masks value;   // either of the two bytes asked for
    Masks high;    // a byte above 127, when asked for

    // Window w's masks, in the order of the members above.
    void Store(std::size_t w, const std::uint64_t (&m)[10]) {
        lt[w] = m[0];
        gt[w] = m[1];
        dq[w] = m[2];
        sq[w] = m[3];
        eq[w] = m[4];
        slash[w] = m[5];
        sep[w] = m[6];
        letter[w] = m[7];
        value[w] = m[8];
        high[w] = m[9];
    }
};

// Fills the first `windows` words of each mask for bytes[0, 64 * windows).
void FindTextMarksScalar(const char* bytes, std::size_t windows, char value0, char value1, bool high, TextMarks& marks);
void FindTextMarksSse2(const char* bytes, std::size_t windows, char value0, char value1, bool high, TextMarks& marks);
void FindTextMarksAvx2(const char* bytes, std::size_t windows, char value0, char value1, bool high, TextMarks& marks);

// The first position from i on that holds c, or size.
std::size_t FindByteSse2(const char* bytes, std::size_t i, std::size_t size, char c);
std::size_t FindByteAvx2(const char* bytes, std::size_t i, std::size_t size, char c);

}  // namespace veradiroz::simd
