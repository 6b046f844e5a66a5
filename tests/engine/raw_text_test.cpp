#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/reference_walk.h"
#include "html/bulk_pass.h"
#include "html/tokenizer.h"
#include "walk/scan_ahead.h"
#include "simd/text_marks.h"
#include "simd/simd_level.h"
#include "veradiroz/file_error.h"
#include "veradiroz/matching.h"

namespace veradiroz {
namespace {

// The text with every run of raw-text bytes in brackets, fed one byte at a
// time. The cases below use no brackets of their own.
std::string MarkRawText(const std::string& text) {
    html::Tokenizer state;
    std::string marked;
    bool inside = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool raw = state.IsRawText(c);
        if (raw != inside) {
            marked += raw ? '[' : ']';
            inside = raw;
        }
        marked += ch;
        state.Feed(c);
    }
    return marked;
}

// The text with raw text in braces and attribute values between bars, fed
// one byte at a time with every value reported.
std::string MarkRegions(const std::string& text, bool xml) {
    html::ScanRules rules;
    rules.xml = xml;
    std::array<bool, 256> every{};
    every.fill(true);
    rules.ReportValues(every);
    html::Tokenizer state(&rules);
    std::string marked;
    html::Region inside = html::Region::Text;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const html::Region here = state.IsRawText(c)          ? html::Region::RawText
                                  : state.IsAttributeValue(c) ? html::Region::AttributeValue
                                                              : html::Region::Text;
        if (here != inside) {
            marked += inside == html::Region::RawText ? "}" : inside == html::Region::AttributeValue ? "|" : "";
            marked += here == html::Region::RawText ? "{" : here == html::Region::AttributeValue ? "|" : "";
            inside = here;
        }
        marked += ch;
        state.Feed(c);
    }
    return marked;
}

// The rule sets a scan runs under: none, every attribute value, XML, and
// with few, the values of the tags holding "(".
std::vector<html::ScanRules> RuleSets(bool few = true) {
    std::array<bool, 256> every{};
    every.fill(true);
    html::ScanRules values;
    values.ReportValues(every);
    // One byte, found with the tags' marks, as for the defaults' "(".
    std::array<bool, 256> paren{};
    paren['('] = true;
    html::ScanRules fewValues;
    fewValues.ReportValues(paren);
    html::ScanRules xml;
    xml.xml = true;
    html::ScanRules names;
    names.ReportValues(every);
    names.ReportNames(every);
    html::ScanRules literal = names;
    literal.literalElements = true;
    if (!few) {
        return {html::ScanRules{}, values, xml, names, literal};
    }
    // As for the defaults: values where "(" is, names where "(" or an
    // umlaut is (every byte above 127 stands for them).
    std::array<bool, 256> umlauts = paren;
    for (const std::size_t c : {0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC}) {
        umlauts[c] = true;
    }
    html::ScanRules fewNames;
    fewNames.ReportValues(paren);
    fewNames.ReportNames(umlauts);
    // Only umlauts, found with the mark of bytes above 127 alone.
    umlauts['('] = false;
    html::ScanRules highNames;
    highNames.ReportNames(umlauts);
    // As for the defaults, whose "(c)" is kept out of code; and code
    // alone, as with the attribute rule off.
    html::ScanRules defaults = fewNames;
    defaults.literalElements = true;
    html::ScanRules codeAlone;
    codeAlone.literalElements = true;
    return {html::ScanRules{}, values, xml, fewValues, names, fewNames, highNames, literal, defaults, codeAlone};
}

// Random pieces, one after another, up to at least size bytes.
std::string TextOfPieces(std::mt19937& rng, const std::vector<std::string>& pieces, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += pieces[rng() % pieces.size()];
    }
    return text;
}

std::string Unmarked(std::string marked) {
    std::erase(marked, '[');
    std::erase(marked, ']');
    return marked;
}

