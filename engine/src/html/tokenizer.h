// Where a page's raw text lies, which the walk leaves alone.
//
//   Tokenizer state;
//   for (const unsigned char c : text) {
//       const bool leaveAlone = state.IsRawText(c);
//       state.Feed(c);
//   }
//
// Raw text is the text of <script>, <style>, <xmp>, <iframe>, <noembed>,
// <noframes>, <noscript> and <plaintext>, which browsers take as it stands
// and never decode entities in (<noscript> as readers with scripting on
// take it, as browsers do by default). Replacing an umlaut there by an
// entity changes what the page does, so the walk leaves raw text alone.
// Readers with scripting off take a <noscript>'s content as markup, where a
// style, script or comment may run on past </noscript>: from a <noscript>
// on, the page is read both ways until the readings meet again, and a byte
// they take for different things counts as raw text.
//
// Tokenizer follows the tokenizer of the HTML standard (section 13.2.5,
// "Tokenization") byte by byte, as far as it decides where raw text begins
// and ends:
// - A start tag is "<" and an ASCII letter in ordinary text; its name is
//   case-insensitive ("<SCRIPT>" is a script).
// - Inside <svg> and <math> the tree builder takes <title> and <textarea>
//   as elements of the foreign content, whose text is markup: the tokenizer
//   does not switch to RCDATA for them. SVG's <title>, <desc> and
//   <foreignObject> and MathML's <mi>, <mo>, <mn>, <ms> and <mtext> are the
//   points where HTML's rules apply again, up to their end tag: a <script>
//   or <title> there is HTML's, and an <svg> or <math> there opens foreign
//   content again. The open <svg>, <math> and points are followed as a
//   stack of 16 (deeper ones count as foreign content); an end tag of the
//   other root (</math> in an <svg>) closes nothing.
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
// - Inside <svg> and <math> (and everywhere in a text read as XML), a CDATA
//   section "<![CDATA[" ... "]]>" is raw text: entities are not decoded
//   there. Elsewhere "<![CDATA[" opens a bogus comment up to the first
//   ">", as browsers read it, which is left alone as well: it was meant as
//   CDATA, and it is a comment. The foreign content ends at the matching </svg>
//   or </math>; the elements that would break out of it earlier are not
//   followed, which only leaves more CDATA alone.
// - On request, attribute values are reported too, from the byte after
//   the "=" (blanks and the opening quote included) to the byte before the
//   closing quote or the blank or ">" that ends an unquoted value; the
//   walk applies fewer entries there. Only the values of tags holding one
//   of the bytes asked for need be reported, so that the many plain tags
//   are still passed in bulk.
// - On request, the text inside <pre>, <code>, <kbd>, <samp>, <var>, <tt>
//   and <listing> is reported as literal, with the tags and elements
//   within them: each name's open elements are counted, and only its own
//   end tag closes one, so an end tag without a start closes nothing and
//   a missing one leaves the rest of the text literal.
// Line ends count as whitespace; the state runs on across them. Each byte
// may be fed on its own, so the state can stop and resume anywhere.
//
// Left out, as rare in pages of this kind: inside <svg> and <math>,
// browsers parse <style>, <script>, <noscript> and the other raw-text
// elements as markup, where this state takes them as raw text too (which
// stays right where a <p> or <img> that the state does not follow broke
// out of the foreign content, but misses a "<!--" or "<![CDATA[" inside
// them); the elements that break out of foreign content (<p>, <div>, ...)
// and MathML's <annotation-xml> are not followed, nor what the tree builder
// ignores (an <xmp> in a <select>).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "html/bulk_pass.h"
#include "simd/simd_level.h"

namespace veradiroz::html {

// What a scan reports besides raw text; shared by every state of one walk,
// and outliving them.
struct ScanRules {
    bool xml = false;  // CDATA sections everywhere
    // Report the attribute values of the tags holding one of valueBytes.
    bool reportValues = false;
    // Report names too: those of tags and attributes, and the text of
    // doctypes, processing instructions and bogus comments, which no reader
    // decodes references in. Only the tags holding one of valueBytes need
    // be taken by the states, the bytes of names among them.
    bool reportNames = false;
    // Report the text inside <pre>, <code>, <kbd>, <samp>, <var>, <tt> and
    // <listing> (and the elements within them) as literal: code and its
    // output, where "(c)" is an argument, not a sign.
    bool literalElements = false;
    std::array<bool, 256> valueBytes{};
    // valueBytes when they are one or two ASCII bytes ("(" for the
    // defaults), and fewValueHigh when they take in the bytes above 127 as
    // well, which the bulk pass over text finds faster; fewValues false
    // when they are more. Bytes above 127 asked for names alone (the
    // umlauts of the defaults) need be looked for only outside '"' values,
    // where most of them stand in tags: highInValues says whether values
    // asked for them too.
    bool fewValues = false;
    bool fewValueHigh = false;
    bool highInValues = false;
    std::size_t fewValueBytes = 0;
    std::array<char, 2> fewValueByte{};

