// ISO-8859-15 <-> Unicode.
//
//   const char32_t euro = Iso8859_15ToCodePoint(0xA4);       // U+20AC
//
// ISO-8859-15 is ISO-8859-1 with eight places changed (0xA4 is "€", 0xA6
// "Š", 0xA8 "š", 0xB4 "Ž", 0xB8 "ž", 0xBC "Œ", 0xBD "œ", 0xBE "Ÿ"). Its bytes
// 0x80..0x9F are the C1 controls of the same value, so every byte has a
// character and survives a round trip.
#pragma once

namespace veradiroz {

[[nodiscard]] char32_t Iso8859_15ToCodePoint(unsigned char byte);

}  // namespace veradiroz
