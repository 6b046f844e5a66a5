// Windows-1252 <-> Unicode.
//
// Files and entries are Windows-1252 bytes; the window and the command line
// speak Unicode. The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) decode to the C1 control of the same value, as Windows
// does, so that every byte survives a round trip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veradiroz {

[[nodiscard]] char32_t Cp1252ToCodePoint(unsigned char byte);

// The byte for a code point, or nothing when Windows-1252 cannot hold it.
[[nodiscard]] std::optional<unsigned char> CodePointToCp1252(char32_t codePoint);

[[nodiscard]] std::string Cp1252ToUtf8(std::string_view bytes);

struct Utf8ToCp1252Result {
    std::string bytes;          // valid when ok
    bool ok = true;
    char32_t badCodePoint = 0;  // the first character that has no byte (U+FFFD for broken UTF-8)
};

// Converts UTF-8 text; fails on the first character Windows-1252 cannot hold
// and on malformed UTF-8.
[[nodiscard]] Utf8ToCp1252Result Utf8ToCp1252(std::string_view utf8);

}  // namespace veradiroz
