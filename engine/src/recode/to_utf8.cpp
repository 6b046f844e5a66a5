#include "veradiroz/to_utf8.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "encoding/declaration_writer.h"
#include "encoding/encoding_labels.h"
#include "encoding/encoding_prescan.h"
#include "encoding/encoding_sniffer.h"
#include "entries/html_entities.h"
#include "html/bulk_pass.h"
#include "html/tokenizer.h"
#include "recode/charset_declarations.h"
#include "recode/to_utf8.h"
#include "simd/ascii_kernels.h"
#include "text/ascii.h"
#include "text/transcode.h"
#include "veradiroz/cp1252.h"
#include "veradiroz/iso8859_15.h"
#include "veradiroz/utf8.h"
#include "walk/threads.h"

namespace veradiroz {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kDeclarationWindow = 1024;

// The characters a reference is kept for: an editor shows them as nothing
// or as a blank, so the reference is the only trace of them.
bool Invisible(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F ||
           c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFD) ||
           (c >= 0xE0000 && c <= 0xE0FFF) || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF);
}

// Characters that UTF-8 read as Windows-1252 comes from in the pages this
// program meets; a reading back to anything else is taken for chance.
bool Plausible(char32_t c) {
    return (c >= 0xA0 && c <= 0x24F) || (c >= 0x370 && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1EFF) ||
           (c >= 0x2010 && c <= 0x2BFF) || (c >= 0xFB00 && c <= 0xFB06) || (c >= 0x1F300 && c <= 0x1FAFF);
}

// A character's byte in Windows-1252, the five bytes it leaves undefined
// included (they decode to the C1 control of the same value).
std::optional<unsigned char> Cp1252Byte(char32_t c) {
    if (c >= 0x80 && c <= 0x9F) {
        const auto byte = static_cast<unsigned char>(c);
        if (Cp1252ToCodePoint(byte) == c) {
            return byte;
        }
        return std::nullopt;
    }
    return CodePointToCp1252(c);
}

std::size_t Utf8SequenceLength(unsigned char lead) {
    return lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// One change of the text, by its range in the page's bytes.
struct Edit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string with;
    Utf8Change change = Utf8Change::Character;
};

struct Text {
    std::string_view bytes;  // the whole file
    std::size_t start = 0;   // after a UTF-8 mark
    std::size_t end = 0;     // at the first 0x1A
    bool holdsNul = false;   // a NUL byte in the markup
    [[nodiscard]] std::string_view Markup() const { return bytes.substr(start, end - start); }
};

// The text's end and its NUL bytes in one pass over a page that mostly has
// neither.
Text TextOf(std::string_view bytes, const EncodingDecision& decision, simd::NulOrSubKernel nulOrSub) {
    Text text;
    text.bytes = bytes;
    text.start = decision.ByteOrderMarkSize();
    if (text.start == 0 && bytes.substr(0, 3) == kUtf8Mark) {
        text.start = 3;  // a mark on a refused page
    }
    const std::size_t at = std::min(text.start, bytes.size());
    const std::size_t first = nulOrSub(bytes.data(), at, bytes.size());
    if (first < bytes.size() && bytes[first] == '\0') {
        text.holdsNul = true;
        const std::size_t sub = bytes.find('\x1A', first);
        text.end = sub == std::string_view::npos ? bytes.size() : sub;
    } else {
        text.end = first;
    }
    return text;
}

// The double-encoded run beginning at text[at], read back: the bytes that
// Windows-1252 gives its characters, when they are one or more whole UTF-8
// characters beyond ASCII; how much of the text it takes in `taken`.
std::optional<std::string> ReadBackAt(std::string_view text, std::size_t at, std::size_t& taken) {
    std::string bytes;
    std::size_t i = at;
    while (i < text.size()) {
        const Utf8Character lead = DecodeUtf8At(text, i);
        const auto leadByte = lead.valid ? Cp1252Byte(lead.codePoint) : std::nullopt;
        const std::size_t need = leadByte ? Utf8SequenceLength(*leadByte) : 0;
        if (need == 0) {
            break;
        }
        std::string character(1, static_cast<char>(*leadByte));
        std::size_t j = i + lead.length;
        while (character.size() < need && j < text.size()) {
            const Utf8Character next = DecodeUtf8At(text, j);
            const auto byte = next.valid ? Cp1252Byte(next.codePoint) : std::nullopt;
            if (!byte || !IsUtf8Continuation(*byte)) {
                break;
            }
            character.push_back(static_cast<char>(*byte));
            j += next.length;
        }
        const Utf8Character back = DecodeUtf8At(character, 0);
        if (character.size() < need || !back.valid || back.length != need || !Plausible(back.codePoint)) {
            break;
        }
        bytes += character;
        i = j;
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    taken = i - at;
    return bytes;
}

struct RunScan {
    Utf8Findings findings;
    std::vector<Edit> edits;  // mixed runs, and double runs read back when asked
};

// Runs of bytes that are not UTF-8 among UTF-8 that counts: characters
// beyond ASCII that Windows-1252 text would hardly hold by chance.
bool LooksMixed(std::string_view text, bool claimsUtf8, simd::AsciiRunKernel asciiRunEnd) {
    bool invalid = false;
    bool plausible = false;
    const char* const data = text.data();
    for (std::size_t at = 0; at < text.size() && !(invalid && (plausible || claimsUtf8));) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte < 0x80) {
            at = asciiRunEnd(data, at + 1, text.size());
            continue;
        }
        // Most bytes of a Windows-1252 page begin no character at all.
        if (Utf8SequenceLength(byte) == 0 || at + 1 >= text.size() ||
            !IsUtf8Continuation(static_cast<unsigned char>(data[at + 1]))) {
            invalid = true;
            ++at;
            continue;
        }
        const Utf8Character c = DecodeUtf8At(text, at);
        if (!c.valid) {
            invalid = true;
        } else if (Plausible(c.codePoint) || c.length >= 3) {
            plausible = true;
        }
        at += c.length;
    }
    return invalid && (plausible || claimsUtf8);
}

