// The move to UTF-8's fast passes (the tokenizer's bulk pass over ordinary
// tags, the recoding of ASCII runs a vector at a time) against its plain
// ones, which step every tag and every byte, on random pages: the same
// bytes, places and findings, or the same refusal. The simd runs of the
// engine tests repeat this at each vector level.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recode/to_utf8.h"
#include "veradiroz/file_error.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz {
namespace {

// Pieces of pages, among them those the move reads (declarations, forms,
// links with queries) in every place that hides them (comments, scripts,
// values, CDATA, RCDATA) and the odd shapes that send the bulk pass to the
// states. "\xE4" stands for a character beyond ASCII in the page's encoding.
const std::vector<std::string> kPieces = {
    "<meta charset=windows-1252>",
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">",
    "<mEtA CharSet=\"utf-8\"/>",
    "<meta name=x content=\"y?z\">",
    "<meta=x charset=latin1>",
    "<metax charset=latin1>",
    "<form action=\"/s?q=\xE4\">",
    "<FORM method=get>",
    "<fo",
    "<a href=\"x?a=\xE4\">",
    "<a href='y?b=1'>",
    "<A HREF=z?c=&auml;>",
    "<a title=\"a>b\" href=\"?q=\xE4\">",
    "<a href=\"open?",
    "<img src=\"p.png?\xE4\" alt=\"\xE4\">",
    "<link rel=x href=\"/c.css?v=\xE4\">",
    "<iframe src=\"a?b=\xE4\"></iframe>",
    "<p class=\"x\">",
    "</p>",
    "<br/>",
    "<div a=\"1\"b c='2'>",
    "<x =y>",
    "< p>",
    "<!-- <meta charset=latin1> <a href=\"?\xE4\"> -->",
    "<!--",
    "-->",
    "<!DOCTYPE html>",
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
    "<script>var s='<meta charset=x>'; if (a<b) {}</script>",
    "<script>",
    "</script>",
    "<style>p{}</style>",
    "<svg><![CDATA[<meta charset=x>]]></svg>",
    "<math><mi>x</mi></math>",
    "<title>T\xE4<meta charset=x></title>",
    "<textarea><form action=\"?\xE4\"></textarea>",
    // Read both ways: what follows </noscript> may be style text or a
    // comment with scripting off.
    "<noscript><style></noscript>&auml;</style>",
    "<noscript><!--</noscript>",
    "<noscript>&uuml;</noscript>",
    "-->",
    " text \xE4\xF6\xFC\xDF ",
    "&auml; &amp; &#228; &#150; &copy 2000 &nbsp;",
    "\r\n",
    "\n",
    "\r",
    "<",
    ">",
    "\"",
    "'",
    "=",
    "?",
    "&",
    "\xE4",
    "\x1A",
};

std::string RandomPage(std::mt19937& rng, bool utf8, std::size_t most = 600, bool randomBytes = true) {
    std::string page;
    const std::size_t pieces = std::uniform_int_distribution<std::size_t>(0, most)(rng);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (std::size_t i = 0; i < pieces; ++i) {
        const int roll = percent(rng);
        if (roll < 20) {
            // Plain text and plain tags, which the bulk pass takes in bulk.
            page += roll < 10 ? "Lorem ipsum dolor sit amet, consectetur " : "<span class=\"c\" id=n>x</span>";
            continue;
        }
        if (roll < 23 && randomBytes) {
            page.push_back(static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng)));
            continue;
        }
        std::string piece = kPieces[pick(rng)];
        if (piece == "\x1A" && percent(rng) < 80) {
            continue;  // the end of the text, rare
        }
        for (char& c : piece) {
            if (c >= 'a' && c <= 'z' && percent(rng) < 5) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        if (utf8) {
            std::string recoded;
            for (const char c : piece) {
                if (c == '\xE4' && percent(rng) < 97) {
                    recoded += "\xC3\xA4";
                } else {
                    recoded.push_back(c);
                }
            }
            piece = recoded;
        }
        page += piece;
    }
    return page;
}

// What a move gives, refusals included, as one comparable value.
struct Outcome {
    std::string refused;
    Utf8Text moved;
};

Outcome Move(const std::string& page, const Utf8Job& job, bool xml, recode::Passes passes) {
    Outcome outcome;
    try {
        recode::MoveToUtf8(page, job, xml, outcome.moved, &outcome.moved.places, {}, passes);
    } catch (const FileError& e) {
        outcome.refused = e.what();
    }
    return outcome;
}

// A Windows-1252 page long enough that its markup is scanned on a thread
// beside the writing (pages of 2 MiB and more): random pages one after
// another, with no 0x1A that would end its markup early and no random
// bytes, whose pairs could read as UTF-8 and make the page mixed.
std::string LongPage(std::mt19937& rng) {
    std::string page = "<meta charset=windows-1252>";
    while (page.size() < (std::size_t{5} << 19)) {
        page += RandomPage(rng, false, 3000, false);
    }
    std::erase(page, '\x1A');
    return page;
}

