// Where a page's raw text lies, which the walk leaves alone.
//
//   RawTextState state;
//   for (const unsigned char c : text) {
//       const bool leaveAlone = state.IsRawText(c);
//       state.Feed(c);
//   }
//
// Raw text is the text of <script>, <style>, <xmp>, <iframe>, <noembed>,
// <noframes> and <plaintext>, which browsers take as it stands and never
// decode entities in. Replacing an umlaut there by an
// entity changes what the page does, so the walk leaves raw text alone.
//
// RawTextState follows the HTML standard's tokenizer byte by byte, as far as
// it decides where raw text begins and ends:
// - A start tag is "<" and an ASCII letter in ordinary text; its name is
//   case-insensitive ("<SCRIPT>" is a script).
// - Raw text begins after the start tag's ">"; attributes come first, and a
//   quoted attribute value may hold ">" (<script data-x="a>b">).
// - It ends at the "</" that begins "</NAME" (NAME case-insensitive, the
//   element's own) followed by whitespace, "/" or ">": "</script >" ends a
//   script, "</scriptx>" does not. The end tag's "</NAME" is still taken as
//   raw text, its delimiter no longer. <plaintext> never ends.
// - Inside a script, "<!--" followed by "<script" hides the next
//   "</script>" until "-->", as browsers do for scripts that write scripts.
// - No start tag is recognised inside a comment ("<!--" to "-->" or "--!>"),
//   a "<!...>" or "<?...>" declaration, an attribute value, or the text of
//   <title> and <textarea> (whose entities browsers do decode, so that text
//   is no raw text).
// Line ends count as whitespace; the state runs on across them. Each byte
// may be fed on its own, so the state can stop and resume anywhere.
//
// Left out, as rare in pages of this kind: inside <svg> and <math>,
// browsers parse <style> and <script> as markup, where this state takes
// them as raw text too (which only leaves more text alone); CDATA sections
// of that content are taken as declarations that end at the first ">".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

namespace veradiroz {

class RawTextState {
public:
    // What the walk must know to pass bytes in bulk.
    enum class Phase : std::uint8_t {
        Markup,         // outside raw text
        RawText,        // inside; only a "<" can begin its end
        RawTextEnding,  // inside, and an end tag may be forming here
    };

    // Whether the byte c, arriving next, is raw text: the state is inside
    // raw text and c does not end it.
    [[nodiscard]] bool IsRawText(unsigned char c) const { return phase_ != Phase::Markup && !(EndsRawText(c)); }

    void Feed(unsigned char c);

    // Feeds bytes until the phase changes; gives how many were fed. Fast in
    // ordinary text, comments, quoted values and raw text.
    std::size_t Pass(const char* bytes, std::size_t size);

    [[nodiscard]] Phase CurrentPhase() const { return phase_; }
    [[nodiscard]] bool InRawText() const { return phase_ != Phase::Markup; }

    // The whole state as bytes: equal keys, equal futures.
    void AppendKey(std::string& key) const;

    friend bool operator==(const RawTextState&, const RawTextState&) = default;

private:
    // The tokenizer's states, named as the HTML standard names them; the
    // DOCTYPE states are folded into the bogus comment, which also ends at
    // the first ">".
    enum class State : std::uint8_t {
        Data,
        TagOpen,
        EndTagOpen,
        TagName,
        BeforeAttributeName,
        AttributeName,
        AfterAttributeName,
        BeforeAttributeValue,
        AttributeValueDoubleQuoted,
        AttributeValueSingleQuoted,
        AttributeValueUnquoted,
        AfterAttributeValueQuoted,
        SelfClosingStartTag,
        MarkupDeclarationOpen,
        MarkupDeclarationDash,  // "<!-": one more "-" opens a comment
        BogusComment,
        CommentStart,
        CommentStartDash,
        Comment,
        CommentEndDash,
        CommentEnd,
        CommentEndBang,
        RawText,  // also RCDATA, told apart by the element
        RawTextLessThanSign,
        RawTextEndTagOpen,
        RawTextEndTagName,
        ScriptData,
        ScriptDataLessThanSign,
        ScriptDataEndTagOpen,
        ScriptDataEndTagName,
        ScriptDataEscapeStart,
        ScriptDataEscapeStartDash,
        ScriptDataEscaped,
        ScriptDataEscapedDash,
        ScriptDataEscapedDashDash,
        ScriptDataEscapedLessThanSign,
        ScriptDataEscapedEndTagOpen,
        ScriptDataEscapedEndTagName,
        ScriptDataDoubleEscapeStart,
        ScriptDataDoubleEscaped,
        ScriptDataDoubleEscapedDash,
        ScriptDataDoubleEscapedDashDash,
        ScriptDataDoubleEscapedLessThanSign,
        ScriptDataDoubleEscapeEnd,
        Plaintext,
    };