RunScan ScanRuns(std::string_view text, bool mixed, bool repairDouble) {
    RunScan scan;
    bool inMixedRun = false;
    bool inDoubleRun = false;
    std::vector<std::size_t> ambiguous;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            inMixedRun = inDoubleRun = false;
            ++at;
            continue;
        }
        const Utf8Character c = DecodeUtf8At(text, at);
        if (!c.valid) {
            // Each byte of it as Windows-1252 reads it.
            std::string with;
            for (std::size_t k = 0; k < c.length; ++k) {
                AppendUtf8(with, Cp1252ToCodePoint(static_cast<unsigned char>(text[at + k])));
            }
            if (inMixedRun) {
                scan.edits.back().end = at + c.length;
                scan.edits.back().with += with;
            } else {
                ++scan.findings.mixedRuns;
                scan.edits.push_back(Edit{at, at + c.length, std::move(with), Utf8Change::MixedRun});
            }
            inMixedRun = true;
            inDoubleRun = false;
            at += c.length;
            continue;
        }
        inMixedRun = false;
        std::size_t taken = 0;
        if (byte == 0xC3 || byte == 0xC2) {
            if (auto back = ReadBackAt(text, at, taken)) {
                if (!inDoubleRun) {
                    ++scan.findings.doubleRuns;
                }
                if (repairDouble) {
                    if (inDoubleRun && !scan.edits.empty() && scan.edits.back().end == at) {
                        scan.edits.back().end = at + taken;
                        scan.edits.back().with += *back;
                    } else {
                        scan.edits.push_back(Edit{at, at + taken, std::move(*back), Utf8Change::DoubleRun});
                    }
                }
                inDoubleRun = true;
                at += taken;
                continue;
            }
            // "Ã" before a blank: an "à" whose no-break space was lost.
            if (c.codePoint == 0xC3 && at + 2 < text.size() && text[at + 2] == ' ') {
                ambiguous.push_back(at);
            }
        }
        inDoubleRun = false;
        at += c.length;
    }
    if (!mixed) {
        std::erase_if(scan.edits, [](const Edit& e) { return e.change == Utf8Change::MixedRun; });
        scan.findings.mixedRuns = 0;
    }
    if (scan.findings.doubleRuns > 0) {
        scan.findings.ambiguousRuns = ambiguous.size();
    }
    return scan;
}

bool MayBeMixed(const EncodingDecision& decision) {
    return (decision.Supported() && decision.encoding != TextEncoding::Utf8) ||
           decision.verdict == EncodingDecision::Verdict::InvalidUtf8;
}

// The UTF-8 of each byte of a single-byte encoding.
struct ByteTable {
    std::array<std::array<char, 4>, 256> bytes{};  // the last one is the length
};

const ByteTable& TableFor(TextEncoding encoding) {
    static const ByteTable cp1252 = [] {
        ByteTable table;
        for (int b = 0; b < 256; ++b) {
            std::string s;
            AppendUtf8(s, Cp1252ToCodePoint(static_cast<unsigned char>(b)));
            std::copy(s.begin(), s.end(), table.bytes[b].begin());
            table.bytes[b][3] = static_cast<char>(s.size());
        }
        return table;
    }();
    static const ByteTable iso = [] {
        ByteTable table;
        for (int b = 0; b < 256; ++b) {
            std::string s;
            AppendUtf8(s, Iso8859_15ToCodePoint(static_cast<unsigned char>(b)));
            std::copy(s.begin(), s.end(), table.bytes[b].begin());
            table.bytes[b][3] = static_cast<char>(s.size());
        }
        return table;
    }();
    return encoding == TextEncoding::Iso8859_15 ? iso : cp1252;
}

