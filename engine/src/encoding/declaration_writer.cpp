#include "encoding/declaration_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "encoding/encoding_labels.h"
#include "encoding/encoding_prescan.h"
#include "html/tokenizer.h"
#include "text/ascii.h"

namespace veradiroz {

namespace {

constexpr std::size_t kUnconditionalBytes = 1024;

bool SameIgnoringCase(std::string_view a, std::string_view lower) {
    return a.size() == lower.size() &&
           std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) { return AsciiLower(x) == y; });
}

ByteRange Trimmed(std::string_view text, ByteRange range) {
    while (range.begin < range.end && IsAsciiSpace(static_cast<unsigned char>(text[range.begin]))) {
        ++range.begin;
    }
    while (range.end > range.begin && IsAsciiSpace(static_cast<unsigned char>(text[range.end - 1]))) {
        --range.end;
    }
    return range;
}

std::string LabelText(std::string_view raw) {
    std::string label;
    label.reserve(raw.size());
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        label.push_back(b >= 0x20 && b < 0x7F ? AsciiLower(static_cast<char>(b)) : '?');
    }
    return label;
}

// What browsers take a label for; empty when the table does not know it.
std::string_view BrowsersEncoding(std::string_view label) {
    const std::string_view name = EncodingForLabel(label);
    if (name == "UTF-16BE" || name == "UTF-16LE") {
        return "UTF-8";
    }
    if (name == "x-user-defined") {
        return "windows-1252";
    }
    return name;
}

EncodingDeclaration Declaration(std::string_view text, EncodingDeclaration::Kind kind, ByteRange whole,
                                ByteRange label) {
    label = Trimmed(text, label);
    const std::string_view raw = text.substr(label.begin, label.Size());
    return {kind, whole, label, LabelText(raw), BrowsersEncoding(raw)};
}

struct Attribute {
    ByteRange name;
    ByteRange value;  // without its quotes
};

// The search, over a text read as the tokenizer reads it.
class Search {
public:
    explicit Search(std::string_view text) : b_(text) {}

    EncodingDeclarations Run() {
        EncodingDeclarations result;
        if (auto xml = XmlDeclaration()) {
            result.found.push_back(std::move(*xml));
        }
        const std::size_t xmlFound = result.found.size();
        while (pos_ < b_.size()) {
            if (!inHead_ && pos_ >= kUnconditionalBytes) {
                break;
            }
            if (b_[pos_] != '<') {
                const std::size_t lt = b_.find('<', pos_);
                pos_ = lt == std::string_view::npos ? b_.size() : lt;
                continue;
            }
            if (!Markup(result)) {
                break;
            }
            if (result.honoured != EncodingDeclarations::kNone) {
                return result;
            }
        }
        if (xmlFound > 0 && !result.found.front().encoding.empty()) {
            result.honoured = 0;
        }
        return result;
    }

private:
    // The markup at the "<" at pos_; false where the search ends.
    bool Markup(EncodingDeclarations& result) {
        const std::size_t start = pos_;
        const unsigned char next = pos_ + 1 < b_.size() ? static_cast<unsigned char>(b_[pos_ + 1]) : 0;
        if (next == '!') {
            return b_.substr(pos_).starts_with("<!--") ? Comment() : ToGreaterThan();
        }
        if (next == '?') {
            return ToGreaterThan();
        }
        if (next == '/') {
            const unsigned char after = pos_ + 2 < b_.size() ? static_cast<unsigned char>(b_[pos_ + 2]) : 0;
            if (after == '>') {
                pos_ += 3;
                return true;
            }
            if (!IsAsciiAlpha(after)) {
                return ToGreaterThan();
            }
            pos_ += 2;
            const std::string name = TagName();
            if (!Attributes(nullptr)) {
                return false;
            }
            static constexpr std::array<std::string_view, 8> kKeepHead = {"script", "noscript", "style", "link",
                                                                          "meta",   "object",   "title", "base"};
            if (std::find(kKeepHead.begin(), kKeepHead.end(), name) == kKeepHead.end()) {
                inHead_ = false;
            }
            return true;
        }
        if (!IsAsciiAlpha(next)) {
            ++pos_;  // a "<" in text
            return true;
        }
        ++pos_;
        const std::string name = TagName();
        std::vector<Attribute> attributes;
        if (!Attributes(&attributes)) {
            return false;
        }
        if (name == "meta") {
            Meta(start, attributes, result);
            if (result.honoured != EncodingDeclarations::kNone) {
                return true;
            }
        }
        static constexpr std::array<std::string_view, 10> kInHead = {"html",  "head", "meta",     "link",   "script",
                                                                     "style", "base", "noscript", "object", "title"};
        if (std::find(kInHead.begin(), kInHead.end(), name) == kInHead.end()) {
            inHead_ = false;
        }
        return PassTextOf(name);
    }