TEST(Tokenizer, Cases) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"script", "<script>[a</script]>b"},
        {"script written in upper case", "<SCRIPT>[a</Script]>b"},
        {"attributes before the text", R"(<script type="application/ld+json">[{"name": "J"}</script]>b)"},
        {"> inside quoted values", R"(<script data-a="x>y" data-b='>'>[a</script]>b)"},
        {"> ends an unquoted value", "<script data-a=x>[y>a</script]>b"},
        {"self-closing slash is ignored", "<script/>[a</script]>b"},
        {"whitespace after the end tag's name", "<script>[a</script] >b"},
        {"slash after the end tag's name", "<script>[a</script]/>b"},
        {"line end after the end tag's name", "<script>[a</script]\r\n>b"},
        {"longer end tag name does not end it", "<script>[a</scriptx>b</script]>c"},
        {"end tag of another element does not end it", "<style>[a</script>b</style]>c"},
        {"end tag cut short by the end of the text", "<script>[a</script"},
        {"script spanning lines", "<script>[\r\nvar s;\r\n</script]>\r\nb"},
        {"script never closed", "<script>[a\r\nb"},
        {"script inside a comment", "<!-- <script> -->a"},
        {"comment inside a script", "<script>[<!-- a --></script]>b"},
        {"--!> closes a comment", "<!-- a --!><script>[b</script]>c"},
        {"<!--> is a whole comment", "<!--><script>[b</script]>c"},
        {"style", R"(<style>[p:before { content: "H" }</style]>b)"},
        {"xmp", "<xmp>[<b>a</xmp]>b"},
        {"iframe", "<iframe src=x>[a</iframe]>b"},
        {"noembed", "<noembed>[a</noembed]>b"},
        {"noframes", "<noframes>[a</noframes]>b"},
        {"plaintext never ends", "<plaintext>[a</plaintext>b"},
        {"title is not raw and hides tags", "<title><script></title>a"},
        {"textarea is not raw and hides tags", "<textarea><style></textarea>a"},
        {"start tag inside an attribute value", R"(<a title="<script>">b)"},
        {"start tag inside a declaration", "<!DOCTYPE html><?x <script> ?><!x <style>>a"},
        {"other names are no raw-text elements", "<scriptx>a<scrip>b</script>"},
        {"< and a space start no tag", "< script>a"},
        {"end tag's attributes are tag, not text", R"(<script>[a</script] x=">"><style>[b)"},
        {"script that writes a script", "<script>[<!--<script>a</script>b--></script]>c"},
        {"script escape without a nested script", "<script>[<!--a</script]>b"},
        {"escape closed before the nested end tag", "<script>[<!--<script>a--></script]>b"},
        {"nested end tag name must be exact", "<script>[<!--<script>a</scripts>b--></script]>c"},
        // Readers with scripting on, as browsers by default, take it as raw text.
        {"noscript", "<noscript>[<p>\xE4</p></noscript]>b"},
        {"noscript hides a textarea", "<noscript>[<textarea></noscript]><[script>\xDC</script]>"},
        // Read with scripting off, its content is markup: raw text or a
        // comment open there at </noscript> runs on, and what either
        // reading takes for raw text or a comment is left alone.
        {"style open at </noscript>", "<noscript>[<style></noscript> \xFC </style]>b"},
        {"upper case", "<NOSCRIPT>[<STYLE></NOSCRIPT>\xFC</Style]>b"},
        {"script open at </noscript>", "<noscript>[<script>a</noscript>\xFC</script]>b"},
        {"comment open at </noscript>", "<noscript>[<!--</noscript> \xFC --]>b"},
        {"comment closed inside", "<noscript>[<!-- a --></noscript]>b"},
        {"textarea's text is text either way, its tags are not", "<noscript>[<textarea></noscript]>\xFC<[/textarea]>b"},
        {"a raw text of each reading", "<noscript>[<style></noscript><script>a</style>\xFC</script]>b"},
        {"noscript again while the readings differ",
         "<noscript>[<style></noscript><noscript>a</style>\xFC</noscript]>b"},
        {"nested noscript is markup with scripting off", "<noscript>[<noscript></noscript]>\xFC</noscript>b"},
        {"xmp open at </noscript>", "<noscript>[<xmp></noscript>\xFC</xmp]>b"},
        {"plaintext never ends either way", "<noscript>[<plaintext></noscript>\xFC</plaintext>b"},
        {"end of the text inside", "<noscript>[<iframe></noscript>\xFC"},
        {"in the head", "<head><noscript>[<style></noscript>\xFC</style]></head>"},
        // A comment that one reading opens inside the noscript and the
        // other only after </noscript> is not the same comment.
        {"comments opened apart", "<noscript>[<!--</noscript><!--\xE4--]>b"},
        {"comments opened apart, readings apart", "<noscript>[<svg><!--</noscript><!--\xE4--]>b"},
        {"comments opened together, readings still apart", "<noscript>[<svg></noscript]><!--\xE4-->b"},
        // Inside <svg> and <math> a <title> or <textarea> holds markup; at
        // SVG's title, desc and foreignObject and MathML's mi ... mtext,
        // HTML's rules are back.
        {"script in an SVG title", "<svg><title><script>[\xDC</script]></title></svg>"},
        {"style in an SVG title", "<svg><title><style>[\xF6</style]></title></svg>"},
        {"in a group, upper case", "<SVG><g><TITLE><SCRIPT>[a</SCRIPT]></TITLE></g></SVG>"},
        {"in desc and foreignObject", "<svg><desc><script>[a</script]></desc><foreignObject><style>[b</style]>"},
        {"an HTML title in the point is RCDATA", "<svg><title><title><script></title></title><script>[a</script]>"},
        {"a title after the point is foreign again", "<svg><title>x</title><title><script>[a</script]>"},
        {"svg in the point opens foreign content", "<svg><desc><svg><title><script>[a</script]>"},
        {"MathML's title is none of its points", "<math><title><script>[a</script]></title></math>"},
        {"svg in a MathML point", "<math><mi><svg><title><script>[a</script]>"},
        {"after </svg> HTML's title again", "<svg></svg><title><script></title>a"},
        {"a self-closing svg opens nothing", "<svg/><title><script></title>a"},
        {"textarea in svg holds markup", "<svg><textarea><script>[a</script]></textarea></svg>"},
        {"noscript in svg, read both ways", "<svg><noscript>[<style></noscript>a</style]>b</svg>"},
        {"and in a MathML point it is HTML's", "<math><mi><noscript>[<style></noscript>a</style]></mi></math>"},
    };
    for (const auto& [name, marked] : cases) {
        EXPECT_EQ(MarkRawText(Unmarked(marked)), marked) << name;
    }
}

