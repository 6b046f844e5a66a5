// Where a page declares its encoding, and writing a declaration of UTF-8
// into a page that has none.
//
//   const EncodingDeclarations found = FindEncodingDeclarations(firstBytes);
//   if (const EncodingDeclaration* d = found.Honoured()) {
//       text.replace(d->label.begin, d->label.Size(), "utf-8");   // keeps the tag as written
//   }
//   const std::string page = WithUtf8Declaration("<head>\n<title>x</title>");
//   // "<head>\n<meta charset=\"utf-8\">\n<title>x</title>"
//
// The declarations are those a browser honours, found as Chromium finds
// them: its tokenizer runs over the bytes and reads the attributes of each
// <meta> start tag (charset=..., or http-equiv="Content-Type" with
// content="...; charset=..."), while the text of script, style, title,
// textarea, xmp, iframe, noembed, noframes and plaintext is passed over as
// the tokenizer passes it (a <meta> in there is text), and that of
// noscript is read as markup. The search ends at the first <meta> that
// names an encoding the Encoding Standard knows, or once 1,024 bytes are
// read and the head has ended: at the first start tag other than html,
// head, meta, link, script, style, base, noscript, object and title, or an
// end tag other than those of script, noscript, style, link, meta, object,
// title and base. So a <meta> that begins within the first 1,024 bytes
// counts wherever it ends, and one later counts while the head lasts. An
// XML declaration "<?xml ... encoding="..."?>" at the very start counts
// when no <meta> names a known encoding.
//
// Offsets count from the first byte of the text given (after a UTF-8
// byte-order mark, which callers leave out); the bytes are read as ASCII,
// whatever the page's encoding, as browsers read them while they look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/encoding.h"

namespace veradiroz {

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    [[nodiscard]] std::size_t Size() const { return end - begin; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Where a meta element's content attribute ("text/html; charset=koi8-r")
// names a charset, as Chromium and the HTML standard both read it: after
// "charset", white space and "=", a quoted label or one up to white space
// or ";". The range is within content, without the quotes.
[[nodiscard]] std::optional<ByteRange> CharsetInContent(std::string_view content);

// The encoding an XML declaration at the start of text names: "<?xml",
// then up to the first ">", "encoding", "=" and a quoted label, with bytes
// up to 0x20 allowed around the "=" and none within the label. whole runs
// from the "<" to the ">"; label, which may be empty, is within the quotes.
struct XmlEncoding {
    ByteRange whole;
    ByteRange label;
};
[[nodiscard]] std::optional<XmlEncoding> XmlEncodingAtStart(std::string_view text);

struct EncodingDeclaration {
    enum class Kind : std::uint8_t {
        MetaCharset,      // <meta charset="...">
        MetaContentType,  // <meta http-equiv="Content-Type" content="text/html; charset=...">
        XmlDeclaration,   // <?xml version="1.0" encoding="..."?>
    };
    Kind kind = Kind::MetaCharset;
    // The whole tag or declaration, from its "<" to its ">".
    ByteRange whole;
    // The label as written, without quotes or the white space around it:
    // replacing these bytes declares another encoding and keeps the rest.
    ByteRange label;
    // The label trimmed and in lower case, with bytes other than printable
    // ASCII as "?", as a message shows it.
    std::string labelText;
    // The Encoding Standard's name of what browsers take the label for
    // ("windows-1252" for latin1, "UTF-8" for utf-16, which a page readable
    // as ASCII cannot be, "windows-1252" for x-user-defined); empty for a
    // label the table does not know, which browsers pass over.
    std::string_view encoding;
    friend bool operator==(const EncodingDeclaration&, const EncodingDeclaration&) = default;
};

struct EncodingDeclarations {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // In the order of the text: every declaration the search read, known
    // labels or not, up to the one honoured.
    std::vector<EncodingDeclaration> found;
    // The index in found of the declaration browsers follow, or kNone.
    std::size_t honoured = kNone;

    // Both point into found: a temporary's answer would dangle.
    [[nodiscard]] const EncodingDeclaration* Honoured() const& {
        return honoured == kNone ? nullptr : &found[honoured];
    }
    const EncodingDeclaration* Honoured() const&& = delete;
    // The first declaration of an unknown label, <meta> before the XML
    // declaration: what a refusal names when none is honoured.
    [[nodiscard]] const EncodingDeclaration* FirstUnknown() const&;
    const EncodingDeclaration* FirstUnknown() const&& = delete;
};

// The declarations of a page's first bytes (the more the better: the
// search may go on while the head lasts); a tag cut off by the end of the
// bytes is none.
[[nodiscard]] EncodingDeclarations FindEncodingDeclarations(std::string_view text);

inline constexpr std::string_view kUtf8Declaration = "<meta charset=\"utf-8\">";

// Where kUtf8Declaration goes, and the bytes to insert there.
struct DeclarationInsertion {
    std::size_t offset = 0;
    std::string text;
    friend bool operator==(const DeclarationInsertion&, const DeclarationInsertion&) = default;
};

// The insertion of kUtf8Declaration at the start of the page's head: after
// the <head> start tag, or where there is none after <html>, or else after
// the doctype (and an XML declaration or other "<?...>"), at the start of
// the text when there is none of them; white space, comments and the end
// tags a parser drops before <html> (all but those of head, body, html and
// br) are passed, and the declaration goes after the comments too, which
// would otherwise move into the head it opens. Where a line end follows that place, the declaration
// goes on a line of its own before the next tag, with that line's
// indentation and the page's line end: "<head>\r\n  <title>" becomes
// "<head>\r\n  <meta charset="utf-8">\r\n  <title>". Only white space,
// comments and those tags stand before the place, so the declaration is the
// first a browser reads; it lies within the first 1,024 bytes unless
// comments or attributes before it fill them, and browsers still find it
// there while they read the head.
// With fits, the latest of the places the parser passes before it opens
// the head (after a comment, the doctype, <html>, <head>) whose insertion
// fits says fits: a caller that needs the declaration within the first
// 1,024 bytes takes an earlier place where the head begins too late.
[[nodiscard]] DeclarationInsertion Utf8DeclarationInsertion(
    std::string_view text, const std::function<bool(const DeclarationInsertion&)>& fits = {});

// The text with Utf8DeclarationInsertion made.
[[nodiscard]] std::string WithUtf8Declaration(std::string_view text);

// Whether a page reads as UTF-8 only by its bytes: it was decided as UTF-8
// without a byte-order mark, is no XML (which is UTF-8 unless declared
// otherwise) and declares no encoding in text, its first bytes. Browsers
// guess UTF-8 for such a page from its bytes beyond ASCII; converted to
// pure ASCII it would read as Windows-1252, which changes the bytes a link's
// query string sends, so its conversion gains kUtf8Declaration.
[[nodiscard]] bool ReadsAsUtf8ByItsBytesAlone(const EncodingDecision& decision, std::string_view text);

[[nodiscard]] bool HoldsByteBeyondAscii(std::string_view bytes);

}  // namespace veradiroz
