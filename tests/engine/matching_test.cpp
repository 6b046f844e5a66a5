#include <gtest/gtest.h>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "veradiroz/matching.h"

namespace veradiroz {
namespace {

using testing::kAuml;
using testing::kCopy;

struct CountCase {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
    bool skipComments;
    std::uint64_t count;
};

TEST(CountMatches, Cases) {
    const std::vector<CountCase> cases = {
        {"comment hides a match", "<!-- \xE4 --> \xE4", {kAuml}, true, 1},
        {"comments counted when not skipped", "<!-- \xE4 --> \xE4", {kAuml}, false, 2},
        {"comment over three lines", "<!--\r\n\xE4\r\n-->\xE4", {kAuml}, true, 1},
        {"comment closes at its own dashes", "<!-->\xE4", {kAuml}, true, 1},
        {"script comment", "<script><!-- \xE4 //--></script>\xE4", {kAuml}, true, 1},
        {"two entries at one position", "\xE4", {kAuml, "\xE4-->ae"}, true, 2},
        {"(c) twice", "(c)(c)", {kCopy}, true, 2},
        {"(C) is not (c)", "(C)", {kCopy}, true, 0},
        {"empty list", "\xE4\xE4", {}, true, 0},
        {"bare LF lines are one line", "\xE4\n\xE4\n", {kAuml}, true, 2},
        {"0x1A ends the text", "\xE4\x1A\xE4", {kAuml}, true, 1},
        {"matches stop at a line end", "a\r\nb", {"ab-->x"}, false, 0},
        {"lone LF is part of the line", "a\nb", {"a\nb-->x"}, false, 1},
        {"overlapping matches", "aaa", {"aa-->x"}, false, 2},
        {"empty search counts every tested position", "ab\r\ncd", {"-->x"}, false, 4},
        {"empty search skips commented positions", "<!--x-->y", {"-->x"}, true, 4},
        {"comment state carries across a CR line end", "<!--\r-->\xE4", {kAuml}, true, 1},
        {"marker cut by a line end does not open", "<!-\r\n-\xE4", {kAuml}, true, 1},
        {"empty file", "", {kAuml}, true, 0},
    };
    for (const auto& c : cases) {
        const MatchRules rules(testing::AsUnicode(c.entries), c.skipComments);
        EXPECT_EQ(CountMatchesInText(c.text, rules), c.count) << c.name;
        EXPECT_EQ(reference::Count(c.text, c.entries, c.skipComments), c.count) << "reference: " << c.name;
    }
}

TEST(CountMatches, AgreesWithTheLiteralWalkOnRandomInput) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = testing::RandomText(rng, rng() % 200);
        const auto entries = testing::RandomEntries(rng);
        const bool skip = rng() % 2 == 0;
        const MatchRules rules(testing::AsUnicode(entries), skip);
        ASSERT_EQ(CountMatchesInText(text, rules), reference::Count(text, entries, skip)) << "round " << round;
    }
}

}  // namespace
}  // namespace veradiroz
