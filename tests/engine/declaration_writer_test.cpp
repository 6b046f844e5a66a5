/*
 * Checks how encoding declarations are found in HTML bytes and how a UTF-8 declaration is put into
 * a text. The search returns the declarations it read, with byte ranges into the text, and which
 * of them is honoured, if one is. The insertion tests feed their output back into that search, so
 * a declaration written at a place where it would not count fails the test. Several cases turn on
 * byte 1024, up to which a declaration counts even in the body.
 */
#include "encoding/declaration_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace veradiroz {
namespace {

// The result is seven bytes longer than size, for the two comment markers.
std::string Comment(std::size_t size) { return "<!--" + std::string(size, 'x') + "-->"; }

struct FindCase {
    const char* what;
    std::string text;
    std::string honouredLabel;  // as written; empty when none is honoured
    // The encoding's name, not the label: l9 gives ISO-8859-15 and latin1 gives windows-1252. Not
    // compared when no declaration is honoured.
    std::string_view encoding;
};

// Each case was read by headless Chromium, which reported the encoding it
// took in document.characterSet.
TEST(FindEncodingDeclarations, FindsTheDeclarationChromiumHonours) {
    // The comment alone takes 1107 bytes, so whatever follows this prefix begins after byte 1024
    // and counts only while the head is still open.
    const std::string late = "<html><head>" + Comment(1100);
    // Cases with two declarations use labels of different encodings, so the result shows which one
    // won. For the limit, what matters is where the tag begins: after "<body>" and 1010 filler
    // bytes it begins at 1016, ends at 1033 and is honoured, while with 1020 filler bytes it
    // begins at 1026 and is not.
    const FindCase cases[] = {
        {"meta charset", "<meta charset=ISO-8859-15>", "ISO-8859-15", "ISO-8859-15"},
        {"quoted, blanks around", "<meta charset=\" latin9 \">", "", ""},
        {"content with the pragma", "<meta content='text/html; charset=l9' http-equiv=Content-Type>", "l9",
         "ISO-8859-15"},
        {"content without the pragma", "<meta content='text/html; charset=l9'>", "", ""},
        {"charset after content wins", "<meta content='text/html; charset=l9' charset=latin1 http-equiv=content-type>",
         "latin1", "windows-1252"},
        {"an unknown label is passed over", "<meta charset=foo><meta charset=l9>", "l9", "ISO-8859-15"},
        {"in a comment", "<!-- <meta charset=l9> -->", "", ""},
        {"in a bogus comment", "<!x <meta charset=l9> ><?x <meta charset=l9>>", "", ""},
        {"in an attribute value", "<div title='<meta charset=l9>'>", "", ""},
        {"in a script's text", "<script>var a='<meta charset=l9>'</script><meta charset=latin1>", "latin1",
         "windows-1252"},
        {"in a script that writes a script",
         "<script><!--<script></script><meta charset=l9>--></script><meta charset=latin1>", "latin1", "windows-1252"},
        {"in a style", "<style>/*<meta charset=l9>*/</style>", "", ""},
        {"in a title", "<title><meta charset=l9></title>", "", ""},
        {"in a textarea", "<body><textarea><meta charset=l9></textarea>", "", ""},
        {"in xmp, iframe, noembed, noframes",
         "<xmp><meta charset=l9></xmp><iframe><meta charset=l9></iframe><noembed><meta charset=l9></noembed>"
         "<noframes><meta charset=l9></noframes>",
         "", ""},
        {"after plaintext", "<plaintext><meta charset=l9>", "", ""},
        {"after the title's end tag", "<title>x</title ><meta charset=l9>", "l9", "ISO-8859-15"},
        {"in noscript", "<head><noscript><meta charset=l9></noscript>", "l9", "ISO-8859-15"},
        {"in noscript late in the head", late + "<noscript><meta charset=l9></noscript>", "l9", "ISO-8859-15"},
        {"late in the head after text", late + "hallo<meta charset=l9>", "l9", "ISO-8859-15"},
        {"late after a tag that ends the head", late + "<noscript><p>x</p><meta charset=l9></noscript>", "", ""},
        {"late after </head>", late + "</head><meta charset=l9>", "", ""},
        {"late in the head, in a title in noscript", late + "<noscript><title><meta charset=l9></title></noscript>", "",
         ""},
        {"in the body within the first bytes", "<body><p>x</p><meta charset=l9>", "l9", "ISO-8859-15"},
        {"begun before byte 1024, ended after it", "<body>" + std::string(1010, 'x') + "<meta charset=l9>", "l9",
         "ISO-8859-15"},
        {"begun after byte 1024", "<body>" + std::string(1020, 'x') + "<meta charset=l9>", "", ""},
        {"cut off by the end of the bytes", "<meta charset=l9", "", ""},
        {"XML declaration", "<?xml version='1.0' encoding='l9'?><p>", "l9", "ISO-8859-15"},
        {"meta beats the XML declaration", "<?xml version='1.0' encoding='l9'?><meta charset=latin1>", "latin1",
         "windows-1252"},
        {"XML declaration not at the start", " <?xml version='1.0' encoding='l9'?>", "", ""},
        {"utf-16 means UTF-8", "<meta charset=utf-16>", "utf-16", "UTF-8"},
    };
    for (const auto& c : cases) {
        const EncodingDeclarations found = FindEncodingDeclarations(c.text);
        const EncodingDeclaration* honoured = found.Honoured();
        if (c.honouredLabel.empty()) {
            EXPECT_EQ(honoured, nullptr) << c.what;
            // There is no declaration to look into, and the checks below would follow a null
            // pointer.
            continue;
        }
        ASSERT_NE(honoured, nullptr) << c.what;
        // The label range is compared with the text as written, so it must leave out quotes and
        // the rest of a content value.
        EXPECT_EQ(c.text.substr(honoured->label.begin, honoured->label.Size()), c.honouredLabel) << c.what;
        EXPECT_EQ(honoured->encoding, c.encoding) << c.what;
        // The other range spans the whole tag or XML declaration, from its opening to its closing
        // angle bracket.
        const std::string whole = c.text.substr(honoured->whole.begin, honoured->whole.Size());
        EXPECT_TRUE(whole.starts_with("<") && whole.ends_with(">")) << c.what << ": " << whole;
    }
}

// Reading ends at the first <meta> with a known encoding, so the text's fifth declaration, the one
// with l9, is not in the list.
TEST(FindEncodingDeclarations, ListsEveryDeclarationReadWithItsRanges) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"koi8-r\"?>\r\n<html><head>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-foo\">"
        "<meta charset='\xE4'><META CHARSET=\"Windows-1252\"><meta charset=l9>";
    const EncodingDeclarations found = FindEncodingDeclarations(text);
    ASSERT_EQ(found.found.size(), 4u);
    const auto label = [&](std::size_t i) {
        return text.substr(found.found[i].label.begin, found.found[i].label.Size());
    };
    EXPECT_EQ(found.found[0].kind, EncodingDeclaration::Kind::XmlDeclaration);
    EXPECT_EQ(label(0), "koi8-r");
    // The end is exclusive: the XML declaration takes bytes 0 to 38, and the CR LF after it is not
    // part of it.
    EXPECT_EQ(found.found[0].whole, (ByteRange{0, 39}));
    EXPECT_EQ(found.found[1].kind, EncodingDeclaration::Kind::MetaContentType);
    EXPECT_EQ(label(1), "x-foo");
    // An unknown label is still listed, with an empty encoding. That is how it can be named later.
    EXPECT_EQ(found.found[1].encoding, "");
    // A byte outside ASCII appears as a question mark in labelText, which is also in lower case,
    // as the next entry shows. The label range still leads to the original bytes.
    EXPECT_EQ(found.found[2].labelText, "?");
    EXPECT_EQ(found.found[3].kind, EncodingDeclaration::Kind::MetaCharset);
    EXPECT_EQ(label(3), "Windows-1252");
    EXPECT_EQ(found.found[3].labelText, "windows-1252");
    // The XML declaration comes first in the text and names a known encoding, but a <meta> with a
    // known encoding takes precedence over it.
    EXPECT_EQ(found.honoured, 3u);
    // No <meta> names a known encoding: the XML declaration counts.
    const std::string before = text.substr(0, found.found[3].whole.begin);
    // What is left is the XML declaration and the two <meta> tags with unknown labels.
    const EncodingDeclarations unknown = FindEncodingDeclarations(before);
    EXPECT_EQ(unknown.honoured, 0u);
    // An unknown label is reported even though another declaration is honoured.
    ASSERT_NE(unknown.FirstUnknown(), nullptr);
    EXPECT_EQ(unknown.FirstUnknown()->labelText, "x-foo");
    // Without it, the first unknown <meta> names the refusal.
    const EncodingDeclarations none = FindEncodingDeclarations(before.substr(found.found[0].whole.end));
    EXPECT_EQ(none.Honoured(), nullptr);
    ASSERT_NE(none.FirstUnknown(), nullptr);
    EXPECT_EQ(none.FirstUnknown()->labelText, "x-foo");
}

