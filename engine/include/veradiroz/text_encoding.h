// The encodings a file's text can be in.
//
//   const EncodingDecision decision = FileEncoding(path, EncodingChoice::Automatic);
//   const bool multiByte = decision.encoding == TextEncoding::Utf8;
//
// The program's own text (entries, messages) is UTF-8; a file's bytes are
// in one of these. Windows-1252 and ISO-8859-15 give every byte a
// character; UTF-8 holds every character.
#pragma once

namespace veradiroz {

enum class TextEncoding { Windows1252, Iso8859_15, Utf8 };

}  // namespace veradiroz
