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

// The decision for a whole file already in memory, as the viewer makes it.
[[nodiscard]] EncodingDecision DecideEncodingOf(std::string_view bytes, EncodingChoice choice);

}  // namespace veradiroz
