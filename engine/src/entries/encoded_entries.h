// The entries of the current list in one text's encoding, as matching.h
// states it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/entries.h"
#include "veradiroz/text_encoding.h"

namespace veradiroz {

// The entries of the current list in one encoding, as the walk tests them.
struct EncodedEntries {
    std::vector<std::string> search;       // in list order
    std::vector<std::string> replacement;  // the replacement of search[i]
    // Whether replacement[i] reads back as search[i] (ReadReferences), so
    // that it keeps an attribute value's meaning.
    std::vector<bool> keepsAttributeMeaning;
};

// Nothing when the encoding cannot hold the text or it is not valid UTF-8.
[[nodiscard]] std::optional<std::string> EncodeSearchText(std::string_view utf8, TextEncoding encoding);

[[nodiscard]] std::string EncodeReplacement(std::string_view utf8, TextEncoding encoding);

// Whether a conversion with these entries replaces exactly where counting
// finds a match, so that the number of matches is the number of places. It
// asks enough for that, not all: no empty search text or replacement; no
// two search texts that can match at one position or overlap; no search
// text that can begin inside a replacement (so nothing is rescanned or
// tested against inserted text); and when comments are skipped, no
// replacement that can begin a comment marker. The defaults and each full
// set pass it.
[[nodiscard]] bool MatchesArePlaces(const EncodedEntries& entries, bool skipComments);

// numericOnly: replacements as NumericForXml writes them.
[[nodiscard]] EncodedEntries EncodeEntries(std::span<const ReplacementEntry> entries, TextEncoding encoding,
                                           bool numericOnly = false);

}  // namespace veradiroz
