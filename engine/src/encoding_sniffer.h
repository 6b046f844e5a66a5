// Deciding a file's encoding while its bytes go by, and what a page
// declares: the rules encoding.h states, as the file operations apply them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ascii.h"
#include "utf8_validator.h"
#include "veradiroz/encoding.h"

namespace veradiroz {

// How far the prescan looks.
inline constexpr std::size_t kPrescanBytes = 1024;
// How far a declaration in the head, and an XML doctype, are looked for: a
// head longer than this is not seen as one.
inline constexpr std::size_t kHeadBytes = std::size_t{256} << 10;

// Decides while a file's bytes go by, so that a walk can read the file once
// and check the decision it started from at the end:
//
//   EncodingSniffer sniffer(choice);
//   sniffer.Take(firstBlock);
//   const EncodingDecision presumed = sniffer.Decision();
//   ... walk with presumed, passing every further block to Take ...
//   sniffer.End();
//   if (sniffer.Decision() != presumed) { ... walk again ... }
//
// Before End, Decision answers as if the file ended after the bytes taken,
// except that a character cut off by the last piece counts as whole.
class EncodingSniffer {
public:
    // readAsXml: browsers read the file as XML (ReadAsXmlByName). textOnly:
    // what is no text (NUL bytes, a UTF-16 or UTF-32 mark) is refused also
    // under a chosen 8-bit encoding.
    explicit EncodingSniffer(EncodingChoice choice, bool readAsXml = false, bool textOnly = false);

    // The file's next bytes, in order.
    void Take(std::string_view piece);
    // The file ends after the bytes taken.
    void End();
    // True when no further bytes can change the decision.
    [[nodiscard]] bool Settled() const;
    [[nodiscard]] EncodingDecision Decision() const;

private:
    void LearnMark();
    void Check(std::string_view bytes);

    [[nodiscard]] bool HeadComplete() const { return ended_ || head_.size() >= kHeadBytes; }
    [[nodiscard]] EncodingDecision Decided() const;

    EncodingChoice choice_;
    bool readAsXml_;
    bool textOnly_;              // under a chosen 8-bit encoding; the others refuse such bytes anyway
    std::string head_;           // the first kHeadBytes bytes
    std::uint64_t taken_ = 0;    // bytes taken so far
    std::uint64_t checked_ = 0;  // bytes passed to the UTF-8 check (or the mark)
    bool markKnown_ = false;     // enough bytes to tell whether a UTF-8 mark leads
    bool mark_ = false;
    bool textEnded_ = false;  // 0x1A seen: the rest is no text
    bool invalid_ = false;
    bool nul_ = false;  // a NUL byte before 0x1A: no text
    bool ended_ = false;
    Utf8Validator check_;
};

// Reads up to size bytes into buffer; 0 at the end. May throw.
using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size)>;

[[nodiscard]] EncodingDecision DecideEncoding(const ReadBytes& read, EncodingChoice choice, bool readAsXml = false,
                                              bool textOnly = false);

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

// The Encoding Standard's name for a label ("latin1" -> "windows-1252"),
// ignoring case and surrounding ASCII white space; empty for an unknown label.
[[nodiscard]] std::string_view EncodingForLabel(std::string_view label);

}  // namespace veradiroz
