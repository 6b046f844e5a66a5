// What a page declares about its encoding, as browsers read it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veradiroz {

// How far the prescan looks.
inline constexpr std::size_t kPrescanBytes = 1024;

// What a page declares, as the HTML standard's "prescan a byte stream to
// determine its encoding" finds it in head (a file's first 1,024 bytes):
// the first <meta charset=...>, or <meta http-equiv="Content-Type"
// content="...charset=...">, that names an encoding, outside comments and
// other tags; else the encoding of an XML declaration "<?xml ...
// encoding=...?>" at the very start. "<?x" in UTF-16 at the start declares
// UTF-16LE or UTF-16BE. Following browsers, utf-16 in a meta element or an
// XML declaration means UTF-8 (the page would not be readable as ASCII
// otherwise) and x-user-defined means windows-1252.
//
// Browsers pass over a label the table does not know. So does the prescan,
// but it remembers the first such label: when no known encoding is
// declared, the result names it as Unknown.
struct DeclaredEncoding {
    enum class Kind { None, Known, Unknown };
    Kind kind = Kind::None;
    std::string_view name;  // for Known, the Encoding Standard's name: "windows-1252", "UTF-8", "KOI8-R"
    std::string label;      // as declared, trimmed and in lower case
    friend bool operator==(const DeclaredEncoding&, const DeclaredEncoding&) = default;
};

[[nodiscard]] DeclaredEncoding PrescanForEncoding(std::string_view head);

// What the page declares as Chromium reads it (FindEncodingDeclarations in
// declaration_writer.h): the first <meta> that names a known encoding,
// outside the text of script, style, title, textarea and the like, within
// the first 1,024 bytes or later while the head lasts; else the XML
// declaration at the start. Where it differs from the prescan: text that
// the tokenizer takes as raw text or RCDATA holds no declaration, a <meta>
// begun within the first 1,024 bytes counts wherever it ends, and the text
// of noscript is read as markup.
[[nodiscard]] DeclaredEncoding DeclaredInHead(std::string_view text);

// Whether an XML text's doctype is one of those for which browsers give
// the document HTML's named entities (the XHTML 1.x, XHTML Basic, XHTML
// Mobile and MathML 2.0 public identifiers).
[[nodiscard]] bool DoctypeDeclaresHtmlEntities(std::string_view text);

}  // namespace veradiroz