// The label range can be used directly to rewrite a declaration in place, without touching the
// rest of the tag.
TEST(FindEncodingDeclarations, ReplacingTheLabelDeclaresAnother) {
    std::string text = "<html><head><meta content=\"text/html; charset=iso-8859-1\" http-equiv=content-type>";
    const EncodingDeclarations before = FindEncodingDeclarations(text);
    const EncodingDeclaration* declared = before.Honoured();
    ASSERT_NE(declared, nullptr);
    // The new label is five bytes shorter, so ranges found before this line no longer fit the text
    // behind it. The search is therefore run again instead of reusing the earlier result.
    text.replace(declared->label.begin, declared->label.Size(), "utf-8");
    EXPECT_EQ(text, "<html><head><meta content=\"text/html; charset=utf-8\" http-equiv=content-type>");
    const EncodingDeclarations after = FindEncodingDeclarations(text);
    const EncodingDeclaration* now = after.Honoured();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->encoding, "UTF-8");
}

struct InsertCase {
    const char* what;
    std::string text;
    std::string want;
};

// The place is the first of these that the text offers: after <head>, after <html>, after the
// doctype or XML declaration, after leading comments, and otherwise the very start. Each must come
// before any content that would open the body.
TEST(WithUtf8Declaration, PutsTheDeclarationFirstInTheHeadKeepingTheLineEnds) {
    // Where a line end follows the place, the declaration goes behind it and its indentation, and
    // both are repeated after it. With CR LF and a tab after <head>, the <meta> takes over that
    // indentation and <title> gets a CR LF and tab of its own. Blanks without a line end are not
    // repeated: the declaration then stands directly after the tag.
    const InsertCase cases[] = {
        {"after <head>", "<html><head><title>x</title>", "<html><head><meta charset=\"utf-8\"><title>x</title>"},
        {"a line of its own, indented, LF", "<!DOCTYPE html>\n<html>\n<head>\n  <title>x</title>",
         "<!DOCTYPE html>\n<html>\n<head>\n  <meta charset=\"utf-8\">\n  <title>x</title>"},
        {"CR LF kept", "<html>\r\n<head>\r\n\t<title>", "<html>\r\n<head>\r\n\t<meta charset=\"utf-8\">\r\n\t<title>"},
        {"CR alone kept", "<head>\r<title>", "<head>\r<meta charset=\"utf-8\">\r<title>"},
        {"blanks without a line end", "<head> <title>", "<head><meta charset=\"utf-8\"> <title>"},
        {"head with attributes, a > in a value", "<head data-x=\"a>b\"><title>",
         "<head data-x=\"a>b\"><meta charset=\"utf-8\"><title>"},
        {"upper case", "<HTML><HEAD><TITLE>", "<HTML><HEAD><meta charset=\"utf-8\"><TITLE>"},
        {"no head: after <html>", "<html lang=de><body>\xC3\xA4",
         "<html lang=de><meta charset=\"utf-8\"><body>\xC3\xA4"},
        {"no html: after the doctype", "<!doctype html><p>x", "<!doctype html><meta charset=\"utf-8\"><p>x"},
        {"comments passed, not the doctype moved", "<!-- a -->\n<!DOCTYPE html>\n<!-- b -->\n<html><head>",
         "<!-- a -->\n<!DOCTYPE html>\n<!-- b -->\n<html><head><meta charset=\"utf-8\">"},
        {"after an XML declaration", "<?xml version=\"1.0\"?><p>",
         "<?xml version=\"1.0\"?><meta charset=\"utf-8\"><p>"},
        {"nothing of the kind: at the start",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "<meta charset=\"utf-8\">Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"a line end at the start", "\n<p>x", "\n<meta charset=\"utf-8\">\n<p>x"},
        {"<header> is no head", "<html><header>", "<html><meta charset=\"utf-8\"><header>"},
        {"the head's end at the text's end", "<head>\n", "<head>\n<meta charset=\"utf-8\">\n"},
        {"empty text", "", "<meta charset=\"utf-8\">"},
        {"after leading comments, which stay the document's", "<!-- a --><!-- b --><p>",
         "<!-- a --><!-- b --><meta charset=\"utf-8\"><p>"},
        {"comments closed at once or by --!>", "<!--><!-- x --!><p>-->",
         "<!--><!-- x --!><meta charset=\"utf-8\"><p>-->"},
        {"before a comment never closed", "<!-- <p>", "<meta charset=\"utf-8\"><!-- <p>"},
        {"end tags the parser drops", "</p><p x='</b>'></b x='>'><p>",
         "</p><meta charset=\"utf-8\"><p x='</b>'></b x='>'><p>"},
        {"an end tag that opens the body", "</body><p>", "<meta charset=\"utf-8\"></body><p>"},
        {"a doctype later is no place", "<p><!doctype html>", "<meta charset=\"utf-8\"><p><!doctype html>"},
        {"after comments between html and head", "<html><!-- a --><head>",
         "<html><!-- a --><head><meta charset=\"utf-8\">"},
    };
    for (const auto& c : cases) {
        // None of these texts declares an encoding itself, so whatever is honoured afterwards must
        // be the inserted declaration.
        const std::string got = WithUtf8Declaration(c.text);
        EXPECT_EQ(got, c.want) << c.what;
        // The declaration written is the one a browser honours.
        const EncodingDeclarations found = FindEncodingDeclarations(got);
        const EncodingDeclaration* honoured = found.Honoured();
        ASSERT_NE(honoured, nullptr) << c.what;
        EXPECT_EQ(honoured->encoding, "UTF-8") << c.what;
    }
}

