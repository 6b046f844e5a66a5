#include "raw_text.h"

#include <cstring>
#include <span>
#include <string_view>

#include "ascii.h"
#include "simd_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veradiroz {

void RawTextState::AppendName(unsigned char c) {
    // Nine bytes fit. A tenth sets the length to 10, which marks the name as too long, and further
    // bytes leave it there, so neither the buffer nor the counter can overflow. Code that reads
    // name_ by nameLength_ must first rule out 10.
    if (nameLength_ < kMaxName) {
        name_[nameLength_++] = static_cast<char>(AsciiLowerByte(c));
    } else {
        nameLength_ = kMaxName + 1;
    }
}

bool RawTextState::AppropriateEndTag() const {
    // Indexed by Element, so the order must match that enum.
    static constexpr std::string_view kNames[] = {
        "", "script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext", "title", "textarea",
    };
    const std::string_view want = kNames[static_cast<std::size_t>(element_)];
    // The length is compared first, so a name marked too long (10) matches none of these, whose
    // longest is 9, and memcmp stays within name_. After <script>, "scriptx" has length 7 against
    // 6 and fails there.
    return nameLength_ == want.size() && std::memcmp(name_.data(), want.data(), want.size()) == 0;
}

bool RawTextState::EndsRawText(unsigned char c) const {
    switch (state_) {
    case State::RawTextEndTagName:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedEndTagName:
        // The name must be complete and be the open element's own: inside <style>, the ">" of
        // "</style>" ends the text and that of "</script>" does not.
        return (IsAsciiSpace(c) || c == '/' || c == '>') && AppropriateEndTag();
    case State::CdataEnd:
    case State::CdataComment:
        // In CdataEnd the "]]" has already been read, so this ">" completes "]]>". In CdataComment
        // the first ">" ends it, brackets or not.
        return c == '>';
    default:
        return false;
    }
}