// Appends bytes in UTF-8, counting the runs of characters beyond ASCII (and
// listing them when places is given); table null for bytes already UTF-8.
class Recoder {
public:
    // Places count from base, the bytes written before out.
    Recoder(const ByteTable* table, std::string& out, std::vector<Utf8Place>* places, std::uint64_t& count,
            const std::uint64_t& base, simd::AsciiRunKernel asciiRunEnd, simd::AsciiCopyKernel asciiCopy)
        : table_(table),
          out_(out),
          places_(places),
          count_(count),
          base_(base),
          asciiRunEnd_(asciiRunEnd),
          asciiCopy_(asciiCopy) {}

    // bytes lie at fileOffset in the file.
    void Append(std::string_view bytes, std::uint64_t fileOffset) {
        if (table_ == nullptr) {
            out_.append(bytes);
            return;
        }
        if (asciiCopy_ != nullptr) {
            AppendInPlace(bytes, fileOffset);
            return;
        }
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p < end) {
            const char* ascii = p;
            p = bytes.data() + asciiRunEnd_(bytes.data(), static_cast<std::size_t>(p - bytes.data()), bytes.size());
            out_.append(ascii, static_cast<std::size_t>(p - ascii));
            if (p == end) {
                break;
            }
            const std::size_t runStart = out_.size();
            const char* const runFrom = p;
            while (p < end && static_cast<unsigned char>(*p) >= 0x80) {
                const auto& utf8 = table_->bytes[static_cast<unsigned char>(*p)];
                out_.append(utf8.data(), static_cast<std::size_t>(utf8[3]));
                ++p;
            }
            ++count_;
            if (places_ != nullptr) {
                places_->push_back(Utf8Place{base_ + runStart, out_.size() - runStart, Utf8Change::Character,
                                             fileOffset + static_cast<std::uint64_t>(runFrom - bytes.data()),
                                             static_cast<std::uint64_t>(p - runFrom)});
            }
        }
    }

private:
    // Beyond the room for the rest: a character's four table bytes.
    static constexpr std::size_t kSlack = 64;

    // Each ASCII run copied where it goes while it is found, instead of
    // found and then appended: text is mostly such runs, and short ones.
    // The string is grown ahead (which clears what it adds) and cut back.
    void AppendInPlace(std::string_view bytes, std::uint64_t fileOffset) {
        const char* const in = bytes.data();
        const std::size_t size = bytes.size();
        std::size_t w = out_.size();
        // Room for the rest as ASCII and a quarter more; a page denser in
        // characters beyond ASCII than that gets room for the worst.
        out_.resize(w + size + size / 4 + kSlack);
        const auto makeRoom = [&](std::size_t left) {
            if (out_.size() - w < left + kSlack) {
                out_.resize(w + 3 * left + kSlack);
            }
        };
        std::size_t at = 0;
        while (at < size) {
            makeRoom(size - at);
            const std::size_t runEnd = asciiCopy_(in, at, size, out_.data() + w);
            w += runEnd - at;
            at = runEnd;
            if (at == size) {
                break;
            }
            const std::size_t runStart = w;
            const std::size_t runFrom = at;
            while (at < size && static_cast<unsigned char>(in[at]) >= 0x80) {
                makeRoom(size - at);
                const auto& utf8 = table_->bytes[static_cast<unsigned char>(in[at])];
                std::memcpy(out_.data() + w, utf8.data(), utf8.size());
                w += static_cast<std::size_t>(utf8[3]);
                ++at;
            }
            ++count_;
            if (places_ != nullptr) {
                places_->push_back(Utf8Place{base_ + runStart, w - runStart, Utf8Change::Character,
                                             fileOffset + runFrom, at - runFrom});
            }
        }
        out_.resize(w);
    }

    const ByteTable* table_;
    std::string& out_;
    std::vector<Utf8Place>* places_;
    std::uint64_t& count_;
    const std::uint64_t& base_;
    simd::AsciiRunKernel asciiRunEnd_;
    simd::AsciiCopyKernel asciiCopy_;  // null: found, then appended
};

// The plain passes' way through ASCII.
std::size_t AsciiRunEndOneByOne(const char* bytes, std::size_t from, std::size_t end) {
    while (from < end && static_cast<unsigned char>(bytes[from]) < 0x80) {
        ++from;
    }
    return from;
}

// What a reference at text[at] stands for, when it is one to decode.
struct Reference {
    std::size_t length = 0;
    char32_t character = 0;
};

