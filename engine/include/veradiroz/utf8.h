// UTF-8: decoding single characters and checking whole texts.
//
//   for (std::size_t at = 0; at < text.size();) {
//       const Utf8Character c = DecodeUtf8At(text, at);   // U+FFFD for a malformed piece
//       at += c.length;
//   }
//   const bool ok = IsValidUtf8(text);
//
// Valid UTF-8 is what the Unicode Standard (and the WHATWG Encoding
// Standard) allow: shortest forms only, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF, and every character whole.
#pragma once

#include <cstddef>
#include <string_view>

namespace veradiroz {

struct Utf8Character {
    char32_t codePoint = 0;  // U+FFFD when not valid
    std::size_t length = 0;  // bytes taken: the character, or the malformed bytes
    bool valid = false;
};

// Decodes the character that starts at text[at] (at < text.size()). A
// malformed sequence is taken as far as it could still have begun a valid
// character, at least one byte: decoding text with these steps gives one
// U+FFFD per malformed piece, as the WHATWG decoder does.
[[nodiscard]] Utf8Character DecodeUtf8At(std::string_view text, std::size_t at);

// True for 10xxxxxx, the bytes that never start a character.
[[nodiscard]] constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

[[nodiscard]] bool IsValidUtf8(std::string_view text);

}  // namespace veradiroz