bool RawTextState::EndsAttributeValue(unsigned char c) const {
    switch (state_) {
    case State::BeforeAttributeValue:
        // Blanks and an opening quote still count as part of the value here. Only ">" ends it, as
        // in <a b=>, where the value is empty.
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

void RawTextState::ClearName() {
    nameLength_ = 0;
    // AppendKey and the defaulted comparison read all of name_, not just the first nameLength_
    // bytes. Letters left from an earlier name would make states that behave alike look different.
    name_.fill('\0');
}

// Gives the phase by state alone; Enter then corrects it for <title> and <textarea>. kMoves stores
// these values at compile time, so a state added to the enum needs its place here too, or it
// counts as Markup. The double-escaped script states are RawText and not RawTextEnding, because no
// end tag can form in them.
constexpr RawTextState::Phase RawTextState::PhaseIn(State state) {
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
constexpr bool RawTextState::BeginsName(State state) {
    // The name is emptied one state early for end tags: "</" enters RawTextEndTagOpen, which
    // clears it, and the first letter is then read again in RawTextEndTagName and appended.
    // CdataOpen is listed because it uses nameLength_ to count matched bytes.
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

constexpr bool RawTextState::MayBeRcdata(State state) {
    // <title> and <textarea> share these four states with <style> and its like, so here the phase
    // depends on element_ as well as on the state.
    return state == State::RawText || state == State::RawTextLessThanSign || state == State::RawTextEndTagOpen ||
           state == State::RawTextEndTagName;
}

// Reads element_, so a caller that changes the element must do so before calling this.
inline void RawTextState::Enter(State state) {
    state_ = state;
    // Attribute is 4, so a mask of 0x3 turns it into 0, which is Markup, while 0x7 lets it
    // through. The raw text phases 1 and 2 pass either mask.
    phase_ = Reported(PhaseIn(state));
    if (BeginsName(state)) {
        ClearName();
    }
    if (MayBeRcdata(state) && (element_ == Element::Title || element_ == Element::Textarea)) {
        phase_ = Phase::Markup;
    }
}

// A tag is complete. The tree builder switches the tokenizer for these
// start tags; end tags and every other start tag go back to text.
void RawTextState::EmitTag(bool selfClosing) {
    struct Named {
        std::string_view name;
        Element element;
    };
    static constexpr Named kSwitching[] = {
        {"script", Element::Script},       {"style", Element::Style},     {"xmp", Element::Xmp},
        {"iframe", Element::Iframe},       {"noembed", Element::Noembed}, {"noframes", Element::Noframes},
        {"plaintext", Element::Plaintext}, {"title", Element::Title},     {"textarea", Element::Textarea},
    };
    // Forget the element before the lookup, so that an end tag or an unlisted start tag ends up in
    // Data.
    element_ = Element::None;
    if (nameLength_ <= kMaxName) {
        // Browsers read CDATA sections only in foreign content.
        const std::string_view name(name_.data(), nameLength_);
        // One counter serves both names, so "</math>" also closes a level that "<svg>" opened. A
        // self-closing <svg/> has no content and is not counted.
        if (name == "svg" || name == "math") {
            // The counter is one byte: stopping at 255 keeps it from wrapping to 0, which would
            // read as no foreign content at all.
            if (startTag_ && !selfClosing && foreignDepth_ < 255) {
                ++foreignDepth_;
            } else if (!startTag_ && foreignDepth_ > 0) {
                --foreignDepth_;
            }
        }
    }
    // selfClosing plays no part here: <script/> opens raw text just as <script> does.
    if (startTag_ && nameLength_ <= kMaxName) {
        const std::string_view name(name_.data(), nameLength_);
        for (const auto& e : kSwitching) {
            if (e.name == name) {
                element_ = e.element;
                break;
            }
        }
    }
    // The lookup above reads name_ in place, so the name is cleared only once element_ is known.
    // The Enter calls below need element_ already set, to give <title> the phase Markup.
    startTag_ = false;
    ClearName();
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

// Feed finishes Take by itself and passes all the other steps to FeedRest.
enum class RawTextState::Step : std::uint8_t {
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

// Built at compile time in layers, each overwriting the last: a harmless Stay for every state,
// then a row's default for all 256 bytes, then its edges, and last the steps that need Enter. A
// byte that reconsumes must reach a state that takes it, or Feed would never return. After "<a/",
// an "x" passes from SelfClosingStartTag through BeforeAttributeName to AttributeName, which takes
// it.
constexpr std::array<std::array<RawTextState::Move, 256>, RawTextState::kStateCount> RawTextState::kMoves = [] {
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
        // Edges not written out have no bytes, so the loop below writes nothing for them and a row
        // may list fewer than four.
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
                // Edges are written after the default and in their order, so a byte named in two
                // edges of a row would follow the later one.
                byByte[static_cast<unsigned char>(b)] = Move{edge.next, edge.step, PhaseIn(edge.next)};
            }
        }
        // Take and Reconsume store a phase fixed at compile time and leave the name alone. That is
        // wrong for moves into states that start a name or may hold the text of <title>, so those
        // moves are changed to go through Enter. StartName and Emit are left as they are, since
        // FeedRest calls Enter or EmitTag for them.
        for (Move& move : byByte) {
            if (!BeginsName(move.next) && !MayBeRcdata(move.next)) {
                continue;
            }
            // Staying in RawText must not touch the phase: within <title> it is Markup, and a
            // plain Take would set it to RawText at the first letter.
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

// One bit for each state; a shift by 64 or more would be undefined, which the static_assert in
// Feed rules out.
constexpr std::uint64_t Bit(auto state) { return std::uint64_t{1} << static_cast<unsigned>(state); }

}  // namespace

void RawTextState::Feed(unsigned char c) {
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
    // These states have no row in kMoves, only the Stay filler, so looking them up there would
    // leave the tokenizer stuck.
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

void RawTextState::FeedName(unsigned char c) {
    switch (state_) {
    case State::TagName:
        if (IsAsciiSpace(c)) {
            // The name is kept while attributes are read, because EmitTag needs it at the tag's
            // ">". No state on that way may clear it.
            Enter(State::BeforeAttributeName);
        } else if (c == '/') {
            Enter(State::SelfClosingStartTag);
        } else if (c == '>') {
            EmitTag();
        } else {
            // Any other byte joins the name, not just letters, so <h1> and <my-tag> are read whole
            // and do not match a listed name by their first part.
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
        // Asked while state_ and element_ still describe the open element, since the answer
        // depends on both.
        if (EndsRawText(c)) {
            // In "</script x>" the name "script" is still held when ">" arrives. As startTag_ is
            // false, EmitTag goes back to Data and does not open a new script.
            startTag_ = false;
            element_ = Element::None;
            if (c == '>') {
                EmitTag();
            } else {
                Enter(c == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName);
            }
            return;
        }
        // Not the end tag after all, so go back to the text it was found in and read c again
        // there: in "</b</style>" the second "<" may begin the real end. element_ stays set, so
        // that Enter gives the text of <title> its proper phase.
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
            // Equal means double-escaped: "<script" on the way in, or any name but "script" after
            // "</" on the way out. The two unequal cases, such as "<b" going in or "</script"
            // coming out, lead to the escaped state.
            Enter(script == starting ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped);
            return;
        }
        if (IsAsciiAlpha(c)) {
            AppendName(c);
            return;
        }
        ClearName();
        // The name broke off, so nothing changes level. c is read again because it may matter
        // there: in "<script-->" the first "-" begins the "-->" that ends the escape.
        Enter(starting ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped);
        break;
    }
    case State::CdataOpen: {
        static constexpr std::string_view kOpen = "[CDATA[";
        // nameLength_ counts the bytes matched so far and name_ stays empty. The "[" that led here
        // is fed again and matches index 0. The count is cleared on reaching 7, so the index stays
        // within kOpen. Case matters: "<![cdata[" fails at the "c".
        if (static_cast<char>(c) == kOpen[nameLength_]) {
            if (++nameLength_ == kOpen.size()) {
                ClearName();
                // Both states are raw text and differ in their end: CdataSection runs to "]]>",
                // CdataComment to the first ">".
                Enter(CdataAllowed() ? State::CdataSection : State::CdataComment);
            }
            return;
        }
        ClearName();
        // c is read again in the bogus comment, as it may be the ">" that closes it, as in
        // "<![CD>".
        Enter(State::BogusComment);
        break;
    }
    default:
        return;
    }
    // Reached by the cases that break, which have changed state without taking c.
    Feed(c);
}

// The moves that take more than a new state and phase.
void RawTextState::FeedRest(unsigned char c, Move move) {
    switch (move.step) {
    case Step::Take:
        state_ = move.next;
        phase_ = Reported(move.phase);
        return;
    case Step::Stay:
        // The phase is left as it was, which may differ from the one stored in the table.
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
        // state_ is still the state before the ">", so this tells <svg/> from <svg>. In <svg a=b/>
        // the "/" belongs to the unquoted value, so the tag is not self-closing.
        EmitTag(state_ == State::SelfClosingStartTag);
        return;
    case Step::StartName:
        // Read before Enter replaces state_: a letter after "<" comes from TagOpen, one after "</"
        // from EndTagOpen. Enter then empties the name, and feeding c again appends it as the
        // first letter.
        startTag_ = state_ == State::TagOpen;
        Enter(State::TagName);
        break;
    }
    Feed(c);
}

namespace {

constexpr std::size_t kNoTag = static_cast<std::size_t>(-1);

// The first position from i on that holds c, or size.
std::size_t Find(const char* b, std::size_t i, std::size_t size, char c, SimdLevel simd) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(c);
    for (; simd >= SimdLevel::Sse2 && i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))) {
            return i + static_cast<std::size_t>(__builtin_ctz(bits));
        }
    }
#endif
    for (; i < size && b[i] != c; ++i) {
    }
    return i;
}

// Bytes that end a tag's or an attribute's name.
constexpr auto kNameStop = [] {
    std::array<bool, 256> stop{};
    for (const unsigned char c : {'\t', '\n', '\f', '\r', ' ', '/', '>', '='}) {
        stop[c] = true;
    }
    return stop;
}();

bool NameIsOneOf(const char* name, std::size_t length, std::span<const std::string_view> names) {
    for (const std::string_view want : names) {
        if (want.size() != length) {
            continue;
        }
        std::size_t k = 0;
        while (k < length &&
               AsciiLowerByte(static_cast<unsigned char>(name[k])) == static_cast<unsigned char>(want[k])) {
            ++k;
        }
        if (k == length) {
            return true;
        }
    }
    return false;
}

// Whether an end tag of this name ends foreign content.
bool EndsForeign(const char* name, std::size_t length) {
    static constexpr std::string_view kNames[] = {"svg", "math"};
    return NameIsOneOf(name, length, kNames);
}

// Start tags the states must see: those that switch the tokenizer, and
// those that begin foreign content.
bool IsSwitchingName(const char* name, std::size_t length) {
    static constexpr std::string_view kNames[] = {
        "xmp", "svg", "math", "style", "title", "script", "iframe", "noembed", "noframes", "textarea", "plaintext",
    };
    if (length < 3 || length > 9) {
        return false;
    }
    return NameIsOneOf(name, length, kNames);
}

// What the bulk pass over text must leave to the states besides the tags
// that switch the tokenizer.
struct TagRules {
    SimdLevel simd = SimdLevel::Scalar;  // the vector code to use
    bool foreign = false;                // </svg> and </math> end foreign content
    const ScanRules* values = nullptr;   // tags holding one of its valueBytes have their values reported
};

// The first position from `from` on that holds a value byte, or size.
std::size_t NextValueByte(const char* b, std::size_t from, std::size_t size, const ScanRules& rules) {
    if (rules.fewValueBytes == 1) {
        const void* found = std::memchr(b + from, rules.fewValueByte[0], size - from);
        return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - b);
    }
    while (from < size && !rules.valueBytes[static_cast<unsigned char>(b[from])]) {
        ++from;
    }
    return from;
}

// Whether the tag [t, end) holds a value byte. Text between tags holds
// most of them ("(c)" and the like), and tags few: the next one is looked
// for only once a tag reaches past the last one found.
bool TagHoldsValueByte(const char* b, std::size_t t, std::size_t end, std::size_t size, const TagRules& rules,
                       std::size_t& nextValue) {
    if (rules.values == nullptr) {
        return false;
    }
    if (nextValue < t) {
        nextValue = NextValueByte(b, t, size, *rules.values);
    }
    return nextValue < end;
}

// The tokenizer's path through an ordinary tag, written out for speed: from
// the "<" at i, the position after the ">" that ends the tag, or kNoTag when
// the tag is anything else (a tag that switches the tokenizer, a name that
// begins with "=", a tag not wholly in the bytes), which the states then
// take byte by byte. It follows the states exactly: a quote opens a value
// only right after "=" (and whitespace), and outside quoted values the
// first ">" ends the tag.
std::size_t OrdinaryTagEnd(const char* b, std::size_t i, std::size_t size, const TagRules& rules) {
    std::size_t k = i + 1;
    bool endTag = false;
    if (k < size && b[k] == '/') {
        endTag = true;
        ++k;
    }
    if (k >= size || !IsAsciiAlpha(static_cast<unsigned char>(b[k]))) {
        return kNoTag;
    }
    const std::size_t name = k;
    while (k < size && !kNameStop[static_cast<unsigned char>(b[k])]) {
        ++k;
    }
    // In a tag's name "=" is an ordinary byte.
    while (k < size && b[k] == '=') {
        while (++k < size && !kNameStop[static_cast<unsigned char>(b[k])]) {
        }
    }
    if (k >= size || (!endTag && IsSwitchingName(b + name, k - name)) ||
        (endTag && rules.foreign && EndsForeign(b + name, k - name))) {
        return kNoTag;
    }
    for (;;) {
        // Before an attribute's name; also after a quoted value and after
        // a "/" that is not followed by ">".
        while (k < size && IsAsciiSpace(static_cast<unsigned char>(b[k]))) {
            ++k;
        }
        if (k >= size) {
            return kNoTag;
        }
        if (b[k] == '>') {
            return k + 1;
        }
        if (b[k] == '/') {
            ++k;
            if (k < size && b[k] == '>') {
                return k + 1;
            }
            continue;
        }
        if (b[k] == '=') {
            return kNoTag;
        }
        while (k < size && !kNameStop[static_cast<unsigned char>(b[k])]) {
            ++k;
        }
        while (k < size && IsAsciiSpace(static_cast<unsigned char>(b[k]))) {
            ++k;
        }
        if (k >= size) {
            return kNoTag;
        }
        if (b[k] != '=') {
            continue;  // ">", "/" or the next attribute's name
        }
        ++k;
        while (k < size && IsAsciiSpace(static_cast<unsigned char>(b[k]))) {
            ++k;
        }
        if (k >= size) {
            return kNoTag;
        }
        const char c = b[k];
        if (c == '"' || c == '\'') {
            k = Find(b, k + 1, size, c, rules.simd);
            if (k >= size) {
                return kNoTag;
            }
            ++k;
            continue;
        }
        if (c == '>') {
            return k + 1;
        }
        while (k < size && !IsAsciiSpace(static_cast<unsigned char>(b[k])) && b[k] != '>') {
            ++k;
        }
        if (k >= size) {
            return kNoTag;
        }
        if (b[k] == '>') {
            return k + 1;
        }
    }
}

// Whether a tag name beginning with these two bytes may be one that
// switches the tokenizer; most names are ruled out here.
bool MaySwitch(char first, char second) {
    const unsigned pair = (static_cast<unsigned>(static_cast<unsigned char>(first) | 0x20) << 8) |
                          (static_cast<unsigned char>(second) | 0x20);
    switch (pair) {
    case ('s' << 8) | 'c':  // script
    case ('s' << 8) | 't':  // style
    case ('x' << 8) | 'm':  // xmp
    case ('i' << 8) | 'f':  // iframe
    case ('n' << 8) | 'o':  // noembed, noframes
    case ('p' << 8) | 'l':  // plaintext
    case ('t' << 8) | 'i':  // title
    case ('t' << 8) | 'e':  // textarea
    case ('s' << 8) | 'v':  // svg
    case ('m' << 8) | 'a':  // math
        return true;
    default:
        return false;
    }
}

// The end of a tag at t whose quotes all open and close values of the plain
// shape name="value", from the masks of the window at base; kNoTag for any
// other tag. A quote opens a value when "=" ends an attribute's name right
// before it: the byte before "=" is no whitespace, "/" or quote, and no
// other "=" stands between it and the tag's name or the last value.
std::size_t QuotedTagEnd(const char* b, std::size_t t, std::size_t base, std::uint64_t gt, std::uint64_t quote) {
    std::size_t anchor = t + 1;
    if (b[anchor] == '/') {
        ++anchor;
    }
    while (!kNameStop[static_cast<unsigned char>(b[anchor])] && anchor < base + 64) {
        ++anchor;
    }
    if (anchor >= base + 64 || b[anchor] == '=') {
        return kNoTag;
    }
    if (b[anchor] == '>') {
        return anchor + 1;  // quotes in the name are ordinary bytes
    }
    const auto above = [&](std::size_t at) {
        const std::size_t bit = at - base;
        return bit >= 63 ? std::uint64_t{0} : ~std::uint64_t{0} << (bit + 1);
    };
    for (;;) {
        const std::uint64_t nextGt = gt & above(anchor);
        std::uint64_t nextQuote = quote & above(anchor);
        if (nextGt == 0) {
            return kNoTag;
        }
        if (nextQuote == 0 || __builtin_ctzll(nextGt) < __builtin_ctzll(nextQuote)) {
            return base + static_cast<std::size_t>(__builtin_ctzll(nextGt)) + 1;
        }
        const std::size_t q = base + static_cast<std::size_t>(__builtin_ctzll(nextQuote));
        if (q < anchor + 3 || b[q - 1] != '=' || kNameStop[static_cast<unsigned char>(b[q - 2])] || b[q - 2] == '"' ||
            b[q - 2] == '\'' || std::memchr(b + anchor + 1, '=', q - 2 - anchor) != nullptr) {
            return kNoTag;
        }
        nextQuote &= nextQuote - 1;
        while (nextQuote != 0 && b[base + static_cast<std::size_t>(__builtin_ctzll(nextQuote))] != b[q]) {
            nextQuote &= nextQuote - 1;
        }
        if (nextQuote == 0) {
            return kNoTag;
        }
        anchor = base + static_cast<std::size_t>(__builtin_ctzll(nextQuote));
    }
}

#if defined(__SSE2__)

// Where "<", ">" and the quotes are in a window of 64 bytes, a bit a byte.
struct WindowMarks {
    std::uint64_t lt;
    std::uint64_t gt;
    std::uint64_t quote;
};

WindowMarks FindWindowMarksSse2(const char* p) {
    WindowMarks marks{};
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const auto bits = [&](__m128i hits) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * part);
        };
        marks.lt |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
        marks.gt |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
        marks.quote |=
            bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
    }
    return marks;
}

