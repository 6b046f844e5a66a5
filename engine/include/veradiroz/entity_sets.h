// The ready sets of entries the user picks from.
//
// Besides the eight defaults there are two sets that cover every character
// Windows-1252 holds above ASCII (123 of them: 0x80 to 0xFF without the five
// undefined bytes), so that a converted page is pure ASCII and reads right
// whatever charset it declares:
//   AllNamed    "ä-->&auml;", "€-->&euro;", ...: the HTML 4.01 names, and
//               the HTML5 names "&Zcaron;" and "&zcaron;" where 4.01 has none;
//   AllNumeric  "ä-->&#228;", "€-->&#8364;", ...: decimal references to the
//               Unicode code point, for XHTML read as XML, which knows no
//               named entity beyond the five of XML.
// Both are ordinary entries, in Windows-1252 byte order.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/entries.h"

namespace veradiroz {

enum class EntrySet { Defaults, AllNamed, AllNumeric };

struct SpecialCharacter {
    char32_t codePoint;
    std::string_view name;  // without "&" and ";"
};

// The 123 characters of the full sets, in Windows-1252 byte order.
[[nodiscard]] std::span<const SpecialCharacter> SpecialCharacters();

// The search text of an entry that replaces the character. Every entry of
// the full sets is built through it, so that it alone knows how entries hold
// their text.
[[nodiscard]] std::string SearchTextFor(char32_t codePoint);

// The entries of a set in their order; Defaults is DefaultEntries().
[[nodiscard]] const std::vector<ReplacementEntry>& EntriesOf(EntrySet set);

}  // namespace veradiroz
