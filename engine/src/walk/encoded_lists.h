// The entries of one MatchRules in every form a text can take, made once
// when the rules are made.
#pragma once

#include <array>
#include <cstddef>

#include "entries/encoded_entries.h"
#include "veradiroz/matching.h"

namespace veradiroz {

struct EncodedLists {
    std::array<EncodedEntries, 3> byEncoding;   // indexed by TextEncoding
    std::array<EncodedEntries, 3> numericOnly;  // the same for XML (NumericForXml)
    // In every form, each match CountMatches counts is one replacement of a
    // conversion (MatchesArePlaces), so places can be counted as matches.
    bool matchesArePlaces = false;
};

inline const EncodedLists& ListsOf(const MatchRules& rules) { return *rules.encoded_; }

// The rules' entries for a text in the given form.
[[nodiscard]] inline const EncodedEntries& EntriesIn(const MatchRules& rules, const TextForm& form) {
    const EncodedLists& lists = ListsOf(rules);
    return (form.numericOnly ? lists.numericOnly : lists.byEncoding)[static_cast<std::size_t>(form.encoding)];
}

}  // namespace veradiroz