TEST(Tokenizer, CdataAndAttributeValues) {
    const struct {
        const char* what;
        bool xml;
        std::string marked;
    } cases[] = {
        {"CDATA in svg", false, "<svg><![CDATA[{a<b>&amp;\xFC]]}></svg>"},
        {"CDATA in math, names in any case", false, "<MATH><![CDATA[{x]]}></Math><![CDATA[{y]]}>"},
        {"brackets inside CDATA", false, "<svg><![CDATA[{a]b]]c]]]}></svg>"},
        {"CDATA over lines", false, "<svg><![CDATA[{a\r\nb]]}>\r\n</svg>"},
        {"CDATA outside foreign content is a bogus comment", false, "<![CDATA[{a}>b]]>"},
        {"after </svg>", false, "<svg></svg><![CDATA[{a]]}>"},
        {"self-closing svg opens nothing", false, "<svg/><![CDATA[{a]]}><![CDATA[{]]}>"},
        {"no CDATA without the whole keyword", false, "<![CDAT[a]]>"},
        {"nested svg", false, "<svg><svg></svg><![CDATA[{a]]}></svg>"},
        {"the other root's end tag closes nothing", false, "<svg></math><![CDATA[{a>b]]}></svg>"},
        {"CDATA's keyword is case-sensitive", false, "<svg><![cdata[a]]>"},
        {"an svg in a comment opens nothing", false, "<!--<svg>--><![CDATA[{a}>b]]>"},
        {"CDATA everywhere in XML", true, "<p><![CDATA[{a]]}></p>"},
        {"double-quoted value", false, "<a href=|\"x(c)|\">b"},
        {"single-quoted value after blanks", false, "<a b=| 'v|'>"},
        {"unquoted value", false, "<a b=|x(c)| c=|y|>z"},
        {"empty value", false, "<a b=|\"|\">"},
        {"no value", false, "<input disabled>"},
        {"a value holding >", false, "<a title=|\"a>b|\">c"},
        {"values of a script's tags", false, "<script src=|\"a|\">{x</script} x=|\">|\">"},
        {"comment-like text in a value", false, "<a title=|'<!--|'>b"},
        {"a value open at </noscript>", false, "<noscript>{<a title=\"</noscript>\xFC\"}>b"},
        {"a value that closes inside noscript", false, "<noscript>{<a title=\"x\"></noscript}>b"},
    };
    for (const auto& c : cases) {
        std::string plain = c.marked;
        std::erase(plain, '{');
        std::erase(plain, '}');
        std::erase(plain, '|');
        EXPECT_EQ(MarkRegions(plain, c.xml), c.marked) << c.what;
    }
}

// The walk feeds bytes in blocks of any size; the state must come out the
// same wherever a block ends, and Pass must stop right after a byte that
// changes the phase. The pages are long enough for Pass's way through
// ordinary tags many at a time.
TEST(Tokenizer, PassResumesAtAnyByte) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {
        "<script>",
        "</script>",
        "</SCRIPT ",
        "<style x='>'>",
        "</style>",
        "<!--",
        "-->",
        "--!>",
        "<",
        ">",
        "/",
        "-",
        "!",
        "\"",
        "'",
        "=",
        " ",
        "\r\n",
        "a",
        "script",
        "<title>",
        "</title>",
        "<plaintext>",
        "<p>",
        "</p>",
        "<a href=\"x>y\">",
        "</a>",
        "<span class='s'>",
        "<td>",
        "<b x=1>",
        "text and more text ",
        "<img alt=\"\" src=x>",
        "<a b=c=\"d>\">",
        "<x =\">\">",
        "<a\"b>",
        "<p/>",
        "</p x=\">\">",
        "<?x>",
        // Tags longer than the 64 bytes taken at once, with ">" and "<script>"
        // in values that cross from one such stretch into the next.
        "<a href=\"https://example.org/a/rather/long/path/that/runs/on>and/on.html\" title='x>y'>",
        "<div class=box data-note=\"a note with > and <script> in it that is long enough\" id=b>",
        "<scripts data-x=\"a value long enough to carry the tag past one stretch of text>\">",
        "<SCRIPT data-x=\"a value long enough to carry the tag past one stretch of text>\">",
        "<styl e=\"f\">",
        "<iframes>",
        "<xm>",
        "<titles x='>'>",
        "<svg>",
        "</svg>",
        "<title><script>",
        "<desc>",
        "</desc>",
        "<foreignObject x=1>",
        "<math><mi>",
        "</mi>",
        // Code, whose text is literal.
        "<pre>",
        "</pre>",
        "<CODE class=\"c\">",
        "</code >",
        "<kbd/>",
        "</kbd>",
        "<tt>",
        "</tt>",
        "<listing>",
        "<li>",
        "<precise>",
        "<noscript>",
        "</noscript>",
        "<![CDATA[",
        "]]>",
        "]",
        // Quotes that the masks over many tags must not take for values.
        "<a b= \"x>\">",
        "<a=\"x>\">",
        "<ab=\"c>\">",
        "<a b=x=\"y>\">",
        "<a b=\"x\"=\"y>\">",
        "<a/b=\"c>\">",
        "<a b=\"c\" d=e f=\"g>\">",
        "<a title=\"it's\" x='y>'>",
        "<a b='x\"y>'>",
        "<strong class=\"s\">",
        "<table x=\"y\">",
        "<a href=\"p.html\" title=\"t\">",
        "(",
        // Quotes that pair up, of which the first opens no value, so that
        // the ">" in the real value, open here, would pass for the tag's
        // end, and a "<script>" after it for a tag.
        "<a=\"x b=\"y>",
        "<a xy\"z b=\"w>",
        "<a =\"x b=\"y>",
        "<a b=x=\"y c=\"z>",
    };
    // Every value reported, so that bytes fed one by one find them all.
    const std::vector<html::ScanRules> ruleSets = RuleSets(false);
    for (int round = 0; round < 3000; ++round) {
        // Now and then a text longer than the masks made at once.
        const std::size_t size = round % 16 == 0 ? 4000 + rng() % 12000 : 80 + rng() % 400;
        const std::string text = TextOfPieces(rng, pieces, size);
        const html::ScanRules* rules = &ruleSets[static_cast<std::size_t>(round) % ruleSets.size()];
        html::Tokenizer fed(rules);
        std::vector<html::Tokenizer> after;  // state after each byte
        for (const char c : text) {
            fed.Feed(static_cast<unsigned char>(c));
            after.push_back(fed);
        }
        html::Tokenizer passed(rules);
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t piece = 1 + rng() % (text.size() - at);
            const auto phase = passed.CurrentPhase();
            const std::size_t n = passed.Pass(text.data() + at, piece);
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, piece);
            for (std::size_t k = at; k + 1 < at + n; ++k) {
                ASSERT_EQ(after[k].CurrentPhase(), phase)
                    << "round " << round << " passed a change at " << k << ": " << text;
            }
            at += n;
            ASSERT_EQ(passed, after[at - 1]) << "round " << round << " at " << at << ": " << text;
            if (n < piece) {
                ASSERT_NE(passed.CurrentPhase(), phase) << "round " << round << " stopped early at " << at;
            }
        }
    }
}

