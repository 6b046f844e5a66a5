/*
 * Decodes Windows-1252 bytes: a table covers 0x80..0x9F, every other byte is its own code point,
 * and the string form appends each decoded byte as UTF-8.
 */
#include "veradiroz/cp1252.h"

#include <array>

#include "text/transcode.h"
#include "veradiroz/utf8.h"

namespace veradiroz {

namespace {

// 0x80..0x9F; the undefined bytes map to their C1 controls.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char32_t Cp1252ToCodePoint(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : static_cast<char32_t>(byte);
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // ASCII stays one byte and other bytes grow to two or three, so the extra eighth is only a
    // first guess.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace veradiroz