    static constexpr std::size_t kStateCount = static_cast<std::size_t>(State::Plaintext) + 1;

    // Most states only move on, by the byte, to another state: kMoves says
    // where, a row a state. The states that read names have code of their
    // own (FeedName).
    enum class Step : std::uint8_t;
    struct Move {
        State next;
        Step step;
        Phase phase;              // in next, unless Step says to Enter it
        std::uint8_t unused = 0;  // four bytes load as one
    };
    static const std::array<std::array<Move, 256>, kStateCount> kMoves;

    enum class Element : std::uint8_t {
        None,
        Script,
        Style,
        Xmp,
        Iframe,
        Noembed,
        Noframes,
        Plaintext,
        Title,
        Textarea
    };

    static constexpr std::size_t kMaxName = 9;  // "plaintext"; longer names never matter

    [[nodiscard]] bool EndsRawText(unsigned char c) const;
    [[nodiscard]] bool AppropriateEndTag() const;
    void Enter(State state);
    void FeedName(unsigned char c);
    void FeedRest(unsigned char c, Move move);
    void ClearName();
    static constexpr Phase PhaseIn(State state);
    static constexpr bool BeginsName(State state);
    static constexpr bool MayBeRcdata(State state);
    void EmitTag();
    void AppendName(unsigned char c);

    State state_{};
    Element element_{};            // the raw-text or RCDATA element we are in
    bool startTag_ = false;        // the tag being read is a start tag
    std::uint8_t nameLength_ = 0;  // kMaxName + 1 once the name is too long
    std::array<char, kMaxName> name_{};
    Phase phase_ = Phase::Markup;
};

// Follows a text read in pieces and tells where its raw text begins and
// ends, as offsets from the text's start: a run begins at the byte after the
// one that entered raw text, and ends at the byte that ended it, which is no
// raw text. Changes alternate, a beginning first.
class RawTextScanner {
public:
    // Scans the next bytes of the text; change(offset) for each change found.
    template <typename OnChange>
    void Scan(const char* bytes, std::size_t size, OnChange&& change) {
        while (size > 0) {
            const bool before = state_.InRawText();
            const std::size_t n = state_.Pass(bytes, size);
            scanned_ += n;
            bytes += n;
            size -= n;
            if (before != state_.InRawText()) {
                change(before ? scanned_ - 1 : scanned_);
            }
        }
    }

private:
    RawTextState state_;
    std::uint64_t scanned_ = 0;
};

// The raw text of a text read in pieces, as runs of offsets from its start.
// The walk learns each block's changes as it reads it and asks about the
// bytes it passes, in order; runs behind the last offset asked are dropped.
class RawTextRuns {
public:
    static constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

    // Scans the next bytes of the text here.
    void Scan(const char* bytes, std::size_t size) {
        scanner_.Scan(bytes, size, [this](std::uint64_t offset) { AddChange(offset); });
    }
    // Or takes in the next change that a RawTextScanner found elsewhere.
    void AddChange(std::uint64_t offset) {
        if (runs_.empty() || runs_.back().end != kNoEnd) {
            runs_.push_back(Run{offset, kNoEnd});
        } else {
            runs_.back().end = offset;
        }
    }

    // Whether the byte at offset is raw text, and the offset where that
    // changes next (kNoEnd when not within the bytes scanned so far). Offsets
    // asked must not decrease and must have been scanned.
    [[nodiscard]] bool IsRawText(std::uint64_t offset) { return Front(offset).begin <= offset; }
    [[nodiscard]] std::uint64_t NextChange(std::uint64_t offset) {
        const Run& run = Front(offset);
        return run.begin <= offset ? run.end : run.begin;
    }

private:
    struct Run {
        std::uint64_t begin;
        std::uint64_t end;  // kNoEnd while open
    };

    const Run& Front(std::uint64_t offset) {
        while (!runs_.empty() && runs_.front().end <= offset) {
            runs_.pop_front();
        }
        return runs_.empty() ? kNone : runs_.front();
    }

    static constexpr Run kNone{kNoEnd, kNoEnd};
    RawTextScanner scanner_;
    std::deque<Run> runs_;
};

}  // namespace veradiroz