    // Reports the values of the tags holding one of these bytes.
    void ReportValues(const std::array<bool, 256>& bytes) {
        reportValues = true;
        for (std::size_t b = 0x80; b < bytes.size(); ++b) {
            highInValues = highInValues || bytes[b];
        }
        TakeTagsHolding(bytes);
    }
    // Reports the names of the tags holding one of these bytes (and any
    // other given before).
    void ReportNames(const std::array<bool, 256>& bytes) {
        reportNames = true;
        TakeTagsHolding(bytes);
    }

private:
    void TakeTagsHolding(const std::array<bool, 256>& bytes) {
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            valueBytes[b] = valueBytes[b] || bytes[b];
        }
        // A tag holding any byte above 127 is taken when one of them is
        // asked for: more tags than needed, found with one test.
        fewValueHigh = false;
        for (std::size_t b = 0x80; b < bytes.size(); ++b) {
            fewValueHigh = fewValueHigh || valueBytes[b];
        }
        if (fewValueHigh) {
            for (std::size_t b = 0x80; b < bytes.size(); ++b) {
                valueBytes[b] = true;
            }
        }
        std::size_t count = 0;
        for (std::size_t b = 0; b < 0x80; ++b) {
            if (valueBytes[b] && count++ < fewValueByte.size()) {
                fewValueByte[count - 1] = static_cast<char>(b);
            }
        }
        fewValues = count <= fewValueByte.size() && (count > 0 || fewValueHigh);
        fewValueBytes = fewValues ? count : 0;
    }
};

class Tokenizer {
public:
    // What the walk must know to pass bytes in bulk.
    enum class Phase : std::uint8_t {
        Markup = 0,         // outside raw text
        RawText = 1,        // inside; only a "<" can begin its end
        RawTextEnding = 2,  // inside, and an end tag may be forming here
        Attribute = 4,      // in an attribute value (only when reported)
        Name = 8,           // in a tag outside its values, a doctype or a bogus comment (when reported)
        Literal = 16,       // as Markup, inside an element of literal text (when reported)
    };

    // How <noscript> is read: as the walk needs it, both ways at once;
    // or only as readers with scripting on or off read it.
    enum class Scripting : std::uint8_t { Both, On, Off };

    Tokenizer() = default;
    explicit Tokenizer(const ScanRules* rules, Scripting scripting = Scripting::Both)
        : rules_(rules),
          phaseMask_(static_cast<std::uint8_t>(0x3 | (rules != nullptr && rules->reportValues ? 0x4 : 0) |
                                               (rules != nullptr && rules->reportNames ? 0x8 : 0))),
          watchLiteral_(rules != nullptr && rules->literalElements),
          scripting_(scripting) {}

    // Whether the byte c, arriving next, is raw text: the state is inside
    // raw text and c does not end it.
    [[nodiscard]] bool IsRawText(unsigned char c) const {
        if (off_.reading) [[unlikely]] {
            return InRawText() && After(c).InRawText();
        }
        return InRawText() && !(EndsRawText(c));
    }
    // Whether the byte c, arriving next, is in an attribute value reported.
    [[nodiscard]] bool IsAttributeValue(unsigned char c) const {
        if (off_.reading) [[unlikely]] {
            return phase_ == Phase::Attribute && After(c).phase_ == Phase::Attribute;
        }
        return phase_ == Phase::Attribute && !EndsAttributeValue(c);
    }

    // Whether the byte c, arriving next, is in a name reported: the state
    // is in one, and c does not end it.
    [[nodiscard]] bool IsName(unsigned char c) const { return phase_ == Phase::Name && After(c).phase_ == Phase::Name; }