std::optional<Reference> ReferenceAt(std::string_view text, std::size_t at, html::Tokenizer::Context context, bool xml,
                                     bool xmlNames) {
    std::size_t i = at + 1;
    char32_t c = 0;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        i += hex ? 1 : 0;
        const std::size_t digits = i;
        std::uint64_t value = 0;
        while (i < text.size()) {
            const char d = text[i];
            int v = -1;
            if (d >= '0' && d <= '9') {
                v = d - '0';
            } else if (hex && AsciiLower(d) >= 'a' && AsciiLower(d) <= 'f') {
                v = AsciiLower(d) - 'a' + 10;
            }
            if (v < 0) {
                break;
            }
            value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<unsigned>(v), 0x110000);
            ++i;
        }
        if (i == digits || i >= text.size() || text[i] != ';' || value >= 0x110000 ||
            (value >= 0xD800 && value <= 0xDFFF) || value == 0) {
            return std::nullopt;
        }
        c = static_cast<char32_t>(value);
        if (!xml && c >= 0x80 && c <= 0x9F) {
            c = Cp1252ToCodePoint(static_cast<unsigned char>(c));  // as the HTML standard reads them
        }
        ++i;
    } else {
        const std::size_t nameStart = i;
        while (i < text.size() && i - nameStart <= 32 &&
               (IsAsciiAlpha(static_cast<unsigned char>(text[i])) || (text[i] >= '0' && text[i] <= '9'))) {
            ++i;
        }
        const std::string_view name = text.substr(nameStart, i - nameStart);
        if (name.empty() || i - nameStart > 32) {
            return std::nullopt;
        }
        const std::optional<char32_t> named = CharacterOfName(name);
        if (!named || (xml && !xmlNames)) {
            return std::nullopt;
        }
        if (i < text.size() && text[i] == ';') {
            ++i;
        } else {
            // Without its ";" only the names of the Latin-1 characters are
            // read (HTML 4's, which also stand without it), and in an
            // attribute value not before "=" (a letter or digit would have
            // been taken into the name).
            if (xml || *named < 0xA0 || *named > 0xFF || i >= text.size()) {
                return std::nullopt;
            }
            if (context != html::Tokenizer::Context::Text && text[i] == '=') {
                return std::nullopt;
            }
        }
        c = *named;
    }
    if (c < 0x80 || Invisible(c)) {
        return std::nullopt;
    }
    return Reference{i - at, c};
}

// A declaration that already names UTF-8, under any of its labels, stays
// as written.
bool NamesUtf8(std::string_view label) { return EncodingForLabel(label) == "UTF-8"; }

bool DecodesReferences(html::Tokenizer::Context context) {
    switch (context) {
    case html::Tokenizer::Context::Text:
    case html::Tokenizer::Context::DoubleQuotedValue:
    case html::Tokenizer::Context::SingleQuotedValue:
    case html::Tokenizer::Context::UnquotedValue:
        return true;
    default:
        return false;
    }
}

bool UrlAttribute(std::string_view name) {
    return name == "href" || name == "src" || name == "action" || name == "formaction" || name == "cite" ||
           name == "data" || name == "poster" || name == "background" || name == "longdesc";
}

enum class TagKind : std::uint8_t { Other, Meta, Form, Links };

// The kind of the start tag at text[at], by its name; read without making
// a string, since every tag of the page is asked.
TagKind KindOfTag(std::string_view text, std::size_t at) {
    char name[12];
    std::size_t length = 0;
    for (std::size_t i = at + 1; i < text.size() && length < sizeof name; ++i) {
        const char c = text[i];
        if (IsAsciiSpace(static_cast<unsigned char>(c)) || c == '/' || c == '>') {
            break;
        }
        name[length++] = AsciiLower(c);
    }
    const auto is = [&](std::string_view word) {
        return length == word.size() && std::memcmp(name, word.data(), word.size()) == 0;
    };
    switch (length) {
    case 1:
        return is("a") || is("q") ? TagKind::Links : TagKind::Other;
    case 3:
        return is("img") ? TagKind::Links : TagKind::Other;
    case 4:
        return is("meta")                               ? TagKind::Meta
               : is("form")                             ? TagKind::Form
               : is("area") || is("link") || is("body") ? TagKind::Links
                                                        : TagKind::Other;
    case 5:
        return is("frame") || is("embed") || is("input") || is("video") ? TagKind::Links : TagKind::Other;
    case 6:
        return is("iframe") || is("script") || is("source") || is("button") || is("object") ? TagKind::Links
                                                                                            : TagKind::Other;
    case 10:
        return is("blockquote") ? TagKind::Links : TagKind::Other;
    default:
        return TagKind::Other;
    }
}

// Whether the tag at text[at] may hold a "?": one appears before its first
// ">", or a quote left open there may hide its end.
bool MayHoldQuery(std::string_view text, std::size_t at) {
    const std::size_t gt = text.find('>', at);
    const std::string_view tag = text.substr(at, gt == std::string_view::npos ? text.size() - at : gt - at);
    if (tag.find('?') != std::string_view::npos) {
        return true;
    }
    return std::count(tag.begin(), tag.end(), '"') % 2 != 0 || std::count(tag.begin(), tag.end(), '\'') % 2 != 0;
}

// What the tokenizer's pass finds in the markup.
struct MarkupScan {
    std::vector<Edit> edits;  // declarations and references, in order
    bool sendsNonAscii = false;
};

