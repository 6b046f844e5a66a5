#include "raw_text.h"

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veradiroz {

namespace {

// The tokenizer's whitespace; a CR stands for the LF it becomes there.
bool IsSpace(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

void RawTextState::AppendName(unsigned char c) {
    if (nameLength_ < kMaxName) {
        name_[nameLength_++] = static_cast<char>(Lower(c));
    } else {
        nameLength_ = kMaxName + 1;
    }
}

bool RawTextState::AppropriateEndTag() const {
    static constexpr std::string_view kNames[] = {
        "", "script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext", "title", "textarea",
    };
    const std::string_view want = kNames[static_cast<std::size_t>(element_)];
    return nameLength_ == want.size() && std::memcmp(name_.data(), want.data(), want.size()) == 0;
}

bool RawTextState::EndsRawText(unsigned char c) const {
    switch (state_) {
    case State::RawTextEndTagName:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedEndTagName:
        return (IsSpace(c) || c == '/' || c == '>') && AppropriateEndTag();
    default:
        return false;
    }
}

void RawTextState::Enter(State state) {
    state_ = state;
    switch (state) {
    case State::RawText:
        phase_ = (element_ == Element::Title || element_ == Element::Textarea) ? Phase::Markup : Phase::RawText;
        break;
    case State::RawTextLessThanSign:
    case State::RawTextEndTagOpen:
    case State::RawTextEndTagName:
        phase_ = (element_ == Element::Title || element_ == Element::Textarea) ? Phase::Markup
                                                                              : Phase::RawTextEnding;
        break;
    case State::ScriptDataLessThanSign:
    case State::ScriptDataEndTagOpen:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedLessThanSign:
    case State::ScriptDataEscapedEndTagOpen:
    case State::ScriptDataEscapedEndTagName:
        phase_ = Phase::RawTextEnding;
        break;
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
        phase_ = Phase::RawText;
        break;
    default:
        phase_ = Phase::Markup;
        break;
    }
}

// A tag is complete. The tree builder switches the tokenizer for these
// start tags; end tags and every other start tag go back to text.
void RawTextState::EmitTag() {
    struct Named {
        std::string_view name;
        Element element;
    };
    static constexpr Named kSwitching[] = {
        {"script", Element::Script},   {"style", Element::Style},         {"xmp", Element::Xmp},
        {"iframe", Element::Iframe},   {"noembed", Element::Noembed},     {"noframes", Element::Noframes},
        {"plaintext", Element::Plaintext}, {"title", Element::Title},     {"textarea", Element::Textarea},
    };
    element_ = Element::None;
    if (startTag_ && nameLength_ <= kMaxName) {
        const std::string_view name(name_.data(), nameLength_);
        for (const auto& e : kSwitching) {
            if (e.name == name) {
                element_ = e.element;
                break;
            }
        }
    }
    startTag_ = false;
    nameLength_ = 0;
    name_.fill('\0');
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

void RawTextState::Feed(unsigned char c) {
    // Each case either takes c and returns, or switches state and loops to
    // take c again there (the standard's "reconsume").
    for (;;) {
        switch (state_) {
        case State::Data:
            if (c == '<') {
                Enter(State::TagOpen);
            }
            return;
        case State::TagOpen:
            if (c == '!') {
                Enter(State::MarkupDeclarationOpen);
                return;
            }
            if (c == '/') {
                Enter(State::EndTagOpen);
                return;
            }
            if (IsAlpha(c)) {
                startTag_ = true;
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::TagName);
                continue;
            }
            if (c == '?') {
                Enter(State::BogusComment);
                continue;
            }
            Enter(State::Data);
            continue;
        case State::EndTagOpen:
            if (IsAlpha(c)) {
                startTag_ = false;
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::TagName);
                continue;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::BogusComment);
            continue;
        case State::TagName:
            if (IsSpace(c)) {
                Enter(State::BeforeAttributeName);
            } else if (c == '/') {
                Enter(State::SelfClosingStartTag);
            } else if (c == '>') {
                EmitTag();
            } else {
                AppendName(c);
            }
            return;
        case State::BeforeAttributeName:
            if (IsSpace(c)) {
                return;
            }
            if (c == '/' || c == '>') {
                Enter(State::AfterAttributeName);
                continue;
            }
            // "=" here starts an attribute's name.
            Enter(State::AttributeName);
            if (c == '=') {
                return;
            }
            continue;
        case State::AttributeName:
            if (IsSpace(c) || c == '/' || c == '>') {
                Enter(State::AfterAttributeName);
                continue;
            }
            if (c == '=') {
                Enter(State::BeforeAttributeValue);
            }
            return;
        case State::AfterAttributeName:
            if (IsSpace(c)) {
                return;
            }
            if (c == '/') {
                Enter(State::SelfClosingStartTag);
                return;
            }
            if (c == '=') {
                Enter(State::BeforeAttributeValue);
                return;
            }
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::AttributeName);
            continue;
        case State::BeforeAttributeValue:
            if (IsSpace(c)) {
                return;
            }
            if (c == '"') {
                Enter(State::AttributeValueDoubleQuoted);
                return;
            }
            if (c == '\'') {
                Enter(State::AttributeValueSingleQuoted);
                return;
            }
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::AttributeValueUnquoted);
            continue;
        case State::AttributeValueDoubleQuoted:
            if (c == '"') {
                Enter(State::AfterAttributeValueQuoted);
            }
            return;
        case State::AttributeValueSingleQuoted:
            if (c == '\'') {
                Enter(State::AfterAttributeValueQuoted);
            }
            return;
        case State::AttributeValueUnquoted:
            if (IsSpace(c)) {
                Enter(State::BeforeAttributeName);
            } else if (c == '>') {
                EmitTag();
            }
            return;
        case State::AfterAttributeValueQuoted:
            if (IsSpace(c)) {
                Enter(State::BeforeAttributeName);
                return;
            }
            if (c == '/') {
                Enter(State::SelfClosingStartTag);
                return;
            }
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::BeforeAttributeName);
            continue;
        case State::SelfClosingStartTag:
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::BeforeAttributeName);
            continue;
        case State::MarkupDeclarationOpen:
            if (c == '-') {
                Enter(State::MarkupDeclarationDash);
                return;
            }
            Enter(State::BogusComment);
            continue;
        case State::MarkupDeclarationDash:
            if (c == '-') {
                Enter(State::CommentStart);
                return;
            }
            Enter(State::BogusComment);
            continue;
        case State::BogusComment:
            if (c == '>') {
                Enter(State::Data);
            }
            return;
        case State::CommentStart:
            if (c == '-') {
                Enter(State::CommentStartDash);
                return;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::Comment);
            continue;
        case State::CommentStartDash:
            if (c == '-') {
                Enter(State::CommentEnd);
                return;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::Comment);
            continue;
        case State::Comment:
            // The standard's "<!--" inside a comment leads to the comment
            // end state, where the dashes alone lead here too.
            if (c == '-') {
                Enter(State::CommentEndDash);
            }
            return;
        case State::CommentEndDash:
            if (c == '-') {
                Enter(State::CommentEnd);
                return;
            }
            Enter(State::Comment);
            continue;
        case State::CommentEnd:
            if (c == '>') {
                Enter(State::Data);
            } else if (c == '!') {
                Enter(State::CommentEndBang);
            } else if (c != '-') {
                Enter(State::Comment);
                continue;
            }
            return;
        case State::CommentEndBang:
            if (c == '-') {
                Enter(State::CommentEndDash);
                return;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::Comment);
            continue;

        case State::RawText:
            if (c == '<') {
                Enter(State::RawTextLessThanSign);
            }
            return;
        case State::RawTextLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::RawTextEndTagOpen);
                return;
            }
            Enter(State::RawText);
            continue;
        case State::RawTextEndTagOpen:
            if (IsAlpha(c)) {
                Enter(State::RawTextEndTagName);
                continue;
            }
            Enter(State::RawText);
            continue;
        case State::RawTextEndTagName:
        case State::ScriptDataEndTagName:
        case State::ScriptDataEscapedEndTagName:
            if (EndsRawText(c)) {
                startTag_ = false;
                element_ = Element::None;
                if (c == '>') {
                    EmitTag();
                } else {
                    Enter(c == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName);
                }
                return;
            }
            if (IsAlpha(c)) {
                AppendName(c);
                return;
            }
            Enter(state_ == State::RawTextEndTagName     ? State::RawText
                  : state_ == State::ScriptDataEndTagName ? State::ScriptData
                                                          : State::ScriptDataEscaped);
            continue;

        case State::ScriptData:
            if (c == '<') {
                Enter(State::ScriptDataLessThanSign);
            }
            return;
        case State::ScriptDataLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataEndTagOpen);
                return;
            }
            if (c == '!') {
                Enter(State::ScriptDataEscapeStart);
                return;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEndTagOpen:
            if (IsAlpha(c)) {
                Enter(State::ScriptDataEndTagName);
                continue;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEscapeStart:
            if (c == '-') {
                Enter(State::ScriptDataEscapeStartDash);
                return;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEscapeStartDash:
            if (c == '-') {
                Enter(State::ScriptDataEscapedDashDash);
                return;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEscaped:
            if (c == '-') {
                Enter(State::ScriptDataEscapedDash);
            } else if (c == '<') {
                Enter(State::ScriptDataEscapedLessThanSign);
            }
            return;
        case State::ScriptDataEscapedDash:
            if (c == '-') {
                Enter(State::ScriptDataEscapedDashDash);
            } else if (c == '<') {
                Enter(State::ScriptDataEscapedLessThanSign);
            } else {
                Enter(State::ScriptDataEscaped);
            }
            return;
        case State::ScriptDataEscapedDashDash:
            if (c == '<') {
                Enter(State::ScriptDataEscapedLessThanSign);
            } else if (c == '>') {
                Enter(State::ScriptData);
            } else if (c != '-') {
                Enter(State::ScriptDataEscaped);
            }
            return;
        case State::ScriptDataEscapedLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataEscapedEndTagOpen);
                return;
            }
            if (IsAlpha(c)) {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataDoubleEscapeStart);
                continue;
            }
            Enter(State::ScriptDataEscaped);
            continue;
        case State::ScriptDataEscapedEndTagOpen:
            if (IsAlpha(c)) {
                Enter(State::ScriptDataEscapedEndTagName);
                continue;
            }
            Enter(State::ScriptDataEscaped);
            continue;
        case State::ScriptDataDoubleEscapeStart:
        case State::ScriptDataDoubleEscapeEnd: {
            const bool starting = state_ == State::ScriptDataDoubleEscapeStart;
            if (IsSpace(c) || c == '/' || c == '>') {
                const bool script = nameLength_ == 6 && std::memcmp(name_.data(), "script", 6) == 0;
                nameLength_ = 0;
                name_.fill('\0');
                Enter(script == starting ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped);
                return;
            }
            if (IsAlpha(c)) {
                AppendName(c);
                return;
            }
            nameLength_ = 0;
            name_.fill('\0');
            Enter(starting ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped);
            continue;
        }
        case State::ScriptDataDoubleEscaped:
            if (c == '-') {
                Enter(State::ScriptDataDoubleEscapedDash);
            } else if (c == '<') {
                Enter(State::ScriptDataDoubleEscapedLessThanSign);
            }
            return;
        case State::ScriptDataDoubleEscapedDash:
            if (c == '-') {
                Enter(State::ScriptDataDoubleEscapedDashDash);
            } else if (c == '<') {
                Enter(State::ScriptDataDoubleEscapedLessThanSign);
            } else {
                Enter(State::ScriptDataDoubleEscaped);
            }
            return;
        case State::ScriptDataDoubleEscapedDashDash:
            if (c == '<') {
                Enter(State::ScriptDataDoubleEscapedLessThanSign);
            } else if (c == '>') {
                Enter(State::ScriptData);
            } else if (c != '-') {
                Enter(State::ScriptDataDoubleEscaped);
            }
            return;
        case State::ScriptDataDoubleEscapedLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataDoubleEscapeEnd);
                return;
            }
            Enter(State::ScriptDataDoubleEscaped);
            continue;
        case State::Plaintext:
            return;
        }
    }
}

