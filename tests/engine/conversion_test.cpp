#include <gtest/gtest.h>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "veradiroz/matching.h"
#include "walk/walks.h"

namespace veradiroz {
namespace {

using testing::kAuml;
using testing::kCopy;

struct ConvertCase {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
    bool skipComments;
    std::string converted;
};

TEST(ConvertText, Cases) {
    const std::string oUml = "\xF6-->&ouml;";
    const std::string sz = "\xDF-->&szlig;";
    const std::vector<ConvertCase> cases = {
        {"umlauts and (c)",
         "Gr\xF6\xDF"
         "e (c) 2000",
         {oUml, sz, kCopy},
         true,
         "Gr&ouml;&szlig;e &copy; 2000\r\n"},
        {"comment kept", "<!-- \xFC --> \xFC", {"\xFC-->&uuml;"}, true, "<!-- \xFC --> &uuml;\r\n"},
        {"comment converted when not skipped",
         "<!-- \xFC --> \xFC",
         {"\xFC-->&uuml;"},
         false,
         "<!-- &uuml; --> &uuml;\r\n"},
        {"comment over three lines", "<!--\r\n\xE4\r\n-->\xE4", {kAuml}, true, "<!--\r\n\xE4\r\n-->&auml;\r\n"},
        {"CR LF kept", "\xE4\r\n", {kAuml}, true, "&auml;\r\n"},
        {"last line gains CR LF", "\xE4", {kAuml}, true, "&auml;\r\n"},
        {"bare CR becomes CR LF", "a\rb\r", {}, true, "a\r\nb\r\n"},
        {"bare LF stays inside the line", "a\nb\n", {}, true, "a\nb\n\r\n"},
        {"empty file stays empty", "", {kAuml}, true, ""},
        {"empty lines kept", "\r\n\r\n", {kAuml}, true, "\r\n\r\n"},
        {"list order decides: entity first", "\xE4", {kAuml, "\xE4-->ae"}, true, "&auml;\r\n"},
        {"list order decides: ae first", "\xE4", {"\xE4-->ae", kAuml}, true, "ae\r\n"},
        {"second pass finds nothing more", "&auml;&copy;\r\n", {kAuml, kCopy}, true, "&auml;&copy;\r\n"},
        {"the walk goes on inside inserted text", "a", {"a-->bc", "c-->d"}, false, "bd\r\n"},
        {"next entry tests the inserted text at the same position", "a", {"a-->ab", "a-->X"}, false, "Xb\r\n"},
        {"later entry sees the line as changed", "a", {"a-->b", "b-->c"}, false, "c\r\n"},
        {"earlier entry not tried again at the changed byte", "a", {"b-->X", "a-->b", "b-->c"}, false, "c\r\n"},
        {"deletion brings the next byte under later entries", "ab", {"b-->X", "a-->", "b-->c"}, false, "c\r\n"},
        {"replacement inside the comment rule's view", "x", {"x--><!--"}, true, "<!--\r\n"},
        {"an opener inserted at the position is not seen there", "x\xE4", {"x--><!--", kAuml}, true, "<!--&auml;\r\n"},
        {"an opener inserted ahead protects the rest", "x\xE4", {"x-->y<!--", kAuml}, true, "y<!--\xE4\r\n"},
        {"deletion", "a-b-c", {"--->"}, false, "abc\r\n"},
        {"0x1A and the rest copied unchanged", "\xE4\x1A\xE4\r\n", {kAuml}, true, "&auml;\r\n\x1A\xE4\r\n"},
        {"0x1A first", "\x1A\xE4", {kAuml}, true, "\x1A\xE4"},
        {"0x1A after a line end", "\xE4\r\n\x1Ax", {kAuml}, true, "&auml;\r\n\x1Ax"},
        {"line emptied by deletion keeps its line end", "a", {"a-->"}, false, "\r\n"},
    };
    for (const auto& c : cases) {
        const MatchRules rules(testing::AsUnicode(c.entries), c.skipComments);
        EXPECT_EQ(ConvertText(c.text, rules), c.converted) << c.name;
        EXPECT_EQ(reference::Convert(c.text, c.entries, c.skipComments), c.converted) << "reference: " << c.name;
    }
}

// Lists whose literal walk never ends. Each run must end, with output of a
// bounded size.
TEST(ConvertText, EndsForEndlessEntryLists) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        bool skipComments;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty search text", {"-->x"}, false, "abc\r\ndef"},
        {"empty search text twice", {"-->xy", "-->z"}, false, "abc"},
        {"replacement repeats its search text", {"a-->aa"}, false, "aaa\r\nbab"},
        {"replacement grows without bound", {"a-->aab"}, false, "a a a"},
        {"two entries feed each other", {"a-->xb", "b-->xa"}, false, "ab\r\nba"},
        {"three entries in a ring", {"a-->yb", "b-->yc", "c-->ya"}, false, "abc"},
        {"loop depends on the bytes after it", {"<--><<"}, true, "<p><!--x-->"},
        {"loop across a comment marker", {"--->--"}, true, "a-->b"},
        {"long search texts", {"abc-->xabc"}, false, "abcabc"},
        {"loop that deletes as it goes", {"ab-->b", "b-->ab"}, false, "ab"},
    };
    for (const auto& c : cases) {
        const MatchRules rules(testing::AsUnicode(c.entries), c.skipComments);
        const std::string out = ConvertText(c.text, rules);
        EXPECT_LT(out.size(), 100 * (c.text.size() + 1)) << c.name;
        EXPECT_FALSE(reference::Convert(c.text, c.entries, c.skipComments, 100000).has_value())
            << "the literal walk of \"" << c.name << "\" should not end";
    }
}

