// Places, as a result line counts them: the replacements a conversion
// makes, against the matches CountMatches counts; and the entries that an
// earlier one with the same search text keeps from ever replacing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/reference_walk.h"
#include "support/temp_folder_test.h"
#include "veradiroz/convert_memory.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/entries.h"
#include "veradiroz/files.h"
#include "veradiroz/matching.h"

namespace {

using veradiroz::MatchRules;
using veradiroz::WalkOptions;

TEST(ShadowedEntries, AnEarlierTwinForestallsALaterEntry) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        bool keepAttributeMeaning;
        std::vector<bool> shadowed;
    };
    const Case cases[] = {
        {"a twin", {"ä-->&auml;", "ä-->ae"}, true, {false, true}},
        {"in attributes only the later one is tried", {"ä-->ae", "ä-->&auml;"}, true, {false, false}},
        {"unless attributes take every entry", {"ä-->ae", "ä-->&auml;"}, false, {false, true}},
        {"the twin's text begins with the search text", {"a-->ab", "a-->c"}, true, {false, false}},
        {"the twin's text could run on into it", {"aa-->a", "aa-->b"}, true, {false, false}},
        {"an entry between them writes the search text", {"a-->x", "b-->a", "a-->y"}, true, {false, false, false}},
        {"an entry between them writes something else", {"a-->x", "b-->c", "a-->y"}, true, {false, false, true}},
        {"an empty search text always applies", {"-->x", "-->y"}, true, {false, false}},
        {"different search texts", {"a-->x", "b-->x"}, true, {false, false}},
        {"two twins", {"ß-->&szlig;", "ß-->ss", "ß-->sz"}, true, {false, true, true}},
        // In a Windows-1252 file "Ł" is written "&#321;", which starts with "&".
        // A twin's replacement is enough to keep the later entry in: whether it
        // could ever be tried is not asked.
        {"a replacement written as a reference", {"&-->x", "&-->Ł", "&-->y"}, true, {false, true, false}},
        {"a replacement written as a reference, later", {"&-->Ł", "&-->y"}, true, {false, false}},
    };
    for (const Case& c : cases) {
        WalkOptions options;
        options.keepAttributeMeaning = c.keepAttributeMeaning;
        EXPECT_EQ(veradiroz::ShadowedEntries(c.entries, options), c.shadowed) << c.what;
    }
}

// With both full sets, every numeric entry is shadowed by the named one,
// and nothing else, in attribute values too: every named one reads back as
// its letter (&Zcaron; and &zcaron; among them), so it is tried there.
TEST(ShadowedEntries, TheFullSetsTogether) {
    veradiroz::EntryList list;
    list.AddAll(veradiroz::EntriesOf(veradiroz::EntrySet::AllNamed));
    const std::size_t named = list.Size();
    list.AddAll(veradiroz::EntriesOf(veradiroz::EntrySet::AllNumeric));
    for (const bool keepAttributeMeaning : {false, true}) {
        WalkOptions options;
        options.keepAttributeMeaning = keepAttributeMeaning;
        const std::vector<bool> shadowed = veradiroz::ShadowedEntries(list.Entries(), options);
        for (std::size_t i = 0; i < list.Size(); ++i) {
            EXPECT_EQ(shadowed[i], i >= named) << list.Entries()[i];
        }
    }
}

// The claim itself: leaving out an entry said to be shadowed changes no
// conversion, on random entry lists and texts with attribute values,
// comments and scripts, walked literally.
TEST(ShadowedEntries, LeavingOneOutChangesNoConversion) {
    const std::vector<std::string> searches = {"a", "b", "ab", "ba", "&", "aa"};
    const std::vector<std::string> replacements = {"", "a", "b", "ab", "ba", "x", "&#97;", "&#98;", "ax", "bx", "&"};
    const std::vector<std::string> pieces = {"a",    "b",   "ab",       "x",         "<p t=\"", "\">",
                                             "<!--", "-->", "<script>", "</script>", "&",       "\r\n"};
    std::mt19937 random(37);
    std::size_t shadowedSeen = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::string> entries;
        const std::size_t size = 2 + random() % 4;
        while (entries.size() < size) {
            std::string entry =
                searches[random() % searches.size()] + "-->" + replacements[random() % replacements.size()];
            if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
                entries.push_back(std::move(entry));
            }
        }
        WalkOptions options;
        options.keepAttributeMeaning = random() % 2 == 0;
        const std::vector<bool> shadowed = veradiroz::ShadowedEntries(entries, options);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!shadowed[i]) {
                continue;
            }
            ++shadowedSeen;
            std::vector<std::string> without = entries;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
            for (int text = 0; text < 8; ++text) {
                std::string bytes;
                for (std::size_t n = random() % 10; n > 0; --n) {
                    bytes += pieces[random() % pieces.size()];
                }
                const auto with = veradiroz::reference::Convert(bytes, entries, options, 2'000);
                const auto less = veradiroz::reference::Convert(bytes, without, options, 2'000);
                if (with && less) {
                    EXPECT_EQ(*with, *less) << "entry " << entries[i] << " of " << ::testing::PrintToString(entries)
                                            << " in " << ::testing::PrintToString(bytes);
                }
            }
        }
    }
    EXPECT_GT(shadowedSeen, 100U);
}

class CountPlacesTest : public veradiroz::testing::TempFolderTest {};

