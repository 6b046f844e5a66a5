// The engine against the literal walk on large random and adversarial
// inputs: conversion, counting and the viewer's matches, each in memory and
// streamed through a source that hands out its bytes in uneven pieces, and
// the count also in chunks on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

#include "engine/reference_walk.h"
#include "walk/encoded_lists.h"
#include "engine/test_support.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/entries.h"
#include "veradiroz/matching.h"
#include "count/chunked_count.h"
#include "walk/walks.h"

namespace veradiroz {
namespace {

constexpr std::size_t kReadBlock = std::size_t{512} << 10;

// Short reads of random size, as from a pipe or a slow disk, so that every
// boundary between reads falls somewhere else.
class ChoppySource final : public ByteSource {
public:
    ChoppySource(std::string_view bytes, std::uint32_t seed, std::size_t largestPiece)
        : bytes_(bytes), rng_(seed), largestPiece_(largestPiece) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t piece = 1 + rng_() % largestPiece_;
        const std::size_t n = std::min({size, piece, bytes_.size()});
        std::copy_n(bytes_.data(), n, buffer);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
    std::mt19937 rng_;
    std::size_t largestPiece_;
};

// The count in chunks of a size the seed picks (no more than a few thousand
// of them, so that large texts stay quick) on one to three threads. The
// encoding check's bytes, from sniffFrom on, are collected in sniffed.
std::uint64_t CountInChunksOf(std::string_view text, const MatchRules& rules, std::uint32_t seed,
                              std::uint64_t sniffFrom, std::string& sniffed) {
    static constexpr std::size_t kSizes[] = {1, 3, 64, 65, 200, 1000, 4097, 9000, 70000};
    const std::size_t chunk = std::max<std::size_t>(kSizes[seed % std::size(kSizes)], text.size() / 3000);
    const ReadAt read = [text](char* buffer, std::size_t size, std::uint64_t offset) {
        const std::string_view rest = text.substr(std::min<std::uint64_t>(offset, text.size()));
        const std::size_t n = std::min(size, rest.size());
        std::copy_n(rest.data(), n, buffer);
        return n;
    };
    sniffed.clear();
    const TakeBytes sniff = [&sniffed](std::string_view bytes) {
        sniffed += bytes;
        return true;
    };
    return CountMatchesInChunks(read, 0, sniffFrom, sniff, rules, {}, ChunkedCount{chunk, 1 + seed / 7 % 3});
}

std::string Describe(const std::vector<std::string>& entries, const WalkOptions& options, std::size_t textSize) {
    std::ostringstream s;
    s << "entries {";
    for (const auto& e : entries) {
        s << " \"";
        for (const unsigned char c : e) {
            if (c < 0x20 || c >= 0x7F) {
                s << "\\x" << std::hex << static_cast<int>(c) << std::dec;
            } else {
                s << c;
            }
        }
        s << '"';
    }
    s << " }, comments " << (options.skipComments ? "skipped" : "included") << ", raw text "
      << (options.skipRawText ? "skipped" : "included") << ", line ends "
      << (options.lineEnds == LineEnds::Keep ? "kept" : "CR LF") << ", " << textSize << " bytes";
    return s.str();
}

// Compares all three operations with the literal walk. The conversion is
// compared only where the literal walk ends within maxSteps positions.
// Returns whether it was.
bool ExpectSameAsLiteralWalk(const std::string& text, const std::vector<std::string>& entries,
                             const WalkOptions& options, std::uint32_t seed, std::uint64_t maxSteps,
                             std::size_t largestPiece) {
    const std::string what = Describe(entries, options, text.size());
    const MatchRules rules(testing::AsUnicode(entries), options);

    const std::uint64_t count = reference::Count(text, entries, options);
    EXPECT_EQ(CountMatchesInText(text, rules), count) << what;
    ChoppySource countSource(text, seed, largestPiece);
    EXPECT_EQ(CountMatchesIn(countSource, rules), count) << "streamed: " << what;
    std::string sniffed;
    const std::uint64_t sniffFrom = seed % 5 == 0 ? text.size() / 2 : 0;
    EXPECT_EQ(CountInChunksOf(text, rules, seed, sniffFrom, sniffed), count) << "in chunks: " << what;
    EXPECT_TRUE(sniffed == text.substr(sniffFrom)) << "sniffed in chunks: " << what;

    const std::string viewText = reference::ViewText(text);
    EXPECT_EQ(MakeViewText(text), viewText) << what;
    const auto viewMatches = reference::ViewMatches(viewText, entries, options);
    EXPECT_EQ(FindViewMatches(viewText, rules), viewMatches) << what;
    ChoppySource file(text, seed + 1, largestPiece);
    ViewTextSource streamedView(file);
    std::vector<ViewMatch> streamedMatches;
    ForEachViewMatch(streamedView, rules, [&](const ViewMatch& m) { streamedMatches.push_back(m); });
    EXPECT_EQ(streamedMatches, viewMatches) << "streamed: " << what;

    const auto converted = reference::Convert(text, entries, options, maxSteps);
    if (!converted) {
        return false;
    }
    EXPECT_EQ(ConvertText(text, rules), *converted) << what;
    ChoppySource convertSource(text, seed + 2, largestPiece);
    StringSink sink;
    static_cast<void>(ConvertStream(convertSource, sink, rules));
    EXPECT_EQ(sink.text, *converted) << "streamed: " << what;

    // Written only from the first replacement on, the source's bytes before
    // it copied by the caller; nothing at all when nothing was replaced.
    ChoppySource lazySource(text, seed + 3, largestPiece);
    StringSink lazySink;
    std::optional<std::uint64_t> prefix;
    const std::uint64_t replaced =
        ConvertStream(lazySource, lazySink, rules, TextEncoding::Windows1252, [&](std::uint64_t n) {
            EXPECT_FALSE(prefix.has_value()) << "called twice: " << what;
            EXPECT_TRUE(lazySink.text.empty()) << "called after a write: " << what;
            prefix = n;
        });
    if (prefix) {
        EXPECT_EQ(text.substr(0, *prefix) + lazySink.text, *converted) << "written lazily: " << what;
    } else {
        EXPECT_EQ(options.lineEnds, LineEnds::Keep) << what;
        EXPECT_EQ(replaced, 0u) << what;
        EXPECT_TRUE(lazySink.text.empty()) << what;
        EXPECT_EQ(text, *converted) << "unchanged: " << what;
    }
    return true;
}

bool ExpectSameAsLiteralWalk(const std::string& text, const std::vector<std::string>& entries, bool skipComments,
                             std::uint32_t seed, std::uint64_t maxSteps, std::size_t largestPiece) {
    return ExpectSameAsLiteralWalk(text, entries, reference::Classic(skipComments), seed, maxSteps, largestPiece);
}

// Entry lists built to trip a fast walk up: search texts that overlap, share
// first bytes or contain comment markers; replacements that hold other
// search texts, line-end bytes or 0x1A; deletions; an occasional empty
// search text.
std::vector<std::string> AdversarialEntries(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "\xE4", "\xC4", "a",  "b",   "ab", "ba",    "aab",    "(c)", "(",  "c)",   "<", "<!",
        "<!--", "-",    "--", "-->", "/",  "//-->", "&auml;", "\r",  "\n", "\x1A", "x",
    };
    const auto piece = [&] { return pieces[rng() % pieces.size()]; };
    std::vector<std::string> entries;
    const std::size_t n = 1 + rng() % 6;
    for (std::size_t i = 0; i < n; ++i) {
        std::string search;
        const std::size_t searchPieces = rng() % 16 == 0 ? 0 : 1 + rng() % 3;
        for (std::size_t k = 0; k < searchPieces; ++k) {
            search += piece();
        }
        std::string replacement;
        const std::size_t replacementPieces = rng() % 4;
        for (std::size_t k = 0; k < replacementPieces; ++k) {
            replacement += piece();
        }
        if (search.find("-->") == std::string::npos) {
            entries.push_back(search + "-->" + replacement);
        }
    }
    if (entries.empty()) {
        entries.push_back("a-->b");
    }
    return entries;
}

std::vector<std::string> Defaults() { return testing::AsCp1252(DefaultEntries()); }

// Random text with tags that open and close raw text in the tricky ways.
// A <plaintext> is never closed: without it, raw text keeps beginning and
// ending to the last byte of a long text.
std::string MarkupText(std::mt19937& rng, std::size_t size, bool plaintext = true) {
    static const std::vector<std::string> tags = {
        "<script>",
        "</script>",
        "</SCRIPT ",
        "<script a=\"x>y\">",
        "<style x='>'>",
        "</style>",
        "<title>",
        "</title>",
        "<!--<script>",
        "<plaintext>",
        "<a title=\"<script>\">",
        "</scriptx>",
        "\"",
        ">",
        // Attribute values, where "(c)" keeps its meaning, and CDATA in foreign content.
        "<a onclick=\"f(",
        "<p title='",
        "<img alt=",
        " x=",
        "'",
        "<svg>",
        "</svg>",
        "<math>",
        "</MATH>",
        "<svg/>",
        "<![CDATA[",
        "]]>",
        // Where "(c)" is a copyright sign and where not.
        "(b) ",
        "(a)",
        "501(c)",
        ")(c)",
        " (c) ",
        "<pre>",
        "</pre>",
        "<Code>",
        "</code>",
        "<kbd/>",
        "</tt>",
        "<var x=\"(c)\">",
        // HTML's rules again inside foreign content, and noscript.
        "<desc>",
        "</desc>",
        "<foreignObject>",
        "<mi>",
        "</mi>",
        "<textarea>",
        "</textarea>",
        "<noscript>",
        "</noscript>",
        "<NOSCRIPT><style>",
        "<noscript><!--",
        "-->",
        // Names, which stay as they stand.
        "<p data-gr\xF6\xDF"
        "e=\"\xFC\">",
        "</ \xD6l>",
        "<!\xD6>",
        "<?x \xE4 (c)?>",
        "<!DOCTYPE html SYSTEM \"\xE4\">",
        "<mein-element-\xE4 (a) (c)>",
        "</p \xE4>",
        // Whole tags of the shapes pages are made of, which the scan passes
        // on its masks many at a time, and some it must not.
        "<a href=\"p.html#x\" title=\"a (c) b\">",
        "<span class=\"k\">",
        "</span>",
        "<td align=left>",
        "<img alt='x' src=\"y\">",
        "<p x=\"a>b\" y='c'>",
        "<strong>",
        "<a b=c d=\"e>(\">",
        "<a=\"x b=\"y>",
        "<a xy\"z b=\"w>",
        "<a =\"x b=\"y>",
        "<a b=x=\"y c=\"z>",
    };
    std::string text;
    while (text.size() < size) {
        if (rng() % 8 != 0) {
            text += testing::RandomText(rng, 1 + rng() % 12);
        } else if (const std::string& tag = tags[rng() % tags.size()]; plaintext || tag != "<plaintext>") {
            text += tag;
        }
    }
    return text;
}

TEST(Differential, RandomTextsAndEntryLists) {
    std::mt19937 rng(20261215);
    int converted = 0;
    constexpr int kRounds = 600;
    for (int round = 0; round < kRounds; ++round) {
        const std::size_t size = 300 + rng() % 3000;
        const std::string text = round % 2 == 0 ? testing::RandomText(rng, size) : MarkupText(rng, size);
        std::vector<std::string> entries;
        switch (round % 3) {
        case 0:
            entries = AdversarialEntries(rng);
            break;
        case 1:
            entries = testing::RandomEntries(rng);
            break;
        default:
            entries = Defaults();
            entries.push_back(AdversarialEntries(rng).front());
            break;
        }
        const WalkOptions options{rng() % 3 != 0, rng() % 2 == 0, rng() % 2 == 0 ? LineEnds::Keep : LineEnds::CrLf};
        const std::size_t largestPiece = 1 + rng() % 64;
        SCOPED_TRACE("round " + std::to_string(round));
        // The literal walk edits its line in place, so a list that never
        // ends costs it the square of its steps: keep their number modest.
        const std::uint64_t maxSteps = 4 * text.size() + 4000;
        if (ExpectSameAsLiteralWalk(text, entries, options, static_cast<std::uint32_t>(round), maxSteps,
                                    largestPiece)) {
            ++converted;
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(converted, kRounds / 2) << "too few conversions ended to compare";
}

// The full named set with entries spliced in that turn a byte into another
// byte of the set or delete it: the entries after such a change that match
// the new byte must be tried, the ones before it must not.
TEST(Differential, FullSetWithEntriesThatChangeTheByte) {
    std::mt19937 rng(20261216);
    const std::vector<std::string> full = testing::AsCp1252(EntriesOf(EntrySet::AllNamed));
    const auto someByte = [&] {
        return rng() % 4 == 0 ? std::string(1, "a&(<"[rng() % 4]) : full[rng() % full.size()].substr(0, 1);
    };
    int converted = 0;
    constexpr int kRounds = 80;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> entries = full;
        for (std::size_t n = 1 + rng() % 8; n > 0; --n) {
            std::string entry = someByte() + "-->";
            if (rng() % 5 != 0) {
                entry += someByte() + (rng() % 3 == 0 ? someByte() : "");
            }
            if (rng() % 6 == 0) {
                entry = AdversarialEntries(rng).front();
            }
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(rng() % (entries.size() + 1)), entry);
        }
        const std::string text = testing::RandomText(rng, 200 + rng() % 1500);
        const WalkOptions options{rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0 ? LineEnds::Keep : LineEnds::CrLf};
        SCOPED_TRACE("round " + std::to_string(round));
        if (ExpectSameAsLiteralWalk(text, entries, options, static_cast<std::uint32_t>(round), 4 * text.size() + 4000,
                                    1 + rng() % 64)) {
            ++converted;
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(converted, kRounds / 2) << "too few conversions ended to compare";
}

// Every combination of the options: comments, raw text, line ends.
std::vector<WalkOptions> AllOptions() {
    std::vector<WalkOptions> all;
    for (const bool comments : {true, false}) {
        for (const bool rawText : {true, false}) {
            for (const LineEnds lineEnds : {LineEnds::Keep, LineEnds::CrLf}) {
                // Entries literal in some: the prose rule holds in the others.
                all.push_back(WalkOptions{comments, rawText, lineEnds, true, comments && !rawText});
            }
        }
    }
    return all;
}

// Megabytes of German-looking text with the default entries under every
// combination of the options, read in pieces of up to a block and of up to
// 4 KiB; long enough for raw text to be scanned ahead of the walk on a second
// thread. Counting and conversion stop at 0x1A, so the text has one only near
// its end, and only every other time.
TEST(Differential, DefaultEntriesOnLargeTexts) {
    std::mt19937 rng(7);
    bool textEnd = false;
    for (const auto& options : AllOptions()) {
        std::string shortLines = MarkupText(rng, (std::size_t{2} << 20) + 12345, false);
        std::replace(shortLines.begin(), shortLines.end(), '\x1A', 'z');
        if ((textEnd = !textEnd)) {
            shortLines[shortLines.size() - 1000] = '\x1A';
        }
        ExpectSameAsLiteralWalk(shortLines, Defaults(), options, 1, 1u << 30, kReadBlock);
        ExpectSameAsLiteralWalk(shortLines, Defaults(), options, 2, 1u << 30, 4096);
    }
}

// A few lines longer than a read block, with matches and comment markers
// crowded around every block boundary (where streamed pieces are large, the
// boundaries fall near multiples of the block size) and sparse elsewhere,
// so that the literal walk's editing of the line stays affordable.
std::string LongLineText(std::mt19937& rng, std::size_t lines, std::size_t lineSize) {
    static const std::vector<std::string> planted = {
        "\xE4", "\xDF", "(c)", "<!--",     "-->",       "//-->",         "\n",       "ab", "<!",
        "--",   "(",    "//",  "<script>", "</script>", "<style a='>'>", "</STYLE ",
    };
    std::string text;
    for (std::size_t l = 0; l < lines; ++l) {
        const std::size_t start = text.size();
        while (text.size() - start < lineSize) {
            const std::size_t at = text.size();
            const std::size_t nearBoundary = std::min(at % kReadBlock, kReadBlock - at % kReadBlock);
            if (nearBoundary < 48 || rng() % 2000 == 0) {
                text += planted[rng() % planted.size()];
            } else {
                text.push_back(static_cast<char>('d' + rng() % 20));
            }
        }
        text += rng() % 2 == 0 ? "\r\n" : "\r";
    }
    return text;
}

TEST(Differential, LinesLongerThanAReadBlock) {
    std::mt19937 rng(99);
    const std::string text = LongLineText(rng, 3, kReadBlock * 2 + 12345);
    // The literal walk pays for every edit of a line with the line's length,
    // so only lists whose walk ends soon are affordable here: those whose
    // replacements, from their second byte on, hold no byte that begins a
    // search text, and one hand-made list that does and still ends.
    const auto endsSoon = [](const std::vector<std::string>& entries) {
        const MatchRules rules(testing::AsUnicode(entries), false);
        const EncodedEntries& bytes = EntriesIn(rules, TextEncoding::Windows1252);
        for (const auto& search : bytes.search) {
            if (search.empty()) {
                return false;
            }
            for (const auto& replacement : bytes.replacement) {
                if (replacement.find(search[0], 1) != std::string::npos) {
                    return false;
                }
            }
        }
        return true;
    };
    std::vector<std::vector<std::string>> lists = {Defaults(), {"ab-->b(c)", "b-->\xE4", "(c)-->&copy;"}};
    while (lists.size() < 6) {
        auto entries = AdversarialEntries(rng);
        if (endsSoon(entries)) {
            lists.push_back(std::move(entries));
        }
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE("list " + std::to_string(i));
        // Two combinations of the options for each list, all of them over the lists.
        const auto all = AllOptions();
        for (const std::size_t k : {i, i + 3}) {
            ExpectSameAsLiteralWalk(text, lists[i], all[k % all.size()], static_cast<std::uint32_t>(i), 4 * text.size(),
                                    kReadBlock + 777);
        }
    }
}

// A footer of a few hundred bytes, as a page might get one, holding bytes the
// default entries convert.
std::string Footer() {
    std::string footer = "<footer class=\"site\">\r\n";
    for (int i = 0; i < 6; ++i) {
        footer +=
            "<p>Gesch\xE4"
            "ftsstelle M\xFC"
            "nchen, Stra\xDF"
            "e " +
            std::to_string(i) + " (c) Verein</p>";
    }
    return footer + "</footer>";
}

const std::string kSpanAuml = "\xE4--><span lang=\"de\">&auml;</span>";

// Replacements of hundreds of bytes move the bytes ahead of the walk in its
// storage; the entries after such a replacement must test the line where it
// now stands, and no search text may reach past its line end.
TEST(Differential, LongReplacements) {
    const std::string xs(300, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> entries;
        bool skipComments;
    };
    const std::vector<Case> cases = {
        {"later entry is not tested again at the moved position", "a\r\n", {"x-->z", "a-->" + xs}, false},
        {"later entry tests the moved line", "ab\r\nab", {"a-->" + xs, "xx-->y"}, false},
        // The second replacement moves the bytes ahead while the position
        // lies at the very start of the storage; the third entry must not
        // see the line's CR LF.
        {"search text with CR LF after two long replacements",
         "a\r\nbbb\r\n",
         {"a-->" + std::string(257, 'x'), std::string(257, 'x') + "-->" + std::string(300, 'y'),
          std::string(300, 'y') + "\r\n-->z"},
         false},
        {"search text with CR LF finds the CR LF a replacement inserted", "a\r\nb", {"a-->x\r\ny", "\r\n-->+"}, false},
        {"search text with CR never finds the file's line end", "a\rb\r\nc", {"\r-->!", "a\r-->!", "\r\n-->!"}, false},
        {"span around every umlaut, then entries inside the spans",
         [] {
             std::mt19937 rng(5);
             return testing::RandomText(rng, 4000);
         }(),
         {kSpanAuml, "lang-->xml:lang", "&auml;-->" + xs, testing::kCopy},
         true},
        {"footer holding umlauts the later entries convert",
         "<p>\xE4</p><div id=\"fuss\"></div></body>\r\n</html>",
         {"<div id=\"fuss\"></div>-->" + Footer(), "\xE4-->&auml;", "\xFC-->&uuml;", "\xDF-->&szlig;", testing::kCopy},
         true},
        {"footer inside a comment stays unconverted",
         "<!-- <div id=\"fuss\"></div> -->\xE4",
         {"<div id=\"fuss\"></div>-->" + Footer(), kSpanAuml, testing::kCopy},
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        for (const std::size_t largestPiece : {std::size_t{1}, std::size_t{7}, kReadBlock}) {
            EXPECT_TRUE(ExpectSameAsLiteralWalk(c.text, c.entries, c.skipComments, static_cast<std::uint32_t>(i),
                                                reference::StepsWithinEngineLimits(c.entries), largestPiece))
                << "the literal walk should end";
        }
    }
}

// Entry lists whose replacements run to hundreds of bytes and hold what
// other entries search for.
std::vector<std::string> LongReplacementEntries(std::mt19937& rng) {
    // Some search texts are as long as a replacement, or reach past its end
    // into a line end, so that they match only where the walk tests the line
    // exactly where it now stands.
    static const std::vector<std::string> searches = {
        "\xE4",
        "\xFC",
        "a",
        "x",
        "xx",
        "y",
        "span",
        "lang",
        "</span>",
        "(c)",
        "\r",
        "\n",
        "\r\n",
        "x\r\n",
        "<!--",
        "<!",
        "-",
        "</body>",
        "p>",
        "",
        std::string(255, 'x'),
        std::string(257, 'x'),
        std::string(300, 'y') + "\r\n",
        "<footer class=\"site\">\r\n",
        std::string(40, 'y'),
    };
    static const std::vector<std::string> replacements = {
        "<span lang=\"de\">&auml;</span>",
        Footer(),
        std::string(255, 'x'),
        std::string(257, 'x'),
        std::string(300, 'y'),
        "&auml;",
        "a",
        "x",
        "\r\n",
        "<!--",
        "-->",
        "",
        "(c)",
        "<span>",
    };
    // A piece of an earlier replacement, from its start or anywhere, at times
    // followed by a line end.
    const auto pieceOf = [&](const std::string& replacement) -> std::string {
        const std::size_t start = rng() % 2 == 0 ? 0 : rng() % replacement.size();
        std::string piece = replacement.substr(start, 1 + rng() % (replacement.size() - start));
        if (rng() % 4 == 0) {
            piece += "\r\n";
        }
        return piece.find("-->") == std::string::npos ? piece : "x";
    };
    std::vector<std::string> entries;
    std::string earlier;
    const std::size_t n = 1 + rng() % 5;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string search =
            !earlier.empty() && rng() % 2 == 0 ? pieceOf(earlier) : searches[rng() % searches.size()];
        std::string replacement;
        for (std::size_t k = rng() % 3; k > 0; --k) {
            replacement += replacements[rng() % replacements.size()];
        }
        if (!replacement.empty()) {
            earlier = replacement;
        }
        entries.push_back(search + "-->" + replacement);
    }
    return entries;
}

TEST(Differential, RandomListsWithLongReplacements) {
    std::mt19937 rng(20260309);
    int converted = 0;
    constexpr int kRounds = 400;
    for (int round = 0; round < kRounds; ++round) {
        // The storage moves most often for replacements near its start.
        const std::string text = testing::RandomText(rng, round % 2 == 0 ? rng() % 12 : rng() % 700);
        const auto entries = LongReplacementEntries(rng);
        const WalkOptions options{rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0 ? LineEnds::Keep : LineEnds::CrLf};
        const std::size_t largestPiece = 1 + rng() % 64;
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint64_t maxSteps =
            std::min<std::uint64_t>(4 * text.size() + 4000, reference::StepsWithinEngineLimits(entries));
        if (ExpectSameAsLiteralWalk(text, entries, options, static_cast<std::uint32_t>(round), maxSteps,
                                    largestPiece)) {
            ++converted;
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(converted, kRounds / 3) << "too few conversions ended to compare";
}

}  // namespace
}  // namespace veradiroz
