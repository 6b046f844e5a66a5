/*
 * Reads character references in UTF-8 text, either to turn them into the characters they stand for
 * or to rewrite named ones as numbers for XML. Both conversions walk the text once from left to
 * right and ask ReferenceAt at each "&"; it parses numbers itself and looks names up through
 * CharacterOfName. What is not recognized as a reference is copied unchanged. EncodeEntries uses
 * the first conversion to see whether a replacement still means its search text, and the second
 * when only numeric references are wanted.
 */
#include "entries/html_entities.h"

#include "text/transcode.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace veradiroz {

namespace {

// The binary search in CharacterOfName relies on the rows being in byte order, capitals before
// small letters; a row out of place could be missed or hide others.
struct NamedReference {
    std::string_view name;
    char32_t codePoint;
};

// HTML 4.01's 252 named character references, sorted by name (byte order).
constexpr std::array<NamedReference, 252> kNamed = {{
    {"AElig", 0xC6},    {"Aacute", 0xC1},   {"Acirc", 0xC2},    {"Agrave", 0xC0},   {"Alpha", 0x391},
    {"Aring", 0xC5},    {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Beta", 0x392},    {"Ccedil", 0xC7},
    {"Chi", 0x3A7},     {"Dagger", 0x2021}, {"Delta", 0x394},   {"ETH", 0xD0},      {"Eacute", 0xC9},
    {"Ecirc", 0xCA},    {"Egrave", 0xC8},   {"Epsilon", 0x395}, {"Eta", 0x397},     {"Euml", 0xCB},
    {"Gamma", 0x393},   {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Igrave", 0xCC},   {"Iota", 0x399},
    {"Iuml", 0xCF},     {"Kappa", 0x39A},   {"Lambda", 0x39B},  {"Mu", 0x39C},      {"Ntilde", 0xD1},
    {"Nu", 0x39D},      {"OElig", 0x152},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Ograve", 0xD2},
    {"Omega", 0x3A9},   {"Omicron", 0x39F}, {"Oslash", 0xD8},   {"Otilde", 0xD5},   {"Ouml", 0xD6},
    {"Phi", 0x3A6},     {"Pi", 0x3A0},      {"Prime", 0x2033},  {"Psi", 0x3A8},     {"Rho", 0x3A1},
    {"Scaron", 0x160},  {"Sigma", 0x3A3},   {"THORN", 0xDE},    {"Tau", 0x3A4},     {"Theta", 0x398},
    {"Uacute", 0xDA},   {"Ucirc", 0xDB},    {"Ugrave", 0xD9},   {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E},      {"Yacute", 0xDD},   {"Yuml", 0x178},    {"Zeta", 0x396},    {"aacute", 0xE1},
    {"acirc", 0xE2},    {"acute", 0xB4},    {"aelig", 0xE6},    {"agrave", 0xE0},   {"alefsym", 0x2135},
    {"alpha", 0x3B1},   {"amp", 0x26},      {"and", 0x2227},    {"ang", 0x2220},    {"aring", 0xE5},
    {"asymp", 0x2248},  {"atilde", 0xE3},   {"auml", 0xE4},     {"bdquo", 0x201E},  {"beta", 0x3B2},
    {"brvbar", 0xA6},   {"bull", 0x2022},   {"cap", 0x2229},    {"ccedil", 0xE7},   {"cedil", 0xB8},
    {"cent", 0xA2},     {"chi", 0x3C7},     {"circ", 0x2C6},    {"clubs", 0x2663},  {"cong", 0x2245},
    {"copy", 0xA9},     {"crarr", 0x21B5},  {"cup", 0x222A},    {"curren", 0xA4},   {"dArr", 0x21D3},
    {"dagger", 0x2020}, {"darr", 0x2193},   {"deg", 0xB0},      {"delta", 0x3B4},   {"diams", 0x2666},
    {"divide", 0xF7},   {"eacute", 0xE9},   {"ecirc", 0xEA},    {"egrave", 0xE8},   {"empty", 0x2205},
    {"emsp", 0x2003},   {"ensp", 0x2002},   {"epsilon", 0x3B5}, {"equiv", 0x2261},  {"eta", 0x3B7},
    {"eth", 0xF0},      {"euml", 0xEB},     {"euro", 0x20AC},   {"exist", 0x2203},  {"fnof", 0x192},
    {"forall", 0x2200}, {"frac12", 0xBD},   {"frac14", 0xBC},   {"frac34", 0xBE},   {"frasl", 0x2044},
    {"gamma", 0x3B3},   {"ge", 0x2265},     {"gt", 0x3E},       {"hArr", 0x21D4},   {"harr", 0x2194},
    {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED},   {"icirc", 0xEE},    {"iexcl", 0xA1},
    {"igrave", 0xEC},   {"image", 0x2111},  {"infin", 0x221E},  {"int", 0x222B},    {"iota", 0x3B9},
    {"iquest", 0xBF},   {"isin", 0x2208},   {"iuml", 0xEF},     {"kappa", 0x3BA},   {"lArr", 0x21D0},
    {"lambda", 0x3BB},  {"lang", 0x2329},   {"laquo", 0xAB},    {"larr", 0x2190},   {"lceil", 0x2308},
    {"ldquo", 0x201C},  {"le", 0x2264},     {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA},
    {"lrm", 0x200E},    {"lsaquo", 0x2039}, {"lsquo", 0x2018},  {"lt", 0x3C},       {"macr", 0xAF},
    {"mdash", 0x2014},  {"micro", 0xB5},    {"middot", 0xB7},   {"minus", 0x2212},  {"mu", 0x3BC},
    {"nabla", 0x2207},  {"nbsp", 0xA0},     {"ndash", 0x2013},  {"ne", 0x2260},     {"ni", 0x220B},
    {"not", 0xAC},      {"notin", 0x2209},  {"nsub", 0x2284},   {"ntilde", 0xF1},   {"nu", 0x3BD},
    {"oacute", 0xF3},   {"ocirc", 0xF4},    {"oelig", 0x153},   {"ograve", 0xF2},   {"oline", 0x203E},
    {"omega", 0x3C9},   {"omicron", 0x3BF}, {"oplus", 0x2295},  {"or", 0x2228},     {"ordf", 0xAA},
    {"ordm", 0xBA},     {"oslash", 0xF8},   {"otilde", 0xF5},   {"otimes", 0x2297}, {"ouml", 0xF6},
    {"para", 0xB6},     {"part", 0x2202},   {"permil", 0x2030}, {"perp", 0x22A5},   {"phi", 0x3C6},
    {"pi", 0x3C0},      {"piv", 0x3D6},     {"plusmn", 0xB1},   {"pound", 0xA3},    {"prime", 0x2032},
    {"prod", 0x220F},   {"prop", 0x221D},   {"psi", 0x3C8},     {"quot", 0x22},     {"rArr", 0x21D2},
    {"radic", 0x221A},  {"rang", 0x232A},   {"raquo", 0xBB},    {"rarr", 0x2192},   {"rceil", 0x2309},
    {"rdquo", 0x201D},  {"real", 0x211C},   {"reg", 0xAE},      {"rfloor", 0x230B}, {"rho", 0x3C1},
    {"rlm", 0x200F},    {"rsaquo", 0x203A}, {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"scaron", 0x161},
    {"sdot", 0x22C5},   {"sect", 0xA7},     {"shy", 0xAD},      {"sigma", 0x3C3},   {"sigmaf", 0x3C2},
    {"sim", 0x223C},    {"spades", 0x2660}, {"sub", 0x2282},    {"sube", 0x2286},   {"sum", 0x2211},
    {"sup", 0x2283},    {"sup1", 0xB9},     {"sup2", 0xB2},     {"sup3", 0xB3},     {"supe", 0x2287},
    {"szlig", 0xDF},    {"tau", 0x3C4},     {"there4", 0x2234}, {"theta", 0x3B8},   {"thetasym", 0x3D1},
    {"thinsp", 0x2009}, {"thorn", 0xFE},    {"tilde", 0x2DC},   {"times", 0xD7},    {"trade", 0x2122},
    {"uArr", 0x21D1},   {"uacute", 0xFA},   {"uarr", 0x2191},   {"ucirc", 0xFB},    {"ugrave", 0xF9},
    {"uml", 0xA8},      {"upsih", 0x3D2},   {"upsilon", 0x3C5}, {"uuml", 0xFC},     {"weierp", 0x2118},
    {"xi", 0x3BE},      {"yacute", 0xFD},   {"yen", 0xA5},      {"yuml", 0xFF},     {"zeta", 0x3B6},
    {"zwj", 0x200D},    {"zwnj", 0x200C},
}};

}  // namespace

// Expects the bare name, without "&" and ";", and tells case apart: "Auml" and "auml" are two
// characters, "AUML" is none.
std::optional<char32_t> CharacterOfName(std::string_view name) {
    const auto* found = std::lower_bound(kNamed.begin(), kNamed.end(), name,
                                         [](const NamedReference& r, std::string_view n) { return r.name < n; });
    // The search returns the first name not less than the one sought, so equality still has to be
    // tested: "b" lands on "bdquo". A name sorting after "zwnj" lands on the end, which must not
    // be dereferenced.
    if (found != kNamed.end() && found->name == name) {
        return found->codePoint;
    }
    if (name == "apos") {
        return U'\'';  // XML's, and HTML5's
    }
    // HTML5's names for the two letters of Windows-1252 that HTML 4.01
    // left without one; the full named set writes them.
    if (name == "Zcaron") {
        return U'\u017D';
    }
    if (name == "zcaron") {
        return U'\u017E';
    }
    return std::nullopt;
}

}  // namespace veradiroz

namespace veradiroz {

namespace {

// A default-constructed value means no reference, so callers test length before using the rest.
// The name is a view into the scanned text and must not outlive it; it stays empty for a numeric
// reference.
struct Reference {
    std::size_t length = 0;  // of the whole reference, "&" to ";"; 0 for none
    char32_t codePoint = 0;
    bool named = false;
    std::string_view name;
};

// The reference that starts at text[at] ("&"), if it is one.
Reference ReferenceAt(std::string_view text, std::size_t at) {
    const std::size_t semicolon = text.find(';', at + 1);
    // An empty body, as in "&;", must leave here because body[0] is read below. The distance limit
    // allows at most 39 characters between "&" and ";", so a stray "&" far ahead of some semicolon
    // is not taken for a reference.
    if (semicolon == std::string_view::npos || semicolon == at + 1 || semicolon - at > 40) {
        return {};
    }
    const std::string_view body = text.substr(at + 1, semicolon - at - 1);
    Reference reference;
    // Counts both ends: in "&auml;" at 0 the semicolon is at 5, so the length is 6 and the caller
    // goes on right behind it.
    reference.length = semicolon - at + 1;
    if (body[0] != '#') {
        const auto named = CharacterOfName(body);
        if (!named) {
            return {};
        }
        reference.codePoint = *named;
        reference.named = true;
        reference.name = body;
        return reference;
    }
    // The size test keeps body[1] from being read in "&#;", where the body is "#" alone.
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // Seven digits are enough for the largest code point, 1114111 in decimal, and keep value from
    // overflowing: seven hexadecimal digits reach at most 0xFFFFFFF, which fits 32 bits. Leading
    // zeros count too, so "&#0000228;" is read and "&#00000228;" is not.
    if (digits.empty() || digits.size() > 7) {
        return {};
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        // One wrong digit rejects the whole reference, so "&#E4;" without the x is none.
        if (digit < 0) {
            return {};
        }
        // For "&#xE4;" value goes from 14 to 14 * 16 + 4 = 228, which is U+00E4.
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // What HTML reads otherwise (U+FFFD, the Windows-1252 remapping of
    // 0x80-0x9F) is no character an entry searches for.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || (value >= 0x80 && value <= 0x9F)) {
        return {};
    }
    reference.codePoint = value;
    return reference;
}

// The five names XML predefines, which need no declaration in a document type.
bool XmlKnows(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

}  // namespace

// Tells EncodeEntries whether an entry keeps the meaning: "&auml;" reads back as the "ä" it
// replaces, but "&copy;" reads back as "©", not as the search text "(c)".
std::string ReadReferences(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        if (utf8[at] == '&') {
            if (const Reference r = ReferenceAt(utf8, at); r.length != 0) {
                // The character goes straight to the output and is not scanned again, so
                // "&amp;auml;" becomes "&auml;" and not "ä".
                AppendUtf8(out, r.codePoint);
                at += r.length;
                continue;
            }
        }
        // Copying single bytes keeps multi-byte characters whole, as "&" never occurs inside one
        // in UTF-8. After a failed "&" only that byte is passed, so in "a & b &auml;" the second
        // one is still found.
        out.push_back(utf8[at++]);
    }
    return out;
}

std::string NumericForXml(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        if (utf8[at] == '&') {
            // Numeric references stay as written, hexadecimal ones included. XML's own names stay
            // too, while "&auml;" becomes "&#228;" and "&Zcaron;" becomes "&#381;".
            if (const Reference r = ReferenceAt(utf8, at); r.length != 0 && r.named && !XmlKnows(r.name)) {
                out += "&#" + std::to_string(static_cast<std::uint32_t>(r.codePoint)) + ";";
                at += r.length;
                continue;
            }
        }
        // Unknown names pass through here unchanged, byte by byte, like ordinary text.
        out.push_back(utf8[at++]);
    }
    return out;
}

}  // namespace veradiroz
