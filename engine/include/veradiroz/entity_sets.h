// The ready sets of entries the user picks from.
//
//   EntryList list;
//   list.AddAll(EntriesOf(EntrySet::AllNamed));   // "ä-->&auml;", "€-->&euro;", ...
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

#include <vector>

#include "veradiroz/entries.h"

namespace veradiroz {

enum class EntrySet { Defaults, AllNamed, AllNumeric };

// The entries of a set in their order; Defaults is DefaultEntries().
[[nodiscard]] const std::vector<ReplacementEntry>& EntriesOf(EntrySet set);

}  // namespace veradiroz
