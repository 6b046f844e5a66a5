#include "html/tokenizer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "html/bulk_pass.h"
#include "simd/simd_level.h"
#include "text/ascii.h"

namespace veradiroz::html {

void Tokenizer::AppendName(unsigned char c) {
    if (nameLength_ < kMaxName) {
        name_[nameLength_++] = static_cast<char>(AsciiLowerByte(c));
    } else {
        nameLength_ = kMaxName + 1;
    }
}

bool Tokenizer::AppropriateEndTag() const {
    static constexpr std::string_view kNames[] = {
        "", "script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext", "title", "textarea", "noscript",
    };
    const std::string_view want = kNames[static_cast<std::size_t>(element_)];
    return nameLength_ == want.size() && std::memcmp(name_.data(), want.data(), want.size()) == 0;
}

bool Tokenizer::EndsRawText(unsigned char c) const {
    switch (state_) {
    case State::RawTextEndTagName:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedEndTagName:
        return (IsAsciiSpace(c) || c == '/' || c == '>') && AppropriateEndTag();
    case State::CdataEnd:
    case State::CdataComment:
        return c == '>';
    default:
        return false;
    }
}

bool Tokenizer::EndsAttributeValue(unsigned char c) const {
    switch (state_) {
    case State::BeforeAttributeValue:
        return c == '>';
    case State::AttributeValueDoubleQuoted:
        return c == '"';
    case State::AttributeValueSingleQuoted:
        return c == '\'';
    case State::AttributeValueUnquoted:
        return IsAsciiSpace(c) || c == '>';
    default:
        return false;
    }
}

Tokenizer::Context Tokenizer::ReferenceContext() const {
    const Context own = OwnContext();
    // Where the two readings differ, one of them decodes nothing there.
    return off_.reading && off_.reading->OwnContext() != own ? Context::Other : own;
}

bool Tokenizer::InComment() const {
    switch (state_) {
    case State::CommentStart:
    case State::CommentStartDash:
    case State::Comment:
    case State::CommentEndDash:
    case State::CommentEnd:
    case State::CommentEndBang:
        return true;
    default:
        return false;
    }
}

Tokenizer::Context Tokenizer::OwnContext() const {
    switch (state_) {
    case State::Data:
        return Context::Text;
    case State::RawText:
    case State::RawTextLessThanSign:
    case State::RawTextEndTagOpen:
    case State::RawTextEndTagName:
        return element_ == Element::Title || element_ == Element::Textarea ? Context::Text : Context::Other;
    case State::TagOpen:
    case State::EndTagOpen:
    case State::TagName:
    case State::BeforeAttributeName:
    case State::AttributeName:
    case State::AfterAttributeName:
    case State::AfterAttributeValueQuoted:
    case State::SelfClosingStartTag:
        return Context::Tag;
    case State::AttributeValueDoubleQuoted:
        return Context::DoubleQuotedValue;
    case State::AttributeValueSingleQuoted:
        return Context::SingleQuotedValue;
    case State::BeforeAttributeValue:  // a "&" there begins an unquoted value
    case State::AttributeValueUnquoted:
        return Context::UnquotedValue;
    default:
        return Context::Other;
    }
}

void Tokenizer::ClearName() {
    nameLength_ = 0;
    name_.fill('\0');
}

constexpr Tokenizer::Phase Tokenizer::PhaseIn(State state) {
    switch (state) {
    case State::RawText:
    case State::ScriptData:
    case State::ScriptDataEscapeStart:
    case State::ScriptDataEscapeStartDash:
    case State::ScriptDataEscaped:
    case State::ScriptDataEscapedDash:
    case State::ScriptDataEscapedDashDash:
    case State::ScriptDataDoubleEscapeStart:
    case State::ScriptDataDoubleEscaped:
    case State::ScriptDataDoubleEscapedDash:
    case State::ScriptDataDoubleEscapedDashDash:
    case State::ScriptDataDoubleEscapedLessThanSign:
    case State::ScriptDataDoubleEscapeEnd:
    case State::Plaintext:
    case State::CdataSection:
    case State::CdataBracket:
    case State::CdataEnd:
    case State::CdataComment:
        return Phase::RawText;
    case State::BeforeAttributeValue:
    case State::AttributeValueDoubleQuoted:
    case State::AttributeValueSingleQuoted:
    case State::AttributeValueUnquoted:
        return Phase::Attribute;
    // A run begins after the byte that enters it: from the "<" on, so that
    // a name's first byte, which the state before takes again, is in it.
    // The walk still sees the "<!--" that opens a comment at its "<".
    case State::TagOpen:
    case State::EndTagOpen:
    case State::TagName:
    case State::BeforeAttributeName:
    case State::AttributeName:
    case State::AfterAttributeName:
    case State::AfterAttributeValueQuoted:
    case State::SelfClosingStartTag:
    case State::MarkupDeclarationOpen:
    case State::MarkupDeclarationDash:
    case State::BogusComment:
    case State::CdataOpen:
        return Phase::Name;
    case State::RawTextLessThanSign:
    case State::RawTextEndTagOpen:
    case State::RawTextEndTagName:
    case State::ScriptDataLessThanSign:
    case State::ScriptDataEndTagOpen:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedLessThanSign:
    case State::ScriptDataEscapedEndTagOpen:
    case State::ScriptDataEscapedEndTagName:
        return Phase::RawTextEnding;
    default:
        return Phase::Markup;
    }
}

// Entering these states takes more than setting the phase: the states that
// read a name begin it empty, and the text of <title> and <textarea> is no
// raw text.
constexpr bool Tokenizer::BeginsName(State state) {
    switch (state) {
    case State::TagName:
    case State::RawTextEndTagOpen:
    case State::ScriptDataEndTagOpen:
    case State::ScriptDataEscapedEndTagOpen:
    case State::ScriptDataDoubleEscapeStart:
    case State::ScriptDataDoubleEscapeEnd:
    case State::CdataOpen:
        return true;
    default:
        return false;
    }
}

constexpr bool Tokenizer::MayBeRcdata(State state) {
    return state == State::RawText || state == State::RawTextLessThanSign || state == State::RawTextEndTagOpen ||
           state == State::RawTextEndTagName;
}

// The phase of this reading alone, as Enter sets it before the rules
// hide what they do not ask for.
Tokenizer::Phase Tokenizer::OwnPhase() const {
    if (MayBeRcdata(state_) && (element_ == Element::Title || element_ == Element::Textarea)) {
        return Phase::Markup;
    }
    return PhaseIn(state_);
}

bool Tokenizer::SameStateAs(const Tokenizer& other) const {
    return state_ == other.state_ && element_ == other.element_ && startTag_ == other.startTag_ &&
           nameLength_ == other.nameLength_ && name_ == other.name_ && depth_ == other.depth_ &&
           frames_ == other.frames_;
}

inline void Tokenizer::Enter(State state) {
    state_ = state;
    phase_ = Reported(PhaseIn(state));
    if (BeginsName(state)) {
        ClearName();
    }
    if (MayBeRcdata(state) && (element_ == Element::Title || element_ == Element::Textarea)) {
        phase_ = static_cast<Phase>(literalPhase_);
    }
}

void Tokenizer::Push(std::uint8_t frame) {
    if (depth_ == 255) {
        return;
    }
    if (depth_ < kFrames) {
        frames_ |= std::uint64_t{frame} << (4 * depth_);
    }
    ++depth_;
}

void Tokenizer::Pop() {
    if (depth_ == 0) {
        return;
    }
    --depth_;
    if (depth_ < kFrames) {
        frames_ &= ~(std::uint64_t{0xF} << (4 * depth_));
    }
}

namespace {

// The integration points, by the root they stand in.
constexpr std::string_view kPointNames[] = {"title", "desc", "foreignobject", "mi", "mo", "mn", "ms", "mtext"};
constexpr std::size_t kSvgPoints = 3;

}  // namespace

// How a complete tag moves the stack of foreign content.
void Tokenizer::FollowForeign(std::string_view name, bool selfClosing) {
    const bool root = name == "svg" || name == "math";
    if (startTag_) {
        if (selfClosing) {
            return;
        }
        if (root) {
            Push(name == "svg" ? kSvg : kMath);
        } else if (InForeign()) {
            const bool svg = Top() == kSvg;
            for (std::size_t i = svg ? 0 : kSvgPoints; i < (svg ? kSvgPoints : std::size(kPointNames)); ++i) {
                if (kPointNames[i] == name) {
                    Push(static_cast<std::uint8_t>(kPoints + i));
                }
            }
        }
        return;
    }
    if (InForeign()) {
        // </math> inside an <svg> (or the reverse) closes neither.
        if (root && (depth_ > kFrames || Top() == (name == "svg" ? kSvg : kMath))) {
            Pop();
        }
    } else if (depth_ > 0 && depth_ <= kFrames && kPointNames[Top() - kPoints] == name) {
        Pop();
    }
}

// How a complete tag moves the count of open elements of literal text.
// Only an end tag of its own closes one; the ends the tree builder implies
// (a </div> around a <pre>, a <code> reopened in the next paragraph) leave
// it open here, which leaves more text alone than a browser would, never
// less. In foreign content <pre>, <code>, <var>, <tt> and <listing> break
// out into HTML again; <kbd> and <samp> stay foreign there, and a
// self-closing one is closed at once.
void Tokenizer::FollowLiteral(std::string_view name, bool selfClosing, bool foreign) {
    const int index = LiteralNameIndex(name);
    if (index < 0 || (startTag_ && selfClosing && foreign && (name == "kbd" || name == "samp"))) {
        return;
    }
    CountLiteralTag(literal_, index, startTag_);
    literalPhase_ = static_cast<std::uint8_t>(literal_ != 0 ? Phase::Literal : Phase::Markup);
}

// A tag is complete. The tree builder switches the tokenizer for these
// start tags; end tags and every other start tag go back to text.
void Tokenizer::EmitTag(bool selfClosing) {
    struct Named {
        std::string_view name;
        Element element;
    };
    static constexpr Named kSwitching[] = {
        {"script", Element::Script},       {"style", Element::Style},     {"xmp", Element::Xmp},
        {"iframe", Element::Iframe},       {"noembed", Element::Noembed}, {"noframes", Element::Noframes},
        {"plaintext", Element::Plaintext}, {"title", Element::Title},     {"textarea", Element::Textarea},
        {"noscript", Element::Noscript},
    };
    element_ = Element::None;
    if (nameLength_ <= kMaxName) {
        const std::string_view name(name_.data(), nameLength_);
        // Foreign content's own <title> and <textarea> hold markup.
        const bool foreign = InForeign();
        FollowForeign(name, selfClosing);
        if (watchLiteral_) {
            FollowLiteral(name, selfClosing, foreign);
        }
        if (startTag_) {
            for (const auto& e : kSwitching) {
                if (e.name == name && (e.element != Element::Noscript || scripting_ != Scripting::Off)) {
                    if (!foreign || (e.element != Element::Title && e.element != Element::Textarea)) {
                        element_ = e.element;
                    }
                    break;
                }
            }
        }
    }
    startTag_ = false;
    ClearName();
    if (element_ == Element::Noscript && scripting_ == Scripting::Both && !off_.reading) {
        // With scripting off the noscript's content is markup: that reading
        // goes along until it stands where this one does.
        auto off = std::make_unique<Tokenizer>(*this);
        off->scripting_ = Scripting::Off;
        off->element_ = Element::None;
        off->Enter(State::Data);
        off_.reading = std::move(off);
    }
    switch (element_) {
    case Element::None:
        Enter(State::Data);
        break;
    case Element::Script:
        Enter(State::ScriptData);
        break;
    case Element::Plaintext:
        Enter(State::Plaintext);
        break;
    default:
        Enter(State::RawText);
        break;
    }
}

enum class Tokenizer::Step : std::uint8_t {
    Take,            // take the byte and go to the next state
    Reconsume,       // go to the next state and take the byte again there
    TakeEnter,       // as Take and Reconsume, to a state whose Enter does
    ReconsumeEnter,  // more than set the phase
    Stay,            // take the byte and stay
    Emit,            // take the byte, which completes the tag
    StartName,       // the byte begins a tag's name
};

namespace {

constexpr std::string_view kSpaces = "\t\n\f\r ";
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

constexpr std::array<std::array<Tokenizer::Move, 256>, Tokenizer::kStateCount> Tokenizer::kMoves = [] {
    using enum State;
    using enum Step;
    struct Edge {
        std::string_view bytes;
        State next;
        Step step;
    };
    // A state moves on the bytes of its edges, and on every other byte as
    // the row's last two fields say. The states without a row have code of
    // their own in FeedName.
    struct Row {
        State state;
        Edge on[4];
        State otherwise;
        Step step;
    };
    // clang-format off
    constexpr Row kRows[] = {
        {Data, {{"<", TagOpen, Take}}, Data, Take},
        {TagOpen, {{"!", MarkupDeclarationOpen, Take}, {"/", EndTagOpen, Take}, {kLetters, TagName, StartName}, {"?", BogusComment, Reconsume}}, Data, Reconsume},
        {EndTagOpen, {{kLetters, TagName, StartName}, {">", Data, Take}}, BogusComment, Reconsume},
        // "=" here starts an attribute's name.
        {BeforeAttributeName, {{kSpaces, BeforeAttributeName, Take}, {"/>", AfterAttributeName, Reconsume}, {"=", AttributeName, Take}}, AttributeName, Reconsume},
        {AttributeName, {{"\t\n\f\r />", AfterAttributeName, Reconsume}, {"=", BeforeAttributeValue, Take}}, AttributeName, Take},
        {AfterAttributeName, {{kSpaces, AfterAttributeName, Take}, {"/", SelfClosingStartTag, Take}, {"=", BeforeAttributeValue, Take}, {">", Data, Emit}}, AttributeName, Reconsume},
        {BeforeAttributeValue, {{kSpaces, BeforeAttributeValue, Take}, {"\"", AttributeValueDoubleQuoted, Take}, {"'", AttributeValueSingleQuoted, Take}, {">", Data, Emit}}, AttributeValueUnquoted, Reconsume},
        {AttributeValueDoubleQuoted, {{"\"", AfterAttributeValueQuoted, Take}}, AttributeValueDoubleQuoted, Take},
        {AttributeValueSingleQuoted, {{"'", AfterAttributeValueQuoted, Take}}, AttributeValueSingleQuoted, Take},
        {AttributeValueUnquoted, {{kSpaces, BeforeAttributeName, Take}, {">", Data, Emit}}, AttributeValueUnquoted, Take},
        {AfterAttributeValueQuoted, {{kSpaces, BeforeAttributeName, Take}, {"/", SelfClosingStartTag, Take}, {">", Data, Emit}}, BeforeAttributeName, Reconsume},
        {SelfClosingStartTag, {{">", Data, Emit}}, BeforeAttributeName, Reconsume},
        {MarkupDeclarationOpen, {{"-", MarkupDeclarationDash, Take}, {"[", CdataOpen, Reconsume}}, BogusComment, Reconsume},
        {MarkupDeclarationDash, {{"-", CommentStart, Take}}, BogusComment, Reconsume},
        {BogusComment, {{">", Data, Take}}, BogusComment, Take},
        {CommentStart, {{"-", CommentStartDash, Take}, {">", Data, Take}}, Comment, Reconsume},
        {CommentStartDash, {{"-", CommentEnd, Take}, {">", Data, Take}}, Comment, Reconsume},
        // The standard's "<!--" inside a comment leads to the comment end
        // state, where the dashes alone lead here too.
        {Comment, {{"-", CommentEndDash, Take}}, Comment, Take},
        {CommentEndDash, {{"-", CommentEnd, Take}}, Comment, Reconsume},
        {CommentEnd, {{">", Data, Take}, {"!", CommentEndBang, Take}, {"-", CommentEnd, Take}}, Comment, Reconsume},
        {CommentEndBang, {{"-", CommentEndDash, Take}, {">", Data, Take}}, Comment, Reconsume},

        {RawText, {{"<", RawTextLessThanSign, Take}}, RawText, Take},
        {RawTextLessThanSign, {{"/", RawTextEndTagOpen, Take}}, RawText, Reconsume},
        {RawTextEndTagOpen, {{kLetters, RawTextEndTagName, Reconsume}}, RawText, Reconsume},

        {ScriptData, {{"<", ScriptDataLessThanSign, Take}}, ScriptData, Take},
        {ScriptDataLessThanSign, {{"/", ScriptDataEndTagOpen, Take}, {"!", ScriptDataEscapeStart, Take}}, ScriptData, Reconsume},
        {ScriptDataEndTagOpen, {{kLetters, ScriptDataEndTagName, Reconsume}}, ScriptData, Reconsume},
        {ScriptDataEscapeStart, {{"-", ScriptDataEscapeStartDash, Take}}, ScriptData, Reconsume},
        {ScriptDataEscapeStartDash, {{"-", ScriptDataEscapedDashDash, Take}}, ScriptData, Reconsume},
        {ScriptDataEscaped, {{"-", ScriptDataEscapedDash, Take}, {"<", ScriptDataEscapedLessThanSign, Take}}, ScriptDataEscaped, Take},
        {ScriptDataEscapedDash, {{"-", ScriptDataEscapedDashDash, Take}, {"<", ScriptDataEscapedLessThanSign, Take}}, ScriptDataEscaped, Take},
        {ScriptDataEscapedDashDash, {{"<", ScriptDataEscapedLessThanSign, Take}, {">", ScriptData, Take}, {"-", ScriptDataEscapedDashDash, Take}}, ScriptDataEscaped, Take},
        {ScriptDataEscapedLessThanSign, {{"/", ScriptDataEscapedEndTagOpen, Take}, {kLetters, ScriptDataDoubleEscapeStart, Reconsume}}, ScriptDataEscaped, Reconsume},
        {ScriptDataEscapedEndTagOpen, {{kLetters, ScriptDataEscapedEndTagName, Reconsume}}, ScriptDataEscaped, Reconsume},
        {ScriptDataDoubleEscaped, {{"-", ScriptDataDoubleEscapedDash, Take}, {"<", ScriptDataDoubleEscapedLessThanSign, Take}}, ScriptDataDoubleEscaped, Take},
        {ScriptDataDoubleEscapedDash, {{"-", ScriptDataDoubleEscapedDashDash, Take}, {"<", ScriptDataDoubleEscapedLessThanSign, Take}}, ScriptDataDoubleEscaped, Take},
        {ScriptDataDoubleEscapedDashDash, {{"<", ScriptDataDoubleEscapedLessThanSign, Take}, {">", ScriptData, Take}, {"-", ScriptDataDoubleEscapedDashDash, Take}}, ScriptDataDoubleEscaped, Take},
        {ScriptDataDoubleEscapedLessThanSign, {{"/", ScriptDataDoubleEscapeEnd, Take}}, ScriptDataDoubleEscaped, Reconsume},
        {Plaintext, {}, Plaintext, Take},
        {CdataSection, {{"]", CdataBracket, Take}}, CdataSection, Take},
        {CdataBracket, {{"]", CdataEnd, Take}}, CdataSection, Reconsume},
        {CdataEnd, {{"]", CdataEnd, Take}, {">", Data, Take}}, CdataSection, Reconsume},
        {CdataComment, {{">", Data, Take}}, CdataComment, Take},
    };
    // clang-format on
    std::array<std::array<Move, 256>, kStateCount> moves{};
    for (std::size_t s = 0; s < kStateCount; ++s) {
        moves[s].fill(Move{static_cast<State>(s), Stay, Phase::Markup});
    }
    for (const Row& row : kRows) {
        auto& byByte = moves[static_cast<std::size_t>(row.state)];
        byByte.fill(Move{row.otherwise, row.step, PhaseIn(row.otherwise)});
        for (const Edge& edge : row.on) {
            for (const char b : edge.bytes) {
                byByte[static_cast<unsigned char>(b)] = Move{edge.next, edge.step, PhaseIn(edge.next)};
            }
        }
        for (Move& move : byByte) {
            if (!BeginsName(move.next) && !MayBeRcdata(move.next)) {
                continue;
            }
            if (move.step == Take && move.next == row.state) {
                move.step = Stay;
            } else if (move.step == Take) {
                move.step = TakeEnter;
            } else if (move.step == Reconsume) {
                move.step = ReconsumeEnter;
            }
        }
    }
    return moves;
}();

namespace {

constexpr std::uint64_t Bit(auto state) { return std::uint64_t{1} << static_cast<unsigned>(state); }

}  // namespace

void Tokenizer::Feed(unsigned char c) {
    if (off_.reading) [[unlikely]] {
        FeedBoth(c);
        return;
    }
    FeedOne(c);
}

// Both readings take c. Where they differ in what the byte is (text,
// comment, raw text, value, name), neither reading's rules are safe for it:
// it reads as raw text.
void Tokenizer::FeedBoth(unsigned char c) {
    Tokenizer& off = *off_.reading;
    const bool commentBefore = InComment() || off.InComment();
    FeedOne(c);
    off.FeedOne(c);
    const Phase own = OwnPhase();
    // The walk's own comment rule sees a "<!--" only where both readings
    // take it for text: a comment that one reading opened before the other
    // is left alone as a whole, though both stand in it now, and the
    // readings meet no earlier than at its end.
    const bool bothInComment = InComment() && off.InComment();
    jointComment_ = bothInComment && (jointComment_ || !commentBefore);
    if (SameStateAs(off) && (!bothInComment || jointComment_)) {
        // Code either reading holds open stays open: each name's count is
        // the larger one.
        for (unsigned shift = 0; shift < 64; shift += 8) {
            const std::uint64_t mask = std::uint64_t{0xFF} << shift;
            literal_ = (literal_ & ~mask) | std::max(literal_ & mask, off.literal_ & mask);
        }
        literalPhase_ = static_cast<std::uint8_t>(literal_ != 0 ? Phase::Literal : Phase::Markup);
        off_.reading.reset();
        jointComment_ = false;
        phase_ = Reported(own);
        return;
    }
    // Told apart whatever the rules report, so that the raw text does not
    // depend on them.
    const bool same = own == off.OwnPhase() && InComment() == off.InComment() && (!bothInComment || jointComment_);
    phase_ = same || own == Phase::RawTextEnding ? Reported(own) : Phase::RawText;
    if (phase_ == Phase::Markup && off.literalPhase_ != 0) {
        phase_ = Phase::Literal;  // code to the reading with scripting off
    }
}

inline void Tokenizer::FeedOne(unsigned char c) {
    // Each move either takes c, or switches state and takes c again there
    // (the standard's "reconsume"). The states that read names have code of
    // their own; the table moves all others. Moves end in calls, which the
    // compiler makes jumps, so that the table's moves cost a few
    // instructions.
    static_assert(kStateCount <= 64);
    constexpr std::uint64_t kNamed = Bit(State::TagName) | Bit(State::RawTextEndTagName) |
                                     Bit(State::ScriptDataEndTagName) | Bit(State::ScriptDataEscapedEndTagName) |
                                     Bit(State::ScriptDataDoubleEscapeStart) | Bit(State::ScriptDataDoubleEscapeEnd) |
                                     Bit(State::CdataOpen);
    if ((kNamed & Bit(state_)) != 0) {
        FeedName(c);
        return;
    }
    const Move move = kMoves[static_cast<std::size_t>(state_)][c];
    if (move.step == Step::Take) {
        state_ = move.next;
        phase_ = Reported(move.phase);
        return;
    }
    FeedRest(c, move);
}

void Tokenizer::FeedName(unsigned char c) {
    switch (state_) {
    case State::TagName:
        if (IsAsciiSpace(c)) {
            Enter(State::BeforeAttributeName);
        } else if (c == '/') {
            Enter(State::SelfClosingStartTag);
        } else if (c == '>') {
            EmitTag();
        } else {
            AppendName(c);
        }
        return;
    case State::RawTextEndTagName:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedEndTagName:
        // Letters, the most of these bytes, never end the name.
        if (IsAsciiAlpha(c)) {
            AppendName(c);
            return;
        }
        if (EndsRawText(c)) {
            startTag_ = false;
            element_ = Element::None;
            // The end tag of raw text or RCDATA closes no integration point.
            nameLength_ = kMaxName + 1;
            if (c == '>') {
                EmitTag();
            } else {
                Enter(c == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName);
            }
            return;
        }
        Enter(state_ == State::RawTextEndTagName      ? State::RawText
              : state_ == State::ScriptDataEndTagName ? State::ScriptData
                                                      : State::ScriptDataEscaped);
        break;
    case State::ScriptDataDoubleEscapeStart:
    case State::ScriptDataDoubleEscapeEnd: {
        const bool starting = state_ == State::ScriptDataDoubleEscapeStart;
        if (IsAsciiSpace(c) || c == '/' || c == '>') {
            const bool script = nameLength_ == 6 && std::memcmp(name_.data(), "script", 6) == 0;
            ClearName();
            Enter(script == starting ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped);
            return;
        }
        if (IsAsciiAlpha(c)) {
            AppendName(c);
            return;
        }
        ClearName();
        Enter(starting ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped);
        break;
    }
    case State::CdataOpen: {
        static constexpr std::string_view kOpen = "[CDATA[";
        if (static_cast<char>(c) == kOpen[nameLength_]) {
            if (++nameLength_ == kOpen.size()) {
                ClearName();
                Enter(CdataAllowed() ? State::CdataSection : State::CdataComment);
            }
            return;
        }
        ClearName();
        Enter(State::BogusComment);
        break;
    }
    default:
        return;
    }
    FeedOne(c);
}

// The moves that take more than a new state and phase.
void Tokenizer::FeedRest(unsigned char c, Move move) {
    switch (move.step) {
    case Step::Take:
        state_ = move.next;
        phase_ = Reported(move.phase);
        return;
    case Step::Stay:
        return;
    case Step::Reconsume:
        state_ = move.next;
        phase_ = Reported(move.phase);
        break;
    case Step::TakeEnter:
        Enter(move.next);
        return;
    case Step::ReconsumeEnter:
        Enter(move.next);
        break;
    case Step::Emit:
        EmitTag(state_ == State::SelfClosingStartTag);
        return;
    case Step::StartName:
        startTag_ = state_ == State::TagOpen;
        Enter(State::TagName);
        break;
    }
    FeedOne(c);
}

void Tokenizer::AppendKey(std::string& key) const {
    key.push_back(static_cast<char>(state_));
    key.push_back(static_cast<char>(element_));
    key.push_back(startTag_ ? '1' : '0');
    key.push_back(static_cast<char>(nameLength_));
    key.push_back(static_cast<char>(depth_));
    for (int shift = 0; shift < 64; shift += 8) {
        key.push_back(static_cast<char>(frames_ >> shift));
    }
    for (int shift = 0; shift < 64; shift += 8) {
        key.push_back(static_cast<char>(literal_ >> shift));
    }
    key.append(name_.data(), name_.size());
    key.push_back(static_cast<char>(scripting_));
    key.push_back(static_cast<char>(jointComment_));
    if (off_.reading) {
        key.push_back('+');
        off_.reading->AppendKey(key);
    }
}

// Byte by byte, as long as the readings differ.
std::size_t Tokenizer::PassBoth(const char* bytes, std::size_t size) {
    const Phase start = phase_;
    std::size_t i = 0;
    while (i < size && off_.reading) {
        FeedBoth(static_cast<unsigned char>(bytes[i++]));
        if (phase_ != start) {
            return i;
        }
    }
    return i < size ? i + Pass(bytes + i, size - i) : i;
}

std::size_t Tokenizer::Pass(const char* bytes, std::size_t size) {
    BulkMarks marks(simd::SimdInUse());
    return Pass(bytes, size, marks);
}

std::size_t Tokenizer::Pass(const char* bytes, std::size_t size, BulkMarks& marks) {
    if (off_.reading) [[unlikely]] {
        return PassBoth(bytes, size);
    }
    const Phase start = phase_;
    const simd::SimdLevel simd = simd::SimdInUse();
    std::size_t i = 0;
    while (i < size) {
        switch (state_) {
        case State::Data:
            i = BulkPassText(bytes, i, size, simd, depth_ > 0,
                             rules_ != nullptr && (rules_->reportValues || rules_->reportNames) ? rules_ : nullptr,
                             marks, nullptr,
                             !watchLiteral_  ? LiteralTags::Unwatched
                             : literal_ != 0 ? LiteralTags::Inside
                                             : LiteralTags::Outside,
                             watchLiteral_ ? &literal_ : nullptr);
            if (watchLiteral_ && (literal_ != 0) != (literalPhase_ != 0)) {
                // The pass counted a tag of code: text or code begins after it.
                literalPhase_ = static_cast<std::uint8_t>(literal_ != 0 ? Phase::Literal : Phase::Markup);
                phase_ = Reported(Phase::Markup);
                if (phase_ != start) {
                    return i;
                }
            }
            break;
        case State::CdataSection:
            i = BulkPassTo(bytes, i, size, ']', simd);
            break;
        case State::RawText:
        case State::ScriptData:
            i = BulkPassTo(bytes, i, size, '<', simd);
            break;
        case State::Comment:
            i = BulkPassTo(bytes, i, size, '-', simd);
            break;
        case State::BogusComment:
        case State::CdataComment:
            i = BulkPassTo(bytes, i, size, '>', simd);
            break;
        case State::AttributeValueDoubleQuoted:
            i = BulkPassTo(bytes, i, size, '"', simd);
            break;
        case State::AttributeValueSingleQuoted:
            i = BulkPassTo(bytes, i, size, '\'', simd);
            break;
        case State::Plaintext:
            return size;
        default:
            break;
        }
        if (i == size) {
            break;
        }
        Feed(static_cast<unsigned char>(bytes[i++]));
        if (phase_ != start) {
            break;
        }
        if (off_.reading) [[unlikely]] {
            return i + PassBoth(bytes + i, size - i);
        }
    }
    return i;
}

std::size_t Tokenizer::PassToData(const char* bytes, std::size_t size) {
    const simd::SimdLevel simd = simd::SimdInUse();
    std::size_t i = 0;
    while (i < size) {
        if (off_.reading) [[unlikely]] {
            FeedBoth(static_cast<unsigned char>(bytes[i++]));
            if (InData()) {
                break;
            }
            continue;
        }
        switch (state_) {
        case State::CdataSection:
            i = BulkPassTo(bytes, i, size, ']', simd);
            break;
        case State::RawText:
        case State::ScriptData:
            i = BulkPassTo(bytes, i, size, '<', simd);
            break;
        case State::Comment:
            i = BulkPassTo(bytes, i, size, '-', simd);
            break;
        case State::BogusComment:
        case State::CdataComment:
            i = BulkPassTo(bytes, i, size, '>', simd);
            break;
        case State::AttributeValueDoubleQuoted:
            i = BulkPassTo(bytes, i, size, '"', simd);
            break;
        case State::AttributeValueSingleQuoted:
            i = BulkPassTo(bytes, i, size, '\'', simd);
            break;
        case State::Plaintext:
            return size;
        default:
            break;
        }
        if (i == size) {
            break;
        }
        Feed(static_cast<unsigned char>(bytes[i++]));
        if (state_ == State::Data) {
            break;
        }
    }
    return i;
}

}  // namespace veradiroz::html
