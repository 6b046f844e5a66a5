// Which encoding a file's text is in, decided for each file.
//
//   const std::optional<EncodingChoice> choice = ParseEncodingChoice("auto");
//   const EncodingDecision decision = FileEncoding(path, *choice);   // files.h
//   if (!decision.Supported()) {
//       throw EncodingRefused(decision);   // a FileError
//   }
//   std::cout << DecisionName(decision);                             // "utf-8-bom"
//
// Unless the user chose an encoding, the first of these rules that applies
// decides:
//   1. A UTF-8 byte-order mark (EF BB BF): UTF-8. The mark stays where it
//      is and is never matched.
//   2. A UTF-16 or UTF-32 byte-order mark: refused.
//   3. Text that is valid UTF-8 and holds at least one character beyond
//      ASCII: UTF-8. The bytes win over a declaration; "iso-8859-1" on a
//      UTF-8 page is a common mistake.
//   4. The encoding the page declares in its first 1,024 bytes, found as
//      browsers find it (the HTML standard's prescan), its label looked up
//      in the WHATWG Encoding Standard's table:
//        windows-1252 and its labels, among them iso-8859-1, latin1,
//        us-ascii and ascii: Windows-1252;
//        ISO-8859-15 and its labels: ISO-8859-15;
//        utf-8: UTF-8 when the text is valid UTF-8 (pure ASCII then), else
//        Windows-1252, since the bytes win;
//        any other label, known or not (koi8-r, shift_jis, ...): refused. The
//        same bytes mean other letters there: 0xE4 is "Д" in KOI8-R.
//   5. Nothing declared: Windows-1252.
// When the first 1,024 bytes declare nothing known, a <meta> declaration
// met later while a browser's parser is still in the head counts as
// declared in 4 (browsers change the encoding when they meet it there).
// The text is the file up to its first 0x1A, where the walk stops, less a
// UTF-8 byte-order mark. A text whose UTF-8 mark promises UTF-8 but that is
// not valid UTF-8 is refused too: what it means is unknown. A text holding
// a NUL byte is no text at all (an image, a program, UTF-16 without a
// mark) and is refused before any of the rules.
//
// A chosen encoding is taken as it is (unless the rules ask for text only,
// see MatchRules::TextOnly), except that UTF-8 is refused for a
// text that is not valid UTF-8 rather than corrupted (and for a text with
// NUL bytes); a byte-order mark is kept as in 1. Where the file proves
// UTF-8 (a UTF-8 mark, or valid UTF-8 beyond ASCII that declares UTF-8)
// while Windows-1252 or ISO-8859-15 was chosen, the decision says so, so
// that the window can warn; the file is still taken as told.
//
// A file that browsers read as XML (by its name: .xhtml, .xht, .xml) is
// marked so, when the encoding is decided per file: XML knows no named
// entity beyond its five unless the page's doctype is one of XHTML's, and
// its CDATA sections hold no markup. A chosen encoding reads every file as
// HTML, as the program always did.
//
// Deciding reads the file in blocks of bounded size, to its end when the
// text is valid UTF-8 (it stops at the first byte that is not).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "veradiroz/file_error.h"
#include "veradiroz/text_encoding.h"

namespace veradiroz {

enum class EncodingChoice { Automatic, Windows1252, Iso8859_15, Utf8 };

// "auto", "windows-1252", "iso-8859-15", "utf-8" as the command line writes them.
[[nodiscard]] std::optional<EncodingChoice> ParseEncodingChoice(std::string_view word);

struct EncodingDecision {
    enum class Verdict { Supported, UnsupportedEncoding, InvalidUtf8, NotText };
    Verdict verdict = Verdict::Supported;
    TextEncoding encoding = TextEncoding::Windows1252;  // when supported
    bool byteOrderMark = false;                         // a UTF-8 mark leads the file
    // When refused: the label as declared, trimmed and in lower case
    // ("koi8-r"), "utf-16le" and the like for a byte-order mark, "utf-8"
    // for invalid UTF-8, "binary" for a text with NUL bytes. Bytes other
    // than printable ASCII show as "?".
    std::string label;
    // Browsers read the file as XML; xmlNamedEntities when its doctype
    // gives it HTML's named entities all the same.
    bool xml = false;
    bool xmlNamedEntities = false;
    // Windows-1252 or ISO-8859-15 was chosen for a file that proves UTF-8.
    bool provesUtf8 = false;

    [[nodiscard]] bool Supported() const { return verdict == Verdict::Supported; }
    [[nodiscard]] std::size_t ByteOrderMarkSize() const { return byteOrderMark ? 3 : 0; }
    // Entries in this file must be written without names XML does not know.
    [[nodiscard]] bool NumericReferencesOnly() const { return xml && !xmlNamedEntities; }
    // Whether walks over the file go the same way under both decisions.
    [[nodiscard]] bool SameReading(const EncodingDecision& other) const {
        return verdict == other.verdict && encoding == other.encoding && byteOrderMark == other.byteOrderMark &&
               xml == other.xml && xmlNamedEntities == other.xmlNamedEntities;
    }
    friend bool operator==(const EncodingDecision&, const EncodingDecision&) = default;
};

// "utf-8", "utf-8-bom", "windows-1252", "iso-8859-15" or "unsupported:LABEL"
// ("unsupported:binary" for a file with NUL bytes).
[[nodiscard]] std::string DecisionName(const EncodingDecision& decision);

// With details, what the command line prints after the name: "xml",
// "xml-entities" (XML whose doctype declares HTML's entities), and
// "file-is-utf-8" where the chosen encoding contradicts the file, joined by
// ","; empty when there is nothing to add.
[[nodiscard]] std::string DecisionDetails(const EncodingDecision& decision);

// Whether browsers read a file of this name as XML: .xhtml, .xht or .xml,
// in any letter case.
[[nodiscard]] bool ReadAsXmlByName(std::string_view path);

// The file error's message for a refused file (UTF-8):
// „Kodierung nicht unterstützt: koi8-r“, for invalid UTF-8
// „Kodierung nicht unterstützt: utf-8 mit ungültigen Bytes“, and for NUL
// bytes "Keine Textdatei" (the error box adds the period).
[[nodiscard]] std::string RefusalMessage(const EncodingDecision& decision);

// The FileError raised for a refused file: FileFault::EncodingRefused with
// RefusalMessage, and the decision that refused it.
class EncodingRefused : public FileError {
public:
    explicit EncodingRefused(EncodingDecision decision)
        : FileError(FileFault::EncodingRefused, 0, RefusalMessage(decision)), decision_(std::move(decision)) {}

    [[nodiscard]] const EncodingDecision& Decision() const noexcept { return decision_; }

private:
    EncodingDecision decision_;
};

// The decision for a whole file already in memory, as the viewer makes it;
// readAsXml as ReadAsXmlByName tells for the file's name; textOnly as
// MatchRules::TextOnly.
[[nodiscard]] EncodingDecision DecideEncodingOf(std::string_view bytes, EncodingChoice choice, bool readAsXml = false,
                                                bool textOnly = false);

}  // namespace veradiroz