// Reads the start tag at text[at] (in ordinary text, a letter after its
// "<") for what the move must know: a declaration, a form, a link whose
// query the server reads.
void InspectStartTag(std::string_view text, std::size_t at, bool wasUtf8, MarkupScan& scan) {
    // Only a few tags matter, and of those with links only the ones with a
    // query.
    const TagKind kind = KindOfTag(text, at);
    const bool urls = kind == TagKind::Links && !wasUtf8 && MayHoldQuery(text, at);
    if (kind != TagKind::Meta && kind != TagKind::Form && !urls) {
        return;
    }
    const auto tag = recode::ReadStartTag(text, at);
    if (!tag) {
        return;
    }
    if (kind == TagKind::Meta) {
        if (const auto label = recode::MetaCharsetLabel(text, *tag)) {
            if (!NamesUtf8(text.substr(label->begin, label->end - label->begin))) {
                scan.edits.push_back(Edit{label->begin, label->end, "utf-8", Utf8Change::Declaration});
            }
        }
    } else if (kind == TagKind::Form) {
        scan.sendsNonAscii = scan.sendsNonAscii || !wasUtf8;
    }
    if (urls || kind == TagKind::Form) {
        for (const recode::TagAttribute& attribute : tag->attributes) {
            if (!UrlAttribute(attribute.name)) {
                continue;
            }
            const std::string_view value = text.substr(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
            const std::size_t query = value.find('?');
            if (query == std::string_view::npos) {
                continue;
            }
            const std::string read = ReadReferences(Cp1252ToUtf8(value.substr(query)));
            if (std::any_of(read.begin(), read.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
                scan.sendsNonAscii = true;
            }
        }
    }
}

// Told, as a pass goes on, that every edit beginning before `at` is in
// scan.edits; it may take them out.
using ScanProgress = std::function<void(std::size_t at, MarkupScan& scan)>;

// The pass over the markup that steps the tokenizer to every "<" (and,
// when decoding, every "&"): the plain one, which the bulk pass below is
// checked against, and the one that decodes.
void ScanMarkupTagByTag(std::string_view text, const EncodingDecision& decision, bool decode, bool wasUtf8,
                        MarkupScan& scan, const ScanProgress& progress) {
    html::ScanRules rules;
    rules.xml = decision.xml;
    html::Tokenizer state(&rules);
    std::size_t fed = 0;
    const auto feedTo = [&](std::size_t to) {
        while (fed < to) {
            fed += state.Pass(text.data() + fed, to - fed);
        }
    };
    const char* const data = text.data();
    std::size_t at = 0;
    while (at < text.size()) {
        if (progress) {
            progress(at, scan);
        }
        const void* lt = std::memchr(data + at, '<', text.size() - at);
        std::size_t next = lt != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lt) - data) : text.size();
        if (decode) {
            const void* amp = std::memchr(data + at, '&', next - at);
            if (amp != nullptr) {
                next = static_cast<std::size_t>(static_cast<const char*>(amp) - data);
            }
        }
        if (next >= text.size()) {
            break;
        }
        feedTo(next);
        at = next + 1;
        if (text[next] == '&') {
            const html::Tokenizer::Context context = state.ReferenceContext();
            if (!DecodesReferences(context)) {
                continue;
            }
            if (const auto reference = ReferenceAt(text, next, context, decision.xml, decision.xmlNamedEntities)) {
                std::string with;
                AppendUtf8(with, reference->character);
                scan.edits.push_back(Edit{next, next + reference->length, std::move(with), Utf8Change::Reference});
                at = next + reference->length;
            }
            continue;
        }
        if (state.InData() && next + 1 < text.size() && IsAsciiAlpha(static_cast<unsigned char>(text[next + 1]))) {
            InspectStartTag(text, next, wasUtf8, scan);
        }
        // The tag's own bytes are fed by the next step; the search goes on
        // after it only where its values hold no reference to decode.
    }
}