// Every kernel gives the scalar one's masks, for every byte value and
// bytes of the classes next to each other, with the pairs of the names the
// bulk pass looks for and with more first bytes than the groups have room
// for.
TEST(TextMarks, KernelsAgree) {
    std::mt19937 rng(5);
    const std::string classes = "<>\"'=/ \t\n\f\r\vaZz@[`{!?(-sScCtTiImMnNpPxX\x80\xF3";
    using Kernel = void (*)(const char*, std::size_t, const simd::MarkRules&, simd::TextMarks&);
    std::vector<std::pair<const char*, Kernel>> kernels = {{"sse2", simd::FindTextMarksSse2}};
    if (simd::SimdAvailable() >= simd::SimdLevel::Avx2) {
        kernels.emplace_back("avx2", simd::FindTextMarksAvx2);
    }
    const html::TakenTags switching{};
    const html::TakenTags many{"meta", "form", "code", "kbd", "var", "listing", "dfn", "bdi", "abbr", "big"};
    for (int round = 0; round < 300; ++round) {
        const std::size_t windows = 1 + rng() % 5;
        std::string bytes(64 * windows + 2, '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = round % 2 == 0 ? static_cast<char>(rng()) : classes[rng() % classes.size()];
        }
        simd::MarkRules rules{};
        rules.value0 = round % 3 == 0 ? '(' : static_cast<char>(rng());
        rules.value1 = round % 3 == 0 ? '(' : static_cast<char>(rng());
        rules.values = round % 7 != 3;
        rules.high = round % 4 == 1;
        rules.NamePairs(round % 5 == 0 ? many.Pairs() : switching.Pairs());
        auto want = std::make_unique<simd::TextMarks>();
        simd::FindTextMarksScalar(bytes.data(), windows, rules, *want);
        for (const auto& [name, kernel] : kernels) {
            auto got = std::make_unique<simd::TextMarks>();
            kernel(bytes.data(), windows, rules, *got);
            for (std::size_t w = 0; w < windows; ++w) {
                const std::pair<const simd::TextMarks::Masks*, const simd::TextMarks::Masks*> masks[] = {
                    {&want->lt, &got->lt},         {&want->gt, &got->gt},
                    {&want->dq, &got->dq},         {&want->sq, &got->sq},
                    {&want->sep, &got->sep},       {&want->value, &got->value},
                    {&want->high, &got->high},     {&want->open, &got->open},
                    {&want->named, &got->named},   {&want->beforeValue, &got->beforeValue},
                    {&want->bareEq, &got->bareEq},
                };
                for (std::size_t m = 0; m < std::size(masks); ++m) {
                    if ((masks[m].first == &want->value && !rules.values) ||
                        (masks[m].first == &want->high && !rules.high)) {
                        continue;  // not asked for
                    }
                    ASSERT_EQ((*masks[m].first)[w], (*masks[m].second)[w])
                        << name << " mask " << m << " window " << w << " round " << round;
                }
            }
        }
    }
}

