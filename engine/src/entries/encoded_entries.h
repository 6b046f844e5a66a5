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

// numericOnly: replacements as NumericForXml writes them.
[[nodiscard]] EncodedEntries EncodeEntries(std::span<const ReplacementEntry> entries, TextEncoding encoding,
                                           bool numericOnly = false);

}  // namespace veradiroz
