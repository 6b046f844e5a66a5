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
#include "veradiroz/matching.h"
#include "veradiroz/text_encoding.h"

namespace veradiroz {

// The entries of the current list in one encoding, as the walk tests them.
struct EncodedEntries {
    std::vector<std::string> search;       // in list order
    std::vector<std::string> replacement;  // the replacement of search[i]
};

struct EncodedLists {
    std::array<EncodedEntries, 3> byEncoding;  // indexed by TextEncoding
};

const EncodedLists& ListsOf(const MatchRules& rules);

// The rules' entries in the given encoding.
[[nodiscard]] inline const EncodedEntries& EntriesIn(const MatchRules& rules, TextEncoding encoding) {
    return ListsOf(rules).byEncoding[static_cast<std::size_t>(encoding)];
}

// Nothing when the encoding cannot hold the text or it is not valid UTF-8.
[[nodiscard]] std::optional<std::string> EncodeSearchText(std::string_view utf8, TextEncoding encoding);

[[nodiscard]] std::string EncodeReplacement(std::string_view utf8, TextEncoding encoding);

[[nodiscard]] EncodedEntries EncodeEntries(std::span<const ReplacementEntry> entries, TextEncoding encoding);

}  // namespace veradiroz
