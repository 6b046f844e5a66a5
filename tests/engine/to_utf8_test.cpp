/*
 * Checks the move of a web page to UTF-8 at three levels: on strings in memory, on files in a
 * temporary folder, and on the reading of a file underneath both. The in-memory tests are mostly
 * tables of pages with the exact bytes expected back, run through one shared helper that also
 * moves each result a second time. Other tests look at what comes with the text: places, findings
 * and the warning about forms and links, or the refusal that takes its place. The file tests then
 * use the same pages with backups, undo and counting, and compare a long file on disk with the
 * in-memory result.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/descriptors.h"
#include "recode/whole_file.h"
#include "support/temp_folder_test.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"
#include "veradiroz/to_utf8.h"
#include "veradiroz/utf8.h"

namespace veradiroz {
namespace {

// One row of a table for ExpectMoves. A row that gives no job runs with the default one, and
// without xml the page is read as HTML.
struct MoveCase {
    const char* name;
    std::string page;
    std::string moved;  // what the job writes; the page itself when nothing changes
    Utf8Job job = {};
    bool xml = false;
};

// Runs each row twice: first the page against its expected text, then the result again with the
// same options, which must change nothing. A new row therefore has to expect text that is already
// stable under its own job.
void ExpectMoves(const std::vector<MoveCase>& cases) {
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Text moved = ToUtf8InMemory(c.page, c.job, c.xml);
        EXPECT_EQ(moved.text, c.moved);
        // Expected from the texts themselves, so a row whose two strings are equal also asserts
        // that the move reports no change.
        EXPECT_EQ(moved.changed, c.moved != c.page);
        EXPECT_TRUE(IsValidUtf8(moved.text));
        // Moving again changes nothing.
        Utf8Job again = c.job;
        // The result is UTF-8 whatever the page was. Had the second move kept a chosen
        // ISO-8859-15, the three bytes of "€" would be read as three characters and encoded once
        // more.
        again.encoding = EncodingChoice::Automatic;
        const Utf8Text twice = ToUtf8InMemory(moved.text, again, c.xml);
        EXPECT_FALSE(twice.changed) << twice.text;
    }
}

// Exactly the declaration that the move inserts where a page has none. Put in front of a test
// page, it keeps the declaration out of the result, so that only the change under test can show.
const std::string kMeta = "<meta charset=\"utf-8\">";

// Bytes are recoded wherever they stand, scripts and comments included, because the whole file
// changes its encoding. The byte decides together with the source encoding: 0x80 is "€" in
// Windows-1252, while ISO-8859-15 has it at 0xA4. Only the label inside a declaration is replaced,
// so its quotes, or their absence, stay as they were.
TEST(ToUtf8, RecodesEveryByteAndKeepsLineEnds) {
    ExpectMoves({
        {"text, attribute, script, style, comment",
         "<meta charset=windows-1252><p title=\"\xE4\">\xF6</p><script>s=\"\xFC\"</script>"
         "<style>p:after{content:\"\xDF\"}</style><!-- \x80 -->",
         "<meta charset=utf-8><p title=\"ä\">ö</p><script>s=\"ü\"</script>"
         "<style>p:after{content:\"ß\"}</style><!-- € -->"},
        {"line ends of every kind stay", "<meta charset=\"iso-8859-1\">\r\n\xE4\r\xF6\n\xFC\r\n",
         "<meta charset=\"utf-8\">\r\nä\rö\nü\r\n"},
        {"ISO-8859-15 has the euro at A4", "<meta charset=\"iso-8859-15\">\xA4\xBD", "<meta charset=\"utf-8\">€œ"},
        {"the bytes Windows-1252 leaves undefined keep their C1 controls", "<meta charset=\"windows-1252\">\x81\x9D",
         "<meta charset=\"utf-8\">\xC2\x81\xC2\x9D"},
        {"after 0x1A the bytes move too", "<meta charset=\"windows-1252\">\xE4\x1A\xF6",
         "<meta charset=\"utf-8\">ä\x1Aö"},
        {"UTF-8 declared so stays as it is", "<meta charset=\"UTF-8\"><p>ä</p>", "<meta charset=\"UTF-8\"><p>ä</p>"},
        {"any label of UTF-8 counts", "<meta charset=\"utf8\"><p>ä</p>", "<meta charset=\"utf8\"><p>ä</p>"},
        {"a byte-order mark stays and declares", "\xEF\xBB\xBF<p>ä</p>", "\xEF\xBB\xBF<p>ä</p>"},
        {"a byte-order mark is not added", "<meta charset=\"latin1\">\xE4", "<meta charset=\"utf-8\">ä"},
        {"a chosen encoding wins",
         "<meta charset=\"utf-8\">\xA4",
         "<meta charset=\"utf-8\">€",
         {EncodingChoice::Iso8859_15}},
        {"an empty page gets its declaration", "", kMeta},
    });
}

// Two rules meet here: existing declarations are relabelled in place, and one is inserted if none
// counts. The place for it is sought in the order head, html tag, doctype, start of the page. 1100
// blanks make a head too late as a place, yet a meta behind them still counts while the head is
// open. Once the body has begun it is relabelled but no longer counts, so that page ends up with
// two. An inserted meta repeats the line break and indent found after the head tag.
TEST(ToUtf8, DeclarationsSayUtf8) {
    ExpectMoves({
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">\xE4",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">ä"},
        {"http-equiv in other case, quoted label",
         "<META HTTP-EQUIV=content-type CONTENT='text/html;charset=\"windows-1252\"'>",
         "<META HTTP-EQUIV=content-type CONTENT='text/html;charset=\"utf-8\"'>"},
        {"every meta outside scripts and comments",
         "<head><meta charset=latin1><!-- <meta charset=latin1> --><script>'<meta charset=latin1>'</script>"
         "</head><body><meta charset=latin1>",
         "<head><meta charset=utf-8><!-- <meta charset=latin1> --><script>'<meta charset=latin1>'</script>"
         "</head><body><meta charset=utf-8>"},
        {"a meta in a comment only: one is inserted", "<html><head><!-- <meta charset=latin1> --></head>",
         "<html><head>" + kMeta + "<!-- <meta charset=latin1> --></head>"},
        {"none: at the head's start, on a line of its own",
         "<!DOCTYPE html>\r\n<html lang=de>\r\n<head>\r\n  <title>\xC4</title>",
         "<!DOCTYPE html>\r\n<html lang=de>\r\n<head>\r\n  " + kMeta + "\r\n  <title>Ä</title>"},
        {"no head: after the html tag", "<html><title>x</title>", "<html>" + kMeta + "<title>x</title>"},
        {"no html: after the doctype", "<!doctype html><p>\xE4", "<!doctype html>" + kMeta + "<p>ä"},
        {"nothing at all: at the start", "<p>\xE4", kMeta + "<p>ä"},
        {"nothing but comments first: after them", "<!-- a -->\r\n<!-- b --><p>",
         "<!-- a -->\r\n<!-- b -->" + kMeta + "<p>"},
        {"comments closed early", "<!--><!-- x --!><p>-->", "<!--><!-- x --!>" + kMeta + "<p>-->"},
        {"a head too late: after the html tag", "<!doctype html><html>" + std::string(1100, ' ') + "<head>",
         "<!doctype html><html>" + kMeta + std::string(1100, ' ') + "<head>"},
        {"only the head too late: after the doctype", "<!doctype html>" + std::string(1100, ' ') + "<head>",
         "<!doctype html>" + kMeta + std::string(1100, ' ') + "<head>"},
        {"a doctype later on is no place", "<p>x<!doctype html>", kMeta + "<p>x<!doctype html>"},
        {"stray end tags, comments and blanks stay before it", "\r\n</p><!-- x -->\n<html>\n<!-- y --><title>",
         "\r\n</p><!-- x -->\n<html>\n<!-- y -->" + kMeta + "<title>"},
        {"a head after the body began is no place", "<html><p>a</p><head>", "<html>" + kMeta + "<p>a</p><head>"},
        {"a late declaration counts while the head lasts", "<head>" + std::string(1100, ' ') + "<meta charset=latin1>",
         "<head>" + std::string(1100, ' ') + "<meta charset=utf-8>"},
        {"but not after it", "<head></head><body>" + std::string(1100, ' ') + "<meta charset=latin1>",
         "<head>" + kMeta + "</head><body>" + std::string(1100, ' ') + "<meta charset=utf-8>"},
        {"the XML declaration in HTML", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><head><meta charset=latin1>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><head><meta charset=utf-8>"},
        {"XML read as XML needs no meta",
         "<?xml version=\"1.0\" encoding='windows-1252'?><r>\xE4</r>",
         "<?xml version=\"1.0\" encoding='UTF-8'?><r>ä</r>",
         {},
         true},
        {"XML without a declaration is UTF-8 already", "<r>\xE4</r>", "<r>ä</r>", {}, true},
    });
}

// A reference is decoded only if a browser would read it as a visible character beyond ASCII. So
// "&#228;" becomes "ä", but "&#60;" stays, since a bare "<" would turn into markup, and "&nbsp;"
// stays because the character could not be seen in the source. "&#150;" is "–" in HTML, which maps
// that number through Windows-1252, but a control character in XML, where it stays.
TEST(ToUtf8, DecodesReferencesWhereBrowsersDo) {
    Utf8Job decode;
    decode.decodeEntities = true;
    const std::string head = kMeta;
    ExpectMoves({
        {"named and numeric", head + "&auml;&#246;&#xFC;&#XDF;&euro;", head + "äöüß€", decode},
        {"the Windows-1252 numbers as the HTML standard reads them", head + "&#150;&#128;", head + "–€", decode},
        {"markup and ASCII stay", head + "&lt;&gt;&amp;&quot;&#39;&#97;&#60;",
         head + "&lt;&gt;&amp;&quot;&#39;&#97;&#60;", decode},
        {"invisible characters stay", head + "&nbsp;&shy;&#8203;&#x200E;&#8207;&#xFEFF;&ensp;&#160;",
         head + "&nbsp;&shy;&#8203;&#x200E;&#8207;&#xFEFF;&ensp;&#160;", decode},
        {"broken or unknown references stay", head + "&#0;&#xD800;&#x110000;&bogus;&#;&#x;&auml1;&#228",
         head + "&#0;&#xD800;&#x110000;&bogus;&#;&#x;&auml1;&#228", decode},
        {"in attribute values of each quoting", head + "<a title=\"&auml;\" alt='&ouml;' data-x=&uuml;>",
         head + "<a title=\"ä\" alt='ö' data-x=ü>", decode},
        {"a legacy name without ; in text", head + "&copy 2000 &auml-", head + "© 2000 ä-", decode},
        {"a legacy name without ; in a value before = stays", head + "<a href=\"?a=1&copy=2&auml;\">",
         head + "<a href=\"?a=1&copy=2ä\">", decode},
        {"a legacy name without ; in a value before a blank", head + "<img alt=\"&copy 2000\">",
         head + "<img alt=\"© 2000\">", decode},
        {"a name beyond the Latin-1 ones needs its ;", head + "&hellip &hellip;", head + "&hellip …", decode},
        {"not in scripts, styles, comments, CDATA",
         head + "<script>'&auml;'</script><style>/*&auml;*/</style><!--&auml;--><svg><![CDATA[&auml;]]></svg>",
         head + "<script>'&auml;'</script><style>/*&auml;*/</style><!--&auml;--><svg><![CDATA[&auml;]]></svg>", decode},
        {"in title and textarea", head + "<title>&auml;</title><textarea>&ouml;</textarea>",
         head + "<title>ä</title><textarea>ö</textarea>", decode},
        {"not in the tag outside its values", head + "<p &auml;>", head + "<p &auml;>", decode},
        {"a Windows-1252 page decoded while it moves", "<meta charset=latin1>\xE4&ouml;", "<meta charset=utf-8>äö",
         decode},
        {"off by default", head + "&auml;", head + "&auml;"},
        {"XML knows no HTML names", "<r>&auml;&#228;&#150;</r>", "<r>&auml;ä&#150;</r>", decode, true},
        {"XHTML's doctype gives them",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><r>&auml;&auml</r>",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><r>ä&auml</r>",
         decode, true},
    });
}

