/*
 * Builds the masks with plain comparisons, one byte at a time, judging each byte together with the
 * two after it. A window's 64 bytes are gathered into local words that start at zero, and Store
 * copies them out once the window is complete.
 */
#include "simd/text_marks.h"

namespace veradiroz::simd {

namespace {

// Setting bit 0x20 turns "A" (0x41) into "a" (0x61), while "@" gives 0x60 and "[" gives 0x7B, both
// just outside the range.
bool IsLetter(char c) {
    const auto lower = static_cast<unsigned char>(static_cast<unsigned char>(c) | 0x20);
    return lower >= 'a' && lower <= 'z';
}

bool IsSep(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/'; }

}  // namespace

void FindTextMarksScalar(const char* bytes, std::size_t windows, const MarkRules& rules, TextMarks& marks) {
    for (std::size_t w = 0; w < windows; ++w) {
        std::uint64_t m[TextMarks::kCount] = {};
        for (unsigned k = 0; k < 64; ++k) {
            const char* at = bytes + 64 * w + k;
            const char c = at[0];
            const char c1 = at[1];
            const char c2 = at[2];
            const std::uint64_t bit = std::uint64_t{1} << k;
            const bool lt = c == '<';
            const bool bad = IsSep(c) || c == '"' || c == '\'' || c == '=' || c == '>';
            // The low five bits ignore case: "d" (0x64) and "D" (0x44) both look up entry 4. So
            // does "$" (0x24), which is why m[8] also asks that c1 be a letter.
            const bool pair = (rules.firstGroups[static_cast<unsigned char>(c1) & 31] &
                               rules.secondGroups[static_cast<unsigned char>(c2) & 31]) != 0;
            m[0] |= lt ? bit : 0;
            m[1] |= c == '>' ? bit : 0;
            m[2] |= c == '"' ? bit : 0;
            m[3] |= c == '\'' ? bit : 0;
            m[4] |= IsSep(c) ? bit : 0;
            m[5] |= c == rules.value0 || c == rules.value1 ? bit : 0;
            m[6] |= rules.high && static_cast<unsigned char>(c) >= 0x80 ? bit : 0;
            m[7] |= lt && (IsLetter(c1) || (c1 == '/' && IsLetter(c2))) ? bit : 0;
            m[8] |= lt && IsLetter(c1) && pair ? bit : 0;
            m[9] |= !bad && c1 == '=' && c2 == '"' ? bit : 0;
            m[10] |= c == '=' && c1 != '"' ? bit : 0;
        }
        marks.Store(w, m);
    }
}

}  // namespace veradiroz::simd
