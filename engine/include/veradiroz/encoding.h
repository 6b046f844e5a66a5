// Which encoding a file's text is in, decided for each file.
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
//      browsers find it (PrescanForEncoding), its label looked up in the
//      WHATWG Encoding Standard's table:
//        windows-1252 and its labels, among them iso-8859-1, latin1,
//        us-ascii and ascii: Windows-1252;
//        ISO-8859-15 and its labels: ISO-8859-15;
//        utf-8: UTF-8 when the text is valid UTF-8 (pure ASCII then), else
//        Windows-1252, since the bytes win;
//        any other label, known or not (koi8-r, shift_jis, ...): refused. The
//        same bytes mean other letters there: 0xE4 is "Д" in KOI8-R.
//   5. Nothing declared: Windows-1252.
// The text is the file up to its first 0x1A, where the walk stops, less a
// UTF-8 byte-order mark. A text whose UTF-8 mark promises UTF-8 but that is
// not valid UTF-8 is refused too: what it means is unknown.
//
// A chosen encoding is taken as it is, except that UTF-8 is refused for a
// text that is not valid UTF-8 rather than corrupted; a byte-order mark is
// kept as in 1.
//
// Deciding reads the file in blocks of bounded size, to its end when the
// text is valid UTF-8 (it stops at the first byte that is not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "veradiroz/text_encoding.h"
#include "veradiroz/utf8.h"

namespace veradiroz {

enum class EncodingChoice { Automatic, Windows1252, Iso8859_15, Utf8 };

// "auto", "windows-1252", "iso-8859-15", "utf-8" as the command line writes them.
[[nodiscard]] std::optional<EncodingChoice> ParseEncodingChoice(std::string_view word);

struct EncodingDecision {
    enum class Verdict { Supported, UnsupportedEncoding, InvalidUtf8 };
    Verdict verdict = Verdict::Supported;
    TextEncoding encoding = TextEncoding::Windows1252;  // when supported
    bool byteOrderMark = false;                         // a UTF-8 mark leads the file
    // When refused: the label as declared, trimmed and in lower case
    // ("koi8-r"), "utf-16le" and the like for a byte-order mark, "utf-8"
    // for invalid UTF-8. Bytes other than printable ASCII show as "?".
    std::string label;

    [[nodiscard]] bool Supported() const { return verdict == Verdict::Supported; }
    [[nodiscard]] std::size_t ByteOrderMarkSize() const { return byteOrderMark ? 3 : 0; }
    friend bool operator==(const EncodingDecision&, const EncodingDecision&) = default;
};

// "utf-8", "utf-8-bom", "windows-1252", "iso-8859-15" or "unsupported:LABEL".
[[nodiscard]] std::string DecisionName(const EncodingDecision& decision);

// The file error's message for a refused file (UTF-8):
// „Kodierung nicht unterstützt: koi8-r“, and for invalid UTF-8
// „Kodierung nicht unterstützt: utf-8 mit ungültigen Bytes“.
[[nodiscard]] std::string RefusalMessage(const EncodingDecision& decision);

// How far the prescan looks.
inline constexpr std::size_t kPrescanBytes = 1024;

// The code of the FileError raised for a refused file; no errno has it.
inline constexpr int kEncodingRefusedCode = 200;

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
    explicit EncodingSniffer(EncodingChoice choice);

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

    EncodingChoice choice_;
    std::string head_;            // the first kPrescanBytes bytes
    std::uint64_t taken_ = 0;     // bytes taken so far
    std::uint64_t checked_ = 0;   // bytes passed to the UTF-8 check (or the mark)
    bool markKnown_ = false;      // enough bytes to tell whether a UTF-8 mark leads
    bool mark_ = false;
    bool textEnded_ = false;      // 0x1A seen: the rest is no text
    bool invalid_ = false;
    bool ended_ = false;
    Utf8Validator check_;
};

// Reads up to size bytes into buffer; 0 at the end. May throw.
using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size)>;

[[nodiscard]] EncodingDecision DecideEncoding(const ReadBytes& read, EncodingChoice choice);
[[nodiscard]] EncodingDecision DecideEncodingOf(std::string_view bytes, EncodingChoice choice);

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

// The Encoding Standard's name for a label ("latin1" -> "windows-1252"),
// ignoring case and surrounding ASCII white space; empty for an unknown label.
[[nodiscard]] std::string_view EncodingForLabel(std::string_view label);

}  // namespace veradiroz