// The names' pairs that the kernels let through: every pair asked for, and
// with no more first bytes than there are groups, none else.
TEST(TextMarks, NamePairsHoldEveryPairAskedFor) {
    const html::TakenTags switching{};
    const html::TakenTags many{"meta", "form", "code", "kbd", "var", "listing", "dfn", "bdi", "abbr", "big"};
    for (const html::TakenTags* taken : {&switching, &many}) {
        simd::MarkRules rules{};
        rules.NamePairs(taken->Pairs());
        std::size_t rows = 0;
        for (const std::uint32_t row : taken->Pairs()) {
            rows += row != 0 ? 1 : 0;
        }
        for (std::size_t first = 0; first < 32; ++first) {
            for (std::size_t second = 0; second < 32; ++second) {
                const bool asked = ((taken->Pairs()[first] >> second) & 1) != 0;
                const bool passes = (rules.firstGroups[first] & rules.secondGroups[second]) != 0;
                if (asked) {
                    EXPECT_TRUE(passes) << first << " " << second;
                } else if (rows <= 8) {
                    EXPECT_FALSE(passes) << first << " " << second;
                }
            }
        }
    }
}

// The walk learns where raw text lies from runs scanned block by block:
// scanned as it reads them, or read through ScanAheadSource, which scans
// blocks ahead on a thread of its own once its first bytes are read (here
// after a few bytes, in tiny blocks, so that every boundary is crossed), or
// on several, each guessing its blocks (in blocks of up to a few KiB, so that
// the guesses meet the scan at their checkpoints, or miss them).
TEST(RawTextRuns, AgreeWithTheStateFedByteByByte) {
    std::mt19937 rng(11);
    const std::vector<std::string> pieces = {
        "<script>",
        "</script>",
        "</SCRIPT ",
        "<style x='>'>",
        "</style>",
        "<!--",
        "-->",
        "<",
        ">",
        "a",
        "text ",
        "<p>",
        "</p>",
        "<a href=\"x>y\">",
        "<title>",
        "</title>",
        "<plaintext>",
        "\r\n",
        "/",
        " ",
        "<svg>",
        "</svg>",
        "<title><script>",
        "<desc>",
        "</desc>",
        "<foreignObject x=1>",
        "<math><mi>",
        "</mi>",
        // Code, whose text is literal.
        "<pre>",
        "</pre>",
        "<CODE class=\"c\">",
        "</code >",
        "<kbd/>",
        "</kbd>",
        "<tt>",
        "</tt>",
        "<listing>",
        "<li>",
        "<precise>",
        "<noscript>",
        "</noscript>",
        "<![CDATA[",
        "]]>",
        "<a b=c>",
        "'",
        "(",
        "<a onclick=\"f(c)\">",
        "<img alt='(c)' src=x>",
        "<a href=/f(c)_x title=y>",
        "<a title=\"a long value to carry the tag past the sixty-four bytes seen at once (c)\">",
        "<p data-gr\xF6\xDF"
        "e=\"\xFC\">",
        "</ \xD6l>",
        "</\xD6l>",
        "<!\xD6>",
        "<?x \xE4?>",
        "<!DOCTYPE html SYSTEM \"\xE4\">",
        "<mein-element-\xE4>",
        "<a \xE4=1 b\xE4>",
        "\xE4",
    };
    const std::vector<html::ScanRules> ruleSets = RuleSets();
    using ReadOn = walk::ScanAheadSource::ReadOn;
    for (const int way : {0, 1, 2, 3}) {
        const bool ahead = way > 0;
        const ReadOn readOn = way == 3 ? ReadOn::OwnThread : way == 2 ? ReadOn::ScanThread : ReadOn::Caller;
        SCOPED_TRACE(way == 0   ? "scanned as read"
                     : way == 1 ? "scanned ahead"
                     : way == 2 ? "read and scanned ahead"
                                : "read ahead and scanned ahead");
        for (int round = 0; round < 500; ++round) {
            const std::string text = TextOfPieces(rng, pieces, 1 + rng() % 600);
            const html::ScanRules& rules = ruleSets[static_cast<std::size_t>(round) % ruleSets.size()];
            std::vector<html::Region> raw =
                rules.literalElements ? reference::RegionMaskWith(text, rules) : reference::RegionMask(text, rules.xml);
            html::ScanRules codeAlone;
            codeAlone.literalElements = true;
            const std::vector<html::Region> code = reference::RegionMaskWith(text, codeAlone);
            if (!rules.reportValues) {
                std::ranges::replace(raw, html::Region::AttributeValue, html::Region::Text);
            }
            if (!rules.reportNames) {
                std::ranges::replace(raw, html::Region::Name, html::Region::Text);
            }
            html::RawTextRuns runs(&rules);
            MemorySource source(text);
            std::optional<walk::ScanAheadSource> scanAhead;
            if (ahead) {
                scanAhead.emplace(source, runs, rng() % 200, 1 + rng() % 64, readOn);
            }
            std::string piece(100, '\0');
            std::size_t scanned = 0;
            for (std::uint64_t offset = 0; offset < text.size(); ++offset) {
                while (scanned <= offset) {
                    const std::size_t wanted = std::min<std::size_t>(1 + rng() % 100, text.size() - scanned);
                    if (ahead) {
                        const std::size_t n = scanAhead->Read(piece.data(), wanted);
                        ASSERT_GT(n, 0u);
                        ASSERT_EQ(piece.substr(0, n), text.substr(scanned, n)) << "round " << round;
                        scanned += n;
                    } else {
                        runs.Scan(text.data() + scanned, wanted);
                        scanned += wanted;
                    }
                }
                // With a few value bytes, only the values and names of tags
                // holding one must be reported: where a tag is taken byte by
                // byte (as across the end of a block) others may be too.
                const bool few = rules.fewValues;
                const auto partialAt = [&](std::uint64_t k) {
                    return k < raw.size() && (raw[k] == html::Region::AttributeValue || raw[k] == html::Region::Name);
                };
                const auto agrees = [&](html::Region told, std::uint64_t k) {
                    const bool partial = partialAt(k);
                    // Inside code, a tag passed in bulk reads as code, as it
                    // does where no names and values are reported.
                    if (few && told == html::Region::Literal && code[k] == html::Region::Literal &&
                        (raw[k] == html::Region::Text || partial)) {
                        return true;
                    }
                    if (!few || !partial || rules.valueBytes[static_cast<unsigned char>(text[k])]) {
                        return told == raw[k];
                    }
                    return told != html::Region::RawText;
                };
                const html::Region told = runs.RegionAt(offset);
                ASSERT_TRUE(agrees(told, offset))
                    << "round " << round << " offset " << offset << " told " << static_cast<int>(told) << " want "
                    << static_cast<int>(raw[offset]) << ": " << text;
                const std::uint64_t change = runs.NextChange(offset);
                if (change != html::RawTextRuns::kNoEnd) {
                    ASSERT_GT(change, offset);
                    ASSERT_LE(change, scanned);  // a run may begin right after the bytes scanned
                }
                // Nothing changes before the change told; a run that begins
                // at the end of what was scanned may yet turn out empty.
                const std::uint64_t same = std::min<std::uint64_t>(change, scanned);
                for (std::uint64_t k = offset; k < same; ++k) {
                    ASSERT_TRUE(agrees(told, k)) << "round " << round << " offset " << offset << " at " << k << " told "
                                                 << static_cast<int>(told) << " want " << static_cast<int>(raw[k])
                                                 << " near " << text.substr(k > 30 ? k - 30 : 0, 40) << ": " << text;
                }
            }
            if (ahead) {
                ASSERT_EQ(scanAhead->Read(piece.data(), piece.size()), 0u) << "round " << round;
            }
        }
    }
}