// A page that is UTF-8 except for some stray Windows-1252 bytes is refused by default and mended
// on request. The same test covers the places a move reports and the findings that tell mixed
// pages from doubly encoded ones.
TEST(ToUtf8, MixedPagesAreRefusedOrRepaired) {
    const std::string mixed = kMeta + "Grüße \xE4 und \x96 \xFC\xDF";
    try {
        (void)ToUtf8InMemory(mixed, {});
        // Reached only if nothing was thrown. FAIL returns from the test, so the repair checks
        // below do not run after it.
        FAIL() << "a mixed page moved";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Fault(), FileFault::EncodingRefused);
        EXPECT_STREQ(e.what(), "„Kodierung nicht unterstützt: UTF-8 gemischt mit Windows-1252“");
    }
    Utf8Job repair;
    repair.repairMixed = true;
    const Utf8Text repaired = ToUtf8InMemory(mixed, repair, false, true);
    EXPECT_EQ(repaired.text, kMeta + "Grüße ä und – üß");
    // Neighbouring stray bytes make one run: 0xE4, 0x96 and the pair 0xFC 0xDF are three runs, not
    // four.
    EXPECT_EQ(repaired.findings.mixedRuns, 3U);
    std::vector<std::string> marked;
    // offset and length count bytes in the written text, fileOffset and fileLength in the
    // original, and the two drift apart as characters grow. "ä" is at 30 in both, but it takes two
    // bytes instead of one, so "–" is at 36 in the file and at 37 in the text, and "üß" at 38 and
    // 41.
    for (const Utf8Place& place : repaired.places) {
        marked.push_back(repaired.text.substr(place.offset, place.length));
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"ä", "–", "üß"}));
    std::vector<std::string> taken;
    for (const Utf8Place& place : repaired.places) {
        taken.push_back(mixed.substr(place.fileOffset, place.fileLength));
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"\xE4", "\x96", "\xFC\xDF"}));

    // Each place of a moved page in the file and in what is written.
    const std::string latin = "<meta charset=latin1><p title='&auml;'>\xE4\xF6 x</p>";
    Utf8Job decode;
    decode.decodeEntities = true;
    // Three kinds of change give places: the label, a decoded reference and a recoded run. Some
    // shrink: "latin1" loses one byte and "&auml;" four, so the run at 39 in the file is at 34 in
    // the moved text.
    const Utf8Text moved = ToUtf8InMemory(latin, decode, false, true);
    std::vector<std::pair<std::string, std::string>> both;
    for (const Utf8Place& place : moved.places) {
        both.emplace_back(latin.substr(place.fileOffset, place.fileLength),
                          moved.text.substr(place.offset, place.length));
    }
    EXPECT_EQ(both, (std::vector<std::pair<std::string, std::string>>{
                        {"latin1", "utf-8"}, {"&auml;", "ä"}, {"\xE4\xF6", "äö"}}));

    // The numbers in found are mixed, double and ambiguous runs, in that order.
    struct Case {
        const char* name;
        std::string page;
        Utf8Findings found;
        std::string details;
    };
    // 0xDF 0x93 happens to be a valid UTF-8 pair, but the lone 0xFC is not, and without a mark the
    // page stays Windows-1252. "à" is 0xC3 0xA0 in UTF-8. Read as Windows-1252, the second byte is
    // a no-break space, and once that has become a plain blank the "Ã" left over can't be told
    // from a real one, so it counts as ambiguous.
    const Case cases[] = {
        {"Windows-1252 with chance UTF-8 is no mixed page", "Stra\xDF\x93 f\xFCr", {}, ""},
        {"a mark promises UTF-8", "\xEF\xBB\xBF\xE4", {1, 0, 0}, "utf-8-mixed"},
        {"UTF-8 read as Windows-1252 once", "<p>MÃ¼ller â€“ GrÃ¶ÃŸe</p>", {0, 3, 0}, "utf-8-double"},
        {"an à that lost its no-break space", "VoilÃ  Ã¤ Ã ", {0, 1, 2}, "utf-8-double"},
        {"UTF-8 as it should be", "<p>Müller – Größe</p>", {}, ""},
        {"both", "Ã¤ \xE4 ä", {1, 1, 0}, "utf-8-mixed,utf-8-double"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Findings found = FindUtf8Runs(c.page, EncodingChoice::Automatic);
        EXPECT_EQ(found.mixedRuns, c.found.mixedRuns);
        EXPECT_EQ(found.doubleRuns, c.found.doubleRuns);
        EXPECT_EQ(found.ambiguousRuns, c.found.ambiguousRuns);
        // Ambiguous runs leave no word in the details: one double and two ambiguous runs give just
        // "utf-8-double". With both kinds present, the mixed word comes first.
        EXPECT_EQ(FindingsDetails(found), c.details);
    }
}

