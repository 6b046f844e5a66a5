// Small helpers shared by the engine tests.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "text/transcode.h"
#include "veradiroz/cp1252.h"

namespace veradiroz::testing {

// The tests write entries as Windows-1252 bytes, the form the literal walk
// matches; the engine takes entries as Unicode text. These turn one list
// into the other.
inline std::vector<std::string> AsUnicode(const std::vector<std::string>& cp1252Entries) {
    std::vector<std::string> entries;
    for (const auto& e : cp1252Entries) {
        entries.push_back(Cp1252ToUtf8(e));
    }
    return entries;
}

inline std::vector<std::string> AsCp1252(const std::vector<std::string>& unicodeEntries) {
    std::vector<std::string> entries;
    for (const auto& e : unicodeEntries) {
        entries.push_back(Utf8ToCp1252(e).bytes);
    }
    return entries;
}

inline const std::string kAuml = "\xE4-->&auml;";
inline const std::string kCopy = "(c)-->&copy;";

// Random bytes leaning towards what the walk reacts to.
inline std::string RandomText(std::mt19937& rng, std::size_t size) {
    static const std::vector<std::string> pieces = {
        "\xE4", "\xC4", "\xF6", "\xDF", "\xFC", "(c)", "<!--", "-->", "//-->", "\r", "\n", "\r\n",
        "a",    "b",    "x",    " ",    "<",    "-",   "/",    "&",   "\x1A",  "(",  "c",
    };
    std::string text;
    while (text.size() < size) {
        if (rng() % 4 == 0) {
            text.push_back(static_cast<char>(rng() % 256));
        } else {
            text += pieces[rng() % pieces.size()];
        }
    }
    return text;
}

// Entries with overlapping search texts, shared first bytes and replacements
// that contain other search texts.
inline std::vector<std::string> RandomEntries(std::mt19937& rng) {
    static const std::vector<std::string> sides = {
        "\xE4", "a", "ab", "b", "ba", "x", "(c)", "&auml;", "-", "->", "<!", "c", "aa", "",
    };
    std::vector<std::string> entries;
    const std::size_t n = 1 + rng() % 4;
    for (std::size_t i = 0; i < n; ++i) {
        std::string search = sides[rng() % sides.size()];
        std::string replacement = sides[rng() % sides.size()];
        if (rng() % 3 == 0) {
            replacement += sides[rng() % sides.size()];
        }
        entries.push_back(search + "-->" + replacement);
    }
    return entries;
}

}  // namespace veradiroz::testing