// The masks follow tags 64 bytes a word, carrying what a tag, a value and
// a name leave open into the next word: each tag of an odd shape, put at
// every place across the first two words' boundaries, is read as the
// states read it, and so are the scripts in and after it.
TEST(RawTextRuns, AgreeWhereverATagCrossesAWord) {
    const std::vector<std::string> tags = {
        "<a href=\"x>y\">",
        "<a=\"x>\">",
        "<a b =\"x>\">",
        "<a b=x title=\"y>\">",
        "<a title='x>'>",
        "<a b=\"c\" d=e f=\"g>\">",
        "<p class=\"x(c)\">",
        "<a title=\"Gr\xFC\xDF"
        "e\">",
        "<a data-gr\xFC\xDF"
        "e=\"x\">",
        "<strong x=\"y\">",
        "<stylex a=\"b\">",
        "<a b=\"x\"c=\"y>\">",
        "<ab=\"c>\">",
        "<a/b=\"c>\">",
        "</a x=\">\">",
        // Quotes that pair up, of which the first opens no value: the ">"
        // in the real value would pass for the tag's end.
        "<a=\"x b=\"y>\">",
        "<a xy\"z b=\"w>\">",
        "<a =\"x b=\"y>\">",
        "<a b=x=\"y c=\"z>\">",
    };
    const std::string after = "<script>var v=\"\xFC(c)\";</script>(c)\xFC<b>\xE4</b>";
    const std::vector<html::ScanRules> ruleSets = RuleSets();
    for (const std::string& tag : tags) {
        // A script opened right after the tag's first ">", which is
        // either in a value, or text when that ">" ends the tag.
        const std::size_t firstGt = tag.find('>') + 1;
        const std::string withScript = tag.substr(0, firstGt) + "<script>" + tag.substr(firstGt);
        for (std::size_t offset = 0; offset < 140; ++offset) {
            std::string text = std::string(offset, 'x') + withScript + after;
            text.resize(text.size() + 300, 'y');
            for (const html::ScanRules& rules : ruleSets) {
                std::vector<html::Region> raw = reference::RegionMask(text, rules.xml);
                if (!rules.reportValues) {
                    std::ranges::replace(raw, html::Region::AttributeValue, html::Region::Text);
                }
                if (!rules.reportNames) {
                    std::ranges::replace(raw, html::Region::Name, html::Region::Text);
                }
                html::RawTextRuns runs(&rules);
                runs.Scan(text.data(), text.size());
                for (std::size_t k = 0; k < text.size(); ++k) {
                    const html::Region told = runs.RegionAt(k);
                    // Values and names of tags without a byte asked for
                    // need not be told, nor values of tags whose bytes
                    // above 127 were asked for names alone.
                    const auto c = static_cast<unsigned char>(text[k]);
                    const bool partial = raw[k] == html::Region::AttributeValue || raw[k] == html::Region::Name;
                    const bool asked = rules.valueBytes[c] &&
                                       (c < 0x80 || rules.highInValues || raw[k] != html::Region::AttributeValue);
                    if (!rules.fewValues || !partial || asked) {
                        ASSERT_EQ(told, raw[k]) << "offset " << k << " of " << text;
                    } else {
                        ASSERT_NE(told, html::Region::RawText) << "offset " << k << " of " << text;
                    }
                }
            }
        }
    }
}

