// The raw-text scan's vector kernels: where the bytes that can change the
// tokenizer's state lie in a stretch of text, as bit masks, one bit a byte
// and 64 bytes a word.
//
//   MarkRules rules{};
//   rules.value0 = rules.value1 = '(';
//   TextMarks marks;
//   FindTextMarksAvx2(bytes, windows, rules, marks);   // windows * 64 bytes
//   // bit k of marks.lt[w]: bytes[64 * w + k] is "<"
//
// Many windows are classified in one call, so that the scan pays no call
// and no reload of its constants per window. Besides the classes of each
// byte, the kernels give what depends on the two bytes after it (a "<"
// before a letter, a '"' after "="), which costs them two more loads of
// the same bytes and saves the scan its shifts across words; they read two
// bytes past the windows for that. The caller chooses the kernel from
// SimdInUse(); the scalar one runs everywhere, and all give the same masks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veradiroz::simd {

// The masks of up to kMaxWindows windows of 64 bytes, one byte class each.
struct TextMarks {
    static constexpr std::size_t kMaxWindows = 64;
    static constexpr std::size_t kCount = 11;
    using Masks = std::uint64_t[kMaxWindows];
    Masks lt;   // "<"
    Masks gt;   // ">"
    Masks dq;   // '"'
    Masks sq;   // "'"
    Masks sep;  // whitespace (tab, LF, FF, CR, space) or "/"
    // Either of the two bytes asked for, and a byte above 127: each only
    // when asked for (MarkRules::values, MarkRules::high), else not to be
    // read, as a kernel may leave it as it was.
    Masks value;
    Masks high;
    // "<" before a letter, or before "/" and a letter: a tag opens there
    // when it stands in text.
    Masks open;
    // "<" before a letter and a second byte that may begin one of the
    // names asked for (MarkRules::firstGroups): a start tag to look at.
    Masks named;
    // A byte that is none of whitespace, "/", a quote, "=" and ">",
    // before '="': a '"' two bytes on opens a value when it stands in a
    // tag, past its name, outside values.
    Masks beforeValue;
    Masks bareEq;  // "=" before anything but '"'

    // Window w's masks, in the order of the members above.
    void Store(std::size_t w, const std::uint64_t (&m)[kCount]) {
        lt[w] = m[0];
        gt[w] = m[1];
        dq[w] = m[2];
        sq[w] = m[3];
        sep[w] = m[4];
        value[w] = m[5];
        high[w] = m[6];
        open[w] = m[7];
        named[w] = m[8];
        beforeValue[w] = m[9];
        bareEq[w] = m[10];
    }
};

// What the kernels look for besides the fixed classes. Left uninitialised
// where it is declared without braces: the scan makes one for every pass
// and sets it only when it reaches text.
struct MarkRules {
    char value0;  // the two bytes of TextMarks::value
    char value1;
    bool values;  // TextMarks::value wanted
    bool high;    // TextMarks::high wanted
    // The names' first two bytes, by their low five bits (those of a
    // letter in either case): a tag's first and second byte may begin one
    // of the names when firstGroups[first & 31] & secondGroups[second & 31]
    // is not zero. Each first byte stands for a group of its own, eight at
    // most; more share groups, and then a few more pairs pass.
    std::array<std::uint8_t, 32> firstGroups;
    std::array<std::uint8_t, 32> secondGroups;

    // The groups of pairs given as rows of bits: bit s of row f is the
    // pair of first byte f and second byte s (low five bits each).
    constexpr void NamePairs(const std::array<std::uint32_t, 32>& pairs) {
        firstGroups.fill(0);
        secondGroups.fill(0);
        unsigned group = 0;
        for (std::size_t first = 0; first < pairs.size(); ++first) {
            if (pairs[first] == 0) {
                continue;
            }
            const auto bit = static_cast<std::uint8_t>(1U << (group++ % 8));
            firstGroups[first] |= bit;
            for (std::size_t second = 0; second < 32; ++second) {
                if (((pairs[first] >> second) & 1) != 0) {
                    secondGroups[second] |= bit;
                }
            }
        }
    }
};

// Fills the first `windows` words of each mask for bytes[0, 64 * windows),
// reading bytes[64 * windows] and the byte after it too.
void FindTextMarksScalar(const char* bytes, std::size_t windows, const MarkRules& rules, TextMarks& marks);
void FindTextMarksSse2(const char* bytes, std::size_t windows, const MarkRules& rules, TextMarks& marks);
void FindTextMarksAvx2(const char* bytes, std::size_t windows, const MarkRules& rules, TextMarks& marks);

// The first position from i on that holds c, or size.
std::size_t FindByteSse2(const char* bytes, std::size_t i, std::size_t size, char c);
std::size_t FindByteAvx2(const char* bytes, std::size_t i, std::size_t size, char c);

}  // namespace veradiroz::simd