    void Feed(unsigned char c);

    // Feeds bytes until the phase changes; gives how many were fed. Fast in
    // ordinary text, comments, quoted values and raw text.
    std::size_t Pass(const char* bytes, std::size_t size);
    // The same, with the masks of an earlier pass over the same bytes,
    // which a caller passing on after each change keeps.
    std::size_t Pass(const char* bytes, std::size_t size, BulkMarks& marks);

    // Feeds the byte at bytes[0] and then bytes until the state is ordinary
    // text again, passing comments, raw text and values in bulk as Pass
    // does; gives how many were fed. A caller that passes ordinary text
    // itself (BulkPassText) hands the states the rest this way.
    std::size_t PassToData(const char* bytes, std::size_t size);

    [[nodiscard]] Phase CurrentPhase() const { return phase_; }
    // Inside <svg> or <math>, or an element within them that holds HTML:
    // the bulk pass over text must then watch the tags that end them.
    [[nodiscard]] bool InForeignContent() const { return depth_ > 0; }
    // Inside an element of literal text (ScanRules::literalElements): the
    // bulk pass must then watch the end tags that may close it.
    [[nodiscard]] bool InLiteral() const { return literal_ != 0; }
    // Whether the byte c, arriving next, is literal text.
    [[nodiscard]] bool IsLiteral(unsigned char c) const {
        if (phase_ != Phase::Literal) {
            return false;
        }
        Tokenizer next = *this;
        next.Feed(c);
        return next.phase_ == Phase::Literal;
    }

    // Where a "&" arriving next stands for a reader of character
    // references: browsers decode them in text (that of <title> and
    // <textarea> included) and in attribute values, nowhere else. Reported
    // whatever the rules ask of values.
    enum class Context : std::uint8_t {
        Text,
        Tag,  // inside a tag, outside its values
        DoubleQuotedValue,
        SingleQuotedValue,
        UnquotedValue,
        Other,  // comments, declarations, raw text, CDATA
    };
    [[nodiscard]] Context ReferenceContext() const;
    // In ordinary text, where a "<" before a letter opens a tag.
    // (and read so with scripting on and off alike).
    [[nodiscard]] bool InData() const { return state_ == State::Data && !off_.reading; }
    // In a comment, from the "<!--" to its end.
    [[nodiscard]] bool InComment() const;
    [[nodiscard]] bool InRawText() const { return phase_ == Phase::RawText || phase_ == Phase::RawTextEnding; }

    // The whole state as bytes: equal keys, equal futures.
    void AppendKey(std::string& key) const;