namespace {

constexpr std::size_t kNoTag = static_cast<std::size_t>(-1);

// The first position from i on that holds c, or size.
std::size_t Find(const char* b, std::size_t i, std::size_t size, char c) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(c);
    for (; i + 16 <= size; i += 16) {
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

bool IsSwitchingName(const char* name, std::size_t length) {
    static constexpr std::string_view kNames[] = {
        "xmp", "style", "title", "script", "iframe", "noembed", "noframes", "textarea", "plaintext",
    };
    if (length < 3 || length > 9) {
        return false;
    }
    for (const std::string_view want : kNames) {
        if (want.size() != length) {
            continue;
        }
        std::size_t k = 0;
        while (k < length && Lower(static_cast<unsigned char>(name[k])) == static_cast<unsigned char>(want[k])) {
            ++k;
        }
        if (k == length) {
            return true;
        }
    }
    return false;
}

// The tokenizer's path through an ordinary tag, written out for speed: from
// the "<" at i, the position after the ">" that ends the tag, or kNoTag when
// the tag is anything else (a tag that switches the tokenizer, a name that
// begins with "=", a tag not wholly in the bytes), which the states then
// take byte by byte. It follows the states exactly: a quote opens a value
// only right after "=" (and whitespace), and outside quoted values the
// first ">" ends the tag.
std::size_t OrdinaryTagEnd(const char* b, std::size_t i, std::size_t size) {
    std::size_t k = i + 1;
    bool endTag = false;
    if (k < size && b[k] == '/') {
        endTag = true;
        ++k;
    }
    if (k >= size || !IsAlpha(static_cast<unsigned char>(b[k]))) {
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
    if (k >= size || (!endTag && IsSwitchingName(b + name, k - name))) {
        return kNoTag;
    }
    for (;;) {
        // Before an attribute's name; also after a quoted value and after
        // a "/" that is not followed by ">".
        while (k < size && IsSpace(static_cast<unsigned char>(b[k]))) {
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
        while (k < size && IsSpace(static_cast<unsigned char>(b[k]))) {
            ++k;
        }
        if (k >= size) {
            return kNoTag;
        }
        if (b[k] != '=') {
            continue;  // ">", "/" or the next attribute's name
        }
        ++k;
        while (k < size && IsSpace(static_cast<unsigned char>(b[k]))) {
            ++k;
        }
        if (k >= size) {
            return kNoTag;
        }
        const char c = b[k];
        if (c == '"' || c == '\'') {
            k = Find(b, k + 1, size, c);
            if (k >= size) {
                return kNoTag;
            }
            ++k;
            continue;
        }
        if (c == '>') {
            return k + 1;
        }
        while (k < size && !IsSpace(static_cast<unsigned char>(b[k])) && b[k] != '>') {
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
        marks.quote |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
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

const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

WindowMarks FindWindowMarks(const char* p) {
#if defined(__x86_64__)
    if (kHaveAvx2) {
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
std::size_t PassText(const char* b, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
    // Two bytes past the window are read for a tag's first letters.
    while (size - i >= 66) {
        const WindowMarks marks = FindWindowMarks(b + i);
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
            bool plain = ends != 0 && (IsAlpha(static_cast<unsigned char>(c1)) ||
                                       (c1 == '/' && IsAlpha(static_cast<unsigned char>(b[t + 2]))));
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
            }
            if (!plain) {
                end = OrdinaryTagEnd(b, t, size);
                if (end == kNoTag) {
                    return t;
                }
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
        i = Find(b, i, size, '<');
        if (i == size) {
            return size;
        }
        const std::size_t end = OrdinaryTagEnd(b, i, size);
        if (end == kNoTag) {
            return i;
        }
        i = end;
    }
}

}  // namespace

std::size_t RawTextState::Pass(const char* bytes, std::size_t size) {
    const Phase start = phase_;
    std::size_t i = 0;
    while (i < size) {
        switch (state_) {
        case State::Data:
            i = PassText(bytes, i, size);
            break;
        case State::RawText:
        case State::ScriptData:
            i = Find(bytes, i, size, '<');
            break;
        case State::Comment:
            i = Find(bytes, i, size, '-');
            break;
        case State::BogusComment:
            i = Find(bytes, i, size, '>');
            break;
        case State::AttributeValueDoubleQuoted:
            i = Find(bytes, i, size, '"');
            break;
        case State::AttributeValueSingleQuoted:
            i = Find(bytes, i, size, '\'');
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

void RawTextRuns::Scan(const char* bytes, std::size_t size) {
    while (size > 0) {
        const auto before = state_.CurrentPhase();
        const std::size_t n = state_.Pass(bytes, size);
        scanned_ += n;
        bytes += n;
        size -= n;
        const auto after = state_.CurrentPhase();
        if (before == RawTextState::Phase::Markup && after != RawTextState::Phase::Markup) {
            runs_.push_back(Run{scanned_, kNoEnd});
        } else if (before != RawTextState::Phase::Markup && after == RawTextState::Phase::Markup) {
            runs_.back().end = scanned_ - 1;  // the byte that ended it is no raw text
        }
    }
}

void RawTextState::AppendKey(std::string& key) const {
    key.push_back(static_cast<char>(state_));
    key.push_back(static_cast<char>(element_));
    key.push_back(startTag_ ? '1' : '0');
    key.push_back(static_cast<char>(nameLength_));
    key.append(name_.data(), name_.size());
}

}  // namespace veradiroz