// Text that was UTF-8, was read as Windows-1252 and was encoded again is turned back one level.
// "Ã¼" stands for the bytes 0xC3 0xBC, which are "ü". A run is replaced only if its characters
// form whole UTF-8 sequences, so a single "Ä" or "Ã" stays. The second move in ExpectMoves shows
// that repaired text is not taken for damage again.
TEST(ToUtf8, DoubleEncodedRunsReadBackOnRequest) {
    Utf8Job repair;
    repair.repairDouble = true;
    ExpectMoves({
        {"umlauts, dashes, quotes, an emoji", kMeta + "MÃ¼ller â€“ â€žGrÃ¶ÃŸeâ€œ ðŸ˜€", kMeta + "Müller – „Größe“ 😀",
         repair},
        {"left alone without the option", kMeta + "MÃ¼ller", kMeta + "MÃ¼ller"},
        {"an à that lost its space stays", kMeta + "Ã  Ã¤", kMeta + "Ã  ä", repair},
        {"genuine text around it stays", kMeta + "Ãœber Â© Ä Ã", kMeta + "Über © Ä Ã", repair},
    });
}

// Browsers encode form data and the query of a link in the encoding of the page, so a server may
// get other bytes after the move. The path of a link goes out as UTF-8 in any case, and a page
// that was UTF-8 before changes nothing for its server.
TEST(ToUtf8, NamesPagesWhoseServersGetUtf8) {
    struct Case {
        const char* name;
        std::string page;
        bool sends;
    };
    const Case cases[] = {
        {"a form", "<meta charset=latin1><form action=/s><input name=q></form>", true},
        {"a link with an umlaut in its query", "<a href=\"/s?q=\xE4\">", true},
        {"the same as a reference", "<a href='/s?q=&ouml;'>", true},
        {"an umlaut in the path is sent as UTF-8 anyway", "<a href=\"/\xE4/x\">", false},
        {"a query of ASCII", "<a href=\"/s?q=a&amp;b\">\xE4</a>", false},
        {"a form of a page that is UTF-8 already", "<meta charset=utf-8><form>ä</form>", false},
        {"a form in a comment", "<!-- <form> -->", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUtf8InMemory(c.page, {}).sendsNonAscii, c.sends);
    }
    EXPECT_EQ(SendsNonAsciiMessage("a.html"),
              "a.html sendet Formulare oder Links mit Umlauten; der Server erhält danach UTF-8");
}