    // "<!--" at pos_: a comment up to "-->" or "--!>"; "<!-->" and "<!--->"
    // end at once.
    bool Comment() {
        std::size_t at = pos_ + 4;
        if (b_.substr(at).starts_with(">")) {
            pos_ = at + 1;
            return true;
        }
        if (b_.substr(at).starts_with("->")) {
            pos_ = at + 2;
            return true;
        }
        for (;; ++at) {
            at = b_.find("--", at);
            if (at == std::string_view::npos) {
                return false;
            }
            if (b_.substr(at + 2).starts_with(">")) {
                pos_ = at + 3;
                return true;
            }
            if (b_.substr(at + 2).starts_with("!>")) {
                pos_ = at + 4;
                return true;
            }
        }
    }

    // A bogus comment or doctype: up to the next ">".
    bool ToGreaterThan() {
        const std::size_t close = b_.find('>', pos_ + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        pos_ = close + 1;
        return true;
    }

    std::string TagName() {
        std::string name;
        while (pos_ < b_.size() && !IsAsciiSpace(Byte()) && Byte() != '/' && Byte() != '>') {
            name.push_back(AsciiLower(b_[pos_++]));
        }
        return name;
    }

    // The tokenizer's attribute states up to the tag's ">", which pos_ then
    // passes; a later attribute of a name already seen is dropped. False
    // when the bytes end first.
    bool Attributes(std::vector<Attribute>* attributes) {
        for (;;) {
            while (pos_ < b_.size() && (IsAsciiSpace(Byte()) || Byte() == '/')) {
                ++pos_;
            }
            if (pos_ >= b_.size()) {
                return false;
            }
            if (Byte() == '>') {
                ++pos_;
                return true;
            }
            Attribute attribute;
            attribute.name.begin = pos_;
            // "=" as the first byte belongs to the name.
            ++pos_;
            while (pos_ < b_.size() && !IsAsciiSpace(Byte()) && Byte() != '/' && Byte() != '>' && Byte() != '=') {
                ++pos_;
            }
            attribute.name.end = pos_;
            while (pos_ < b_.size() && IsAsciiSpace(Byte())) {
                ++pos_;
            }
            if (pos_ < b_.size() && Byte() == '=') {
                ++pos_;
                while (pos_ < b_.size() && IsAsciiSpace(Byte())) {
                    ++pos_;
                }
                if (pos_ >= b_.size()) {
                    return false;
                }
                const char quote = b_[pos_];
                if (quote == '"' || quote == '\'') {
                    const std::size_t close = b_.find(quote, pos_ + 1);
                    if (close == std::string_view::npos) {
                        return false;
                    }
                    attribute.value = {pos_ + 1, close};
                    pos_ = close + 1;
                } else {
                    attribute.value.begin = pos_;
                    while (pos_ < b_.size() && !IsAsciiSpace(Byte()) && Byte() != '>') {
                        ++pos_;
                    }
                    attribute.value.end = pos_;
                }
            } else {
                attribute.value = {pos_, pos_};
            }
            if (attributes == nullptr) {
                continue;
            }
            const std::string_view name = Text(attribute.name);
            const bool seen = std::any_of(attributes->begin(), attributes->end(), [&](const Attribute& earlier) {
                const std::string_view other = Text(earlier.name);
                return other.size() == name.size() &&
                       std::equal(name.begin(), name.end(), other.begin(),
                                  [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
            });
            if (!seen) {
                attributes->push_back(attribute);
            }
        }
    }

    // A <meta>'s attributes: charset names the label, or else content
    // does, with the pragma among them.
    void Meta(std::size_t start, const std::vector<Attribute>& attributes, EncodingDeclarations& result) {
        bool gotPragma = false;
        std::optional<EncodingDeclaration> declared;
        for (const Attribute& attribute : attributes) {
            const std::string_view name = Text(attribute.name);
            if (SameIgnoringCase(name, "http-equiv")) {
                const ByteRange value = Trimmed(b_, attribute.value);
                gotPragma = gotPragma || SameIgnoringCase(Text(value), "content-type");
            } else if (SameIgnoringCase(name, "charset")) {
                declared = Declaration(b_, EncodingDeclaration::Kind::MetaCharset, {start, pos_}, attribute.value);
            } else if (SameIgnoringCase(name, "content") && !declared) {
                if (const auto label = CharsetInContent(Text(attribute.value)); label && label->Size() > 0) {
                    const std::size_t at = attribute.value.begin;
                    declared = Declaration(b_, EncodingDeclaration::Kind::MetaContentType, {start, pos_},
                                           {at + label->begin, at + label->end});
                }
            }
        }
        if (!declared || declared->label.Size() == 0 ||
            (declared->kind == EncodingDeclaration::Kind::MetaContentType && !gotPragma)) {
            return;
        }
        result.found.push_back(std::move(*declared));
        if (!result.found.back().encoding.empty()) {
            result.honoured = result.found.size() - 1;
        }
    }

    // After the start tag of name, passes the text the tokenizer takes as
    // raw text or RCDATA up to the "<" of its end tag. False where that
    // text runs to the end.
    bool PassTextOf(const std::string& name) {
        static constexpr std::array<std::string_view, 7> kText = {"title",  "textarea", "style",   "xmp",
                                                                  "iframe", "noembed",  "noframes"};
        if (name == "plaintext") {
            return false;
        }
        if (name == "script") {
            html::Tokenizer state;
            for (const char c : std::string_view("<script>")) {
                state.Feed(static_cast<unsigned char>(c));
            }
            for (std::size_t at = pos_; at < b_.size(); ++at) {
                const auto c = static_cast<unsigned char>(b_[at]);
                if (!state.IsRawText(c)) {
                    pos_ = at - std::string_view("</script").size();
                    return true;
                }
                state.Feed(c);
            }
            return false;
        }
        if (std::find(kText.begin(), kText.end(), name) == kText.end()) {
            return true;
        }
        for (std::size_t at = pos_;; at += 2) {
            at = b_.find("</", at);
            if (at == std::string_view::npos || at + 2 + name.size() >= b_.size()) {
                return false;
            }
            const unsigned char after = static_cast<unsigned char>(b_[at + 2 + name.size()]);
            if (SameIgnoringCase(b_.substr(at + 2, name.size()), name) &&
                (IsAsciiSpace(after) || after == '/' || after == '>')) {
                pos_ = at;
                return true;
            }
        }
    }

    // encoding="..." inside an "<?xml ...>" that starts the text.
    std::optional<EncodingDeclaration> XmlDeclaration() const {
        const auto found = XmlEncodingAtStart(b_);
        if (!found || found->label.Size() == 0) {
            return std::nullopt;
        }
        return Declaration(b_, EncodingDeclaration::Kind::XmlDeclaration, found->whole, found->label);
    }

    [[nodiscard]] unsigned char Byte() const { return static_cast<unsigned char>(b_[pos_]); }
    [[nodiscard]] std::string_view Text(ByteRange range) const { return b_.substr(range.begin, range.Size()); }

    std::string_view b_;
    std::size_t pos_ = 0;
    bool inHead_ = true;
};

// The end of a start tag of one of names at pos ("<" there), or nothing.
std::optional<std::size_t> StartTagEnd(std::string_view text, std::size_t pos, std::string_view name) {
    if (pos + 1 + name.size() >= text.size() || !SameIgnoringCase(text.substr(pos + 1, name.size()), name)) {
        return std::nullopt;
    }
    const auto after = static_cast<unsigned char>(text[pos + 1 + name.size()]);
    if (!IsAsciiSpace(after) && after != '/' && after != '>') {
        return std::nullopt;
    }
    // Quoted values may hold ">".
    char quote = 0;
    for (std::size_t at = pos + 1 + name.size(); at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if ((c == '"' || c == '\'') && text[at - 1] == '=') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

const EncodingDeclaration* EncodingDeclarations::FirstUnknown() const& {
    const EncodingDeclaration* xml = nullptr;
    for (const EncodingDeclaration& declaration : found) {
        if (!declaration.encoding.empty() || declaration.labelText.empty()) {
            continue;
        }
        if (declaration.kind != EncodingDeclaration::Kind::XmlDeclaration) {
            return &declaration;
        }
        xml = &declaration;
    }
    return xml;
}

EncodingDeclarations FindEncodingDeclarations(std::string_view text) { return Search(text).Run(); }

namespace {

// The declaration at place, on a line of its own where a line end follows
// the place, indented as the line it comes before.
DeclarationInsertion InsertionAt(std::string_view text, std::size_t place) {
    std::size_t next = place;
    while (next < text.size() && IsAsciiSpace(static_cast<unsigned char>(text[next]))) {
        ++next;
    }
    const std::string_view blank = text.substr(place, next - place);
    const std::size_t lastBreak = blank.find_last_of("\r\n");
    if (lastBreak == std::string_view::npos) {
        return {place, std::string(kUtf8Declaration)};
    }
    const bool crLf = blank[lastBreak] == '\n' && lastBreak > 0 && blank[lastBreak - 1] == '\r';
    const std::string_view lineEnd = crLf ? "\r\n" : blank.substr(lastBreak, 1);
    std::string inserted(kUtf8Declaration);
    inserted.append(lineEnd).append(blank.substr(lastBreak + 1));
    return {next, std::move(inserted)};
}

}  // namespace

DeclarationInsertion Utf8DeclarationInsertion(std::string_view text,
                                              const std::function<bool(const DeclarationInsertion&)>& fits) {
    // Each place the parser passes before it opens the head, in order: a
    // comment, "<?...>", the doctype and end tags before <html> stay where
    // they are only with the declaration after them, comments between
    // <html> and <head> likewise.
    std::vector<std::size_t> places = {0};
    std::size_t pos = 0;
    bool beforeHtml = true;
    for (;;) {
        while (pos < text.size() && IsAsciiSpace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] != '<') {
            break;
        }
        const std::string_view rest = text.substr(pos);
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            // "<!-->" and "<!--->" close at once, "--!>" as "-->" does; a
            // comment never closed leaves no place after it.
            const std::size_t close = text.find("-->", pos + 2);
            const std::size_t bang = text.find("--!>", pos + 4);
            end = bang < close ? bang + 4 : close == std::string_view::npos ? close : close + 3;
        } else if (beforeHtml &&
                   (rest.starts_with("<?") || (rest.size() >= 9 && SameIgnoringCase(rest.substr(0, 9), "<!doctype")))) {
            const std::size_t close = text.find('>', pos);
            end = close == std::string_view::npos ? close : close + 1;
        } else if (beforeHtml && rest.size() > 2 && rest[1] == '/' &&
                   IsAsciiAlpha(static_cast<unsigned char>(rest[2]))) {
            // The end tags the parser drops before <html>; the others open it.
            for (const std::string_view name : {"head", "body", "html", "br"}) {
                if (StartTagEnd(text.substr(pos + 1), 0, name)) {
                    return InsertionAt(text, places.back());
                }
            }
            std::size_t nameEnd = pos + 2;
            while (nameEnd < text.size() && !IsAsciiSpace(static_cast<unsigned char>(text[nameEnd])) &&
                   text[nameEnd] != '/' && text[nameEnd] != '>') {
                ++nameEnd;
            }
            if (const auto tagEnd = StartTagEnd(text.substr(pos + 1), 0, text.substr(pos + 2, nameEnd - pos - 2))) {
                end = pos + 1 + *tagEnd;
            }
        } else if (const auto html = beforeHtml ? StartTagEnd(text, pos, "html") : std::nullopt) {
            end = *html;
            beforeHtml = false;
        } else if (const auto head = StartTagEnd(text, pos, "head")) {
            places.push_back(*head);
            break;
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end;
        places.push_back(pos);
    }
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
        DeclarationInsertion insertion = InsertionAt(text, *place);
        if (!fits || fits(insertion)) {
            return insertion;
        }
    }
    return InsertionAt(text, 0);
}

std::string WithUtf8Declaration(std::string_view text) {
    const DeclarationInsertion insertion = Utf8DeclarationInsertion(text);
    std::string result;
    result.reserve(text.size() + insertion.text.size());
    result.append(text.substr(0, insertion.offset)).append(insertion.text).append(text.substr(insertion.offset));
    return result;
}

bool ReadsAsUtf8ByItsBytesAlone(const EncodingDecision& decision, std::string_view text) {
    return decision.Supported() && decision.encoding == TextEncoding::Utf8 && !decision.byteOrderMark &&
           !decision.xml && DeclaredInHead(text).kind == DeclaredEncoding::Kind::None;
}

bool HoldsByteBeyondAscii(std::string_view bytes) {
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, 8);
        if ((word & 0x8080808080808080ull) != 0) {
            return true;
        }
    }
    for (; at < bytes.size(); ++at) {
        if (static_cast<unsigned char>(bytes[at]) >= 0x80) {
            return true;
        }
    }
    return false;
}

std::optional<ByteRange> CharsetInContent(std::string_view s) {
    std::size_t pos = 0;
    for (;;) {
        const auto found = std::search(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end(), std::begin("charset"),
                                       std::end("charset") - 1, [](char a, char b) { return AsciiLower(a) == b; });
        if (found == s.end()) {
            return std::nullopt;
        }
        pos = static_cast<std::size_t>(found - s.begin()) + 7;
        while (pos < s.size() && IsAsciiSpace(static_cast<unsigned char>(s[pos]))) {
            ++pos;
        }
        if (pos < s.size() && s[pos] == '=') {
            break;
        }
    }
    ++pos;
    while (pos < s.size() && IsAsciiSpace(static_cast<unsigned char>(s[pos]))) {
        ++pos;
    }
    if (pos == s.size()) {
        return std::nullopt;
    }
    const char first = s[pos];
    if (first == '"' || first == '\'') {
        const std::size_t close = s.find(first, pos + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        return ByteRange{pos + 1, close};
    }
    std::size_t end = pos;
    while (end < s.size() && !IsAsciiSpace(static_cast<unsigned char>(s[end])) && s[end] != ';') {
        ++end;
    }
    return ByteRange{pos, end};
}

std::optional<XmlEncoding> XmlEncodingAtStart(std::string_view text) {
    if (!text.starts_with("<?xml")) {
        return std::nullopt;
    }
    const std::size_t close = text.find('>');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view declaration = text.substr(0, close);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const auto skipControls = [&] {
        while (at < declaration.size() && static_cast<unsigned char>(declaration[at]) <= 0x20) {
            ++at;
        }
    };
    at += 8;
    skipControls();
    if (at >= declaration.size() || declaration[at] != '=') {
        return std::nullopt;
    }
    ++at;
    skipControls();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return std::nullopt;
    }
    const char quote = declaration[at++];
    const std::size_t end = declaration.find(quote, at);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view potential = declaration.substr(at, end - at);
    if (std::any_of(potential.begin(), potential.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
        return std::nullopt;
    }
    return XmlEncoding{{0, close + 1}, {at, end}};
}

}  // namespace veradiroz