// The same on the tokenizer's bulk pass: ordinary text and ordinary tags
// pass in bulk, and the states are stepped only through the tags the move
// reads (meta, form, those holding a "?" where a query matters, when
// decoding those holding a "&") and those that switch the tokenizer,
// comments and raw text. A "&" that the bulk pass passes is in text.
void ScanMarkupInBulk(std::string_view text, const EncodingDecision& decision, bool decode, bool wasUtf8,
                      MarkupScan& scan, const ScanProgress& progress) {
    static const html::TakenTags kTaken{"meta", "form"};
    html::ScanRules rules;
    rules.xml = decision.xml;
    html::Tokenizer state(&rules);
    std::array<bool, 256> inTags{};
    inTags['?'] = !wasUtf8;
    inTags['&'] = decode;
    html::ScanRules stops;
    stops.ReportValues(inTags);
    const html::ScanRules* const stopAtTags = !wasUtf8 || decode ? &stops : nullptr;
    const simd::SimdLevel simd = simd::SimdInUse();
    html::BulkMarks marks(simd);
    const char* const data = text.data();
    const std::size_t size = text.size();
    // The "&" at `at` where it stands in context: where to look for the
    // next one.
    const auto reference = [&](std::size_t at, html::Tokenizer::Context context) {
        if (DecodesReferences(context)) {
            if (const auto found = ReferenceAt(text, at, context, decision.xml, decision.xmlNamedEntities)) {
                std::string with;
                AppendUtf8(with, found->character);
                scan.edits.push_back(Edit{at, at + found->length, std::move(with), Utf8Change::Reference});
                return at + found->length;
            }
        }
        return at + 1;
    };
    const auto nextAmpersand = [&](std::size_t from, std::size_t to) {
        const void* amp = from < to ? std::memchr(data + from, '&', to - from) : nullptr;
        return amp != nullptr ? static_cast<std::size_t>(static_cast<const char*>(amp) - data) : to;
    };
    std::size_t at = 0;
    while (at < size) {
        if (progress) {
            progress(at, scan);
        }
        if (state.InData()) {
            const std::size_t stop =
                html::BulkPassText(data, at, size, simd, state.InForeignContent(), stopAtTags, marks, &kTaken);
            if (decode) {
                for (std::size_t amp = nextAmpersand(at, stop); amp < stop;
                     amp = nextAmpersand(reference(amp, html::Tokenizer::Context::Text), stop)) {
                }
            }
            at = stop;
            if (at >= size) {
                break;
            }
            if (data[at] == '<' && at + 1 < size && IsAsciiAlpha(static_cast<unsigned char>(data[at + 1]))) {
                InspectStartTag(text, at, wasUtf8, scan);
            }
        }
        std::size_t to = size;
        if (decode) {
            // The states stop at each "&" on the way, asked where it stands.
            std::size_t from = at + 1;
            if (data[at] == '&' && !state.InData()) {
                from = reference(at, state.ReferenceContext());
            }
            to = nextAmpersand(from, size);
        }
        at += state.PassToData(data + at, to - at);
    }
}

MarkupScan ScanMarkup(std::string_view text, const EncodingDecision& decision, bool decode, bool wasUtf8, bool tagByTag,
                      const ScanProgress& progress = {}) {
    MarkupScan scan;
    if (const auto encoding = recode::XmlDeclarationEncoding(text)) {
        if (!NamesUtf8(text.substr(encoding->begin, encoding->end - encoding->begin))) {
            scan.edits.push_back(Edit{encoding->begin, encoding->end, "UTF-8", Utf8Change::Declaration});
        }
    }
    if (tagByTag) {
        ScanMarkupTagByTag(text, decision, decode, wasUtf8, scan, progress);
    } else {
        ScanMarkupInBulk(text, decision, decode, wasUtf8, scan, progress);
    }
    return scan;
}

// The markup pass of a long page on a thread of its own, while the caller
// writes what lies behind it: the pass hands on its edits every 256 KiB.
class ScanBeside {
public:
    ScanBeside(std::string_view text, const EncodingDecision& decision, bool decode, bool wasUtf8) {
        thread_ = std::thread([this, text, &decision, decode, wasUtf8] {
            try {
                std::size_t last = 0;
                MarkupScan scan =
                    ScanMarkup(text, decision, decode, wasUtf8, false, [this, &last](std::size_t at, MarkupScan& part) {
                        if (at - last >= kStep) {
                            last = at;
                            Hand(at, part, false);
                        }
                    });
                Hand(text.size(), scan, true);
            } catch (const Stopped&) {
            } catch (...) {
                const std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
                done_ = true;
                handed_.notify_all();
            }
        });
    }
    ScanBeside(const ScanBeside&) = delete;
    ScanBeside& operator=(const ScanBeside&) = delete;
    ~ScanBeside() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        thread_.join();
    }

    // Waits until the edits beginning at `at` are known, and moves those
    // handed on so far to the end of edits; gives how far they are known.
    std::size_t Await(std::size_t at, std::vector<Edit>& edits) {
        std::unique_lock lock(mutex_);
        handed_.wait(lock, [&] { return done_ || known_ > at; });
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        std::move(ready_.begin(), ready_.end(), std::back_inserter(edits));
        ready_.clear();
        return done_ ? std::numeric_limits<std::size_t>::max() : known_;
    }
    // Once Await has seen the pass end.
    [[nodiscard]] bool SendsNonAscii() const { return sendsNonAscii_; }

private:
    struct Stopped {};
    static constexpr std::size_t kStep = std::size_t{256} << 10;

    void Hand(std::size_t at, MarkupScan& part, bool done) {
        const std::lock_guard lock(mutex_);
        if (stop_) {
            throw Stopped{};
        }
        std::move(part.edits.begin(), part.edits.end(), std::back_inserter(ready_));
        part.edits.clear();
        known_ = at;
        if (done) {
            sendsNonAscii_ = part.sendsNonAscii;
            done_ = true;
        }
        handed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable handed_;
    std::vector<Edit> ready_;
    std::size_t known_ = 0;
    bool done_ = false;
    bool stop_ = false;
    bool sendsNonAscii_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// Pages from this size on are scanned beside their writing, where a
// second processor is there and its thread fits.
constexpr std::size_t kScanBesideFrom = std::size_t{2} << 20;

bool MayScanBeside(std::size_t size) {
    return size >= kScanBesideFrom && walk::Processors() >= 2 && walk::ThreadsThatFit(1) == 1;
}

}  // namespace

