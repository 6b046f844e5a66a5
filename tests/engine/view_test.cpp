#include <gtest/gtest.h>

#include <stop_token>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "veradiroz/matching.h"
#include "walk/walks.h"

namespace veradiroz {
namespace {

using testing::kAuml;

TEST(MakeViewText, EveryLineBreakBecomesCrLf) {
    struct Case {
        const char* name;
        std::string file, view;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"no line end", "a", "a\r\n"},
        {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"bare LF", "a\nb\n", "a\r\nb\r\n"},
        {"bare CR", "a\rb", "a\r\nb\r\n"},
        {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"empty lines", "\n\n", "\r\n\r\n"},
        {"0x1A is shown",
         "a\x1A"
         "b",
         "a\x1A"
         "b\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeViewText(c.file), c.view) << c.name;
        EXPECT_EQ(reference::ViewText(c.file), c.view) << "reference: " << c.name;
    }
}

TEST(FindViewMatches, Cases) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> entries;
        bool skipComments;
        std::vector<std::string> records;
    };
    const std::vector<Case> cases = {
        {"no match", "abc", {kAuml}, true, {}},
        {"match at offset 0", "\xE4", {kAuml}, true, {"0=1"}},
        {"two lines with CR LF", "\xE4\r\n\xE4", {kAuml}, true, {"0=1", "3=1"}},
        {"bare LF counts as CR LF", "\xE4\n\xE4", {kAuml}, true, {"0=1", "3=1"}},
        {"comment hides matches", "<!--\xE4-->\xE4", {kAuml}, true, {"8=1"}},
        {"comment shown when not skipped", "<!--\xE4-->\xE4", {kAuml}, false, {"4=1", "8=1"}},
        {"two entries at one offset in list order",
         "x\xE4",
         {kAuml, "\xE4-->ae", "x\xE4-->y"},
         true,
         {"0=2", "1=1", "1=1"}},
        {"search text across a line end", "a\nb", {"a\r\nb-->x"}, false, {"0=4"}},
    };
    for (const auto& c : cases) {
        const MatchRules rules(testing::AsUnicode(c.entries), c.skipComments);
        std::vector<std::string> records;
        for (const auto& m : FindViewMatches(MakeViewText(c.file), rules)) {
            records.push_back(FormatViewMatch(m));
        }
        EXPECT_EQ(records, c.records) << c.name;
        EXPECT_EQ(reference::ViewMatches(MakeViewText(c.file), c.entries, c.skipComments),
                  FindViewMatches(MakeViewText(c.file), rules))
            << "reference: " << c.name;
    }
}

TEST(FindViewMatches, StreamedViewTextAgreesWithTheLiteralWalk) {
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        const std::string file = testing::RandomText(rng, rng() % 200);
        const auto entries = testing::RandomEntries(rng);
        const bool skip = rng() % 2 == 0;
        const std::string view = reference::ViewText(file);
        ASSERT_EQ(MakeViewText(file), view) << "round " << round;
        MemorySource source(file);
        ViewTextSource streamed(source);
        std::vector<ViewMatch> got;
        ForEachViewMatch(streamed, MatchRules(testing::AsUnicode(entries), skip),
                         [&](const ViewMatch& m) { got.push_back(m); });
        ASSERT_EQ(got, reference::ViewMatches(view, entries, skip)) << "round " << round;
    }
}

TEST(ViewTextSource, GivesTheSameTextWhateverTheReadSize) {
    const std::string file = "a\r\nb\nc\rd\r\r\n\xE4";
    const std::string expected = reference::ViewText(file);
    for (const std::size_t size : {1, 2, 3, 7}) {
        MemorySource source(file);
        ViewTextSource view(source);
        std::string text;
        std::string chunk(size, '\0');
        while (const std::size_t n = view.Read(chunk.data(), size)) {
            text.append(chunk, 0, n);
        }
        EXPECT_EQ(text, expected) << "read size " << size;
    }
}

TEST(ForEachViewMatch, AStopEndsTheWalkBeforeItsNextRead) {
    // Longer than one read, so that the walk reads again after the stop.
    std::string file;
    for (int line = 0; line < 40000; ++line) {
        file += "<p>\xE4 ein Absatz mit Text</p>\r\n";
    }
    const MatchRules rules(testing::AsUnicode({kAuml}), true);
    const auto walk = [&](std::stop_source& stop, bool stopAtFirstMatch, std::size_t& matches) {
        MemorySource source(file);
        ViewTextSource view(source);
        matches = 0;
        return ForEachViewMatch(
            view, rules,
            [&](const ViewMatch&) {
                ++matches;
                if (stopAtFirstMatch) {
                    stop.request_stop();
                }
            },
            {}, stop.get_token());
    };
    std::size_t matches = 0;
    std::stop_source running;
    EXPECT_TRUE(walk(running, false, matches));
    EXPECT_EQ(matches, 40000u);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(walk(stopped, false, matches));
    EXPECT_EQ(matches, 0u);

    std::stop_source midway;
    EXPECT_FALSE(walk(midway, true, matches));
    EXPECT_GE(matches, 1u);
    EXPECT_LT(matches, 40000u);
}

}  // namespace
}  // namespace veradiroz