// Pages the move can't read: an encoding it doesn't support, a NUL byte, and UTF-16 with its mark.
// The strings with a NUL need their length given, as a plain literal would end at the first one.
TEST(ToUtf8, RefusedPagesStayRefused) {
    for (const std::string& page :
         {std::string("<meta charset=koi8-r>\xE4"), std::string("a\0b", 3), std::string("\xFF\xFE<\0p\0", 6)}) {
        EXPECT_THROW((void)ToUtf8InMemory(page, {}), EncodingRefused);
    }
    Utf8Job utf8;
    // With UTF-8 chosen there is no falling back to Windows-1252. 0xE4 announces a sequence of
    // three bytes and 0xF6 can't continue it, so the page is refused.
    utf8.encoding = EncodingChoice::Utf8;
    EXPECT_THROW((void)ToUtf8InMemory("\xE4\xF6", utf8), FileError);
    // Not even as a mixed page to repair: a mark before bytes that are no text.
    Utf8Job repair;
    repair.repairMixed = true;
    EXPECT_THROW((void)ToUtf8InMemory(std::string("\xEF\xBB\xBF\0\xE4", 5), repair), EncodingRefused);
}

// Adds nothing to the temporary folder; it only gives these tests a suite name of their own.
class ToUtf8FilesTest : public testing::TempFolderTest {};

