// Counting, conversion and the viewer's matches: one walk over the text.
//
//   const MatchRules rules(DefaultEntries(), WalkOptions{}, EncodingChoice::Automatic);
//   ConvertFiles(paths, rules);                 // files.h: the file operations
//   MemorySource file(bytes);                   // the viewer walks its own text
//   ViewTextSource viewText(file);
//   ForEachViewMatch(viewText, rules, [&](const ViewMatch& m) { marks.push_back(m); },
//                    TextEncoding::Utf8);
//
// The walk visits every byte position of a line in order. When comments are
// skipped, each position first passes the comment rule:
//   "<!--" starting here opens a comment; "//-->" or "-->" starting here
//   closes it. A position inside a comment is not tested, so the "<" that
//   opens a comment is skipped and the "-" that starts "-->" is tested again.
// The comment state runs on across line ends. Every search text is then
// tested at the position, in list order; an empty search text matches at
// every tested position. Search texts never reach past the end of a line.
//
// When raw text is skipped, no position inside the text of a <script>,
// <style>, <xmp>, <iframe>, <noembed>, <noframes> or <plaintext> is tested,
// and the comment rule rests there (a script's text holds no comments for a
// browser). Where that text begins and ends follows the HTML standard's
// tokenizer and is read from the text as it is, before any
// replacement: a replacement never opens or closes raw text. Text that an
// entry inserted is never raw text.
//
// Lines: a carriage return ends a line and a line feed right after it
// belongs to that line end; a lone line feed is an ordinary byte. The byte
// 0x1A ends the text: counting stops there, and conversion passes it and
// everything after it through unchanged. Since a CR of the file always ends
// a line, a search text holding a CR never matches the file's own bytes in
// counting or conversion; it can match only a CR that a replacement put into
// the line, which is an ordinary byte there. The viewer's text (below) is
// walked as one piece, so there a search text may span its CR LF line ends.
//
// Conversion replaces a match as soon as it is found: the next entry is
// tested at the same position against the line as it now stands, and the
// walk goes on one byte later, that is inside the inserted text. Each line
// is written with the line end it had (CR LF, CR, or none at the end of the
// text), so the result differs from the text only where entries replaced
// something; or, the classic way, every line is followed by CR LF. An empty
// text stays empty.
//
// Entry lists can make that walk endless ("a-->aa", an empty search text
// with a replacement, "a-->xb" with "b-->xa"). The walk notices when it
// would repeat itself forever inside inserted text without reaching the
// file's own text again, and then steps over the inserted text ahead of it
// (testing no entry there) and, when nothing inserted is ahead, over the
// next byte of the file. It does the same, as a limit, when
//   - more than 1 MiB of inserted text lies ahead,
//   - 2^20 positions pass without reaching the file's own text,
//   - the windows it remembers to notice repetition (for each position of
//     such a stretch, up to the search texts' total length plus one byte)
//     come to more than 4 MiB, or
//   - the positions inside inserted text over the whole walk come to more
//     than 2^20 plus 1,024 for each byte of the file passed so far, which
//     bounds the work per byte.
// Any walk that ends on its own within those limits gives exactly the output
// described above. A list in which no entry can match inside inserted text
// always ends, and none of the limits applies to it.
//
// Entries are Unicode text (UTF-8); each text is walked in its encoding,
// and the entries are encoded in it first:
//   - a search text the encoding cannot hold cannot occur in the text: its
//     entry is left out, it never matches there;
//   - a character of a replacement that the encoding cannot hold is written
//     as a decimal numeric character reference, "Ł" as "&#321;", which
//     HTML reads as that character in any encoding.
// A search text that is not valid UTF-8 never matches either; a malformed
// piece of a replacement is written as U+FFFD. In Windows-1252 every entry
// made of Windows-1252 characters is exactly the bytes the program has
// always matched and written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/encoding.h"
#include "veradiroz/entries.h"
#include "veradiroz/text_encoding.h"

namespace veradiroz {

enum class LineEnds : std::uint8_t {
    Keep,  // each line written back with the line end it had
    CrLf,  // every line written followed by CR LF, the classic way
};

struct WalkOptions {
    bool skipComments = true;
    bool skipRawText = true;
    LineEnds lineEnds = LineEnds::Keep;
    // Inside attribute values only entries whose replacement reads back as
    // their search text ("ä-->&auml;") are applied: an attribute's value is
    // decoded before use, so those keep its meaning, while "(c)-->&copy;"
    // would turn onclick="f(c)" into a syntax error. With it, names are
    // left as they stand too: those of tags and attributes ("data-größe"),
    // doctypes, processing instructions and bogus comments ("</ Öl>"),
    // where no reader decodes a reference.
    bool keepAttributeMeaning = true;
    // Entries whose search text begins with "(" and whose replacement reads
    // as other text ("(c)-->&copy;", "(r)-->&reg;"; not "ä-->&auml;") apply
    // only where the text is prose: at the file's own text, not right after
    // a letter, a digit, a byte beyond ASCII or a closing bracket
    // ("501(c)(3)", "f(c)"), and for a search text of a letter in brackets
    // not within 256 bytes after the mark of the letter before it ("(a),
    // (b) und (c)"), nor inside <pre>, <code>, <kbd>, <samp>, <var>, <tt>
    // and <listing> (<xmp> is raw text). Marks count in text outside comments
    // and attribute values (and raw text when it is skipped). With
    // literalEntries they apply everywhere, as they always did.
    bool literalEntries = false;
};

// For each entry of a current list, whether it can never replace anything
// because an earlier entry with the same search text always replaces first
// ("ä-->ae" after "ä-->&auml;"). An entry after such a twin still applies
// where the twin's replacement, or that of an entry between them, could
// leave its search text in place ("a-->ab" before "a-->c"), and, when
// attribute values keep their meaning, where only it is tried in them
// ("ä-->&auml;" after "ä-->ae"). A search text that is not UTF-8 never
// matches and counts as shadowed too. A shadowed entry adds matches to CountMatches
// but never a place to CountPlaces.
[[nodiscard]] std::vector<bool> ShadowedEntries(std::span<const ReplacementEntry> entries, const WalkOptions& options);

// How a text is read: its encoding, and whether browsers read it as XML.
struct TextForm {
    // Implicit: most texts are HTML, and the walks are mostly asked by encoding.
    TextForm(TextEncoding textEncoding = TextEncoding::Windows1252)  // NOLINT(google-explicit-constructor)
        : encoding(textEncoding) {}
    TextForm(TextEncoding textEncoding, bool readAsXml, bool numericReferencesOnly)
        : encoding(textEncoding), xml(readAsXml), numericOnly(numericReferencesOnly) {}