std::string FindingsDetails(const Utf8Findings& findings) {
    std::string details;
    if (findings.Mixed()) {
        details = "utf-8-mixed";
    }
    if (findings.Double()) {
        details += details.empty() ? "utf-8-double" : ",utf-8-double";
    }
    return details;
}

Utf8Findings FindUtf8Runs(std::string_view fileBytes, EncodingChoice choice, bool readAsXml) {
    const EncodingDecision decision = DecideEncodingOf(fileBytes, choice, readAsXml);
    const Text text = TextOf(fileBytes, decision, simd::ChooseNulOrSub(simd::SimdInUse()));
    const bool claimsUtf8 = decision.verdict == EncodingDecision::Verdict::InvalidUtf8;
    if (MayBeMixed(decision)) {
        const bool mixed = LooksMixed(text.Markup(), claimsUtf8, simd::ChooseAsciiRun(simd::SimdInUse()));
        if (!mixed) {
            return {};
        }
        return ScanRuns(text.Markup(), true, false).findings;
    }
    if (decision.Supported() && decision.encoding == TextEncoding::Utf8) {
        return ScanRuns(text.Markup(), false, false).findings;
    }
    return {};
}

std::string SendsNonAsciiMessage(const std::string& path) {
    return path + " sendet Formulare oder Links mit Umlauten; der Server erhält danach UTF-8";
}

FileError MixedRefused() {
    return FileError(FileFault::EncodingRefused, 0, "„Kodierung nicht unterstützt: UTF-8 gemischt mit Windows-1252“");
}

