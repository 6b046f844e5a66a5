// The raw-text state's pass over many bytes at once: the tokenizer's
// states take only the bytes where something can happen; ordinary text,
// ordinary tags, comments, values and raw text are passed in bulk.
#include "raw_text.h"

#include <array>
#include <cstdint>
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

namespace {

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

// What the bulk pass over text must leave to the states besides the tags
// that switch the tokenizer.
struct TagRules {
    SimdLevel simd = SimdLevel::Scalar;  // the vector code to use
    bool foreign = false;                // </svg> and </math> end foreign content
    const ScanRules* values = nullptr;   // tags holding one of its valueBytes have their values reported
};

constexpr std::size_t kNoTag = static_cast<std::size_t>(-1);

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

}  // namespace veradiroz
