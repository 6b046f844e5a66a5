// A UTF-8 page whose characters all exist in Windows-1252 counts, matches
// and converts exactly like the same page in Windows-1252, with the result
// in UTF-8: the engine on the UTF-8 twin against the literal walk on the
// Windows-1252 page, on random pages and entry lists.
#include <gtest/gtest.h>

#include <random>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "veradiroz/cp1252.h"
#include "entries/encoded_entries.h"
#include "veradiroz/matching.h"
#include "veradiroz/utf8.h"
#include "text/transcode.h"
#include "walk/walks.h"

namespace veradiroz {
namespace {

// The character index of each byte offset of UTF-8 text, for comparing
// offsets into the UTF-8 view text with offsets into the Windows-1252 one.
std::vector<ViewMatch> InCharacters(std::string_view utf8, const std::vector<ViewMatch>& matches) {
    std::vector<std::uint64_t> characterAt(utf8.size() + 1);
    std::uint64_t characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        characterAt[i] = characters;
        characters += IsUtf8Continuation(static_cast<unsigned char>(utf8[i])) ? 0 : 1;
    }
    characterAt[utf8.size()] = characters;
    std::vector<ViewMatch> result;
    for (const ViewMatch& m : matches) {
        const std::uint64_t start = characterAt[m.offset];
        result.push_back({start, characterAt[m.offset + m.length] - start});
    }
    return result;
}

std::string Printable(std::string_view bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string Describe(const std::vector<std::string>& entries, bool skipComments, std::string_view text) {
    std::string s = "entries {";
    for (const auto& e : entries) {
        s += " \"" + Printable(e) + "\"";
    }
    return s + " }, comments " + (skipComments ? "skipped" : "included") + ", text \"" + Printable(text) + "\"";
}

TEST(Utf8Walk, CountsMatchesAndConvertsLikeTheWindows1252Page) {
    std::mt19937 rng(1252);
    for (int round = 0; round < 3000; ++round) {
        const std::string page = testing::RandomText(rng, rng() % 120);
        const std::vector<std::string> bytesEntries = testing::RandomEntries(rng);
        const bool skipComments = rng() % 2 == 0;
        std::vector<ReplacementEntry> entries;
        for (const auto& e : bytesEntries) {
            entries.push_back(Cp1252ToUtf8(e));
        }
        const MatchRules rules(entries, skipComments);
        const std::string utf8Page = Cp1252ToUtf8(page);
        const std::string context = Describe(bytesEntries, skipComments, page);

        EXPECT_EQ(CountMatchesInText(utf8Page, rules, TextEncoding::Utf8),
                  reference::Count(page, bytesEntries, skipComments))
            << context;

        const std::string utf8View = MakeViewText(utf8Page);
        EXPECT_EQ(utf8View, Cp1252ToUtf8(MakeViewText(page))) << context;
        EXPECT_EQ(InCharacters(utf8View, FindViewMatches(utf8View, rules, TextEncoding::Utf8)),
                  reference::ViewMatches(reference::ViewText(page), bytesEntries, skipComments))
            << context;

        const auto expected = reference::Convert(page, bytesEntries, skipComments, 20000);
        if (expected) {
            const std::string converted = ConvertText(utf8Page, rules, TextEncoding::Utf8);
            EXPECT_EQ(converted, Cp1252ToUtf8(*expected)) << context;
        }
    }
}

// Whatever the entries insert, nothing lands inside a character: the
// result of a valid page is valid, also where the loop guard steps in.
TEST(Utf8Walk, ConvertingValidUtf8GivesValidUtf8) {
    std::mt19937 rng(65001);
    const std::vector<std::string> pieces = {"a",    "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "<!--", "-->",
                                             "\r\n", "\xC4\x8D", "(c)"};
    const std::vector<std::string> sides = {"",   "a",        "\xC3\xA4", "\xE2\x82\xAC", "x\xF0\x9F\x98\x80",
                                            "aa", "\xC5\x81", "-",        "&#321;"};
    for (int round = 0; round < 2000; ++round) {
        std::string page;
        for (std::size_t n = rng() % 30; n > 0; --n) {
            page += pieces[rng() % pieces.size()];
        }
        std::vector<ReplacementEntry> entries;
        for (std::size_t n = 1 + rng() % 3; n > 0; --n) {
            entries.push_back(sides[rng() % sides.size()] + "-->" + sides[rng() % sides.size()] +
                              sides[rng() % sides.size()]);
        }
        const MatchRules rules(entries, rng() % 2 == 0);
        const std::string converted = ConvertText(page, rules, TextEncoding::Utf8);
        EXPECT_TRUE(IsValidUtf8(converted))
            << Describe(entries, rules.SkipComments(), page) << " gave \"" << Printable(converted) << "\"";
    }
}

TEST(Utf8Walk, EmptySearchTextInsertsBeforeWholeCharacters) {
    const std::vector<ReplacementEntry> entries = {"-->|"};
    const MatchRules rules(entries, true);
    EXPECT_EQ(ConvertText("a\xC3\xA4\xE2\x82\xAC", rules, TextEncoding::Utf8), "|a|\xC3\xA4|\xE2\x82\xAC\r\n");
    EXPECT_EQ(CountMatchesInText("a\xC3\xA4\xE2\x82\xAC", rules, TextEncoding::Utf8), 3u);
    EXPECT_EQ(FindViewMatches("\xC3\xA4"
                              "b\r\n",
                              rules, TextEncoding::Utf8),
              (std::vector<ViewMatch>{{0, 0}, {2, 0}, {3, 0}, {4, 0}}));
}

TEST(Utf8Walk, EntriesAreMatchedInTheTextsEncoding) {
    // ä is C3 A4 in UTF-8; in Windows-1252 C3 is "Ã" and A4 "¤".
    const std::vector<ReplacementEntry> entries = {"\xC3\xA4-->&auml;", "\xE2\x82\xAC-->&euro;", "x-->\xC5\x81"};
    const MatchRules rules(entries, true);
    struct Case {
        std::string text;
        TextEncoding encoding;
        std::string converted;
    };
    const Case cases[] = {
        {"\xC3\xA4 \xE2\x80\x93 x", TextEncoding::Utf8, "&auml; \xE2\x80\x93 \xC5\x81\r\n"},
        {"\xC3\xA4 \xE4 \x80 \x96 x", TextEncoding::Windows1252, "\xC3\xA4 &auml; &euro; \x96 &#321;\r\n"},
        {"\xE4 \xA4 \x80 x", TextEncoding::Iso8859_15, "&auml; &euro; \x80 &#321;\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertText(c.text, rules, c.encoding), c.converted) << EncodingName(c.encoding);
    }
}

}  // namespace
}  // namespace veradiroz
