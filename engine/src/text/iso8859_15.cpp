/*
 * Decodes an ISO-8859-15 byte by searching a short table of exceptions.
 */
#include "veradiroz/iso8859_15.h"

#include <array>
#include <utility>

#include "text/transcode.h"

namespace veradiroz {

namespace {

// The places where ISO-8859-15 differs from ISO-8859-1.
constexpr std::array<std::pair<unsigned char, char32_t>, 8> kChanged = {{
    {0xA4, 0x20AC},
    {0xA6, 0x0160},
    {0xA8, 0x0161},
    {0xB4, 0x017D},
    {0xB8, 0x017E},
    {0xBC, 0x0152},
    {0xBD, 0x0153},
    {0xBE, 0x0178},
}};

}  // namespace

char32_t Iso8859_15ToCodePoint(unsigned char byte) {
    for (const auto& [b, cp] : kChanged) {
        if (b == byte) {
            return cp;
        }
    }
    // A byte outside the table is its own code point: 0xE9 gives U+00E9, while 0xA4 has already
    // returned U+20AC.
    return byte;
}

}  // namespace veradiroz