#if defined(__x86_64__)
// Half the loads and compares of the above, where the processor has AVX2.
__attribute__((target("avx2"))) WindowMarks FindWindowMarksAvx2(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lt = _mm256_set1_epi8('<');
    const __m256i gt = _mm256_set1_epi8('>');
    const __m256i dq = _mm256_set1_epi8('"');
    const __m256i sq = _mm256_set1_epi8('\'');
    const __m256i lowQuote = _mm256_or_si256(_mm256_cmpeq_epi8(low, dq), _mm256_cmpeq_epi8(low, sq));
    const __m256i highQuote = _mm256_or_si256(_mm256_cmpeq_epi8(high, dq), _mm256_cmpeq_epi8(high, sq));
    WindowMarks marks;
    marks.lt = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lt))) |
               (std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lt)))} << 32);
    marks.gt = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, gt))) |
               (std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, gt)))} << 32);
    marks.quote = static_cast<unsigned>(_mm256_movemask_epi8(lowQuote)) |
                  (std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(highQuote))} << 32);
    return marks;
}

#endif

WindowMarks FindWindowMarks(const char* p, SimdLevel simd) {
#if defined(__x86_64__)
    if (simd >= SimdLevel::Avx2) {
        return FindWindowMarksAvx2(p);
    }
#endif
    return FindWindowMarksSse2(p);
}