TEST_F(ToUtf8FilesTest, MovesChangedFilesLeavesOthersAndUndoes) {
    // The literal is split before the "e" because a hex escape takes in all hex digits that
    // follow: "\xDFe" would be read as one number.
    const std::string latin =
        "<meta charset=\"windows-1252\">\r\n<p>Gr\xF6\xDF"
        "e</p>\r\n";
    const std::string done = "<meta charset=\"utf-8\">\r\n<p>Größe</p>\r\n";
    const std::string ready = kMeta + "<p>ä</p>";
    // One file for each outcome, with a second good one last: d.html is written only if the run
    // goes on after c.html has been refused.
    const std::vector<std::string> paths = {Write("a.html", latin), Write("b.html", ready),
                                            Write("c.html", "<meta charset=koi8-r>\xE4"), Write("d.html", latin)};
    // Taken before the run, to show afterwards that the file already in UTF-8 was left alone
    // rather than replaced by an equal copy.
    struct stat before {};
    ASSERT_EQ(::stat(paths[1].c_str(), &before), 0);

    UndoRecord undo;
    ConvertControl control;
    // The run fills the record through this pointer, so undo has to outlive it and is handed to
    // UndoRun afterwards.
    control.undo = &undo;
    control.keepGoing = true;
    control.backupSuffix = ".bak";
    const ConvertSummary summary = ToUtf8Files(paths, {}, control);
    EXPECT_EQ(summary.filesWritten, 2U);
    EXPECT_EQ(summary.filesUnchanged, 1U);
    ASSERT_EQ(summary.failures.size(), 1U);
    EXPECT_EQ(summary.failures[0].Path(), paths[2]);
    EXPECT_EQ(Read(paths[0]), done);
    EXPECT_EQ(Read(paths[3]), done);
    EXPECT_EQ(Read(paths[0] + ".bak"), latin);
    struct stat after {};
    ASSERT_EQ(::stat(paths[1].c_str(), &after), 0);
    // A file replaced by a new one of the same name would have another inode, even with the same
    // content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Read(paths[2]), "<meta charset=koi8-r>\xE4");

    const Utf8Count counted = CountToUtf8(paths[0], {});
    EXPECT_FALSE(counted.changed);
    EXPECT_EQ(counted.places, 0U);

    // Restores the two files that were written; the unchanged and the refused one have nothing to
    // take back.
    const UndoSummary undone = UndoRun(undo);
    EXPECT_EQ(undone.filesRestored, 2U);
    EXPECT_EQ(Read(paths[0]), latin);
    EXPECT_EQ(Read(paths[3]), latin);
}

