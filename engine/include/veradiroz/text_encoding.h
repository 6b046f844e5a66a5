// The encodings a file's text can be in, and moving characters into them.
//
// The program's own text (entries, messages) is UTF-8; a file's bytes are
// in one of these. Windows-1252 and ISO-8859-15 give every byte a
// character; UTF-8 holds every character.
#pragma once

#include <string>
#include <string_view>

namespace veradiroz {

enum class TextEncoding { Windows1252, Iso8859_15, Utf8 };

// "windows-1252", "iso-8859-15", "utf-8".
[[nodiscard]] std::string_view EncodingName(TextEncoding encoding);

// Appends the character's bytes; false, appending nothing, when the
// encoding cannot hold it.
bool AppendEncoded(std::string& out, char32_t codePoint, TextEncoding encoding);

// Text in the encoding as UTF-8. Malformed UTF-8 becomes U+FFFD, one for
// each malformed piece.
[[nodiscard]] std::string DecodeToUtf8(std::string_view bytes, TextEncoding encoding);

}  // namespace veradiroz
