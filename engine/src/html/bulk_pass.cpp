#include "html/bulk_pass.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "text/ascii.h"
#include "html/tokenizer.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veradiroz::html {

namespace {

// The first position from i on that holds c, or size.
std::size_t Find(const char* b, std::size_t i, std::size_t size, char c, simd::SimdLevel simd) {
    if (simd >= simd::SimdLevel::Avx2) {
        return simd::FindByteAvx2(b, i, size, c);
    }
    if (simd >= simd::SimdLevel::Sse2) {
        return simd::FindByteSse2(b, i, size, c);
    }
    for (; i < size && b[i] != c; ++i) {
    }
    return i;
}

// What the bulk pass over text must leave to the states besides the tags
// that switch the tokenizer.
struct TagRules {
    simd::SimdLevel simd = simd::SimdLevel::Scalar;  // the vector code to use
    bool foreign = false;                            // </svg> and </math> end foreign content
    const ScanRules* values = nullptr;               // tags holding one of its valueBytes have their values reported
    const TakenTags* taken = nullptr;                // start tags the caller steps through itself
    LiteralTags literal = LiteralTags::Unwatched;    // the states follow the elements of literal text
    std::uint64_t* literalCounts = nullptr;          // plain tags of code are counted here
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

// Whether an end tag of this name may end foreign content or an
// integration point in it.
bool EndsForeign(const char* name, std::size_t length) {
    static constexpr std::string_view kNames[] = {"svg", "math", "title", "desc", "foreignobject",
                                                  "mi",  "mo",   "mn",    "ms",   "mtext"};
    return NameIsOneOf(name, length, kNames);
}

// Whether a start tag of this name in foreign content opens an integration point.
bool OpensPoint(const char* name, std::size_t length) {
    static constexpr std::string_view kNames[] = {"desc", "foreignobject", "mi", "mo", "mn", "ms", "mtext"};
    return NameIsOneOf(name, length, kNames);
}

// Start tags the states must see: those that switch the tokenizer, and
// those that begin foreign content.
constexpr std::string_view kSwitchingNames[] = {
    "xmp",    "svg",     "math",     "style",    "title",    "script",
    "iframe", "noembed", "noframes", "textarea", "noscript", "plaintext",
};
constexpr std::string_view kLiteralNames[] = {"pre", "code", "kbd", "samp", "var", "tt", "listing"};

bool IsSwitchingName(const char* name, std::size_t length) {
    if (length < 3 || length > 9) {
        return false;
    }
    return NameIsOneOf(name, length, kSwitchingNames);
}

// Whether a tag of this name opens or closes an element of literal text.
// The index of a name of literal text written in any case, or -1.
int LiteralIndexOf(const char* name, std::size_t length) {
    if (length < 2 || length > 7) {
        return -1;
    }
    for (std::size_t i = 0; i < std::size(kLiteralNames); ++i) {
        if (NameIsOneOf(name, length, std::span(kLiteralNames + i, 1))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsLiteralName(const char* name, std::size_t length) {
    if (length < 2 || length > 7) {
        return false;
    }
    return NameIsOneOf(name, length, kLiteralNames);
}

// Whether a tag name beginning with these two bytes may be one of literal text.
bool MayBeLiteral(char first, char second) {
    const unsigned pair = (static_cast<unsigned>(static_cast<unsigned char>(first) | 0x20) << 8) |
                          (static_cast<unsigned char>(second) | 0x20);
    switch (pair) {
    case ('p' << 8) | 'r':  // pre
    case ('c' << 8) | 'o':  // code
    case ('k' << 8) | 'b':  // kbd
    case ('s' << 8) | 'a':  // samp
    case ('v' << 8) | 'a':  // var
    case ('t' << 8) | 't':  // tt
    case ('l' << 8) | 'i':  // listing
        return true;
    default:
        return false;
    }
}

// Whether the tag's name makes it one the states must take for the
// elements of literal text: a start tag of one, and inside one an end tag.
bool LiteralTagForStates(const char* name, std::size_t length, bool endTag, LiteralTags literal) {
    return literal != LiteralTags::Unwatched && (!endTag || literal == LiteralTags::Inside) &&
           IsLiteralName(name, length);
}

// The first position from `from` on that holds a value byte, or size.
std::size_t NextValueByte(const char* b, std::size_t from, std::size_t size, const ScanRules& rules) {
    if (rules.fewValueBytes == 1 && !rules.fewValueHigh) {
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
    if (k >= size ||
        (!endTag &&
         (IsSwitchingName(b + name, k - name) || (rules.taken != nullptr && rules.taken->Holds(b + name, k - name)))) ||
        (!endTag && rules.foreign && OpensPoint(b + name, k - name)) ||
        (endTag && rules.foreign && EndsForeign(b + name, k - name)) ||
        LiteralTagForStates(b + name, k - name, endTag, rules.literal)) {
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

constexpr std::size_t kPastBlock = static_cast<std::size_t>(-2);

// The first bit in [from, to) of masks read as one stream of bits, word(w)
// giving word w, or to when there is none there; to is at most 64 times the
// masks' words.
template <typename Word>
inline std::size_t NextBitOf(Word word, std::size_t from, std::size_t to) {
    if (from >= to) {
        return to;
    }
    std::size_t w = from >> 6;
    const std::size_t last = (to - 1) >> 6;
    std::uint64_t bits = word(w) & (~std::uint64_t{0} << (from & 63));
    while (bits == 0) {
        if (w == last) {
            return to;
        }
        bits = word(++w);
    }
    return std::min(to, w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
}

inline std::size_t NextBit(const std::uint64_t* words, std::size_t from, std::size_t to) {
    return NextBitOf([words](std::size_t w) { return words[w]; }, from, to);
}

// The next quote of either kind.
inline std::size_t NextQuote(const simd::TextMarks& marks, std::size_t from, std::size_t to) {
    return NextBitOf([&marks](std::size_t w) { return marks.dq[w] | marks.sq[w]; }, from, to);
}

// The end of a tag at t (offsets from b) whose quotes all open and close
// values of the plain shape name="value", from the masks; kNoTag for any
// other tag, kPastBlock when its end lies past the masks. A quote opens a
// value when "=" ends an attribute's name right before it: the byte before
// "=" is no whitespace, "/" or quote, and no other "=" stands between it
// and the tag's name or the last value. The tag's ">" is known to lie in
// the masks, which bounds the name.
std::size_t QuotedTagEnd(const char* b, std::size_t t, const simd::TextMarks& marks, std::size_t windows) {
    std::size_t anchor = t + 1;
    if (b[anchor] == '/') {
        ++anchor;
    }
    while (!kNameStop[static_cast<unsigned char>(b[anchor])]) {
        ++anchor;
    }
    if (b[anchor] == '=') {
        return kNoTag;
    }
    if (b[anchor] == '>') {
        return anchor + 1;  // quotes in the name are ordinary bytes
    }
    const std::size_t limit = windows * 64;
    for (;;) {
        const std::size_t gt = NextBit(marks.gt, anchor + 1, limit);
        if (gt >= limit) {
            return kPastBlock;
        }
        const std::size_t q = NextQuote(marks, anchor + 1, gt);
        if (q >= gt) {
            return gt + 1;
        }
        if (q < anchor + 3 || b[q - 1] != '=' || kNameStop[static_cast<unsigned char>(b[q - 2])] || b[q - 2] == '"' ||
            b[q - 2] == '\'' || std::memchr(b + anchor + 1, '=', q - 2 - anchor) != nullptr) {
            return kNoTag;
        }
        std::size_t close = q;
        do {
            close = NextQuote(marks, close + 1, limit);
        } while (close < limit && b[close] != b[q]);
        if (close >= limit) {
            return kPastBlock;
        }
        anchor = close;
    }
}

// Whether the name of the tag at t (b[t] "<", a letter after it or after
// its "/") makes it one the states must take: a start tag that switches
// the tokenizer, or, in foreign content, an end tag that may end it. The
// name is bounded by the tag's ">".
bool TagForStates(const char* b, std::size_t t, const TagRules& rules) {
    if (b[t + 1] != '/') {
        const bool taken = rules.taken != nullptr && rules.taken->MayBe(b[t + 1], b[t + 2]);
        const bool literal = rules.literal != LiteralTags::Unwatched && MayBeLiteral(b[t + 1], b[t + 2]);
        if (!taken && !literal && !rules.foreign && !MaySwitch(b[t + 1], b[t + 2])) {
            return false;
        }
        std::size_t k = t + 1;
        while (!kNameStop[static_cast<unsigned char>(b[k])]) {
            ++k;
        }
        if (taken && rules.taken->Holds(b + t + 1, k - t - 1)) {
            return true;
        }
        return b[k] != '=' &&
               (IsSwitchingName(b + t + 1, k - t - 1) || (rules.foreign && OpensPoint(b + t + 1, k - t - 1)) ||
                (literal && IsLiteralName(b + t + 1, k - t - 1)));
    }
    const bool literal = rules.literal == LiteralTags::Inside;
    if (!rules.foreign && !literal) {
        return false;
    }
    std::size_t k = t + 2;
    while (!kNameStop[static_cast<unsigned char>(b[k])]) {
        ++k;
    }
    return (rules.foreign && EndsForeign(b + t + 2, k - t - 2)) || (literal && IsLiteralName(b + t + 2, k - t - 2));
}

// MaySwitch as a table, by the low five bits of the name's first two bytes
// (the first a letter): row first, bit second. Other bytes that share the
// bits only send a tag the long way.
constexpr auto kSwitchingPairs = [] {
    std::array<std::uint32_t, 32> pairs{};
    for (const char* pair : {"sc", "st", "xm", "if", "no", "pl", "ti", "te", "sv", "ma"}) {
        pairs[pair[0] & 31] |= std::uint32_t{1} << (pair[1] & 31);
    }
    return pairs;
}();

// The same, with the pairs that begin the names of literal text besides.
constexpr std::array<std::uint32_t, 32> kLiteralPairs = [] {
    std::array<std::uint32_t, 32> pairs{};
    for (const char* pair : {"pr", "co", "kb", "sa", "va", "tt", "li"}) {
        pairs[pair[0] & 31] |= std::uint32_t{1} << (pair[1] & 31);
    }
    return pairs;
}();

// The second and third bytes of the same names (a name of two followed by
// the bytes that end it), which rule out most of the rest: "<li>" and
// "<link" besides "<listing>".
constexpr std::array<std::uint32_t, 32> kSwitchingAndLiteralSecondPairs = [] {
    std::array<std::uint32_t, 32> pairs{};
    const auto add = [&pairs](std::string_view name) {
        if (name.size() > 2) {
            pairs[name[1] & 31] |= std::uint32_t{1} << (name[2] & 31);
            return;
        }
        for (const char stop : {'\t', '\n', '\f', '\r', ' ', '/', '>'}) {
            pairs[name[1] & 31] |= std::uint32_t{1} << (stop & 31);
        }
    };
    for (const std::string_view name : kSwitchingNames) {
        add(name);
    }
    for (const std::string_view name : kLiteralNames) {
        add(name);
    }
    return pairs;
}();

constexpr std::array<std::uint32_t, 32> kSwitchingAndLiteralPairs = [] {
    std::array<std::uint32_t, 32> pairs = kSwitchingPairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] |= kLiteralPairs[i];
    }
    return pairs;
}();

// The same as the kernels look them up.
constexpr simd::MarkRules kSwitchingGroups = [] {
    simd::MarkRules groups{};
    groups.NamePairs(kSwitchingPairs);
    return groups;
}();

constexpr simd::MarkRules kSwitchingAndLiteralGroups = [] {
    simd::MarkRules groups{};
    groups.NamePairs(kSwitchingAndLiteralPairs);
    return groups;
}();

inline std::uint64_t PrefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

#if defined(__x86_64__)
// The same as one carry-less multiplication by all ones.
__attribute__((target("pclmul"))) inline std::uint64_t PrefixXorByProduct(std::uint64_t x) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}
#endif

// Each bit of opens begins a run that lasts up to the next bit of closes,
// which is not in it (opens and closes disjoint); carry says a run goes on
// from the word before, and is set to whether one goes on into the next.
inline std::uint64_t Runs(std::uint64_t opens, std::uint64_t closes, std::uint64_t& carry) {
    const std::uint64_t others = ~(opens | closes);
    unsigned long long sum = 0;
#if defined(__x86_64__)
    carry = _addcarry_u64(static_cast<unsigned char>(carry), opens | others, opens, &sum);
#else
    const bool overflow = __builtin_uaddll_overflow(opens | others, opens, &sum);
    const bool overflow2 = __builtin_uaddll_overflow(sum, carry, &sum);
    carry = overflow || overflow2 ? 1 : 0;
#endif
    return opens | (others & ~sum);
}

// Where a byte above 127 sends a tag to the states: nowhere, anywhere in
// it, or outside its '"' values (those asked for names alone).
enum class HighBytes : std::uint8_t { Nowhere, Anywhere, OutsideValues };

// The tags of ordinary text followed on the masks alone, 64 bytes a step,
// with no step per tag; gives the first "<" from pos on (pos being in
// ordinary text) that the tag-by-tag path must take: one that begins a
// comment or declaration, a tag whose name may switch the tokenizer, a
// tag holding a value byte, one whose quotes are not all of the plain
// shape name="value" with '"', or one that runs past the masks; limit when
// there is none.
//
// Every tag is taken to end at the first ">" after its "<", and a "<" in a
// tag begins nothing. That holds for a tag without quotes, and for one
// whose quotes are '"' only (or "'" inside a '"' value), each opening one
// right after a "=" that ends an attribute's name (after a byte that is no
// whitespace, "/", quote, "=" or ">", past the tag's name), its values
// closed at the ">", and any "=" outside values either right before a '"'
// or with no quote after it in the tag. The tokenizer then opens exactly
// those values, and nothing hides that ">". Any other tag is marked, and
// everything before the first one marked is known.
template <bool kByProduct>
std::size_t NextTagToFollow(const char* b, const simd::TextMarks& m, std::size_t windows, std::size_t pos, bool values,
                            HighBytes high, const std::array<std::uint32_t, 32>& pairs,
                            const std::array<std::uint32_t, 32>* secondPairs,
                            const std::array<std::uint32_t, 32>* endPairs,
                            std::uint64_t (&starts)[simd::TextMarks::kMaxWindows]) {
    const std::size_t first = pos >> 6;
    std::uint64_t inTag = 0;      // a tag goes on from the word before
    std::uint64_t inValue = 0;    // so does a '"' value
    std::uint64_t inName = 0;     // a tag's name
    std::uint64_t afterBare = 0;  // the part of a tag after a "=" without '"'
    std::uint64_t lastIn = 0;     // the words before, shifted on
    std::uint64_t lastBeforeValue = 0;
    std::uint64_t lastOpen = 0;
    std::uint64_t lastNameEq = 0;
    const auto lastStart = [&](std::size_t w, std::uint64_t below) {
        std::uint64_t bits = starts[w] & below;
        while (bits == 0) {
            bits = starts[--w];
        }
        return w * 64 + 63 - static_cast<std::size_t>(__builtin_clzll(bits));
    };
    for (std::size_t w = first; w < windows; ++w) {
        const std::uint64_t keep = w == first ? ~std::uint64_t{0} << (pos & 63) : ~std::uint64_t{0};
        // Only what begins at a "<" needs keep: every other mask counts
        // inside tags alone.
        const std::uint64_t lt = m.lt[w] & keep;
        const std::uint64_t open = m.open[w] & keep;
        const std::uint64_t gt = m.gt[w];
        const std::uint64_t dq = m.dq[w];
        const std::uint64_t sq = m.sq[w];
        const std::uint64_t sep = m.sep[w];
        const std::uint64_t beforeValue = m.beforeValue[w];

        const std::uint64_t carried = inTag;
        const std::uint64_t in = Runs(open, gt, inTag);
        const std::uint64_t tagEnd = gt & ((in << 1) | carried);
        const std::uint64_t start = open & ~((in << 1) | lastIn);
        starts[w] = start;

        std::uint64_t value = 0;
#if defined(__x86_64__)
        if constexpr (kByProduct) {
            value = PrefixXorByProduct(dq & in);
        } else {
            value = PrefixXor(dq & in);
        }
#else
        value = PrefixXor(dq & in);
#endif
        value ^= std::uint64_t{0} - inValue;
        inValue = value >> 63;
        const std::uint64_t opening = dq & in & value;
        const std::uint64_t nameOpens = ((open << 2) | lastOpen) & ~(sep | gt);
        const std::uint64_t name = Runs(nameOpens, (sep | gt) & ~nameOpens, inName);
        const std::uint64_t bare = m.bareEq[w] & in & ~value;
        const std::uint64_t afterBareRun = Runs(bare, gt, afterBare);

        std::uint64_t marked = (tagEnd & value) | (sq & in & ~value);
        marked |= opening & ~((beforeValue << 2) | lastBeforeValue);
        // A "=" that opens a value stands right before its quote, after a
        // byte that beforeValue marks; in the tag's name it opens nothing.
        const std::uint64_t valueEq = name & ((beforeValue << 1) | (lastBeforeValue >> 1));
        marked |= opening & ((valueEq << 1) | lastNameEq);
        marked |= afterBareRun & (dq | sq);
        if (values) {
            marked |= m.value[w] & (in | tagEnd);
        }
        if (high == HighBytes::Anywhere) {
            marked |= m.high[w] & in;
        } else if (high == HighBytes::OutsideValues) {
            marked |= m.high[w] & in & ~value;
        }
        // A "<" in text that opens no tag ("<!", "<?", "</" before no
        // letter, and the rare "<" before anything else, which the states
        // pass at once); start tags whose name begins with a pair that
        // begins a name switching the tokenizer. The kernel's groups let
        // a few other pairs through, which the table here tells apart.
        std::uint64_t take = lt & ~open & ~in;
        for (std::uint64_t names = start & m.named[w]; names != 0; names &= names - 1) {
            const std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(names));
            std::uint64_t pair =
                pairs[static_cast<unsigned char>(b[at + 1]) & 31] >> (static_cast<unsigned char>(b[at + 2]) & 31);
            if (secondPairs != nullptr) {
                pair &= (*secondPairs)[static_cast<unsigned char>(b[at + 2]) & 31] >>
                        (static_cast<unsigned char>(b[at + 3]) & 31);
            }
            take |= names & (0 - names) & (0 - (pair & 1));
        }
        // End tags, where some must be seen (those of code, inside it).
        for (std::uint64_t names = endPairs != nullptr ? start : 0; names != 0; names &= names - 1) {
            const std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(names));
            if (b[at + 1] != '/') {
                continue;
            }
            const std::uint64_t pair =
                (*endPairs)[static_cast<unsigned char>(b[at + 2]) & 31] >> (static_cast<unsigned char>(b[at + 3]) & 31);
            take |= names & (0 - names) & (0 - (pair & 1));
        }
        if ((take | marked) != 0) {
            std::size_t at = take != 0 ? w * 64 + static_cast<std::size_t>(__builtin_ctzll(take)) : windows * 64;
            if (marked != 0) {
                const auto bit = static_cast<unsigned>(__builtin_ctzll(marked));
                const std::uint64_t upTo = bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
                at = std::min(at, lastStart(w, upTo));
            }
            return at;
        }
        lastIn = in >> 63;
        lastBeforeValue = beforeValue >> 62;
        lastOpen = open >> 62;
        lastNameEq = valueEq >> 63;
    }
    // A tag that runs on past the masks is taken from its "<".
    return inTag != 0 ? lastStart(windows - 1, ~std::uint64_t{0}) : windows * 64;
}

// Whether the tag at t, which the states must take, is a plain tag of code
// taken for nothing else, outside foreign content: then it is counted here,
// as the states would count it, and passed. The name is bounded by the
// tag's ">".
bool CountedHere(const char* b, std::size_t t, const TagRules& rules) {
    if (rules.literalCounts == nullptr || rules.foreign) {
        return false;
    }
    const bool endTag = b[t + 1] == '/';
    const std::size_t name = t + (endTag ? 2 : 1);
    std::size_t k = name;
    while (!kNameStop[static_cast<unsigned char>(b[k])]) {
        ++k;
    }
    if (b[k] == '=' || (!endTag && rules.taken != nullptr && rules.taken->Holds(b + name, k - name))) {
        return false;
    }
    const int index = LiteralIndexOf(b + name, k - name);
    if (index < 0 || (endTag && rules.literal != LiteralTags::Inside)) {
        return false;
    }
    CountLiteralTag(*rules.literalCounts, index, !endTag);
    return true;
}

// Passes ordinary text and ordinary tags from i on; gives where the states
// must go on: at a "<" that begins anything else, or at size. The masks of
// up to 4 KiB are found in one kernel call; the tags are followed on them,
// across windows, and only a tag of odd shape, or one longer than the
// masks, is read byte by byte.
template <bool kByProduct>
std::size_t PassTextOf(const char* b, std::size_t i, std::size_t size, const TagRules& rules, BulkMarks& cache) {
    std::size_t nextValue = 0;  // found from the first tag on, with many value bytes
    const bool fewValues = rules.values != nullptr && rules.values->fewValues;
    const bool someBytes = fewValues && rules.values->fewValueBytes > 0;
    // With none but those above 127, NUL stands for the two: a tag holding
    // one only goes the long way.
    const char value0 = someBytes ? rules.values->fewValueByte[0] : '\0';
    const char value1 = someBytes ? rules.values->fewValueByte[rules.values->fewValueBytes - 1] : '\0';
    const bool high = fewValues && rules.values->fewValueHigh;
    const HighBytes highBytes = !high                        ? HighBytes::Nowhere
                                : rules.values->highInValues ? HighBytes::Anywhere
                                                             : HighBytes::OutsideValues;
    simd::TextMarks& marks = cache.marks;
    // The masks alone pass the tags, where they can tell every tag's end.
    const bool bulk = !rules.foreign && (rules.values == nullptr || fewValues);
    const std::array<std::uint32_t, 32>* secondPairs =
        rules.taken == nullptr && rules.literal != LiteralTags::Unwatched ? &kSwitchingAndLiteralSecondPairs : nullptr;
    // Inside code its end tags are taken too.
    const std::array<std::uint32_t, 32>* endPairs = rules.literal == LiteralTags::Inside ? &kLiteralPairs : nullptr;
    std::array<std::uint32_t, 32> takenAndLiteral;  // made only where both are asked for
    if (rules.taken != nullptr && rules.literal != LiteralTags::Unwatched) {
        for (std::size_t k = 0; k < takenAndLiteral.size(); ++k) {
            takenAndLiteral[k] = rules.taken->Pairs()[k] | kLiteralPairs[k];
        }
    }
    const std::array<std::uint32_t, 32>& pairs =
        rules.taken != nullptr ? (rules.literal != LiteralTags::Unwatched ? takenAndLiteral : rules.taken->Pairs())
        : rules.literal != LiteralTags::Unwatched ? kSwitchingAndLiteralPairs
                                                  : kSwitchingPairs;
    std::uint64_t starts[simd::TextMarks::kMaxWindows];
    // The kernel reads two bytes past the masks, and the tags' names a few
    // more: a window is left beyond them. Without vector code, making the
    // masks costs more than reading each tag with the loop below.
    while (rules.simd >= simd::SimdLevel::Sse2 && size - i >= 2 * 64) {
        const bool literal = rules.literal != LiteralTags::Unwatched;
        const simd::MarkRules& groups = rules.taken != nullptr
                                            ? (literal ? rules.taken->LiteralGroups() : rules.taken->Groups())
                                        : literal ? kSwitchingAndLiteralGroups
                                                  : kSwitchingGroups;
        if (cache.groups != &groups || cache.rules.values != fewValues || cache.rules.value0 != value0 ||
            cache.rules.value1 != value1 || cache.rules.high != high) {
            cache.rules.firstGroups = groups.firstGroups;
            cache.rules.secondGroups = groups.secondGroups;
            cache.groups = &groups;
            cache.rules.values = fewValues;  // read only with few value bytes
            cache.rules.value0 = value0;
            cache.rules.value1 = value1;
            cache.rules.high = high;
            cache.at = nullptr;  // masks made for other bytes
        }
        std::size_t pos = 0;
        if (cache.at != nullptr && b + i >= cache.at && b + i < cache.at + 64 * cache.windows) {
            // The states took a few bytes after a tag: the masks still hold.
            pos = static_cast<std::size_t>(b + i - cache.at);
            i -= pos;
        } else {
            // Fresh masks cover little at first, as the states may soon
            // take over again, and more as the text goes on plainly.
            cache.grow = std::min(cache.grow * 2, simd::TextMarks::kMaxWindows - 1);
            cache.windows = std::min(cache.grow, (size - i) / 64 - 1);
            cache.at = b + i;
            cache.kernel(cache.at, cache.windows, cache.rules, marks);
        }
        const std::size_t windows = cache.windows;
        const std::size_t limit = windows * 64;
        // Masks kept from a pass over the same bytes may begin before b:
        // then i has wrapped below zero, and only the sums with positions
        // in the masks are positions again.
        const char* const p = cache.at;
        std::size_t next = limit;  // where the next masks start, from p
        for (;;) {
            const std::size_t t = bulk ? NextTagToFollow<kByProduct>(p, marks, windows, pos, someBytes, highBytes,
                                                                     pairs, secondPairs, endPairs, starts)
                                       : NextBit(marks.lt, pos, limit);
            if (t >= limit) {
                break;
            }
            const char c1 = p[t + 1];
            if (!IsAsciiAlpha(static_cast<unsigned char>(c1 == '/' ? p[t + 2] : c1))) {
                return i + t;  // "<!", "<?", "</>" and the like
            }
            const std::size_t gt = NextBit(marks.gt, t + 1, limit);
            std::size_t end = gt + 1;
            if (gt < limit && NextQuote(marks, t + 1, gt) < gt) {
                end = QuotedTagEnd(p, t, marks, windows);
            }
            if (gt >= limit || end == kPastBlock) {
                if (t > 0) {
                    next = t;  // fresh masks start at the tag
                    cache.at = nullptr;
                    break;
                }
                end = kNoTag;  // longer than the masks
            }
            if (end == kNoTag) {
                end = OrdinaryTagEnd(b, i + t, size, rules);
                if (end == kNoTag || TagHoldsValueByte(b, i + t, end, size, rules, nextValue)) {
                    return i + t;
                }
                next = end - i;
                break;
            }
            const bool holdsValueByte =
                rules.values != nullptr &&
                (fewValues ? NextBit(marks.value, t, end) < end || (high && NextBit(marks.high, t, end) < end)
                           : TagHoldsValueByte(b, i + t, i + end, size, rules, nextValue));
            if (TagForStates(p, t, rules)) {
                if (!holdsValueByte && CountedHere(p, t, rules)) {
                    return i + end;
                }
                return i + t;
            }
            if (holdsValueByte) {
                return i + t;
            }
            pos = end;
            if (pos >= limit) {
                next = pos;
                break;
            }
        }
        i += next;
    }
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

// Where the processor has the carry-less product (as those with AVX2 do),
// the values' prefix XOR takes one instruction instead of twelve; the whole
// pass is compiled for it, so that the product is inlined. The forced lower
// levels take the shifts.
#if defined(__x86_64__)
__attribute__((target("pclmul"), flatten)) std::size_t PassTextByProduct(const char* b, std::size_t i, std::size_t size,
                                                                         const TagRules& rules, BulkMarks& cache) {
    return PassTextOf<true>(b, i, size, rules, cache);
}
#endif

std::size_t PassText(const char* b, std::size_t i, std::size_t size, const TagRules& rules, BulkMarks& cache) {
#if defined(__x86_64__)
    static const bool kProduct = __builtin_cpu_supports("pclmul") != 0;
    if (rules.simd >= simd::SimdLevel::Avx2 && kProduct) {
        return PassTextByProduct(b, i, size, rules, cache);
    }
#endif
    return PassTextOf<false>(b, i, size, rules, cache);
}

}  // namespace

TakenTags::TakenTags(std::initializer_list<std::string_view> names) : names_(names), pairs_(kSwitchingPairs) {
    for (const std::string_view name : names_) {
        const char second = name.size() > 1 ? name[1] : '\0';
        pairs_[static_cast<unsigned char>(name[0]) & 31] |= std::uint32_t{1}
                                                            << (static_cast<unsigned char>(second) & 31);
    }
    groups_.NamePairs(pairs_);
    std::array<std::uint32_t, 32> withLiteral = pairs_;
    for (std::size_t k = 0; k < withLiteral.size(); ++k) {
        withLiteral[k] |= kLiteralPairs[k];
    }
    literalGroups_.NamePairs(withLiteral);
}

bool TakenTags::Holds(const char* name, std::size_t length) const { return NameIsOneOf(name, length, names_); }

std::size_t BulkPassText(const char* bytes, std::size_t i, std::size_t size, simd::SimdLevel simd, bool foreign,
                         const ScanRules* values, BulkMarks& marks, const TakenTags* taken, LiteralTags literal,
                         std::uint64_t* literalCounts) {
    return PassText(bytes, i, size, TagRules{simd, foreign, values, taken, literal, literalCounts}, marks);
}

int LiteralNameIndex(std::string_view name) { return LiteralIndexOf(name.data(), name.size()); }

std::size_t BulkPassTo(const char* bytes, std::size_t i, std::size_t size, char c, simd::SimdLevel simd) {
    return Find(bytes, i, size, c, simd);
}

}  // namespace veradiroz::html