// Counting tells beforehand what a move would do, and it reports where the move itself would
// throw: a missing file counts as no places, and a mixed page comes back with its findings.
TEST_F(ToUtf8FilesTest, CountsWhatTheJobChanges) {
    const std::string path = Write("a.html", "<meta charset=latin1>\xE4\xF6 x \xFC");
    const Utf8Count counted = CountToUtf8(path, {});
    EXPECT_TRUE(counted.changed);
    EXPECT_EQ(counted.places, 3U);  // the declaration and two runs
    EXPECT_EQ(CountToUtf8(PathOf("none.html"), {}).places, 0U);
    const std::string mixed = Write("m.html", "ä \xE4");
    const Utf8Count refused = CountToUtf8(mixed, {});
    EXPECT_TRUE(refused.findings.Mixed());
    Utf8Job repair;
    repair.repairMixed = true;
    EXPECT_TRUE(CountToUtf8(mixed, repair).changed);
}

// Long pages are read as a mapping of the file, short ones copied: either
// way the same bytes, and a long page moves as it does in memory.
TEST_F(ToUtf8FilesTest, ReadsShortAndLongFilesWhole) {
    // Long enough to be mapped. The loop below cuts it to sizes on both sides of kMapFrom, where
    // reading switches from a copy to a mapping, and to the empty file, which can't be mapped at
    // all.
    std::string page = "<meta charset=latin1>\r\n";
    while (page.size() < recode::WholeFile::kMapFrom + 5000) {
        page +=
            "<p>Gr\xF6\xDF"
            "e &auml; <a href=\"?q=\xE4\">x</a></p>\r\n";
    }
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, recode::WholeFile::kMapFrom - 1, recode::WholeFile::kMapFrom, page.size()}) {
        SCOPED_TRACE(size);
        const std::string path = Write("a.html", page.substr(0, size));
        const files::OpenedFile file = files::OpenForReading(path, files::Missing::Raise);
        // Declared after the opened file, so it is destroyed first, while the descriptor is still
        // open.
        const recode::WholeFile whole(file.fd.Get(), file.st);
        EXPECT_EQ(whole.Mapped(), size >= recode::WholeFile::kMapFrom);
        EXPECT_EQ(whole.Bytes(), page.substr(0, size));
        EXPECT_FALSE(whole.CutShort());
        EXPECT_NO_THROW(whole.ThrowIfCutShort());
    }
    const std::string path = Write("long.html", page);
    ASSERT_EQ(ToUtf8Files(std::vector<std::string>{path}, {}, {}).filesWritten, 1U);
    EXPECT_EQ(Read(path), ToUtf8InMemory(page, {}).text);
}