// Every way of reading and scanning ahead.
constexpr walk::ScanAheadSource::ReadOn kEveryWay[] = {
    walk::ScanAheadSource::ReadOn::Caller,
    walk::ScanAheadSource::ReadOn::ScanThread,
    walk::ScanAheadSource::ReadOn::OwnThread,
};

// A walk that copies nothing reads each block where it lies, after the few
// bytes it keeps from the bytes lent before (a line's unfinished end), which
// may lie in the block just freed or in the lender's own buffer.
TEST(ScanAheadSource, LendsEachBlockRightAfterWhatTheWalkKept) {
    std::mt19937 rng(5);
    std::string text;
    for (int i = 0; text.size() < 60000; ++i) {
        text += i % 5 == 0   ? "<script>\xE4<p></script>"
                : i % 5 == 1 ? "<!-- <script> -->"
                             : "text " + std::to_string(i);
        if (i % 1000 == 999) {
            text += '\x1A';
        }
    }
    std::vector<html::Region> want = reference::RegionMask(text, false);
    std::ranges::replace(want, html::Region::AttributeValue, html::Region::Text);
    std::ranges::replace(want, html::Region::Name, html::Region::Text);
    for (const walk::ScanAheadSource::ReadOn way : kEveryWay)
        for (const std::size_t syncBytes : {std::size_t{0}, std::size_t{3000}}) {
            SCOPED_TRACE("thread after " + std::to_string(syncBytes) + ", way " +
                         std::to_string(static_cast<int>(way)));
            MemorySource source(text);
            html::RawTextRuns runs;
            walk::ScanAheadSource scanAhead(source, runs, syncBytes, 1 + rng() % 5000, way);
            std::string_view lent;
            std::size_t at = 0;  // of the first byte after those kept
            for (;;) {
                const std::size_t keep = std::min<std::size_t>(lent.size(), rng() % 4 == 0 ? 0 : rng() % 300);
                const std::string kept(lent.substr(lent.size() - keep));
                const walk::ByteLender::Lent got = scanAhead.Lend(lent.substr(lent.size() - keep));
                lent = got.bytes;
                ASSERT_GE(lent.size(), keep);
                ASSERT_EQ(lent.substr(0, keep), kept);
                const std::size_t n = lent.size() - keep;
                if (n == 0) {
                    break;
                }
                ASSERT_EQ(lent.substr(keep), std::string_view(text).substr(at, n)) << "at " << at;
                for (const std::size_t end = at + n; at < end; ++at) {
                    ASSERT_EQ(runs.RegionAt(at), want[at]) << "offset " << at;
                }
            }
            EXPECT_EQ(at, text.size());
        }
}

// Reads a text through the walk's buffer as the walk does, passing a few
// bytes at a time: what it passed, with each line end and the text's end
// (0x1A) marked.
std::string ReadAsTheWalk(walk::WalkBuffer& buffer, std::size_t lookahead, std::mt19937& rng) {
    std::string read;
    for (;;) {
        if (buffer.Ahead().empty()) {
            if (buffer.AtLineEnd()) {
                read += buffer.EndLine() == walk::LineEnd::CrLf ? "[CRLF]" : "[CR]";
            } else if (buffer.SourceDone()) {
                return buffer.StoppedAtTextEnd() ? read + "[END]" : read;
            } else {
                buffer.Refill();
            }
            continue;
        }
        buffer.FindLineEnd();
        if (!buffer.LineComplete() && buffer.Ahead().size() < lookahead) {
            buffer.Refill();
            continue;
        }
        const std::string_view ahead = buffer.Ahead();
        if (ahead.empty()) {
            continue;  // at the line end just found
        }
        const std::size_t n = 1 + rng() % std::min<std::size_t>(ahead.size(), 200);
        read.append(ahead.substr(0, n));
        buffer.Pass(n);
    }
}