TEST(ToUtf8Passes, FastPassesMoveRandomPagesAsThePlainOnes) {
    struct Case {
        const char* name;
        unsigned seed;
        bool utf8;
        Utf8Job job;
        bool xml;
        bool long_ = false;
    };
    const std::vector<Case> cases = {
        {"Windows-1252, decided", 1, false, {}, false},
        {"Windows-1252, chosen", 2, false, {EncodingChoice::Windows1252}, false},
        {"ISO-8859-15, chosen", 3, false, {EncodingChoice::Iso8859_15}, false},
        {"read as XML", 4, false, {}, true},
        {"references decoded", 5, false, {EncodingChoice::Automatic, true}, false},
        {"UTF-8, a few bytes not", 6, true, {}, false},
        {"UTF-8, repaired", 7, true, {EncodingChoice::Automatic, false, true, true}, false},
        {"UTF-8, decoded, as XML", 8, true, {EncodingChoice::Automatic, true, true, false}, true},
        {"long", 9, false, {}, false, true},
        {"long, references decoded", 10, false, {EncodingChoice::Automatic, true}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        for (int round = 0; round < (c.long_ ? 3 : 60); ++round) {
            const std::string page = c.long_ ? LongPage(rng) : RandomPage(rng, c.utf8);
            const Outcome fast = Move(page, c.job, c.xml, recode::Passes::Fast);
            const Outcome plain = Move(page, c.job, c.xml, recode::Passes::Plain);
            ASSERT_EQ(fast.refused, plain.refused) << "round " << round;
            ASSERT_TRUE(!c.long_ || fast.refused.empty()) << fast.refused;
            ASSERT_EQ(fast.moved.changed, plain.moved.changed) << "round " << round;
            ASSERT_EQ(fast.moved.text, plain.moved.text) << "round " << round;
            ASSERT_EQ(fast.moved.places, plain.moved.places) << "round " << round;
            ASSERT_EQ(fast.moved.placeCount, plain.moved.placeCount) << "round " << round;
            ASSERT_EQ(fast.moved.sendsNonAscii, plain.moved.sendsNonAscii) << "round " << round;
            ASSERT_EQ(fast.moved.findings, plain.moved.findings) << "round " << round;
        }
    }
}

// Pages dense with characters beyond ASCII, up to one of three bytes in
// UTF-8 ("€") for every byte, between ASCII runs about the vector widths
// long: the recoding makes room as they need it, piece after piece.
TEST(ToUtf8Passes, PagesDenseWithCharactersBeyondAscii) {
    for (const std::size_t ascii : {0, 1, 15, 16, 17, 31, 32, 33, 64}) {
        for (const std::string high : {"\x80", "\xE4", "\x80\xFC\xE4"}) {
            SCOPED_TRACE(::testing::Message() << ascii << " ASCII bytes between, then " << high.size());
            std::string page = "<meta charset=windows-1252>";
            const std::size_t size = ascii == 0 ? (std::size_t{3} << 19) : (std::size_t{1} << 17);
            while (page.size() < size) {
                page += std::string(ascii, 'a') + high;
            }
            const Outcome fast = Move(page, {}, false, recode::Passes::Fast);
            const Outcome plain = Move(page, {}, false, recode::Passes::Plain);
            ASSERT_TRUE(fast.refused.empty()) << fast.refused;
            EXPECT_EQ(fast.moved.text, plain.moved.text);
            EXPECT_EQ(fast.moved.places, plain.moved.places);
            EXPECT_EQ(fast.moved.placeCount, plain.moved.placeCount);
        }
    }
}

// A NUL byte refuses a page only within its markup, before the first 0x1A;
// the vector kernels find both in any place of their blocks and tails.
TEST(ToUtf8Passes, NulRefusesOnlyBeforeTheFirstSubstitute) {
    const std::string base = "<p>" + std::string(130, 'a') + "\xE4</p>";
    for (std::size_t nul = 0; nul < base.size(); ++nul) {
        for (const std::size_t sub : {std::string::npos, nul / 2, nul + 1, nul + 33}) {
            SCOPED_TRACE(::testing::Message() << "NUL at " << nul << ", 0x1A at " << sub);
            std::string page = base;
            page[nul] = '\0';
            if (sub < page.size() && sub != nul) {
                page[sub] = '\x1A';
            }
            const bool refused = sub >= page.size() || sub == nul || nul < sub;
            const Outcome fast = Move(page, {}, false, recode::Passes::Fast);
            const Outcome plain = Move(page, {}, false, recode::Passes::Plain);
            EXPECT_EQ(!fast.refused.empty(), refused);
            EXPECT_EQ(fast.refused, plain.refused);
            EXPECT_EQ(fast.moved.text, plain.moved.text);
        }
    }
}

// A write that fails while the markup of a long page is still being
// scanned beside it: the failure reaches the caller, and the scan ends with
// it.
TEST(ToUtf8Passes, AFailedWriteEndsTheScanBesideIt) {
    std::mt19937 rng(12);
    const std::string page = LongPage(rng) + "\xE4";
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(failAt);
        Utf8Text moved;
        std::size_t pieces = 0;
        EXPECT_THROW(recode::MoveToUtf8(page, {}, false, moved, nullptr,
                                        [&](std::string_view) {
                                            if (pieces++ == failAt) {
                                                throw FileError(FileFault::DiskFull, 28);
                                            }
                                        }),
                     FileError);
    }
}

}  // namespace
}  // namespace veradiroz
