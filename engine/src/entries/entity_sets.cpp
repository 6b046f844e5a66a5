/*
 * Builds lists of replacement entries that turn the characters Windows-1252 holds above ASCII into
 * character references. One constant table feeds both full sets: a row's code point becomes the
 * search text, and its name or its decimal number becomes the reference. EntriesOf is the way in:
 * it builds a full set on the first request, keeps it, and returns the same list from then on. The
 * short default list comes from DefaultEntries instead.
 */
#include "veradiroz/entity_sets.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/transcode.h"

namespace veradiroz {

namespace {

// The name has to be one that CharacterOfName maps to this very code point, since EncodeEntries
// reads the reference back and compares it with the search text. Case counts: "dagger" is U+2020,
// "Dagger" U+2021.
struct SpecialCharacter {
    char32_t codePoint;
    std::string_view name;  // without "&" and ";"
};

// Every character Windows-1252 holds above ASCII, in its byte order.
constexpr std::array<SpecialCharacter, 123> kSpecialCharacters = {{
    {0x20AC, "euro"},   {0x201A, "sbquo"},  {0x0192, "fnof"},   {0x201E, "bdquo"},  {0x2026, "hellip"},
    {0x2020, "dagger"}, {0x2021, "Dagger"}, {0x02C6, "circ"},   {0x2030, "permil"}, {0x0160, "Scaron"},
    {0x2039, "lsaquo"}, {0x0152, "OElig"},  {0x017D, "Zcaron"}, {0x2018, "lsquo"},  {0x2019, "rsquo"},
    {0x201C, "ldquo"},  {0x201D, "rdquo"},  {0x2022, "bull"},   {0x2013, "ndash"},  {0x2014, "mdash"},
    {0x02DC, "tilde"},  {0x2122, "trade"},  {0x0161, "scaron"}, {0x203A, "rsaquo"}, {0x0153, "oelig"},
    {0x017E, "zcaron"}, {0x0178, "Yuml"},   {0x00A0, "nbsp"},   {0x00A1, "iexcl"},  {0x00A2, "cent"},
    {0x00A3, "pound"},  {0x00A4, "curren"}, {0x00A5, "yen"},    {0x00A6, "brvbar"}, {0x00A7, "sect"},
    {0x00A8, "uml"},    {0x00A9, "copy"},   {0x00AA, "ordf"},   {0x00AB, "laquo"},  {0x00AC, "not"},
    {0x00AD, "shy"},    {0x00AE, "reg"},    {0x00AF, "macr"},   {0x00B0, "deg"},    {0x00B1, "plusmn"},
    {0x00B2, "sup2"},   {0x00B3, "sup3"},   {0x00B4, "acute"},  {0x00B5, "micro"},  {0x00B6, "para"},
    {0x00B7, "middot"}, {0x00B8, "cedil"},  {0x00B9, "sup1"},   {0x00BA, "ordm"},   {0x00BB, "raquo"},
    {0x00BC, "frac14"}, {0x00BD, "frac12"}, {0x00BE, "frac34"}, {0x00BF, "iquest"}, {0x00C0, "Agrave"},
    {0x00C1, "Aacute"}, {0x00C2, "Acirc"},  {0x00C3, "Atilde"}, {0x00C4, "Auml"},   {0x00C5, "Aring"},
    {0x00C6, "AElig"},  {0x00C7, "Ccedil"}, {0x00C8, "Egrave"}, {0x00C9, "Eacute"}, {0x00CA, "Ecirc"},
    {0x00CB, "Euml"},   {0x00CC, "Igrave"}, {0x00CD, "Iacute"}, {0x00CE, "Icirc"},  {0x00CF, "Iuml"},
    {0x00D0, "ETH"},    {0x00D1, "Ntilde"}, {0x00D2, "Ograve"}, {0x00D3, "Oacute"}, {0x00D4, "Ocirc"},
    {0x00D5, "Otilde"}, {0x00D6, "Ouml"},   {0x00D7, "times"},  {0x00D8, "Oslash"}, {0x00D9, "Ugrave"},
    {0x00DA, "Uacute"}, {0x00DB, "Ucirc"},  {0x00DC, "Uuml"},   {0x00DD, "Yacute"}, {0x00DE, "THORN"},
    {0x00DF, "szlig"},  {0x00E0, "agrave"}, {0x00E1, "aacute"}, {0x00E2, "acirc"},  {0x00E3, "atilde"},
    {0x00E4, "auml"},   {0x00E5, "aring"},  {0x00E6, "aelig"},  {0x00E7, "ccedil"}, {0x00E8, "egrave"},
    {0x00E9, "eacute"}, {0x00EA, "ecirc"},  {0x00EB, "euml"},   {0x00EC, "igrave"}, {0x00ED, "iacute"},
    {0x00EE, "icirc"},  {0x00EF, "iuml"},   {0x00F0, "eth"},    {0x00F1, "ntilde"}, {0x00F2, "ograve"},
    {0x00F3, "oacute"}, {0x00F4, "ocirc"},  {0x00F5, "otilde"}, {0x00F6, "ouml"},   {0x00F7, "divide"},
    {0x00F8, "oslash"}, {0x00F9, "ugrave"}, {0x00FA, "uacute"}, {0x00FB, "ucirc"},  {0x00FC, "uuml"},
    {0x00FD, "yacute"}, {0x00FE, "thorn"},  {0x00FF, "yuml"},
}};

// The search text of an entry that replaces the character. Every entry of
// the full sets is built through it, so that it alone knows how entries hold
// their text.
std::string SearchTextFor(char32_t codePoint) {
    std::string text;
    AppendUtf8(text, codePoint);
    return text;
}

// The entries follow the table's order, so a given row stands for the same character in both full
// sets.
std::vector<ReplacementEntry> BuildSet(EntrySet set) {
    std::vector<ReplacementEntry> entries;
    entries.reserve(kSpecialCharacters.size());
    for (const SpecialCharacter& c : kSpecialCharacters) {
        // A set other than AllNamed gets numbers here, which is why EntriesOf does not come here
        // for Defaults. U+20AC gives "euro" or "#8364".
        const std::string reference = set == EntrySet::AllNamed
                                          ? std::string(c.name)
                                          : "#" + std::to_string(static_cast<std::uint32_t>(c.codePoint));
        // Joined with the arrow that SplitEntry cuts at, as in "€-->&euro;" or "€-->&#8364;".
        entries.push_back(SearchTextFor(c.codePoint) + std::string(kEntryArrow) + "&" + reference + ";");
    }
    return entries;
}

}  // namespace

const std::vector<ReplacementEntry>& EntriesOf(EntrySet set) {
    switch (set) {
    case EntrySet::AllNamed: {
        // A local static is initialized once, even when several threads arrive together, and lives
        // until the program ends, so a caller may hold on to the reference.
        static const std::vector<ReplacementEntry> named = BuildSet(EntrySet::AllNamed);
        return named;
    }
    case EntrySet::AllNumeric: {
        static const std::vector<ReplacementEntry> numeric = BuildSet(EntrySet::AllNumeric);
        return numeric;
    }
    case EntrySet::Defaults:
        break;
    }
    // Defaults ends up here, and so would a value outside the enumeration, as the switch has no
    // default label.
    return DefaultEntries();
}

}  // namespace veradiroz
