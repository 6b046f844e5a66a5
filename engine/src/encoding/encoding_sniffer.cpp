/*
 * Decides how a file's bytes are to be read, taking them piece by piece and stopping as soon as
 * the answer is settled. Take copies the start of the file into head_ and sends the text once
 * through Check, which looks for NULs, the end of the text and invalid UTF-8. LearnMark has to
 * come before the first Check, since it fixes where the text begins. End must follow the last
 * piece, and Decision then weighs marks, NULs, validity and the page's own declaration, in that
 * order for the automatic choice without a UTF-8 mark.
 */
#include "encoding/encoding_sniffer.h"

#include <algorithm>
#include <memory>

#include "encoding/encoding_prescan.h"
#include "simd/ascii_kernels.h"

namespace veradiroz {

namespace {

constexpr std::size_t kReadBlock = std::size_t{256} << 10;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Text stops at this byte: what follows it is checked neither for NULs nor for valid UTF-8.
constexpr char kEndOfText = '\x1A';

EncodingDecision Supported(TextEncoding encoding, bool byteOrderMark = false) {
    return {EncodingDecision::Verdict::Supported, encoding, byteOrderMark, {}};
}

// The label carries the finding here; the encoding is just a filler, as it is in NotText.
EncodingDecision Unsupported(std::string label) {
    return {EncodingDecision::Verdict::UnsupportedEncoding, TextEncoding::Windows1252, false, std::move(label)};
}

EncodingDecision InvalidUtf8(bool byteOrderMark) {
    return {EncodingDecision::Verdict::InvalidUtf8, TextEncoding::Utf8, byteOrderMark, "utf-8"};
}

EncodingDecision NotText() { return {EncodingDecision::Verdict::NotText, TextEncoding::Windows1252, false, "binary"}; }

// The label of a UTF-16 or UTF-32 byte-order mark; empty when there is none.
std::string_view WideMark(std::string_view head) {
    // FF FE 00 00 also starts with the UTF-16LE mark: UTF-32 first.
    if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return "utf-32le";
    if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return "utf-32be";
    if (head.starts_with("\xFF\xFE"))
        return "utf-16le";
    if (head.starts_with("\xFE\xFF"))
        return "utf-16be";
    return {};
}

}  // namespace

// Flags that do not fit the choice are dropped here, so later code can test them alone: XML
// reading needs the automatic choice, textOnly a named single-byte encoding.
EncodingSniffer::EncodingSniffer(EncodingChoice choice, bool readAsXml, bool textOnly)
    : choice_(choice),
      readAsXml_(readAsXml && choice == EncodingChoice::Automatic),
      textOnly_(textOnly && (choice == EncodingChoice::Windows1252 || choice == EncodingChoice::Iso8859_15)) {}

void EncodingSniffer::Take(std::string_view piece) {
    const std::uint64_t offset = taken_;
    taken_ += piece.size();
    if (head_.size() < kHeadBytes) {
        head_.append(piece.substr(0, kHeadBytes - head_.size()));
    }
    // The mark may be split between pieces, so nothing is checked until three bytes have arrived.
    if (!markKnown_ && head_.size() >= kUtf8Mark.size()) {
        LearnMark();
    }
    if (!markKnown_) {
        return;
    }
    // The first bytes wait in head_ until the mark is known.
    if (checked_ < offset) {
        // With pieces of 2 and 5 bytes and no mark, the second call has offset 2 and checked_ 0:
        // the two waiting bytes are checked first, then the whole piece. With a mark, checked_
        // starts at 3, so this step is skipped and the piece is checked from its second byte.
        Check(std::string_view(head_).substr(checked_, offset - checked_));
    }
    if (checked_ < taken_) {
        Check(piece.substr(checked_ - offset));
    }
}

void EncodingSniffer::End() {
    // A file of fewer than three bytes never got its mark settled in Take, so its bytes are still
    // unchecked.
    if (!markKnown_) {
        LearnMark();
        Check(std::string_view(head_).substr(checked_));
    }
    ended_ = true;
}

void EncodingSniffer::LearnMark() {
    markKnown_ = true;
    const bool automatic = choice_ == EncodingChoice::Automatic;
    // Under a single-byte choice the three bytes are ordinary text, so they are checked along with
    // the rest.
    mark_ = (automatic || choice_ == EncodingChoice::Utf8) && head_.starts_with(kUtf8Mark);
    checked_ = mark_ ? kUtf8Mark.size() : 0;
}

void EncodingSniffer::Check(std::string_view bytes) {
    // Counted even after the text has ended, because Take works out its positions from checked_.
    checked_ += bytes.size();
    if (textEnded_) {
        return;
    }
    // A NUL is looked for to the end of the text, also past the byte that
    // showed the text is no UTF-8; both in one pass while none was seen.
    std::size_t end = 0;
    if (nul_) {
        end = bytes.find(kEndOfText);
    } else {
        end = simd::ChooseNulOrSub(simd::SimdInUse())(bytes.data(), 0, bytes.size());
        // The search goes on from the NUL to find where the text ends. In "a", NUL, "b", 1A it
        // first stops at 1, then at 3, and three bytes remain as text.
        if (end < bytes.size() && bytes[end] == '\0') {
            nul_ = true;
            end = bytes.find(kEndOfText, end);
        }
    }
    // When find has no match it returns npos, which is larger than any size, so the text then runs
    // on.
    if (end < bytes.size()) {
        bytes = bytes.substr(0, end);
        textEnded_ = true;
    }
    if (!invalid_) {
        invalid_ = !check_.Feed(bytes);
    }
}

// Tells the reading loops when to stop. HeadComplete is asked for where the decision also depends
// on what head_ declares, even though the text has already ended.
bool EncodingSniffer::Settled() const {
    if (!markKnown_) {
        return false;
    }
    switch (choice_) {
    case EncodingChoice::Windows1252:
    case EncodingChoice::Iso8859_15:
        if (textOnly_) {
            // A NUL may come at any place of the text.
            return nul_ || (head_.size() >= 4 && !WideMark(head_).empty()) || (textEnded_ && HeadComplete());
        }
        // Only whether the file proves UTF-8 is still open.
        return head_.starts_with(kUtf8Mark) || invalid_ || (textEnded_ && HeadComplete());
    case EncodingChoice::Utf8:
        // After an invalid byte or a NUL the file is refused whatever follows.
        return invalid_ || nul_ || textEnded_;
    // Invalid UTF-8 alone settles nothing here: without a mark the file may still be windows-1252,
    // until a later NUL makes it no text.
    case EncodingChoice::Automatic:
        break;
    }
    // Four bytes tell a UTF-32 mark from a UTF-16 one.
    if (!mark_ && head_.size() >= 4 && !WideMark(head_).empty()) {
        return true;
    }
    // A NUL in the first bytes may yet be part of a UTF-32 mark.
    return (nul_ && head_.size() >= 4) || (textEnded_ && HeadComplete());
}

EncodingDecision EncodingSniffer::Decision() const {
    EncodingDecision decision = Decided();
    // XML does not change the encoding chosen; it adds what the doctype in head_ says about named
    // entities.
    if (decision.Supported() && readAsXml_) {
        decision.xml = true;
        decision.xmlNamedEntities = DoctypeDeclaresHtmlEntities(head_);
    }
    return decision;
}

EncodingDecision EncodingSniffer::Decided() const {
    // Before the end, a character cut off by the last piece may yet be whole.
    const bool valid = !invalid_ && (textEnded_ || ended_ ? check_.Finish() : true);
    switch (choice_) {
    case EncodingChoice::Windows1252:
    case EncodingChoice::Iso8859_15: {
        if (textOnly_) {
            // Comes before the NUL test, because ASCII letters in UTF-16 or UTF-32 contain NULs
            // and the file would be called binary instead of being named.
            if (const std::string_view wide = WideMark(head_); !wide.empty()) {
                return Unsupported(std::string(wide));
            }
            if (nul_) {
                return NotText();
            }
        }
        EncodingDecision decision =
            Supported(choice_ == EncodingChoice::Windows1252 ? TextEncoding::Windows1252 : TextEncoding::Iso8859_15);
        // The chosen encoding stands; this just records that the file is really UTF-8. Without a
        // mark it takes both a declaration and valid non-ASCII bytes, as pure ASCII reads the same
        // either way.
        decision.provesUtf8 =
            head_.starts_with(kUtf8Mark) || (valid && check_.SawNonAscii() && DeclaredInHead(head_).name == "UTF-8");
        return decision;
    }
    case EncodingChoice::Automatic:
    case EncodingChoice::Utf8:
        break;
    }
    if (choice_ == EncodingChoice::Automatic && !mark_) {
        if (const std::string_view wide = WideMark(head_); !wide.empty()) {
            return Unsupported(std::string(wide));
        }
    }
    if (choice_ == EncodingChoice::Utf8 || mark_) {
        // Validity comes before NULs, so a file with both faults is reported as invalid UTF-8.
        if (!valid) {
            return InvalidUtf8(mark_);
        }
        return nul_ ? NotText() : Supported(TextEncoding::Utf8, mark_);
    }
    if (nul_) {
        return NotText();
    }
    // Valid multi-byte characters outweigh any declaration: a page that declares windows-1252 but
    // writes é as C3 A9 is read as UTF-8.
    if (valid && check_.SawNonAscii()) {
        return Supported(TextEncoding::Utf8);
    }

    // Only pure ASCII and text that is not valid UTF-8 get this far, so the declaration has to
    // decide.
    const DeclaredEncoding declared = DeclaredInHead(head_);
    switch (declared.kind) {
    case DeclaredEncoding::Kind::None:
        return Supported(TextEncoding::Windows1252);
    case DeclaredEncoding::Kind::Unknown:
        return Unsupported(declared.label);
    case DeclaredEncoding::Kind::Known:
        break;
    }
    if (declared.name == "windows-1252") {
        return Supported(TextEncoding::Windows1252);
    }
    if (declared.name == "ISO-8859-15") {
        return Supported(TextEncoding::Iso8859_15);
    }
    if (declared.name == "UTF-8") {
        // An ASCII page keeps its declared UTF-8, while one with a lone E9 for é falls back to
        // windows-1252.
        return Supported(valid ? TextEncoding::Utf8 : TextEncoding::Windows1252);
    }
    // A known encoding without a decoder choice here, such as KOI8-R, is refused by its declared
    // label, even if the bytes are all ASCII.
    return Unsupported(declared.label);
}

EncodingDecision DecideEncoding(const ReadBytes& read, EncodingChoice choice, bool readAsXml, bool textOnly) {
    EncodingSniffer sniffer(choice, readAsXml, textOnly);
    if (!sniffer.Settled()) {
        const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBlock);
        while (!sniffer.Settled()) {
            // The same buffer is filled again each time, so whatever is needed later must be
            // copied, as head_ is. A count of 0 means the end of the input.
            const std::size_t n = read(buffer.get(), kReadBlock);
            if (n == 0) {
                break;
            }
            sniffer.Take({buffer.get(), n});
        }
    }
    sniffer.End();
    return sniffer.Decision();
}

EncodingDecision DecideEncodingInMemory(std::string_view bytes, EncodingChoice choice, bool readAsXml, bool textOnly) {
    EncodingSniffer sniffer(choice, readAsXml, textOnly);
    // The pieces a reading would give, taken where they lie.
    while (!sniffer.Settled() && !bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kReadBlock);
        sniffer.Take(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    // Also needed when no piece was taken: an empty input under the automatic choice declares
    // nothing and comes out as windows-1252.
    sniffer.End();
    return sniffer.Decision();
}

}  // namespace veradiroz