TEST(ConvertText, EmptySearchTextInsertsOncePerPosition) {
    const MatchRules rules(std::vector<std::string>{"-->x"}, false);
    EXPECT_EQ(ConvertText("ab", rules), "xaxb\r\n");
}

TEST(ConvertText, AgreesWithTheLiteralWalkOnRandomInput) {
    std::mt19937 rng(4321);
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string text = testing::RandomText(rng, rng() % 120);
        const auto entries = testing::RandomEntries(rng);
        const bool skip = rng() % 2 == 0;
        const auto expected = reference::Convert(text, entries, skip, 20000);
        const std::string got = ConvertText(text, MatchRules(testing::AsUnicode(entries), skip));
        if (expected) {
            ++compared;
            ASSERT_EQ(got, *expected) << "round " << round;
        }
    }
    EXPECT_GT(compared, 2000);
}

TEST(ConvertText, LongLinesAcrossReadBlocks) {
    // One line of several MB, so that matches and comments straddle the
    // engine's internal read blocks. The expected text is built piece by
    // piece, since the literal walk is far too slow for a line this long.
    std::string text;
    std::string skipped;
    std::string included;
    std::uint64_t skippedCount = 0;
    for (int i = 0; i < 300000; ++i) {
        const bool copy = i % 7 == 0;
        text += copy ? "(c)" : "\xE4";
        text += "ab<!--\xE4-->";
        const std::string head = copy ? "&copy;" : "&auml;";
        skipped += head + "ab<!--\xE4-->";
        included += head + "ab<!--&auml;-->";
        ++skippedCount;
    }
    const std::vector<std::string> entries = {kAuml, kCopy};
    EXPECT_EQ(ConvertText(text, MatchRules(testing::AsUnicode(entries), true)), skipped + "\r\n");
    EXPECT_EQ(ConvertText(text, MatchRules(testing::AsUnicode(entries), false)), included + "\r\n");
    EXPECT_EQ(CountMatchesInText(text, MatchRules(testing::AsUnicode(entries), true)), skippedCount);
    EXPECT_EQ(CountMatchesInText(text, MatchRules(testing::AsUnicode(entries), false)), 2 * skippedCount);
}

}  // namespace
}  // namespace veradiroz

