// Counting in chunks on several threads against the count of one walk, where
// chunks begin inside tags, long raw text, comments and characters, and
// where the text ends early or cannot be read. With no thread of its own
// (none could be started), the caller's thread counts every chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "engine/test_support.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "count/chunked_count.h"
#include "walk/walks.h"

namespace veradiroz {
namespace {

// Reads text at offsets, at most `most` bytes a call; from failAt on it fails.
ReadAt ReaderOf(std::string_view text, std::uint64_t failAt = std::numeric_limits<std::uint64_t>::max(),
                std::size_t most = std::numeric_limits<std::size_t>::max()) {
    return [text, failAt, most](char* buffer, std::size_t size, std::uint64_t offset) {
        if (offset + size > failAt) {
            throw FileError::FromErrno(EIO);
        }
        const std::string_view rest = text.substr(std::min<std::uint64_t>(offset, text.size()));
        const std::size_t n = std::min({size, rest.size(), most});
        std::copy_n(rest.data(), n, buffer);
        return n;
    };
}

struct Counted {
    std::uint64_t count;
    std::string sniffed;
};

Counted CountInChunks(std::string_view text, const MatchRules& rules, TextForm form, std::size_t chunkSize,
                      std::size_t threads, std::uint64_t start = 0, std::uint64_t sniffFrom = 0,
                      std::size_t readAtMost = std::numeric_limits<std::size_t>::max()) {
    Counted counted{};
    counted.count = CountMatchesInChunks(
        ReaderOf(text, std::numeric_limits<std::uint64_t>::max(), readAtMost), start, sniffFrom,
        [&](std::string_view bytes) {
            counted.sniffed += bytes;
            return true;
        },
        rules, form, ChunkedCount{chunkSize, threads});
    return counted;
}

// A chunk that begins inside a long script, comment, value, textarea, CDATA
// section or code is guessed wrong: the guess takes the tags written there
// for tags. It meets the true walk at a checkpoint past the end of that
// text, far into the chunk, or, where the chunk lies wholly inside it,
// nowhere, and the chunk is walked again whole. The ordinary markup after
// the long texts is guessed right again.
TEST(ChunkedCount, ChunksThatBeginInsideLongTextMeetTheTrueWalkPastIt) {
    struct Case {
        const char* name;
        const char* open;
        const char* close;
        bool xml;
    };
    const Case cases[] = {
        {"script", "<script>", "</script>", false},
        {"script hiding a script", "<script><!--<script>", "</script>-->a</script>", false},
        {"comment", "<!--", "-->", false},
        {"comment the tokenizer sees, not the comment rule", "<!-- a --!>", "-->", false},
        {"value", "<a title=\"", "\">", false},
        {"textarea", "<textarea>", "</textarea>", false},
        {"CDATA", "<![CDATA[", "]]>", true},
        {"code", "<pre><code>", "</code></pre>", false},
        // Read as markup too, with scripting off.
        {"noscript", "<noscript>", "</noscript>", false},
        {"comment open at </noscript>", "<noscript><!--</noscript>", "-->", false},
        {"comments the readings enter apart", "<noscript><!--</noscript><!--", "-->", false},
        {"readings that never meet again", "<noscript><svg></noscript>", "", false},
    };
    // Markup that reads differently inside those texts than outside.
    std::string inside;
    for (int i = 0; inside.size() < 30000; ++i) {
        inside += i % 2 == 0 ? "<p title='x'>\xE4</p><style>b{}</style> -- " : "<script>s</script><a href=\"(c)\"> (c)";
    }
    const MatchRules rules(DefaultEntries(), WalkOptions{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int i = 0; i < 4; ++i) {
            text += "<p>text \xE4 " + std::to_string(i) + "</p>" + c.open + inside + c.close;
        }
        for (int i = 0; text.size() < 400000; ++i) {
            text += i % 7 == 0 ? "<style>s</style>" : "<p>\xE4 (c) " + std::to_string(i) + "</p>";
        }
        const TextForm form(TextEncoding::Windows1252, c.xml, false);
        const std::uint64_t want = CountMatchesInText(text, rules, form);
        for (const std::size_t chunkSize : {std::size_t{5000}, std::size_t{16384}, std::size_t{100000}})
            for (const std::size_t threads : {0, 1, 3}) {
                SCOPED_TRACE("chunks of " + std::to_string(chunkSize) + " on " + std::to_string(threads));
                EXPECT_EQ(CountInChunks(text, rules, form, chunkSize, threads).count, want);
            }
    }
}

// Chunks of a few bytes, so that every boundary falls somewhere else: inside
// CR LF (where a LF of its own may match), inside a UTF-8 character, inside
// a match and inside a comment marker.
TEST(ChunkedCount, BoundariesInsideLineEndsCharactersAndMatches) {
    const std::vector<std::string> pieces = {
        "\r\n",        "\r",        "\n",     "\xC3\xA4", "\xC3\x84",
        "\xE4",        "(c)",       "<!--",   "-->",      "//-->",
        "<script>",    "</script>", "a",      " ",        "<p title=\"(c)\xC3\xA4\">",
        "<pre>",       "</pre>",    "<code>", "</code>",  "<noscript>",
        "</noscript>", "<svg>",     "</svg>",
    };
    std::mt19937 rng(3);
    std::string text;
    while (text.size() < 6000) {
        text += pieces[rng() % pieces.size()];
    }
    const std::vector<ReplacementEntry> withLineEnds = {"\n-->[LF]", "\r-->[CR]", "\xC3\xA4-->&auml;", "(c)-->&copy;",
                                                        "a\xC3\xA4-->x"};
    struct Case {
        const char* name;
        std::vector<ReplacementEntry> entries;
        WalkOptions options;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"defaults, Windows-1252", DefaultEntries(), WalkOptions{}, TextEncoding::Windows1252},
        {"defaults, UTF-8", DefaultEntries(), WalkOptions{}, TextEncoding::Utf8},
        {"line-end entries, UTF-8", withLineEnds, WalkOptions{}, TextEncoding::Utf8},
        {"everything tried", withLineEnds, WalkOptions{false, false, LineEnds::CrLf, false}, TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MatchRules rules(c.entries, c.options);
        const std::uint64_t want = CountMatchesInText(text, rules, c.encoding);
        for (std::size_t chunkSize = 1; chunkSize <= 9; ++chunkSize) {
            SCOPED_TRACE("chunks of " + std::to_string(chunkSize));
            const Counted counted = CountInChunks(text, rules, c.encoding, chunkSize, 1 + chunkSize % 3);
            EXPECT_EQ(counted.count, want);
            EXPECT_TRUE(counted.sniffed == text);
        }
    }
}

// The text may begin after a byte-order mark, and the sniffer may have taken
// the first block already; past a 0x1A, which ends the text and the count,
// the bytes still go to the sniffer up to the end of the source, unless it
// wants no more. A read may hand out fewer bytes than asked for, as pread
// may, the mark's too.
TEST(ChunkedCount, CountsTheTextFromItsStartToItsEndAndSniffsTheRest) {
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; text.size() < 50000; ++i) {
        text += "<p>\xC3\xA4 " + std::to_string(i) + "</p>\r\n";
    }
    const MatchRules rules(DefaultEntries(), WalkOptions{});
    for (const std::size_t textEnd :
         {std::size_t{0}, std::size_t{100}, std::size_t{4096}, std::size_t{4097}, std::size_t{30000}, text.size()}) {
        std::string withEnd = text;
        if (textEnd < text.size()) {
            withEnd[textEnd] = '\x1A';
        }
        const std::string_view afterMark = std::string_view(withEnd).substr(3);
        const std::uint64_t want = CountMatchesInText(afterMark, rules, TextEncoding::Utf8);
        for (const std::uint64_t sniffFrom : {std::uint64_t{0}, std::uint64_t{10000}, std::uint64_t{60000}})
            for (const std::size_t readAtMost : {std::numeric_limits<std::size_t>::max(), std::size_t{2}}) {
                SCOPED_TRACE("0x1A at " + std::to_string(textEnd) + ", sniffed from " + std::to_string(sniffFrom) +
                             ", reads of at most " + std::to_string(readAtMost));
                const Counted counted =
                    CountInChunks(withEnd, rules, TextEncoding::Utf8, 4096, 2, 3, sniffFrom, readAtMost);
                EXPECT_EQ(counted.count, want);
                EXPECT_TRUE(counted.sniffed == std::string_view(withEnd).substr(std::min(sniffFrom, withEnd.size())));
            }
        std::size_t pieces = 0;
        const std::uint64_t count = CountMatchesInChunks(
            ReaderOf(withEnd), 3, 0,
            [&](std::string_view) {
                ++pieces;
                return false;
            },
            rules, TextEncoding::Utf8, ChunkedCount{4096, 2});
        EXPECT_EQ(count, want) << "sniffer that wants no more, 0x1A at " << textEnd;
        EXPECT_EQ(pieces, 1u);
    }
}

// A read that fails, or a sniffer that fails, fails the count once the
// chunks before it are joined, the sniffer having had their bytes; no
// thread is left behind.
TEST(ChunkedCount, FailsAfterTheChunksBeforeTheFailure) {
    std::string text;
    for (int i = 0; text.size() < 100000; ++i) {
        text += "<p>\xE4 " + std::to_string(i) + "</p>";
    }
    const MatchRules rules(DefaultEntries(), WalkOptions{});
    for (const std::size_t threads : {0, 1, 4}) {
        std::string sniffed;
        const TakeBytes sniff = [&](std::string_view bytes) {
            sniffed += bytes;
            return true;
        };
        EXPECT_THROW(
            (void)CountMatchesInChunks(ReaderOf(text, 50000), 0, 0, sniff, rules, {}, ChunkedCount{4096, threads}),
            FileError);
        // Chunk 12, from 49152 on, is the first whose read reaches past 50000.
        EXPECT_TRUE(sniffed == text.substr(0, 49152)) << sniffed.size();

        std::size_t calls = 0;
        const TakeBytes failingSniff = [&](std::string_view) -> bool {
            if (++calls == 3) {
                throw FileError::FromErrno(ENOMEM);
            }
            return true;
        };
        EXPECT_THROW(
            (void)CountMatchesInChunks(ReaderOf(text), 0, 0, failingSniff, rules, {}, ChunkedCount{4096, threads}),
            FileError);
        EXPECT_EQ(calls, 3u);
    }
}

}  // namespace
}  // namespace veradiroz