// Another program cuts a mapped file short while it is read: the lost
// pages read as zeros instead of ending the process, and the reading is
// reported as changed meanwhile.
TEST_F(ToUtf8FilesTest, AFileCutShortUnderItsMappingIsReportedNotFatal) {
    const std::string page(recode::WholeFile::kMapFrom * 2, 'x');
    const std::string path = Write("a.html", page);
    const files::OpenedFile file = files::OpenForReading(path, files::Missing::Raise);
    const recode::WholeFile whole(file.fd.Get(), file.st);
    ASSERT_TRUE(whole.Mapped());
    // The cut falls within the first half, so the rest of the mapping has no file behind it.
    // Touching a page wholly beyond the end of the file raises SIGBUS, which would end the process
    // if nothing caught it.
    const std::size_t kept = recode::WholeFile::kMapFrom / 2 + 5;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kept)), 0);
    // The view keeps the length the file had when it was opened, so the reads below do go past the
    // new end.
    const std::string_view bytes = whole.Bytes();
    EXPECT_EQ(bytes.substr(0, kept), page.substr(0, kept));
    // npos means that nothing but zeros follows from the cut to the end of the view.
    EXPECT_EQ(bytes.find_first_not_of('\0', kept), std::string_view::npos);
    // Asked after the bytes have been read, the order a reader needs too: an answer from before
    // the reading says nothing about a cut that comes during it.
    EXPECT_TRUE(whole.CutShort());
    try {
        whole.ThrowIfCutShort();
        // ADD_FAILURE notes the failure and carries on, unlike FAIL, so the death check at the end
        // runs either way.
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Fault(), FileFault::ChangedMeanwhile);
    }
    // A fault in memory of nobody's mapping still ends the process.
    EXPECT_DEATH(::raise(SIGBUS), "");
}

}  // namespace
}  // namespace veradiroz
