/*
 * Checks how the encoding of an HTML or XML page is settled from its bytes, and how replacement
 * entries are then turned into bytes of that encoding. Most tests are tables: each row feeds bytes
 * to DecideEncodingOf and compares the short text DecisionName gives, such as "utf-8-bom" or
 * "unsupported:koi8-r". The same decision is also driven through a reader that returns short
 * blocks and through EncodingSniffer, which takes pieces, can be asked midway, and settles once
 * End is called. The prescan for declarations, the label table and the ISO-8859-15 conversion have
 * tests of their own below the decision. EncodeEntries comes last: it keeps search texts and
 * replacements in step and drops entries whose search text the encoding cannot hold.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "veradiroz/cp1252.h"
#include "entries/encoded_entries.h"
#include "encoding/encoding_labels.h"
#include "encoding/encoding_prescan.h"
#include "encoding/encoding_sniffer.h"
#include "text/transcode.h"
#include "veradiroz/encoding.h"
#include "veradiroz/iso8859_15.h"

namespace veradiroz {
namespace {

// Makes a byte string readable in a failure message: printable ASCII passes through, and the rest,
// 0x7F included, becomes an escape, so 0xE4 shows as \xE4. A backslash passes unchanged, so the
// result is for reading and not for converting back.
std::string Printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, 0xE4 would be -28 and print as a long run of F digits. The
        // unsigned value keeps it at two digits.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(c);
        } else {
            // An escape takes four characters and the terminator, so eight bytes are enough.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
            out += buffer;
        }
    }
    return out;
}

// Pads to exactly `at` bytes with an ASCII comment-free filler.
std::string PaddedTo(std::size_t at) { return std::string(at, ' '); }

// One row: the bytes of a file and the DecisionName expected for them.
struct DecisionCase {
    const char* what;
    // A std::string, because some rows hold NUL bytes. Those rows pass an explicit length, since
    // building from a plain literal would stop at the first NUL.
    std::string bytes;
    std::string decision;
};

TEST(DecideEncoding, EachRuleInItsOrder) {
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // "\x9Fe" would be read as one escape that is too large for a char.
    const std::string gruesseUtf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    const std::string gruesse1252 =
        "Gr\xFC\xDF"
        "e";
    // These bytes are not valid UTF-8 either: 0xE4 opens a three-byte character and 0xC1 cannot
    // continue one. So the declaration gets its say instead of the UTF-8 check.
    const std::string koi8 = "\xE4\xC1";  // "Да" in KOI8-R
    // The rows fix a precedence. A byte order mark comes first, and the UTF-32LE mark must be told
    // from the UTF-16LE mark it begins with. Then a NUL before 0x1A means binary, even behind a
    // UTF-8 mark. Then valid UTF-8 with something beyond ASCII beats a contrary declaration. Only
    // then does the declaration count, and windows-1252 is the fallback. A utf-8 declaration on
    // invalid bytes also falls back, while the UTF-8 mark on such bytes is refused. Text ends at
    // 0x1A, so bytes behind it change nothing.
    const DecisionCase cases[] = {
        {"empty file", "", "windows-1252"},
        {"pure ASCII, nothing declared", "<p>Hallo</p>", "windows-1252"},
        {"UTF-8 mark", "\xEF\xBB\xBF" + gruesseUtf8, "utf-8-bom"},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "utf-8-bom"},
        {"UTF-8 mark on ASCII declared latin1", "\xEF\xBB\xBF<meta charset=latin1>", "utf-8-bom"},
        {"UTF-8 mark on bytes that are no UTF-8", "\xEF\xBB\xBF" + gruesse1252, "unsupported:utf-8"},
        {"UTF-16LE mark", std::string("\xFF\xFE<\0p\0", 6), "unsupported:utf-16le"},
        {"UTF-16BE mark", std::string("\xFE\xFF\0<\0p", 6), "unsupported:utf-16be"},
        {"UTF-32LE mark", std::string("\xFF\xFE\0\0<\0\0\0", 8), "unsupported:utf-32le"},
        {"UTF-32BE mark", std::string("\0\0\xFE\xFF\0\0\0<", 8), "unsupported:utf-32be"},
        {"UTF-16LE without mark", std::string("<\0?\0x\0m\0l\0", 10), "unsupported:binary"},
        {"NUL bytes in a page", std::string("<p>Gr\xFC\0\0", 8), "unsupported:binary"},
        {"NUL bytes in UTF-8", std::string("<p>Gr\xC3\xBC\0", 8), "unsupported:binary"},
        {"NUL bytes after a UTF-8 mark", std::string("\xEF\xBB\xBF<p>\0", 7), "unsupported:binary"},
        {"a NUL only after 0x1A", std::string("<p>Gr\xFC\x1A\0", 7), "windows-1252"},
        {"a JPEG's start", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), "unsupported:binary"},
        {"UTF-8 text", "<p>" + gruesseUtf8, "utf-8"},
        {"UTF-8 text declared iso-8859-1", "<meta charset=\"iso-8859-1\"><p>" + gruesseUtf8, "utf-8"},
        {"UTF-8 text declared koi8-r", "<meta charset=koi8-r><p>" + gruesseUtf8, "utf-8"},
        {"Windows-1252 text", "<p>" + gruesse1252, "windows-1252"},
        {"declared iso-8859-1", "<meta charset=iso-8859-1><p>" + gruesse1252, "windows-1252"},
        {"declared latin1", "<meta charset=latin1>" + gruesse1252, "windows-1252"},
        {"declared us-ascii", "<meta charset=us-ascii>" + gruesse1252, "windows-1252"},
        {"declared ascii", "<meta charset=ascii>" + gruesse1252, "windows-1252"},
        {"declared windows-1252", "<META CHARSET=\"Windows-1252\">" + gruesse1252, "windows-1252"},
        {"declared iso-8859-15", "<meta charset=iso-8859-15><p>\xA4" + gruesse1252, "iso-8859-15"},
        {"declared latin9 label l9", "<meta charset=l9>" + gruesse1252, "iso-8859-15"},
        {"declared utf-8 on Windows-1252 bytes", "<meta charset=utf-8><p>" + gruesse1252, "windows-1252"},
        {"declared utf-8 on ASCII", "<meta charset=utf-8><p>Hallo", "utf-8"},
        {"declared utf-16 in meta, ASCII", "<meta charset=utf-16><p>Hallo", "utf-8"},
        {"declared x-user-defined", "<meta charset=x-user-defined>" + gruesse1252, "windows-1252"},
        {"declared koi8-r", "<meta charset=koi8-r><p>" + koi8, "unsupported:koi8-r"},
        {"declared KOI8-R in capitals", "<META charset=\"KOI8-R\">" + koi8, "unsupported:koi8-r"},
        {"declared through http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xC4\xE0",
         "unsupported:windows-1251"},
        {"declared shift_jis by its alias", "<meta charset=x-sjis>\x82\xA0", "unsupported:x-sjis"},
        {"declared label that no table knows", "<meta charset=latin-1>" + gruesse1252, "unsupported:latin-1"},
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><p>" + koi8, "unsupported:koi8-r"},
        {"XML declaration of ISO-8859-15", "<?xml version='1.0' encoding='ISO-8859-15'?>" + gruesse1252, "iso-8859-15"},
        {"meta inside a comment", "<!-- <meta charset=koi8-r> --><p>" + gruesse1252, "windows-1252"},
        {"UTF-8 ends at 0x1A", gruesseUtf8 + "\x1A\xFF", "utf-8"},
        {"nothing beyond ASCII before 0x1A", "Hallo\x1A" + gruesseUtf8, "windows-1252"},
        {"UTF-8 mark, invalid only after 0x1A",
         "\xEF\xBB\xBF"
         "a\x1A\xFF",
         "utf-8-bom"},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining rows run after a failure, and the row's description tells
        // which one failed.
        EXPECT_EQ(DecisionName(DecideEncodingOf(c.bytes, EncodingChoice::Automatic)), c.decision) << c.what;
    }
}

// A declaration beyond the first 1,024 bytes still counts as long as the head has not ended. The
// lone 0xE4 at the end of most pages makes them invalid UTF-8, because otherwise that check would
// win before the declaration is used.
TEST(DecideEncoding, PastThe1024BytesADeclarationCountsWhileTheHeadLasts) {
    const std::string meta = "<meta charset=koi8-r>";
    // The ">" that ends the element is the last byte the prescan reads.
    const std::string inside = PaddedTo(1024 - meta.size()) + meta + "\xE4";
    // The element is 21 bytes long, so 1003 spaces put its ">" at offset 1023, the last of the
    // 1,024 bytes.
    EXPECT_EQ(DecisionName(DecideEncodingOf(inside, EncodingChoice::Automatic)), "unsupported:koi8-r");

    const std::string head = "<html><head><title>T</title>";
    // With its tags the style element is 1515 bytes, so whatever follows it lies beyond the first
    // 1,024 bytes.
    const std::string style = "<style>" + std::string(1500, 'x') + "</style>";
    // Text inside a script or style is skipped, so a "<p>" in a script does not end the head and a
    // meta there declares nothing. An unknown label does not stop the search, but a known one in
    // the first 1,024 bytes does: latin1 there beats the later koi8-r. "</head>", "<body>" and a
    // tag such as "<p>" each end it.
    const DecisionCase cases[] = {
        {"in the head", head + style + meta + "</head><body>\xE4", "unsupported:koi8-r"},
        {"after links and scripts",
         head + style + "<link rel=x><script>var s = '<p><meta charset=utf-8>';</script>" + meta + "<body>\xE4",
         "unsupported:koi8-r"},
        {"by http-equiv",
         head + style + "<meta http-equiv=content-type content='text/html; charset=iso-8859-15'><body>\xA4",
         "iso-8859-15"},
        {"a label no table knows, then a known one", "<meta charset=latin-1>" + style + meta + "\xE4",
         "unsupported:koi8-r"},
        {"after </head>", head + style + "</head>" + meta + "\xE4", "windows-1252"},
        {"after the body began", head + style + "<body>" + meta + "\xE4", "windows-1252"},
        {"after a tag no head holds", head + style + "<p>" + meta + "\xE4", "windows-1252"},
        {"in a comment", head + style + "<!-- " + meta + " -->\xE4", "windows-1252"},
        {"in a script", head + "<script>" + std::string(1500, 'x') + meta + "</script>\xE4", "windows-1252"},
        {"the 1,024 bytes declare one", "<meta charset=latin1>" + style + meta + "\xE4", "windows-1252"},
        {"valid UTF-8 wins", head + style + meta + "\xC3\xA4", "utf-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecisionName(DecideEncodingOf(c.bytes, EncodingChoice::Automatic)), c.decision) << c.what;
    }
}

// XML reading starts from the file name. The extension of the last path part counts, without
// regard to case, so a folder called x.xhtml or a file called just xhtml does not qualify. The
// doctype then tells whether the page may use XHTML's named entities.
TEST(DecideEncoding, XmlByNameAndItsDoctype) {
    EXPECT_TRUE(ReadAsXmlByName("site/a.xhtml"));
    EXPECT_TRUE(ReadAsXmlByName("A.XHT"));
    EXPECT_TRUE(ReadAsXmlByName("feed.xml"));
    EXPECT_FALSE(ReadAsXmlByName("a.html"));
    EXPECT_FALSE(ReadAsXmlByName("x.xhtml/page.htm"));
    EXPECT_FALSE(ReadAsXmlByName("xhtml"));

    // An XML declaration and a comment stand before the doctype, so finding it means passing over
    // both.
    const std::string strict =
        "<?xml version=\"1.0\"?>\n<!-- x -->\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html/>";
    // "xml-entities" needs a known XHTML public id in a doctype ahead of the root element. The
    // HTML 4.01 id, the bare HTML5 doctype and a doctype behind the root all give plain "xml". The
    // last row repeats the strict page with readAsXml off, which shows that the bytes alone do not
    // switch XML on.
    const struct {
        const char* what;
        std::string bytes;
        bool readAsXml;
        std::string details;
    } cases[] = {
        {"XHTML 1.0 Strict", strict, true, "xml-entities"},
        {"XHTML 1.1", "<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.1//EN' 'x'><html/>", true, "xml-entities"},
        {"HTML5 doctype", "<!DOCTYPE html><html/>", true, "xml"},
        {"no doctype", "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'/>", true, "xml"},
        {"an unknown public id", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html/>", true, "xml"},
        {"doctype after the root", "<html/><!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.1//EN'>", true, "xml"},
        {"an HTML file", strict, false, ""},
    };
    for (const auto& c : cases) {
        const EncodingDecision automatic = DecideEncodingOf(c.bytes, EncodingChoice::Automatic, c.readAsXml);
        EXPECT_EQ(DecisionDetails(automatic), c.details) << c.what;
        // A chosen encoding reads every file as HTML.
        EXPECT_EQ(DecisionDetails(DecideEncodingOf(c.bytes, EncodingChoice::Utf8, c.readAsXml)), "") << c.what;
    }
}

TEST(DecideEncoding, ChosenEncodingIsTakenExceptUtf8ForInvalidBytes) {
    // Like DecisionCase, with the user's choice added, since the same bytes give different results
    // under different choices.
    struct Case {
        const char* what;
        std::string bytes;
        EncodingChoice choice;
        std::string decision;
    };
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    const std::string koi8Page = "<meta charset=koi8-r>\xE4\xC1";
    // A chosen single-byte encoding is taken whatever the bytes say: marks, declarations and NULs
    // do not overrule it. UTF-8 is still checked, because not every byte sequence is UTF-8: a mark
    // gives utf-8-bom, a NUL gives binary and invalid bytes are refused. The UTF-16 mark row holds
    // a NUL as well, yet is expected to be refused as utf-8.
    const Case cases[] = {
        {"Windows-1252 on UTF-8", utf8, EncodingChoice::Windows1252, "windows-1252"},
        {"Windows-1252 on a declared koi8-r page", koi8Page, EncodingChoice::Windows1252, "windows-1252"},
        {"Windows-1252 on a UTF-8 mark", "\xEF\xBB\xBF" + utf8, EncodingChoice::Windows1252, "windows-1252"},
        {"ISO-8859-15 on UTF-8", utf8, EncodingChoice::Iso8859_15, "iso-8859-15"},
        {"UTF-8 on UTF-8", utf8, EncodingChoice::Utf8, "utf-8"},
        {"UTF-8 on ASCII declared koi8-r", "<meta charset=koi8-r>", EncodingChoice::Utf8, "utf-8"},
        {"UTF-8 on a UTF-8 mark", "\xEF\xBB\xBF" + utf8, EncodingChoice::Utf8, "utf-8-bom"},
        {"UTF-8 on Windows-1252",
         "Gr\xFC\xDF"
         "e",
         EncodingChoice::Utf8, "unsupported:utf-8"},
        {"UTF-8 on a UTF-16 mark", std::string("\xFF\xFE<\0", 4), EncodingChoice::Utf8, "unsupported:utf-8"},
        {"UTF-8 on NUL bytes", std::string("<p>\0", 4), EncodingChoice::Utf8, "unsupported:binary"},
        {"Windows-1252 on NUL bytes", std::string("<p>\xFC\0", 5), EncodingChoice::Windows1252, "windows-1252"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecisionName(DecideEncodingOf(c.bytes, c.choice)), c.decision) << c.what;
    }
}

// The file is taken as told, but the decision says where it proves UTF-8.
TEST(DecideEncoding, AChosenEncodingTheFileContradictsIsMarked) {
    const std::string utf8 =
        "<p>Gr\xC3\xBC\xC3\x9F"
        "e";
    const std::string declared = "<meta charset=utf-8>";
    // The flag needs a single-byte choice and a file that settles the matter: either a UTF-8 mark,
    // even before plain ASCII, or valid UTF-8 beyond ASCII together with a UTF-8 declaration. One
    // without the other is not enough: UTF-8 that declares nothing or latin1 stays unmarked, and
    // so do ASCII and Windows-1252 bytes that declare UTF-8. The late declaration sits behind 1100
    // filler bytes, so the search past the first 1,024 has to work for a chosen encoding too.
    const struct {
        const char* what;
        std::string bytes;
        EncodingChoice choice;
        bool proves;
    } cases[] = {
        {"a UTF-8 mark", "\xEF\xBB\xBF<p>Hallo", EncodingChoice::Windows1252, true},
        {"UTF-8 declared UTF-8", declared + utf8, EncodingChoice::Windows1252, true},
        {"UTF-8 declared UTF-8, ISO-8859-15 chosen", declared + utf8, EncodingChoice::Iso8859_15, true},
        {"UTF-8 declared late in the head",
         "<head><style>" + std::string(1100, 'x') + "</style>" + declared + "<body>" + utf8,
         EncodingChoice::Windows1252, true},
        {"UTF-8 declared nothing", utf8, EncodingChoice::Windows1252, false},
        {"UTF-8 declared latin1", "<meta charset=latin1>" + utf8, EncodingChoice::Windows1252, false},
        {"ASCII declared UTF-8", declared + "<p>Hallo", EncodingChoice::Windows1252, false},
        {"Windows-1252 declared UTF-8",
         declared + "<p>Gr\xFC\xDF"
                    "e",
         EncodingChoice::Windows1252, false},
        {"UTF-8 chosen", declared + utf8, EncodingChoice::Utf8, false},
        {"decided per file", declared + utf8, EncodingChoice::Automatic, false},
    };
    for (const auto& c : cases) {
        const EncodingDecision decision = DecideEncodingOf(c.bytes, c.choice);
        EXPECT_EQ(decision.provesUtf8, c.proves) << c.what;
        // The flag and its text form must agree. An empty text is expected where nothing is
        // proved.
        EXPECT_EQ(DecisionDetails(decision), c.proves ? "file-is-utf-8" : "") << c.what;
    }
}

TEST(DecideEncoding, RefusalNamesTheEncoding) {
    const auto koi8 = DecideEncodingOf("<meta charset=KOI8-R>\xE4", EncodingChoice::Automatic);
    EXPECT_FALSE(koi8.Supported());
    // The label is reported in lower case although the page wrote KOI8-R. The escapes at both ends
    // are the German quotation marks in UTF-8.
    EXPECT_EQ(RefusalMessage(koi8), "\xE2\x80\x9EKodierung nicht unterst\xC3\xBCtzt: koi8-r\xE2\x80\x9C");
    // A lone 0xE4 opens a character that is never finished, so the chosen UTF-8 is refused. The
    // message adds that the bytes are invalid, because "utf-8" alone would read as if UTF-8 itself
    // were not supported.
    const auto broken = DecideEncodingOf("\xE4", EncodingChoice::Utf8);
    EXPECT_EQ(RefusalMessage(broken),
              "\xE2\x80\x9EKodierung nicht unterst\xC3\xBCtzt: utf-8 mit ung\xC3\xBCltigen Bytes\xE2\x80\x9C");
    // A page can put any bytes into its label; the message stays printable.
    const auto odd = DecideEncodingOf("<meta charset=\"x\tk\xE4\">\xE4", EncodingChoice::Automatic);
    // The tab and the byte 0xE4 each become "?", while the letters around them stay.
    EXPECT_EQ(DecisionName(odd), "unsupported:x?k?");
}

// A reader that hands out a few bytes at a time and counts what it gave.
struct TrickleReader {
    // Only a view, so the string it was made from must outlive the reader.
    std::string_view bytes;
    // The most bytes one call returns, however large the caller's buffer is.
    std::size_t step;
    // Both the position of the next read and the total handed out, which the tests compare with
    // their limits.
    std::size_t given = 0;
    // Returns 0 once the text is used up, which is how the caller learns of the end.
    std::size_t operator()(char* buffer, std::size_t size) {
        // The third term limits a read to what is left. As given grows by no more than that, the
        // subtraction cannot wrap below zero.
        const std::size_t n = std::min({size, step, bytes.size() - given});
        std::memcpy(buffer, bytes.data() + given, n);
        given += n;
        return n;
    }
};

// The outcome must not depend on where reads happen to end, be it inside a mark, a tag or a
// character.
TEST(DecideEncoding, ShortReadsDecideAlike) {
    const std::string page = "<meta charset=koi8-r>\xE4\xC1";
    // 703,005 bytes, with the first character beyond ASCII at offset 3000, far past the first
    // 1,024. At step 7 the euro sign at offset 703,002 is cut after its first byte, as 702,996 is
    // a multiple of 7, unless the caller's buffer ends a read earlier.
    const std::string utf8 = std::string(3000, 'a') + "\xC3\xA4" + std::string(700000, 'b') + "\xE2\x82\xAC";
    // The view carries the length 8, which keeps the NULs. At step 1 the first two bytes look like
    // a UTF-16LE mark, so the decision has to wait for the next two before it names one.
    const std::string utf32(std::string_view("\xFF\xFE\0\0<\0\0\0", 8));
    const std::string marked =
        "\xEF\xBB\xBF"
        "a\xC3\xA4";
    for (const std::string* bytes : {&page, &utf8, &utf32, &marked}) {
        // The decision on the whole string is the yardstick, so this test checks agreement and not
        // a fixed name.
        const std::string whole = DecisionName(DecideEncodingOf(*bytes, EncodingChoice::Automatic));
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{70000}}) {
            // One byte at a time would mean over 700,000 calls for the long text. The short ones
            // still run at step 1.
            if (step == 1 && bytes->size() > 10000) {
                continue;
            }
            TrickleReader reader{*bytes, step};
            EXPECT_EQ(DecisionName(DecideEncoding(std::ref(reader), EncodingChoice::Automatic)), whole)
                << "step " << step;
        }
    }
}

// Reading on costs time on large files, so the count of bytes handed out is checked as well as the
// result. The first case is the counterpart, where stopping early would give the wrong answer.
TEST(DecideEncoding, ReadsNoFurtherThanTheDecisionNeeds) {
    // A NUL far in: only reading the whole text shows it is no text.
    std::string late =
        "<p>Gr\xFC\xDF"
        "e" +
        std::string(3 << 20, 'a');
    // Appended as a char, because appending the literal "\0" would add nothing. It lands at offset
    // 3,145,736, just past the third MiB.
    late += '\0';
    TrickleReader lateReader{late, std::size_t{1} << 20};
    EXPECT_EQ(DecisionName(DecideEncoding(std::ref(lateReader), EncodingChoice::Automatic)), "unsupported:binary");

    // Nothing after 0x1A is text; a NUL ends the reading at once.
    const std::string ended =
        "<p>Gr\xFC\xDF"
        "e\x1A" +
        std::string(8 << 20, '\0');
    TrickleReader endedReader{ended, std::size_t{1} << 20};
    // std::ref passes the reader itself. A copy would do the counting out of sight and leave given
    // at 0 here, and the limit below would hold without proving anything.
    EXPECT_EQ(DecisionName(DecideEncoding(std::ref(endedReader), EncodingChoice::Automatic)), "windows-1252");
    // The 0x1A stands at offset 8, so one step's worth of reading has to do out of more than 8
    // MiB.
    EXPECT_LE(endedReader.given, std::size_t{1} << 20);
    // The explicit length 4 keeps the NUL, which already shows in the first block that this is no
    // text.
    const std::string binary = std::string("\xFF\xD8\xFF\0", 4) + std::string(8 << 20, 'x');
    TrickleReader binaryReader{binary, std::size_t{1} << 20};
    EXPECT_EQ(DecisionName(DecideEncoding(std::ref(binaryReader), EncodingChoice::Automatic)), "unsupported:binary");
    EXPECT_LE(binaryReader.given, std::size_t{1} << 20);

    // A chosen single-byte encoding reads only until the text cannot prove
    // UTF-8 any more.
    const std::string early =
        "<p>Gr\xFC\xDF"
        "e" +
        std::string(8 << 20, 'a');
    TrickleReader chosen{early, 100};
    (void)DecideEncoding(std::ref(chosen), EncodingChoice::Windows1252);
    // 0xFC cannot occur in UTF-8, and it lies within the first 100 bytes. One read settles the
    // matter, and a second would make this 200.
    EXPECT_EQ(chosen.given, 100u);
}

// What a walk that reads the file once relies on: the decision from the
// first block, and whether the rest of the file changed it.
TEST(EncodingSniffer, PresumesFromWhatItHasSeenAndSettlesAtTheEnd) {
    // The pieces are handed over one by one, and the decision is compared after the first and
    // again after the end.
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string presumed;  // after the first piece
        std::string final;
    };
    // A character cut at the end of a piece is no error yet: "ab" with 0xC3 is presumed to be
    // UTF-8, and 0xA4 in the next piece completes it. The same cut at the end of the file is an
    // error and turns the result to windows-1252. Later bytes can also overturn a presumed koi8-r,
    // as valid UTF-8 outranks the declaration.
    const Case cases[] = {
        {"UTF-8 throughout", {"a\xC3\xA4", "b\xE2\x82\xAC"}, "utf-8", "utf-8"},
        {"character cut by the first piece", {"ab\xC3", "\xA4"}, "utf-8", "utf-8"},
        {"UTF-8 at first, a Windows-1252 byte later", {"a\xC3\xA4", "b\xE4"}, "utf-8", "windows-1252"},
        {"ASCII at first, UTF-8 later", {"<p>a", "b\xC3\xA4"}, "windows-1252", "utf-8"},
        {"declared koi8-r, UTF-8 later", {"<meta charset=koi8-r>", "\xC3\xA4"}, "unsupported:koi8-r", "utf-8"},
        {"cut off at the very end", {"a\xC3\xA4", "b\xC3"}, "utf-8", "windows-1252"},
        {"mark, then a broken byte",
         {"\xEF\xBB\xBF"
          "a",
          "\xE4"},
         "utf-8-bom",
         "unsupported:utf-8"},
    };
    for (const auto& c : cases) {
        // A new sniffer for each row, since it carries what it has seen from one Take to the next.
        EncodingSniffer sniffer(EncodingChoice::Automatic);
        sniffer.Take(c.pieces.front());
        // Asking here must not disturb the state, as more pieces follow.
        EXPECT_EQ(DecisionName(sniffer.Decision()), c.presumed) << c.what;
        for (std::size_t i = 1; i < c.pieces.size(); ++i) {
            sniffer.Take(c.pieces[i]);
        }
        // Needed before the last question: only the end tells that an unfinished character will
        // not be completed.
        sniffer.End();
        EXPECT_EQ(DecisionName(sniffer.Decision()), c.final) << c.what;
    }
}

// What the prescan should report. Known has the encoding's name and the label as declared, Unknown
// only the label, and None neither.
struct PrescanCase {
    const char* what;
    std::string head;
    DeclaredEncoding::Kind kind;
    // A view is enough, because the rows fill it from literals, which live as long as the program.
    std::string_view name;
    // Trimmed and in lower case, so "Shift_JIS" in a page is expected as "shift_jis" while name
    // keeps its own spelling.
    std::string label;
};

TEST(PrescanForEncoding, FollowsTheStandardsSteps) {
    using K = DeclaredEncoding::Kind;
    const PrescanCase cases[] = {
        {"nothing", "<html><body>x", K::None, "", ""},
        {"meta charset", "<meta charset=koi8-r>", K::Known, "KOI8-R", "koi8-r"},
        {"slash before the attribute", "<meta/charset=koi8-r>", K::Known, "KOI8-R", "koi8-r"},
        {"spaces around =", "<meta charset = \"koi8-r\" >", K::Known, "KOI8-R", "koi8-r"},
        {"single quotes, white space trimmed", "<meta charset=' latin2 '>", K::Known, "ISO-8859-2", "latin2"},
        {"after another attribute", "<meta name=x charset=koi8-r>", K::Known, "KOI8-R", "koi8-r"},
        {"after doctype and other tags", "<!DOCTYPE html><html lang=de><head><meta charset=koi8-r>", K::Known, "KOI8-R",
         "koi8-r"},
        {"<meta> without attributes is passed", "<meta><meta charset=koi8-r>", K::Known, "KOI8-R", "koi8-r"},
        {"content with pragma", "<meta http-equiv=content-type content=\"text/html;charset=koi8-r\">", K::Known,
         "KOI8-R", "koi8-r"},
        {"pragma after content", "<meta content='text/html; charset=\"koi8-r\"' http-equiv='Content-Type'>", K::Known,
         "KOI8-R", "koi8-r"},
        {"content without pragma is ignored", "<meta content=\"text/html; charset=koi8-r\">", K::None, "", ""},
        {"other pragma is ignored", "<meta http-equiv=refresh content=\"0; charset=koi8-r\">", K::None, "", ""},
        {"charset= after a word that is not charset",
         "<meta http-equiv=content-type content=\"charsetx=1; charset = koi8-r;\">", K::Known, "KOI8-R", "koi8-r"},
        {"charset attribute beats content",
         "<meta http-equiv=content-type content=\"text/html; charset=koi8-r\" charset=latin1>", K::Known,
         "windows-1252", "latin1"},
        {"repeated attribute ignored", "<meta charset=latin1 charset=koi8-r>", K::Known, "windows-1252", "latin1"},
        {"unquoted value ends at white space", "<meta charset=koi8-r x>", K::Known, "KOI8-R", "koi8-r"},
        {"inside a comment", "<!--<meta charset=koi8-r>-->", K::None, "", ""},
        {"comment closed by its own dashes", "<!--><meta charset=koi8-r>", K::Known, "KOI8-R", "koi8-r"},
        {"inside another tag's attribute", "<div title=\"<meta charset=koi8-r>\">", K::None, "", ""},
        {"inside an end tag", "</p title=\"<meta charset=koi8-r>\">", K::None, "", ""},
        {"processing instruction skipped to its >", "<?php x<meta charset=koi8-r> ?><meta charset=latin1>", K::Known,
         "windows-1252", "latin1"},
        {"<! skipped to its >", "<!x <meta charset=koi8-r>>", K::None, "", ""},
        {"</ without a letter skipped to its >", "</ <meta charset=koi8-r>", K::None, "", ""},
        {"unterminated value runs out", "<meta charset=\"koi8-r", K::None, "", ""},
        {"unknown label remembered", "<meta charset=foo>", K::Unknown, "", "foo"},
        {"known label after an unknown one wins", "<meta charset=foo><meta charset=koi8-r>", K::Known, "KOI8-R",
         "koi8-r"},
        {"empty label is no declaration", "<meta charset=\"\">", K::None, "", ""},
        {"utf-16 in meta means UTF-8", "<meta charset=utf-16le>", K::Known, "UTF-8", "utf-16le"},
        {"x-user-defined means windows-1252", "<meta charset=x-user-defined>", K::Known, "windows-1252",
         "x-user-defined"},
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", K::Known, "Shift_JIS", "shift_jis"},
        {"meta after an XML declaration wins", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><meta charset=latin1>",
         K::Known, "windows-1252", "latin1"},
        {"XML encoding without quotes", "<?xml version=\"1.0\" encoding=koi8-r?>", K::None, "", ""},
        {"UTF-16BE without mark", std::string("\0<\0?\0x\0m", 8), K::Known, "UTF-16BE", "utf-16be"},
    };
    for (const auto& c : cases) {
        const DeclaredEncoding got = PrescanForEncoding(c.head);
        EXPECT_EQ(got.kind, c.kind) << c.what;
        EXPECT_EQ(got.name, c.name) << c.what;
        EXPECT_EQ(got.label, c.label) << c.what;
    }
}

// Matching ignores case and outer white space but nothing more: "iso-8859-1 x" and "latin-1" find
// no entry and give an empty name. Labels for Latin-1 and ASCII lead to windows-1252, which is why
// the decision rows above expect that name for them.
TEST(EncodingForLabel, UsesTheStandardsTable) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"utf8", "UTF-8"},
        {" UTF-8\t", "UTF-8"},
        {"latin1", "windows-1252"},
        {"ISO_8859-1:1987", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"csisolatin9", "ISO-8859-15"},
        {"iso8859-15", "ISO-8859-15"},
        {"cp1251", "windows-1251"},
        {"unicode", "UTF-16LE"},
        {"latin-1", ""},
        {"iso-8859-1 x", ""},
        {"", ""},
    };
    for (const auto& [label, name] : cases) {
        EXPECT_EQ(EncodingForLabel(label), name) << "\"" << label << "\"";
    }
}

TEST(Iso8859_15, EveryByteSurvivesARoundTripAndTheEightChangedPlacesDiffer) {
    // The counter is an int because an unsigned char wraps from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        // The way back gives an optional, and an empty one differs from the byte, so a missing
        // mapping fails here too.
        EXPECT_EQ(CodePointToIso8859_15(Iso8859_15ToCodePoint(byte)), byte) << b;
    }
    // The eight bytes where ISO-8859-15 departs from Latin-1, which otherwise maps each byte to
    // the code point of the same value.
    const std::pair<unsigned char, char32_t> changed[] = {
        {0xA4, U'€'}, {0xA6, U'Š'}, {0xA8, U'š'}, {0xB4, U'Ž'}, {0xB8, U'ž'}, {0xBC, U'Œ'}, {0xBD, U'œ'}, {0xBE, U'Ÿ'},
    };
    for (const auto& [byte, cp] : changed) {
        EXPECT_EQ(Iso8859_15ToCodePoint(byte), cp);
        // The Latin-1 character that had the place is gone.
        EXPECT_FALSE(CodePointToIso8859_15(byte).has_value()) << int{byte};
    }
    EXPECT_EQ(Iso8859_15ToUtf8("Gr\xFC\xDF"
                               "e \xA4"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
    EXPECT_FALSE(CodePointToIso8859_15(U'–').has_value());  // in Windows-1252 at 0x96, not here
}

// One entry in one encoding. When kept is false the entry must vanish from both result lists, and
// the two expected texts are not looked at.
struct EntryCase {
    // The search text stands before "-->" and the replacement behind it.
    const char* entry;  // UTF-8
    TextEncoding encoding;
    bool kept;
    std::string search;
    std::string replacement;
};

TEST(EncodeEntries, SearchTextsTheFileCannotHoldNeverMatchAndReplacementsBecomeReferences) {
    using E = TextEncoding;
    // A search text with no bytes in the encoding cannot occur in the file, so its entry is
    // dropped. A replacement must still be written, so a character without a byte becomes a
    // decimal reference: Ł is U+0141 and gives &#321;, the dash U+2013 gives &#8211;. Invalid
    // UTF-8 drops the entry when it is in the search text, but in a replacement it turns into
    // U+FFFD, as a reference or as its three bytes.
    const EntryCase cases[] = {
        {"\xC3\xA4-->&auml;", E::Windows1252, true, "\xE4", "&auml;"},
        {"\xC3\xA4-->&auml;", E::Iso8859_15, true, "\xE4", "&auml;"},
        {"\xC3\xA4-->&auml;", E::Utf8, true, "\xC3\xA4", "&auml;"},
        {"\xE2\x82\xAC-->&euro;", E::Windows1252, true, "\x80", "&euro;"},
        {"\xE2\x82\xAC-->&euro;", E::Iso8859_15, true, "\xA4", "&euro;"},
        {"\xE2\x82\xAC-->&euro;", E::Utf8, true, "\xE2\x82\xAC", "&euro;"},
        {"\xC2\xA4-->&curren;", E::Iso8859_15, false, "", ""},  // ¤ has no byte there
        {"\xC5\x81-->&#321;", E::Windows1252, false, "", ""},   // Ł
        {"\xC5\x81-->&#321;", E::Utf8, true, "\xC5\x81", "&#321;"},
        {"L/-->\xC5\x81", E::Windows1252, true, "L/", "&#321;"},  // written as a reference
        {"L/-->\xC5\x81", E::Utf8, true, "L/", "\xC5\x81"},
        {"x-->\xC3\xA4\xE2\x80\x93\xC5\x81", E::Iso8859_15, true, "x", "\xE4&#8211;&#321;"},
        {"x-->\xF0\x9F\x98\x80", E::Windows1252, true, "x", "&#128512;"},
        {"-->\xCE\xA9", E::Windows1252, true, "", "&#937;"},  // empty search text stays
        {"\xE4-->x", E::Windows1252, false, "", ""},          // search text no UTF-8
        {"x-->a\xE4", E::Windows1252, true, "x", "a&#65533;"},
        {"x-->a\xE4", E::Utf8, true, "x", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // The second entry is plain ASCII and survives in every encoding. It shows that dropping
        // the first one leaves its neighbour in place.
        const std::vector<ReplacementEntry> entries = {c.entry, "z-->y"};
        const EncodedEntries got = EncodeEntries(entries, c.encoding);
        const std::string context = Printable(c.entry) + " in " + std::string(EncodingName(c.encoding));
        // ASSERT and not EXPECT, because the lines below read elements that a wrong size would not
        // provide. It ends the whole test, not just this row.
        ASSERT_EQ(got.search.size(), c.kept ? 2u : 1u) << context;
        ASSERT_EQ(got.replacement.size(), got.search.size()) << context;
        EXPECT_EQ(got.search.back(), "z") << context;
        // Without this check a dropped row would compare the front element, which is then "z".
        if (c.kept) {
            EXPECT_EQ(got.search.front(), c.search) << context;
            EXPECT_EQ(got.replacement.front(), c.replacement) << context;
        }
    }
}

// In XML without an XHTML doctype a name beyond XML's five stops the page
// from loading; HTML5's names for Ž and ž are no exception.
TEST(EncodeEntries, XmlGetsNumericReferencesForEveryNameBeyondItsFive) {
    struct Case {
        const char* entry;
        const char* xml;
        bool keepsMeaning;  // in HTML, where the name reads as the letter
    };
    // Names beyond the five of XML become decimal references: &Zcaron; is U+017D and gives &#381;.
    // The five themselves, an unknown name and an existing numeric reference stay as written. The
    // last column asks whether the replacement reads as the very text it replaces: &auml; for ä
    // does, while &copy; for "(c)" gives another character.
    const Case cases[] = {
        {"\xC3\xA4-->&auml;", "&#228;", true},   {"\xC5\xBD-->&Zcaron;", "&#381;", true},
        {"\xC5\xBE-->&zcaron;", "&#382;", true}, {"\xE2\x82\xAC-->&euro;", "&#8364;", true},
        {"(c)-->&copy;", "&#169;", false},       {"&-->&amp;", "&amp;", true},
        {"'-->&apos;", "&apos;", true},          {"x-->&auml;&nosuchname;&#xE4;", "&#228;&nosuchname;&#xE4;", false},
    };
    for (const auto& c : cases) {
        const std::vector<ReplacementEntry> entries = {c.entry};
        // The third argument asks for XML output. The call below leaves it out, as the meaning
        // flag is checked for HTML.
        const EncodedEntries xml = EncodeEntries(entries, TextEncoding::Utf8, true);
        ASSERT_EQ(xml.replacement.size(), 1u) << c.entry;
        EXPECT_EQ(xml.replacement[0], c.xml) << c.entry;
        EXPECT_EQ(EncodeEntries(entries, TextEncoding::Utf8).keepsAttributeMeaning[0], c.keepsMeaning) << c.entry;
    }
}

// The classic behaviour: an entry of Windows-1252 characters, written in
// UTF-8, becomes the very bytes the program matched and wrote before.
TEST(EncodeEntries, Windows1252GivesTheBytesOfEveryCharacterItHolds) {
    for (int b = 0; b < 256; ++b) {
        // Built with a count of 1, so that the byte 0 gives a string of one character and not an
        // empty one.
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = Cp1252ToUtf8(byte);
        // Byte 0x80 becomes the euro sign in UTF-8 and must come back as 0x80, and doubled in the
        // replacement. The hyphen makes the entry "--->--", where the first full "-->" starts at
        // offset 1 and still leaves "-" as the search text.
        const std::vector<ReplacementEntry> entries = {utf8 + "-->" + utf8 + utf8};
        const EncodedEntries got = EncodeEntries(entries, TextEncoding::Windows1252);
        // Each byte must keep its entry, including those to which Windows-1252 assigns no
        // character. The check also guards the element access below.
        ASSERT_EQ(got.search.size(), 1u) << b;
        EXPECT_EQ(got.search[0], byte) << b;
        EXPECT_EQ(got.replacement[0], byte + byte) << b;
    }
}

}  // namespace
}  // namespace veradiroz
