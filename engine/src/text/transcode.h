// Moving characters into a text encoding and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "veradiroz/text_encoding.h"

namespace veradiroz {

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);

// The byte for a code point, or nothing when the encoding cannot hold it.
[[nodiscard]] std::optional<unsigned char> CodePointToCp1252(char32_t codePoint);
[[nodiscard]] std::optional<unsigned char> CodePointToIso8859_15(char32_t codePoint);

[[nodiscard]] std::string Iso8859_15ToUtf8(std::string_view bytes);

struct Utf8ToCp1252Result {
    std::string bytes;  // valid when ok
    bool ok = true;
    char32_t badCodePoint = 0;  // the first character that has no byte (U+FFFD for broken UTF-8)
};

// Converts UTF-8 text; fails on the first character Windows-1252 cannot hold
// and on malformed UTF-8.
[[nodiscard]] Utf8ToCp1252Result Utf8ToCp1252(std::string_view utf8);

// "windows-1252", "iso-8859-15", "utf-8".
[[nodiscard]] std::string_view EncodingName(TextEncoding encoding);

// Appends the character's bytes; false, appending nothing, when the
// encoding cannot hold it.
bool AppendEncoded(std::string& out, char32_t codePoint, TextEncoding encoding);

// Text in the encoding as UTF-8. Malformed UTF-8 becomes U+FFFD, one for
// each malformed piece.
[[nodiscard]] std::string DecodeToUtf8(std::string_view bytes, TextEncoding encoding);

}  // namespace veradiroz
