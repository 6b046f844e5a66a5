// The entries of the current list in one file's encoding.
//
// Entries are Unicode text (UTF-8); matching works on a file's bytes. For
// each file the entries are encoded in that file's encoding:
//   - a search text the encoding cannot hold cannot occur in the file: its
//     entry is left out, it never matches there;
//   - a character of a replacement that the encoding cannot hold is written
//     as a decimal numeric character reference, "Ł" as "&#321;", which
//     HTML reads as that character in any encoding.
// A search text that is not valid UTF-8 never matches either; a malformed
// piece of a replacement is written as U+FFFD.
//
// Windows-1252 gives every entry made of Windows-1252 characters exactly
// the bytes the program has always matched and written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/entries.h"
#include "veradiroz/text_encoding.h"

namespace veradiroz {

struct EncodedEntries {
    std::vector<std::string> search;       // in list order
    std::vector<std::string> replacement;  // the replacement of search[i]
};

// Nothing when the encoding cannot hold the text or it is not valid UTF-8.
[[nodiscard]] std::optional<std::string> EncodeSearchText(std::string_view utf8, TextEncoding encoding);

[[nodiscard]] std::string EncodeReplacement(std::string_view utf8, TextEncoding encoding);

[[nodiscard]] EncodedEntries EncodeEntries(std::span<const ReplacementEntry> entries, TextEncoding encoding);

}  // namespace veradiroz