#endif

// Passes text and the ordinary tags in it; gives the position of the first
// "<" that the states must take byte by byte, or size. Most tags in real
// pages are short and hold no quote, so their end is simply the first ">":
// 64 bytes at a time, the positions of "<", ">" and the quotes are found
// at once, and such a tag costs a few bit operations.
std::size_t PassText(const char* b, std::size_t i, std::size_t size, const TagRules& rules) {
    std::size_t nextValue = 0;  // found from the first tag on
#if defined(__SSE2__)
    // Two bytes past the window are read for a tag's first letters.
    while (rules.simd >= SimdLevel::Sse2 && size - i >= 66) {
        const WindowMarks marks = FindWindowMarks(b + i, rules.simd);
        std::uint64_t lt = marks.lt;
        const std::uint64_t gt = marks.gt;
        const std::uint64_t quote = marks.quote;
        const std::size_t base = i;
        std::size_t next = base + 64;  // where the next window starts
        while (lt != 0) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(lt));
            const std::size_t t = base + at;
            const std::uint64_t after = at == 63 ? 0 : ~std::uint64_t{0} << (at + 1);
            const std::uint64_t ends = gt & after;
            if (ends == 0 && at > 0) {
                // The tag runs past the window: the next window starts at it.
                next = t;
                break;
            }
            const char c1 = b[t + 1];
            bool plain = ends != 0 && (IsAsciiAlpha(static_cast<unsigned char>(c1)) ||
                                       (c1 == '/' && IsAsciiAlpha(static_cast<unsigned char>(b[t + 2]))));
            std::size_t end = 0;
            if (plain) {
                const auto e = static_cast<unsigned>(__builtin_ctzll(ends));
                end = base + e + 1;
                // A quote may hide that ">"; a name may switch the tokenizer.
                if ((quote & after & ~(~std::uint64_t{0} << e)) != 0) {
                    end = QuotedTagEnd(b, t, base, gt, quote);
                    plain = end != kNoTag;
                }
                if (plain && c1 != '/' && MaySwitch(c1, b[t + 2])) {
                    std::size_t k = t + 1;
                    while (k < end && !kNameStop[static_cast<unsigned char>(b[k])]) {
                        ++k;
                    }
                    plain = b[k] == '=' || !IsSwitchingName(b + t + 1, k - t - 1);
                }
                if (plain && c1 == '/' && rules.foreign) {
                    std::size_t k = t + 2;
                    while (k < end && !kNameStop[static_cast<unsigned char>(b[k])]) {
                        ++k;
                    }
                    plain = !EndsForeign(b + t + 2, k - t - 2);
                }
            }
            if (!plain) {
                end = OrdinaryTagEnd(b, t, size, rules);
                if (end == kNoTag) {
                    return t;
                }
            }
            if (TagHoldsValueByte(b, t, end, size, rules, nextValue)) {
                return t;
            }
            if (end >= base + 64) {
                next = end;
                break;
            }
            lt &= ~std::uint64_t{0} << (end - base);
        }
        i = next;
    }