// The walk's buffer reads the same lines from lent blocks as from bytes it
// copies: CR LF split across two blocks, a CR as a block's last byte, lines
// longer than a block, and 0x1A, wherever the blocks begin.
TEST(WalkBuffer, ReadsTheSameLinesFromLentBlocks) {
    std::mt19937 rng(17);
    for (int round = 0; round < 60; ++round) {
        const std::size_t blockSize = 16 + rng() % 700;
        std::string text;
        while (text.size() < 20000) {
            const unsigned pick = rng() % 8;
            text += pick == 0 ? "\r\n" : pick == 1 ? "\r" : pick == 2 ? std::string(rng() % 1500, 'x') : "a\xE4<p>";
            if (rng() % 4 == 0) {
                text.resize((text.size() / blockSize + 1) * blockSize - 1, 'y');
                text += "\r\n";  // the CR last in a block, its LF first in the next
            }
        }
        if (round % 3 == 0) {
            text.insert(text.size() - rng() % 5000, 1, '\x1A');
        }
        const std::size_t lookahead = 1 + rng() % 40;
        const std::size_t syncBytes = rng() % 3000;
        SCOPED_TRACE("round " + std::to_string(round));
        MemorySource copied(text);
        walk::WalkBuffer copying(copied, true, lookahead);
        std::mt19937 steps(round);
        const std::string want = ReadAsTheWalk(copying, lookahead, steps);
        for (const walk::ScanAheadSource::ReadOn way : kEveryWay) {
            MemorySource source(text);
            html::RawTextRuns runs;
            walk::ScanAheadSource scanAhead(source, runs, syncBytes, blockSize, way);
            walk::WalkBuffer lending(scanAhead, true, lookahead, &scanAhead);
            ASSERT_EQ(ReadAsTheWalk(lending, lookahead, steps), want) << "way " << static_cast<int>(way);
        }
    }
}

// Hands out its bytes until failAt, then fails to read.
class FailingSource final : public ByteSource {
public:
    FailingSource(std::string_view bytes, std::size_t failAt) : bytes_(bytes), failAt_(failAt) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        if (given_ == failAt_) {
            throw FileError::FromErrno(EIO);
        }
        const std::size_t n = std::min({size, failAt_ - given_, bytes_.size() - given_});
        std::copy_n(bytes_.data() + given_, n, buffer);
        given_ += n;
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t failAt_;
    std::size_t given_ = 0;
};

// A read that fails ahead of the walk fails the walk where its bytes would
// have come, after every byte before them, whichever side of the first
// bytes (read without the thread) it falls on.
TEST(ScanAheadSource, FailsWhereTheBytesThatCouldNotBeReadWouldHaveCome) {
    const std::string text(5000, 'x');
    for (const walk::ScanAheadSource::ReadOn way : kEveryWay)
        for (const std::size_t syncBytes : {std::size_t{0}, std::size_t{100}, std::size_t{4000}}) {
            SCOPED_TRACE("thread after " + std::to_string(syncBytes) + " bytes");
            FailingSource source(text, 3000);
            html::RawTextRuns runs;
            walk::ScanAheadSource scanAhead(source, runs, syncBytes, 64, way);
            std::string piece(77, '\0');
            std::size_t got = 0;
            try {
                while (const std::size_t n = scanAhead.Read(piece.data(), piece.size())) {
                    got += n;
                }
                ADD_FAILURE() << "the text ended without the failure";
            } catch (const FileError& e) {
                EXPECT_EQ(e.Code(), FileError::FromErrno(EIO).Code());
            }
            EXPECT_EQ(got, 3000u);
        }
}

// A walk that stops before the end of its text (a write failed, say) ends
// the thread reading ahead at once, however much is left to read.
TEST(ScanAheadSource, EndsWithTheWalkThatStopsEarly) {
    const std::string text(8 << 20, '<');
    for (const walk::ScanAheadSource::ReadOn way : kEveryWay)
        for (const std::size_t read : {std::size_t{0}, std::size_t{10}, std::size_t{1} << 20}) {
            MemorySource source(text);
            html::RawTextRuns runs;
            walk::ScanAheadSource scanAhead(source, runs, 0, 4096, way);
            std::string piece(read, '\0');
            std::size_t got = 0;
            while (got < read) {
                got += scanAhead.Read(piece.data() + got, read - got);
            }
        }
}

// Once the walk asks nothing more about raw text (its text ended at 0x1A),
// the rest comes as it stands, the blocks already read ahead first, whether
// the thread had started or not.
TEST(ScanAheadSource, HandsOutTheRestAsItStandsOnceScanningStops) {
    std::string text;
    for (int i = 0; text.size() < 100000; ++i) {
        text += i % 3 == 0 ? "<script>a</script>" : "text " + std::to_string(i);
    }
    for (const walk::ScanAheadSource::ReadOn way : kEveryWay)
        for (const std::size_t syncBytes : {std::size_t{0}, std::size_t{1000}, std::size_t{60000}}) {
            for (const std::size_t stopAt : {std::size_t{0}, std::size_t{500}, std::size_t{5000}, std::size_t{50000}}) {
                SCOPED_TRACE("thread after " + std::to_string(syncBytes) + ", stop at " + std::to_string(stopAt));
                MemorySource source(text);
                html::RawTextRuns runs;
                walk::ScanAheadSource scanAhead(source, runs, syncBytes, 4096, way);
                std::string got(text.size() + 1, '\0');
                std::size_t size = 0;
                while (size < stopAt) {
                    size += scanAhead.Read(got.data() + size, stopAt - size);
                }
                scanAhead.StopScanning();
                while (const std::size_t n = scanAhead.Read(got.data() + size, 777)) {
                    size += n;
                }
                got.resize(size);
                EXPECT_EQ(got, text);
            }
        }
}

}  // namespace
}  // namespace veradiroz