    friend bool operator==(const Tokenizer&, const Tokenizer&) = default;

private:
    // The reading with scripting off while it differs from this one (from
    // a <noscript> until both stand in the same state again), copied and
    // compared as a value.
    struct OffReading {
        OffReading() = default;
        OffReading(const OffReading& other)
            : reading(other.reading ? std::make_unique<Tokenizer>(*other.reading) : nullptr) {}
        OffReading& operator=(const OffReading& other) {
            if (this != &other) {
                reading = other.reading ? std::make_unique<Tokenizer>(*other.reading) : nullptr;
            }
            return *this;
        }
        OffReading(OffReading&&) noexcept = default;
        OffReading& operator=(OffReading&&) noexcept = default;
        ~OffReading() = default;
        friend bool operator==(const OffReading& a, const OffReading& b) {
            return a.reading == nullptr ? b.reading == nullptr : b.reading != nullptr && *a.reading == *b.reading;
        }
        std::unique_ptr<Tokenizer> reading;
    };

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
        CdataOpen,  // "<![": matching the rest of "[CDATA["
        CdataSection,
        CdataBracket,
        CdataEnd,      // "]]" read
        CdataComment,  // "<![CDATA[" outside foreign content: a bogus comment
    };

    static constexpr std::size_t kStateCount = static_cast<std::size_t>(State::CdataComment) + 1;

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
        Textarea,
        Noscript,
    };

    static constexpr std::size_t kMaxName = 13;  // "foreignobject"; longer names never matter

    [[nodiscard]] bool EndsRawText(unsigned char c) const;
    [[nodiscard]] bool EndsAttributeValue(unsigned char c) const;
    [[nodiscard]] bool AppropriateEndTag() const;
    [[nodiscard]] Phase Reported(Phase phase) const {
        // Values and names not reported read as the text around them.
        const auto reported = static_cast<std::uint8_t>(static_cast<std::uint8_t>(phase) & phaseMask_);
        return static_cast<Phase>(reported == 0 ? literalPhase_ : reported);
    }
    void FollowLiteral(std::string_view name, bool selfClosing, bool foreign);
    void Enter(State state);
    void FeedOne(unsigned char c);
    void FeedBoth(unsigned char c);
    std::size_t PassBoth(const char* bytes, std::size_t size);
    [[nodiscard]] Tokenizer After(unsigned char c) const {
        Tokenizer next = *this;
        next.Feed(c);
        return next;
    }
    [[nodiscard]] Phase OwnPhase() const;
    [[nodiscard]] Context OwnContext() const;
    [[nodiscard]] bool SameStateAs(const Tokenizer& other) const;
    void FeedName(unsigned char c);
    void FeedRest(unsigned char c, Move move);
    void ClearName();
    static constexpr Phase PhaseIn(State state);
    static constexpr bool BeginsName(State state);
    static constexpr bool MayBeRcdata(State state);
    void EmitTag(bool selfClosing = false);
    void AppendName(unsigned char c);
    [[nodiscard]] bool CdataAllowed() const { return depth_ > 0 || (rules_ != nullptr && rules_->xml); }
    // The innermost of the open <svg>, <math> and integration points.
    [[nodiscard]] std::uint8_t Top() const {
        return depth_ > kFrames ? kSvg : static_cast<std::uint8_t>((frames_ >> (4 * (depth_ - 1))) & 0xF);
    }
    [[nodiscard]] bool InForeign() const { return depth_ > 0 && Top() <= kMath; }
    void Push(std::uint8_t frame);
    void Pop();
    void FollowForeign(std::string_view name, bool selfClosing);

    const ScanRules* rules_ = nullptr;
    std::uint8_t phaseMask_ = 0x3;  // Attribute reads as Markup unless values are reported
    bool watchLiteral_ = false;
    // How many of each element of literal text are open, a byte each;
    // 255 stays, as the browser may hold more open than a count tells.
    std::uint64_t literal_ = 0;
    std::uint8_t literalPhase_ = 0;  // Phase::Literal while any is open, or Markup
    // The open <svg> and <math> (kSvg, kMath) and integration points
    // (kPoints + the index of their name), four bits each, innermost last.
    static constexpr std::uint8_t kSvg = 0;
    static constexpr std::uint8_t kMath = 1;
    static constexpr std::uint8_t kPoints = 2;
    static constexpr std::uint8_t kFrames = 16;
    std::uint64_t frames_ = 0;
    std::uint8_t depth_ = 0;  // up to 255
    State state_{};
    Element element_{};            // the raw-text or RCDATA element we are in
    bool startTag_ = false;        // the tag being read is a start tag
    std::uint8_t nameLength_ = 0;  // kMaxName + 1 once the name is too long
    std::array<char, kMaxName> name_{};
    Phase phase_ = Phase::Markup;
    Scripting scripting_ = Scripting::Both;
    // While the readings differ: both stand in a comment they entered at
    // the same byte.
    bool jointComment_ = false;
    OffReading off_;
};

// The kinds of text a scan tells apart.
enum class Region : std::uint8_t { Text, RawText, AttributeValue, Name, Literal };

// From offset on, the text is of this kind (a run of it begins), or, for
// Region::Text, the run before ends.
struct RegionChange {
    std::uint64_t offset;
    Region region;
    friend bool operator==(const RegionChange&, const RegionChange&) = default;
};

// Follows a text read in pieces and tells where its raw text (and, on
// request, its attribute values) begin and end, as offsets from the text's
// start: a run begins at the byte after the one that entered it, and ends
// at the byte that ended it, which is not in it (but a run of code begins
// at the byte that ended a tag's run within it). Changes alternate, a
// beginning first.
class RawTextScanner {
public:
    explicit RawTextScanner(const ScanRules* rules = nullptr) : state_(rules) {}
    // One that takes a text up in the state given, as if the text before
    // had left it there.
    explicit RawTextScanner(const Tokenizer& start) : state_(start) {}

    [[nodiscard]] const Tokenizer& State() const { return state_; }

