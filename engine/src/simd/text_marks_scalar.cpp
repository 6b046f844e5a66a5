#include "simd/text_marks.h"

namespace veradiroz::simd {

void FindTextMarksScalar(const char* bytes, std::size_t windows, char value0, char value1, bool high,
                         TextMarks& marks) {
    for (std::size_t w = 0; w < windows; ++w) {
        std::uint64_t m[10] = {};
        for (unsigned k = 0; k < 64; ++k) {
            const char c = bytes[64 * w + k];
            const std::uint64_t bit = std::uint64_t{1} << k;
            const auto lower = static_cast<unsigned char>(static_cast<unsigned char>(c) | 0x20);
            m[0] |= c == '<' ? bit : 0;
            m[1] |= c == '>' ? bit : 0;
            m[2] |= c == '"' ? bit : 0;
            m[3] |= c == '\'' ? bit : 0;
            m[4] |= c == '=' ? bit : 0;
            m[5] |= c == '/' ? bit : 0;
            m[6] |= c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' ? bit : 0;
            m[7] |= lower >= 'a' && lower <= 'z' ? bit : 0;
            m[8] |= c == value0 || c == value1 ? bit : 0;
            m[9] |= high && static_cast<unsigned char>(c) >= 0x80 ? bit : 0;
        }
        marks.Store(w, m);
    }
}

}  // namespace veradiroz::simd