namespace veradiroz {
namespace {

// Pages at the edges of the HTML standard, with the defaults (Windows-1252
// pages): what the rules leave alone, and what the options that turn them
// off give instead.
TEST(ConvertText, AttributeValuesCdataAndXml) {
    const std::vector<ReplacementEntry>& defaults = DefaultEntries();
    std::vector<ReplacementEntry> own = DefaultEntries();
    own.push_back("EUR-->&euro;");
    own.push_back("\xE2\x82\xAC-->&euro;");
    own.push_back("\xC3\xB6-->oe");
    const TextForm html(TextEncoding::Windows1252);
    const TextForm xml(TextEncoding::Windows1252, true, true);
    const TextForm xmlWithEntities(TextEncoding::Windows1252, true, false);
    const struct {
        const char* what;
        std::string text;
        const std::vector<ReplacementEntry>* entries;
        TextForm form;
        std::string converted;        // with the defaults
        std::string withoutTheRules;  // attributes, scripts (and CDATA) included, entries literal
    } cases[] = {
        {"(c) in a handler", "<a onclick=\"f(c)\">(c)</a>", &defaults, html, "<a onclick=\"f(c)\">&copy;</a>",
         "<a onclick=\"f&copy;\">&copy;</a>"},
        {"(c) in a link", "<a href='javascript:g(c)'>", &defaults, html, "<a href='javascript:g(c)'>",
         "<a href='javascript:g&copy;'>"},
        {"(c) in an unquoted value", "<a href=/501(c)_x>", &defaults, html, "<a href=/501(c)_x>",
         "<a href=/501&copy;_x>"},
        {"umlauts in a value",
         "<img alt=\"Gr\xFC\xDF"
         "e (c)\">",
         &defaults, html, "<img alt=\"Gr&uuml;&szlig;e (c)\">", "<img alt=\"Gr&uuml;&szlig;e &copy;\">"},
        {"own entries", "<p title=\"5 EUR \x80 \xF6\">5 EUR \x80 \xF6", &own, html,
         "<p title=\"5 EUR &euro; &ouml;\">5 &euro; &euro; &ouml;",
         "<p title=\"5 &euro; &euro; &ouml;\">5 &euro; &euro; &ouml;"},
        {"CDATA in svg",
         "<svg><text><![CDATA[F\xFC\xDF"
         "e]]></text></svg>\xFC",
         &defaults, html,
         "<svg><text><![CDATA[F\xFC\xDF"
         "e]]></text></svg>&uuml;",
         "<svg><text><![CDATA[F&uuml;&szlig;e]]></text></svg>&uuml;"},
        {"CDATA outside foreign content: a bogus comment", "<![CDATA[\xFC>\xFC]]>", &defaults, html,
         "<![CDATA[\xFC>&uuml;]]>", "<![CDATA[&uuml;>&uuml;]]>"},
        {"XML: numeric references", "<p title='(c)'>\xFC (c)</p>", &defaults, xml, "<p title='(c)'>&#252; &#169;</p>",
         "<p title='&#169;'>&#252; &#169;</p>"},
        {"XML: CDATA anywhere", "<p><![CDATA[\xFC]]>\xFC</p>", &defaults, xml, "<p><![CDATA[\xFC]]>&#252;</p>",
         "<p><![CDATA[&#252;]]>&#252;</p>"},
        {"XML: the doctype declares the names", "<p>\xFC (c)</p>", &defaults, xmlWithEntities, "<p>&uuml; &copy;</p>",
         "<p>&uuml; &copy;</p>"},
        // Read with scripting off, what follows </noscript> may still be
        // inside the noscript's style or comment.
        {"a style open at </noscript>", "<noscript><style></noscript>\xFC</style>\xFC", &defaults, html,
         "<noscript><style></noscript>\xFC</style>&uuml;", "<noscript><style></noscript>&uuml;</style>&uuml;"},
        {"a comment open at </noscript>", "<noscript><!--</noscript>\xFC-->\xFC", &defaults, html,
         "<noscript><!--</noscript>\xFC-->&uuml;", "<noscript><!--</noscript>\xFC-->&uuml;"},
        {"comments opened apart", "<noscript><!--</noscript><!--\xFC-->\xFC", &defaults, html,
         "<noscript><!--</noscript><!--\xFC-->&uuml;", "<noscript><!--</noscript><!--\xFC-->&uuml;"},
        {"comments opened apart, readings apart", "<noscript><svg><!--</noscript><!--\xFC-->\xFC", &defaults, html,
         "<noscript><svg><!--</noscript><!--\xFC-->&uuml;", "<noscript><svg><!--</noscript><!--\xFC-->&uuml;"},
        {"a textarea's text reads the same either way", "<noscript><textarea></noscript>\xFC</textarea>", &defaults,
         html, "<noscript><textarea></noscript>&uuml;</textarea>", "<noscript><textarea></noscript>&uuml;</textarea>"},
    };
    for (const auto& c : cases) {
        const MatchRules rules(*c.entries, WalkOptions{});
        EXPECT_EQ(ConvertText(c.text, rules, c.form), c.converted) << c.what;
        const MatchRules without(*c.entries, WalkOptions{true, false, LineEnds::Keep, false, true});
        EXPECT_EQ(ConvertText(c.text, without, c.form), c.withoutTheRules) << c.what;
        // Counting and the viewer follow the same rules.
        const std::uint64_t places = CountMatchesInText(c.text, rules, c.form);
        EXPECT_EQ(FindViewMatches(MakeViewText(c.text), rules, c.form).size(), places) << c.what;
        EXPECT_EQ(places == 0, c.converted == c.text) << c.what;
    }
}

// No reader decodes a reference in a name, so names stay as they stand:
// those of tags and attributes, the doctype, processing instructions and
// bogus comments. Values and text around them are converted as ever; with
// attributes included (the classic way) names are converted too.
TEST(ConvertText, NamesStayAsTheyStand) {
    const std::vector<ReplacementEntry>& defaults = DefaultEntries();
    std::vector<ReplacementEntry> own = DefaultEntries();
    own.push_back("ab-->x");
    const TextForm html(TextEncoding::Windows1252);
    const TextForm utf8(TextEncoding::Utf8);
    const struct {
        const char* what;
        std::string text;
        const std::vector<ReplacementEntry>* entries;
        TextForm form;
        std::string converted;
        std::string classic;
    } cases[] = {
        {"a data attribute",
         "<p data-gr\xF6\xDF"
         "e=\"gr\xF6\xDF"
         "e\">",
         &defaults, html,
         "<p data-gr\xF6\xDF"
         "e=\"gr&ouml;&szlig;e\">",
         "<p data-gr&ouml;&szlig;e=\"gr&ouml;&szlig;e\">"},
        {"a data attribute in UTF-8",
         "<p data-gr\xC3\xB6\xC3\x9F"
         "e=gr\xC3\xB6\xC3\x9F"
         "e>",
         &defaults, utf8,
         "<p data-gr\xC3\xB6\xC3\x9F"
         "e=gr&ouml;&szlig;e>",
         "<p data-gr&ouml;&szlig;e=gr&ouml;&szlig;e>"},
        {"an attribute without a value, and one after a value", "<p \xE4 x=1 \xFC>", &defaults, html,
         "<p \xE4 x=1 \xFC>", "<p &auml; x=1 &uuml;>"},
        {"a custom element", "<mein-element-\xE4>\xE4</mein-element-\xE4>", &defaults, html,
         "<mein-element-\xE4>&auml;</mein-element-\xE4>", "<mein-element-&auml;>&auml;</mein-element-&auml;>"},
        {"an attribute of an end tag", "</p \xE4>\xE4", &defaults, html, "</p \xE4>&auml;", "</p &auml;>&auml;"},
        {"a bogus comment after \"</ \"", "</ \xD6l>\xD6", &defaults, html, "</ \xD6l>&Ouml;", "</ &Ouml;l>&Ouml;"},
        {"a bogus comment after \"</\"", "</\xD6l>", &defaults, html, "</\xD6l>", "</&Ouml;l>"},
        {"a bogus comment after \"<!\"", "<!\xD6 \xE4>\xE4", &defaults, html, "<!\xD6 \xE4>&auml;",
         "<!&Ouml; &auml;>&auml;"},
        {"a processing instruction", "<?x \xE4 (c)?> (c)", &defaults, html, "<?x \xE4 (c)?> &copy;",
         "<?x &auml; &copy;?> &copy;"},
        {"a doctype", "<!DOCTYPE html SYSTEM \"\xE4.dtd\">\xE4", &defaults, html,
         "<!DOCTYPE html SYSTEM \"\xE4.dtd\">&auml;", "<!DOCTYPE html SYSTEM \"&auml;.dtd\">&auml;"},
        {"an own entry of letters, a tag's name from its first byte", "<ab class=ab>ab</ab>", &own, html,
         "<ab class=ab>x</ab>", "<x class=x>x</x>"},
        {"a comment still opens at its \"<\"", "<!-- \xE4 -->\xE4", &defaults, html, "<!-- \xE4 -->&auml;",
         "<!-- \xE4 -->&auml;"},
        {"names of a raw-text element", "<script \xE4=1>\xE4</script \xE4>\xE4", &defaults, html,
         "<script \xE4=1>\xE4</script \xE4>&auml;", "<script &auml;=1>&auml;</script &auml;>&auml;"},
    };
    for (const auto& c : cases) {
        const MatchRules rules(*c.entries, WalkOptions{});
        EXPECT_EQ(ConvertText(c.text, rules, c.form), c.converted) << c.what;
        const MatchRules classic(*c.entries, WalkOptions{true, false, LineEnds::Keep, false, true});
        EXPECT_EQ(ConvertText(c.text, classic, c.form), c.classic) << c.what;
        const std::uint64_t places = CountMatchesInText(c.text, rules, c.form);
        EXPECT_EQ(FindViewMatches(MakeViewText(c.text), rules, c.form).size(), places) << c.what;
        EXPECT_EQ(places == 0, c.converted == c.text) << c.what;
    }
}

}  // namespace
}  // namespace veradiroz