    // Scans the next bytes of the text; change(RegionChange) for each change found.
    template <typename OnChange>
    void Scan(const char* bytes, std::size_t size, OnChange&& change) {
        // Code, names and values change the phase often: the masks made
        // over the bytes stay good from one change to the next.
        BulkMarks marks(simd::SimdInUse());
        while (size > 0) {
            const Region before = RegionOf(state_.CurrentPhase());
            const std::size_t n = state_.Pass(bytes, size, marks);
            scanned_ += n;
            bytes += n;
            size -= n;
            const Region after = RegionOf(state_.CurrentPhase());
            if (before != after) {
                if (before != Region::Text) {
                    change(RegionChange{scanned_ - 1, Region::Text});
                }
                // The byte that ends a tag's run inside code and goes back
                // to it may be text the tag took again ("<(c)"): it is code.
                if (after == Region::Literal && before != Region::Text) {
                    change(RegionChange{scanned_ - 1, after});
                } else if (after != Region::Text) {
                    change(RegionChange{scanned_, after});
                }
            }
        }
    }

    static Region RegionOf(Tokenizer::Phase phase) {
        switch (phase) {
        case Tokenizer::Phase::Markup:
            return Region::Text;
        case Tokenizer::Phase::Attribute:
            return Region::AttributeValue;
        case Tokenizer::Phase::Name:
            return Region::Name;
        case Tokenizer::Phase::Literal:
            return Region::Literal;
        default:
            return Region::RawText;
        }
    }

private:
    Tokenizer state_;
    std::uint64_t scanned_ = 0;
};

// The raw text of a text read in pieces, as runs of offsets from its start.
// The walk learns each block's changes as it reads it and asks about the
// bytes it passes, in order; runs behind the last offset asked are dropped.
class RawTextRuns {
public:
    static constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

    explicit RawTextRuns(const ScanRules* rules = nullptr) : rules_(rules), scanner_(rules) {}
    // Runs of a text that begins in the state start (made with rules): a
    // run open there begins at the text's first byte.
    RawTextRuns(const ScanRules* rules, const Tokenizer& start) : rules_(rules), scanner_(start) {
        if (const Region region = RawTextScanner::RegionOf(start.CurrentPhase()); region != Region::Text) {
            runs_.push_back(Run{0, kNoEnd, region});
        }
    }

    // What a scanner elsewhere must report for these runs.
    [[nodiscard]] const ScanRules* Rules() const { return rules_; }

    // Scans the next bytes of the text here.
    void Scan(const char* bytes, std::size_t size) {
        scanner_.Scan(bytes, size, [this](const RegionChange& change) { AddChange(change); });
    }
    // The state after the bytes scanned here.
    [[nodiscard]] const Tokenizer& State() const { return scanner_.State(); }
    // Or takes in the next change that a RawTextScanner found elsewhere.
    void AddChange(const RegionChange& change) {
        if (change.region != Region::Text) {
            runs_.push_back(Run{change.offset, kNoEnd, change.region});
        } else if (!runs_.empty() && runs_.back().begin == change.offset) {
            runs_.pop_back();  // empty, as the value of <a b=>
        } else if (!runs_.empty()) {
            runs_.back().end = change.offset;
        }
    }

    // What the byte at offset is, and the offset where that changes next
    // (kNoEnd when not within the bytes scanned so far). Offsets asked must
    // not decrease and must have been scanned.
    [[nodiscard]] Region RegionAt(std::uint64_t offset) {
        const Run& run = Front(offset);
        return run.begin <= offset ? run.region : Region::Text;
    }
    [[nodiscard]] bool IsRawText(std::uint64_t offset) { return RegionAt(offset) == Region::RawText; }
    [[nodiscard]] std::uint64_t NextChange(std::uint64_t offset) {
        const Run& run = Front(offset);
        return run.begin <= offset ? run.end : run.begin;
    }

private:
    struct Run {
        std::uint64_t begin;
        std::uint64_t end;  // kNoEnd while open
        Region region;
    };

    const Run& Front(std::uint64_t offset) {
        while (!runs_.empty() && runs_.front().end <= offset) {
            runs_.pop_front();
        }
        return runs_.empty() ? kNone : runs_.front();
    }

    static constexpr Run kNone{kNoEnd, kNoEnd, Region::Text};
    const ScanRules* rules_;
    RawTextScanner scanner_;
    std::deque<Run> runs_;
};

}  // namespace veradiroz::html
