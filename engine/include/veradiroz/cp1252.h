// Windows-1252 <-> Unicode.
//
//   const char32_t euro = Cp1252ToCodePoint(0x80);           // U+20AC
//   const std::string text = Cp1252ToUtf8(fileBytes);        // every byte has a character
//
// Files and entries are Windows-1252 bytes; the window and the command line
// speak Unicode. The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) decode to the C1 control of the same value, as Windows
// does, so that every byte survives a round trip.
#pragma once

#include <string>
#include <string_view>

namespace veradiroz {

[[nodiscard]] char32_t Cp1252ToCodePoint(unsigned char byte);

[[nodiscard]] std::string Cp1252ToUtf8(std::string_view bytes);

}  // namespace veradiroz