// CountPlaces counts what a conversion replaces, which is what it reports
// and what the file then shows; CountMatches every entry matching at a
// position.
TEST_F(CountPlacesTest, CountsTheReplacementsAConversionMakes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> entries;
        std::uint64_t matches;
        std::uint64_t places;
    };
    const Case cases[] = {
        {"the defaults",
         "Gr\xFC\xDF"
         "e (c)",
         veradiroz::DefaultEntries(), 3, 3},
        {"two entries at one position", "\xE4\xE4", {"ä-->&auml;", "ä-->ae"}, 4, 2},
        {"an entry taking what another would match", "ab", {"ab-->X", "b-->Y"}, 2, 1},
        {"a replacement replaced again", "a", {"a-->ab", "b-->cd"}, 1, 2},
        {"comments left alone", "<!-- \xE4 --> \xE4", veradiroz::DefaultEntries(), 1, 1},
        {"utf-8 with a mark", "\xEF\xBB\xBF\xC3\xA4", {"ä-->&auml;", "ä-->&#228;"}, 2, 1},
        {"nothing", "plain", veradiroz::DefaultEntries(), 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = Write("page.html", c.bytes);
        const MatchRules rules(c.entries, WalkOptions{}, veradiroz::EncodingChoice::Automatic);
        EXPECT_EQ(veradiroz::CountMatches(path, rules), c.matches) << c.what;
        const veradiroz::CountedFile counted = veradiroz::CountPlacesAndEncoding(path, rules);
        EXPECT_EQ(counted.places, c.places) << c.what;
        ASSERT_TRUE(counted.encoding) << c.what;
        EXPECT_EQ(ConvertInMemory(c.bytes, rules)->places.size(), c.places) << c.what;
        const std::vector<std::string> paths = {path};
        const veradiroz::ConvertSummary summary = veradiroz::ConvertFiles(paths, rules);
        EXPECT_EQ(summary.placesReplaced, c.places) << c.what;
    }
    const MatchRules rules(veradiroz::DefaultEntries(), WalkOptions{}, veradiroz::EncodingChoice::Automatic);
    EXPECT_EQ(veradiroz::CountPlaces(PathOf("missing.html"), rules), 0U);
    EXPECT_FALSE(veradiroz::CountPlacesAndEncoding(PathOf("missing.html"), rules).encoding);
}

// What is no text is refused by the count of places as by the conversion,
// whichever way the places are counted.
TEST_F(CountPlacesTest, RefusesWhatIsNoTextAsTheConversionDoes) {
    const std::string path = Write("binary.html", std::string("\xE4\0\xE4", 3));
    const std::vector<std::vector<std::string>> lists = {veradiroz::DefaultEntries(), {"ä-->&auml;", "ä-->ae"}};
    for (const std::vector<std::string>& entries : lists) {
        MatchRules rules(entries, WalkOptions{}, veradiroz::EncodingChoice::Windows1252);
        rules.SetTextOnly(true);
        EXPECT_THROW(static_cast<void>(veradiroz::CountMatches(path, rules)), veradiroz::EncodingRefused);
        EXPECT_THROW(static_cast<void>(veradiroz::CountPlaces(path, rules)), veradiroz::EncodingRefused)
            << entries.size();
        const std::vector<std::string> paths = {path};
        EXPECT_EQ(veradiroz::ConvertFiles(paths, rules).failures.size(), 1U);
    }
}

}  // namespace

namespace {

// Counting places as matches where the entries allow it must give what the
// conversion's walk gives: random entry lists over a few letters (many of
// them allow it, many do not), on random pages with comments, scripts and
// attribute values, in both encodings that differ in how they read bytes.
TEST_F(CountPlacesTest, CountsAsMatchesOnlyWhereTheyAreThePlaces) {
    const std::vector<std::string> searches = {"a", "b", "ab", "ba", "ä", "(c)", "c)", "-"};
    const std::vector<std::string> replacements = {"x", "a", "b", "&auml;", "&#228;", "-", "<", "xy", "", "&copy;"};
    const std::vector<std::string> pieces = {"a",    "b",   "c",        "(c)",       "\xC3\xA4", "<p t=\"", "\">",
                                             "<!--", "-->", "<script>", "</script>", "\r\n",     " "};
    std::mt19937 random(34);
    const std::string path = PathOf("page.html");
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> entries;
        const std::size_t size = 1 + random() % 3;
        while (entries.size() < size) {
            std::string entry =
                searches[random() % searches.size()] + "-->" + replacements[random() % replacements.size()];
            if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
                entries.push_back(std::move(entry));
            }
        }
        WalkOptions options;
        options.skipComments = random() % 4 != 0;
        options.skipRawText = random() % 4 != 0;
        options.keepAttributeMeaning = random() % 2 == 0;
        const auto encoding =
            random() % 2 == 0 ? veradiroz::EncodingChoice::Utf8 : veradiroz::EncodingChoice::Windows1252;
        const MatchRules rules(entries, options, encoding);
        for (int text = 0; text < 4; ++text) {
            std::string bytes;
            for (std::size_t n = random() % 14; n > 0; --n) {
                bytes += pieces[random() % pieces.size()];
            }
            Write("page.html", bytes);
            const auto converted = ConvertInMemory(bytes, rules);
            ASSERT_TRUE(converted);
            EXPECT_EQ(veradiroz::CountPlaces(path, rules), converted->places.size())
                << ::testing::PrintToString(entries) << " in " << ::testing::PrintToString(bytes);
        }
    }
}

}  // namespace