    TextEncoding encoding;
    // CDATA sections hold no markup anywhere, not only in <svg> and <math>.
    bool xml = false;
    // Named references XML does not know are written as numeric ones.
    bool numericOnly = false;
};

// The form a decided file is read in.
[[nodiscard]] inline TextForm FormOf(const EncodingDecision& decision) {
    return {decision.encoding, decision.xml, decision.NumericReferencesOnly()};
}

// The current list in each encoding, as the walk tests it (internal).
struct EncodedLists;

// The current list, encoded once for each encoding a text can be in, with
// the options and the encoding chosen for files.
//
// The walks take a text in a known encoding, Windows-1252 unless told
// otherwise. In UTF-8 they test entries only where a character starts, so
// nothing is inserted or replaced inside a character; matching stays
// byte-wise, which for search texts of whole characters is the same.
class MatchRules {
public:
    MatchRules(std::span<const ReplacementEntry> entries, const WalkOptions& options,
               EncodingChoice encoding = EncodingChoice::Windows1252);
    // The classic walk: raw text and attributes tested like any text, CR LF
    // after every line, entries applied literally.
    MatchRules(std::span<const ReplacementEntry> entries, bool skipComments,
               EncodingChoice encoding = EncodingChoice::Windows1252)
        : MatchRules(entries, WalkOptions{skipComments, false, LineEnds::CrLf, false, true}, encoding) {}

    [[nodiscard]] bool SkipComments() const { return options_.skipComments; }
    [[nodiscard]] bool SkipRawText() const { return options_.skipRawText; }
    [[nodiscard]] bool KeepAttributeMeaning() const { return options_.keepAttributeMeaning; }
    [[nodiscard]] bool LiteralEntries() const { return options_.literalEntries; }
    [[nodiscard]] LineEnds GetLineEnds() const { return options_.lineEnds; }
    [[nodiscard]] const WalkOptions& Options() const { return options_; }
    // How the file operations find each file's encoding.
    [[nodiscard]] EncodingChoice Encoding() const { return encoding_; }
    // Whether what is no text (NUL bytes, a UTF-16 or UTF-32 mark) is
    // refused under a chosen encoding too, as it is when the encoding is
    // decided per file. The window asks for it; the command line takes a
    // chosen encoding as told.
    [[nodiscard]] bool TextOnly() const { return textOnly_; }
    void SetTextOnly(bool textOnly) { textOnly_ = textOnly; }

private:
    friend const EncodedLists& ListsOf(const MatchRules& rules);
    // Shared by copies: the rules never change once made.
    std::shared_ptr<const EncodedLists> encoded_;
    WalkOptions options_;
    EncodingChoice encoding_;
    bool textOnly_ = false;
};

// Where the walk reads from. Read returns 0 at the end and throws FileError
// on failure.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// Where a conversion writes to.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const char* data, std::size_t size) = 0;
};

// Bytes already in memory, which must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    std::string_view bytes_;
};

// The viewer's text of another source: every CR, LF or CR LF of the file is
// a line end, and each line is followed by CR LF (an empty last line is no
// line). 0x1A is an ordinary byte here: the viewer shows the whole file.
class ViewTextSource final : public ByteSource {
public:
    explicit ViewTextSource(ByteSource& file) : file_(file) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    ByteSource& file_;
    std::string fileChunk_;
    std::size_t chunkUsed_ = 0;
    bool fileDone_ = false;
    bool afterCr_ = false;    // the last byte taken was CR: a LF now belongs to it
    bool lineOpen_ = false;   // bytes were written since the last line end
    bool pendingLf_ = false;  // the LF of a line end that did not fit the last read
};

// One match of the viewer: offset into the viewer's text (from 0) and the
// length of the search text.
struct ViewMatch {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const ViewMatch&, const ViewMatch&) = default;
};

// "offset=length", as the command line lists matches.
[[nodiscard]] std::string FormatViewMatch(const ViewMatch& match);

// Walks the viewer's text (a ViewTextSource) as one piece, comment state
// running through it, and reports every match in order: ascending offset,
// and at one offset in list order. Once stop is requested the walk ends
// before its next read and gives false: the matches reported are then
// those of the text read so far.
bool ForEachViewMatch(ByteSource& viewText, const MatchRules& rules,
                      const std::function<void(const ViewMatch&)>& onMatch, TextForm form = {},
                      std::stop_token stop = {});

}  // namespace veradiroz