namespace recode {

void MoveToUtf8(std::string_view fileBytes, const Utf8Job& job, bool readAsXml, Utf8Text& result,
                std::vector<Utf8Place>* places, const std::function<void(std::string_view)>& emit, Passes passes) {
    result.encoding = DecideEncodingOf(fileBytes, job.encoding, readAsXml);
    const EncodingDecision& decision = result.encoding;
    const Text text =
        TextOf(fileBytes, decision,
               passes == Passes::Plain ? simd::NulOrSubOneByOne : simd::ChooseNulOrSub(simd::SimdInUse()));
    const std::string_view markup = text.Markup();
    const simd::AsciiRunKernel asciiRunEnd =
        passes == Passes::Plain ? AsciiRunEndOneByOne : simd::ChooseAsciiRun(simd::SimdInUse());

    bool mixed = false;
    if (MayBeMixed(decision)) {
        // A NUL byte makes no text, whatever a mark promised.
        if (text.holdsNul) {
            EncodingDecision binary;
            binary.verdict = EncodingDecision::Verdict::NotText;
            binary.label = "binary";
            throw EncodingRefused(binary);
        }
        mixed = LooksMixed(markup, decision.verdict == EncodingDecision::Verdict::InvalidUtf8, asciiRunEnd);
        if (mixed && !job.repairMixed) {
            throw MixedRefused();
        }
    }
    if (!mixed && !decision.Supported()) {
        throw EncodingRefused(decision);
    }
    const bool utf8 = mixed || decision.encoding == TextEncoding::Utf8;
    RunScan runs;
    if (utf8) {
        runs = ScanRuns(markup, mixed, job.repairDouble);
    }
    result.findings = runs.findings;

    const ByteTable* table = utf8 ? nullptr : &TableFor(decision.encoding);
    // A page that is recoded is written whatever its markup holds, so its
    // markup can be scanned while it is written; otherwise the edits decide
    // whether it is written at all.
    const bool recoded = table != nullptr && HoldsByteBeyondAscii(fileBytes);
    std::optional<ScanBeside> beside;
    std::vector<Edit> edits;
    std::size_t known = std::numeric_limits<std::size_t>::max();  // the edits before it are in edits
    if (recoded && runs.edits.empty() && passes == Passes::Fast && MayScanBeside(markup.size())) {
        try {
            beside.emplace(markup, decision, job.decodeEntities, utf8 && !mixed);
            known = 0;
        } catch (const std::system_error&) {
            beside.reset();  // no thread to be had: the pass runs first
        }
    }
    if (!beside) {
        MarkupScan scan = ScanMarkup(markup, decision, job.decodeEntities, utf8 && !mixed, passes == Passes::Plain);
        result.sendsNonAscii = scan.sendsNonAscii;
        // The edits of both passes, in the page's order; they never overlap:
        // runs lie beyond ASCII, references and declarations within it.
        edits.reserve(scan.edits.size() + runs.edits.size());
        std::merge(std::make_move_iterator(scan.edits.begin()), std::make_move_iterator(scan.edits.end()),
                   std::make_move_iterator(runs.edits.begin()), std::make_move_iterator(runs.edits.end()),
                   std::back_inserter(edits), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    }
    const bool rewritten = recoded || !edits.empty();

    // The text is written in pieces: first the markup's start, in which the
    // declaration is looked for (and written where there is none), then the
    // rest a buffer at a time.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string out;
    std::uint64_t flushed = 0;  // bytes given to emit before out
    const auto flush = [&] {
        emit(out);
        flushed += out.size();
        out.clear();
    };
    Recoder recode(table, out, places, result.placeCount, flushed, asciiRunEnd,
                   passes == Passes::Plain ? nullptr : simd::ChooseAsciiCopy(simd::SimdInUse()));
    std::size_t nextEdit = 0;
    std::size_t from = 0;  // in markup, written up to here
    // Writes the markup up to `to`, edits whole, flushing every piece.
    const auto writeTo = [&](std::size_t to) {
        while (from < to) {
            if (known <= from) {
                known = beside->Await(from, edits);
            }
            const std::size_t upTo = std::min(to, known);
            const std::size_t stop =
                nextEdit < edits.size() && edits[nextEdit].begin < upTo ? edits[nextEdit].begin : upTo;
            while (from < stop) {
                const std::size_t n = std::min(stop - from, kPiece);
                recode.Append(markup.substr(from, n), text.start + from);
                from += n;
                if (out.size() >= kPiece && emit) {
                    flush();
                }
            }
            if (nextEdit < edits.size() && edits[nextEdit].begin == from && from < to) {
                const Edit& edit = edits[nextEdit++];
                if (places != nullptr) {
                    places->push_back(Utf8Place{flushed + out.size(), edit.with.size(), edit.change,
                                                text.start + edit.begin, edit.end - edit.begin});
                }
                ++result.placeCount;
                out += edit.with;
                from = std::max(edit.end, from);
                to = std::max(to, from);
            }
        }
    };

    out.append(fileBytes.substr(0, text.start));
    const std::size_t headEnd = std::min(markup.size(), std::size_t{64} << 10);
    if (rewritten) {
        writeTo(headEnd);
    } else {
        out.append(markup.substr(0, headEnd));
        from = headEnd;
    }
    // A page read as HTML without a byte-order mark must say UTF-8 where
    // browsers look, or they guess; the declaration goes within the first
    // 1,024 bytes, where they look first.
    bool declared = false;
    if (!decision.xml && text.start == 0) {
        const std::string_view start = out;
        const EncodingDeclarations found = FindEncodingDeclarations(start);
        const EncodingDeclaration* honoured = found.Honoured();
        if (honoured == nullptr || honoured->encoding != "UTF-8") {
            const DeclarationInsertion insertion = Utf8DeclarationInsertion(
                start, [](const DeclarationInsertion& i) { return i.offset + i.text.size() <= kDeclarationWindow; });
            out.insert(insertion.offset, insertion.text);
            if (places != nullptr) {
                auto after = std::lower_bound(places->begin(), places->end(), insertion.offset,
                                              [](const Utf8Place& p, std::uint64_t at) { return p.offset < at; });
                for (auto p = after; p != places->end(); ++p) {
                    p->offset += insertion.text.size();
                }
                // It takes nothing of the file's own: in the file it stands
                // where the text before it ends.
                std::uint64_t fileOffset = insertion.offset;
                if (after != places->begin()) {
                    const Utf8Place& before = *(after - 1);
                    fileOffset =
                        before.fileOffset + before.fileLength +
                        (insertion.offset - std::min<std::uint64_t>(insertion.offset, before.offset + before.length));
                }
                places->insert(after, Utf8Place{insertion.offset, kUtf8Declaration.size(), Utf8Change::Declaration,
                                                fileOffset, 0});
            }
            ++result.placeCount;
            declared = true;
        }
    }
    result.changed = rewritten || declared;
    if (!result.changed) {
        return;  // nothing is written: the page stays as it is
    }
    if (rewritten) {
        writeTo(markup.size());
        if (beside) {
            static_cast<void>(beside->Await(markup.size(), edits));  // until the pass has ended
            result.sendsNonAscii = beside->SendsNonAscii();
        }
        // What follows a 0x1A is no markup; its characters move all the same.
        recode.Append(fileBytes.substr(text.end), text.end);
    } else {
        out.append(fileBytes.substr(text.start + headEnd));
    }
    if (emit) {
        flush();
    } else {
        result.text = std::move(out);
    }
}

}  // namespace recode

Utf8Text ToUtf8InMemory(std::string_view fileBytes, const Utf8Job& job, bool readAsXml, bool listPlaces) {
    Utf8Text result;
    recode::MoveToUtf8(fileBytes, job, readAsXml, result, listPlaces ? &result.places : nullptr, {});
    if (!result.changed) {
        result.text.assign(fileBytes);
    }
    return result;
}

}  // namespace veradiroz