#endif
    for (;;) {
        i = Find(b, i, size, '<', rules.simd);
        if (i == size) {
            return size;
        }
        const std::size_t end = OrdinaryTagEnd(b, i, size, rules);
        if (end == kNoTag || TagHoldsValueByte(b, i, end, size, rules, nextValue)) {
            return i;
        }
        i = end;
    }
}

}  // namespace

std::size_t RawTextState::Pass(const char* bytes, std::size_t size) {
    const Phase start = phase_;
    const SimdLevel simd = SimdInUse();
    std::size_t i = 0;
    while (i < size) {
        switch (state_) {
        case State::Data:
            i = PassText(bytes, i, size,
                         TagRules{simd, foreignDepth_ > 0, rules_ != nullptr && rules_->values ? rules_ : nullptr});
            break;
        case State::CdataSection:
            i = Find(bytes, i, size, ']', simd);
            break;
        case State::RawText:
        case State::ScriptData:
            i = Find(bytes, i, size, '<', simd);
            break;
        case State::Comment:
            i = Find(bytes, i, size, '-', simd);
            break;
        case State::BogusComment:
        case State::CdataComment:
            i = Find(bytes, i, size, '>', simd);
            break;
        case State::AttributeValueDoubleQuoted:
            i = Find(bytes, i, size, '"', simd);
            break;
        case State::AttributeValueSingleQuoted:
            i = Find(bytes, i, size, '\'', simd);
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
    }
    return i;
}

// Appends 14 bytes whatever the state, five single ones and the nine of name_, so keys need no
// separator. phase_ is left out because it follows from the state, the element and the rules. The
// rules are not in the key either, so only keys of states that share them may be compared.
void RawTextState::AppendKey(std::string& key) const {
    key.push_back(static_cast<char>(state_));
    key.push_back(static_cast<char>(element_));
    key.push_back(startTag_ ? '1' : '0');
    key.push_back(static_cast<char>(nameLength_));
    key.push_back(static_cast<char>(foreignDepth_));
    key.append(name_.data(), name_.size());
}

}  // namespace veradiroz
