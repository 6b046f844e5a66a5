#include <gtest/gtest.h>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "veradiroz/matching.h"
#include "walk/walks.h"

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

// The raw-text rule in the walk: counted with raw text skipped, with it
// included, and the viewer marks nothing inside a script either.
TEST(CountMatches, RawTextSkipped) {
    struct Case {
        const char* name;
        std::string text;
        bool skipComments;
        std::uint64_t skipped;
        std::uint64_t included;
    };
    const std::vector<Case> cases = {
        {"script", "<script>var s = \"\xE4\";</script>\xE4", true, 1, 2},
        {"upper case, attributes", "<SCRIPT type=\"a>b\">\xE4</Script >\xE4", true, 1, 2},
        {"style", "<style>p:before { content: \"\xE4\" }</style>\xE4", true, 1, 2},
        {"longer end tag name does not end it", "<script>\xE4</scriptx>\xE4</script>\xE4", true, 1, 3},
        {"script spanning lines", "<script>\r\n\xE4\r\n</script\r\n>\xE4", true, 1, 2},
        {"script never closed", "<script>\xE4\r\n\xE4", true, 0, 2},
        {"script inside a comment starts no raw text", "<!-- <script> -->\xE4", false, 1, 1},
        {"comment rule rests inside a script", "<script>s = \"<!--\";</script>\xE4", true, 1, 0},
        {"wrapped script skipped either way", "<script><!-- \xE4 //--></script>\xE4", true, 1, 1},
        {"title is text", "<title>\xE4</title>", true, 1, 1},
    };
    for (const auto& c : cases) {
        for (const bool skipRawText : {true, false}) {
            const MatchRules rules(testing::AsUnicode({kAuml}),
                                   WalkOptions{c.skipComments, skipRawText, LineEnds::Keep});
            const std::uint64_t want = skipRawText ? c.skipped : c.included;
            EXPECT_EQ(CountMatchesInText(c.text, rules), want) << c.name;
            EXPECT_EQ(FindViewMatches(MakeViewText(c.text), rules).size(), want) << "viewer: " << c.name;
        }
    }
}

}  // namespace
}  // namespace veradiroz