TEST(WithUtf8Declaration, StaysWithinTheFirstBytesAfterAnOrdinaryHead) {
    const std::string page = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n<html lang=\"de\">\r\n<head>\r\n";
    const DeclarationInsertion insertion = Utf8DeclarationInsertion(page + "<title>x</title>");
    // The page ends with the line end after <head>, so the place is behind that line end, directly
    // before <title>.
    EXPECT_EQ(insertion.offset, page.size());
    // The whole declaration has to fit, not just its beginning.
    EXPECT_LE(insertion.offset + insertion.text.size(), 1024u);
}

TEST(WithUtf8Declaration, TakesAnEarlierPlaceWhereTheHeadBeginsTooLate) {
    const std::string late = "<!doctype html><html lang=\"" + std::string(1100, 'x') + "\"><head>";
    // The caller decides which places will do. It is given the complete insertion, so the length
    // of the text to insert counts as well as its offset.
    const auto within = [](const DeclarationInsertion& i) { return i.offset + i.text.size() <= 1024; };
    // Without a condition the place after <head> is taken, even though it lies beyond byte 1024.
    EXPECT_EQ(Utf8DeclarationInsertion(late).offset, late.size());
    // The place after <html> is also too late because of the long attribute. The one after the
    // doctype is at 15, and the 22 bytes of the declaration end at 37.
    EXPECT_EQ(Utf8DeclarationInsertion(late, within).offset, std::string("<!doctype html>").size());
    const std::string comment = "<!-- " + std::string(1100, 'x') + " -->";
    // Behind the comment the offset would be 1109, so the declaration goes before it, at the very
    // start.
    EXPECT_EQ(Utf8DeclarationInsertion(comment + "<p>", within).offset, 0u);
}

}  // namespace
}  // namespace veradiroz