namespace veradiroz {
namespace {

// "(c)" becomes © only where it is a copyright sign; an own entry of a
// sign in brackets alike. Umlauts and the like are not affected. The
// literal option applies them everywhere, as before.
TEST(ConvertText, CopyrightOnlyInProse) {
    std::vector<ReplacementEntry> entries = DefaultEntries();
    entries.push_back("(r)-->&reg;");
    const struct {
        const char* what;
        std::string text;
        std::string converted;
        std::string literal;
    } cases[] = {
        {"a copyright sign", "Firma (c) 2001", "Firma &copy; 2001", "Firma &copy; 2001"},
        {"at the start of a line", "x\r\n(c) 2001", "x\r\n&copy; 2001", "x\r\n&copy; 2001"},
        {"after a digit", "nach IRS 501(c)(3)", "nach IRS 501(c)(3)", "nach IRS 501&copy;(3)"},
        {"after a letter", "<code>f(c)</code> putchar(c);", "<code>f(c)</code> putchar(c);",
         "<code>f&copy;</code> putchar&copy;;"},
        {"after an umlaut the walk replaced",
         "\xE4(c) Gr\xF6\xDF"
         "e(c)",
         "&auml;(c) Gr&ouml;&szlig;e(c)", "&auml;&copy; Gr&ouml;&szlig;e&copy;"},
        {"after closing brackets", "(c)(c) [1](c) {x}(c)", "&copy;(c) [1](c) {x}(c)",
         "&copy;&copy; [1]&copy; {x}&copy;"},
        {"an enumeration", "Punkte (a), (b) und (c)", "Punkte (a), (b) und (c)", "Punkte (a), (b) und &copy;"},
        {"an enumeration over a line end", "(b) erstens,\r\n(c) zweitens", "(b) erstens,\r\n(c) zweitens",
         "(b) erstens,\r\n&copy; zweitens"},
        {"a mark far before", "(b) " + std::string(300, '.') + " (c)", "(b) " + std::string(300, '.') + " &copy;",
         "(b) " + std::string(300, '.') + " &copy;"},
        {"a mark of another letter", "(x) und (c)", "(x) und &copy;", "(x) und &copy;"},
        {"a mark in a comment", "<!-- (b) --> (c)", "<!-- (b) --> &copy;", "<!-- (b) --> &copy;"},
        {"an own sign", "Marke(r) Marke (r)", "Marke(r) Marke &reg;", "Marke&reg; Marke &reg;"},
        // Code and its output hold no signs, in elements within them too.
        {"inside pre", "<pre>\n(c) f\n</pre> (c)", "<pre>\n(c) f\n</pre> &copy;", "<pre>\n&copy; f\n</pre> &copy;"},
        {"inside each of them",
         "<code> (c)</code><kbd> (c)</kbd><samp> (c)</samp><var> (c)</var><tt> (c)</tt><listing> (c)</listing>",
         "<code> (c)</code><kbd> (c)</kbd><samp> (c)</samp><var> (c)</var><tt> (c)</tt><listing> (c)</listing>",
         "<code> &copy;</code><kbd> &copy;</kbd><samp> &copy;</samp><var> &copy;</var><tt> &copy;</tt><listing> "
         "&copy;</listing>"},
        {"nested and in upper case", "<PRE><Code> (c)</CODE> (c)</pre > (c)",
         "<PRE><Code> (c)</CODE> (c)</pre > &copy;", "<PRE><Code> &copy;</CODE> &copy;</pre > &copy;"},
        {"an element within", "<code><b> (c)</b> <i>\xE4</i></code> (c)",
         "<code><b> (c)</b> <i>&auml;</i></code> &copy;", "<code><b> &copy;</b> <i>&auml;</i></code> &copy;"},
        {"an end tag without a start", "</pre></code> (c)", "</pre></code> &copy;", "</pre></code> &copy;"},
        {"an end tag of another", "<pre></code> (c)</pre> (c)", "<pre></code> (c)</pre> &copy;",
         "<pre></code> &copy;</pre> &copy;"},
        {"twice open, once closed", "<tt><tt></tt> (c)</tt> (c)", "<tt><tt></tt> (c)</tt> &copy;",
         "<tt><tt></tt> &copy;</tt> &copy;"},
        {"no end up to the end", "<pre> (c)\r\n (c)", "<pre> (c)\r\n (c)", "<pre> &copy;\r\n &copy;"},
        {"a name that only begins alike", "<precise> (c)</precise><codex> (c)",
         "<precise> &copy;</precise><codex> &copy;", "<precise> &copy;</precise><codex> &copy;"},
        {"in a comment, a value or raw text", "<!-- <pre> --><p title=\"<code>\"><script>'<tt>'</script> (c)",
         "<!-- <pre> --><p title=\"<code>\"><script>'<tt>'</script> &copy;",
         "<!-- <pre> --><p title=\"<code>\"><script>'<tt>'</script> &copy;"},
        {"xmp", "<xmp> (c)</xmp> (c)", "<xmp> (c)</xmp> &copy;", "<xmp> (c)</xmp> &copy;"},
        // In SVG <pre>, <code>, <var>, <tt> and <listing> break out into
        // HTML; <kbd> and <samp> are SVG's own, closed at once when
        // self-closing.
        {"in foreign content", "<svg><kbd/> (c)<code> (c)</code></svg> (c)",
         "<svg><kbd/> &copy;<code> (c)</code></svg> &copy;", "<svg><kbd/> &copy;<code> &copy;</code></svg> &copy;"},
        {"self-closing in HTML", "<code/> (c)", "<code/> (c)", "<code/> &copy;"},
        // With scripting off the noscript's <pre> is open after it.
        {"code opened in a noscript", "<noscript><pre></noscript> (c)</pre> (c)",
         "<noscript><pre></noscript> (c)</pre> &copy;", "<noscript><pre></noscript> &copy;</pre> &copy;"},
    };
    for (const auto& c : cases) {
        const MatchRules rules(entries, WalkOptions{});
        EXPECT_EQ(ConvertText(c.text, rules), c.converted) << c.what;
        WalkOptions literal;
        literal.literalEntries = true;
        EXPECT_EQ(ConvertText(c.text, MatchRules(entries, literal)), c.literal) << c.what;
        // Counting and the viewer's marks follow the same rule.
        std::size_t replaced = 0;
        for (const std::string_view reference : {"&copy;", "&reg;", "&auml;", "&ouml;", "&szlig;"}) {
            for (std::size_t at = c.converted.find(reference); at != std::string::npos;
                 at = c.converted.find(reference, at + 1)) {
                ++replaced;
            }
        }
        EXPECT_EQ(CountMatchesInText(c.text, rules), replaced) << c.what;
        EXPECT_EQ(FindViewMatches(MakeViewText(c.text), rules).size(), replaced) << c.what;
    }
}

}  // namespace
}  // namespace veradiroz
