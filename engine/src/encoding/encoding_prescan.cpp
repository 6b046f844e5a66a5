// The HTML standard's prescan, step for step where it matters: the order of
// the tests at each position, the attribute parser, the pragma rules of
// <meta> and running out of bytes, which ends the prescan anywhere.
#include "encoding/encoding_prescan.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "encoding/declaration_writer.h"
#include "text/ascii.h"
#include "encoding/encoding_labels.h"

namespace veradiroz {

namespace {

// The label as a message shows it: trimmed, in lower case, and with bytes
// other than printable ASCII as "?", since a page can put anything there.
std::string NamingLabel(std::string_view raw) {
    while (!raw.empty() && IsAsciiSpace(static_cast<unsigned char>(raw.front()))) {
        raw.remove_prefix(1);
    }
    while (!raw.empty() && IsAsciiSpace(static_cast<unsigned char>(raw.back()))) {
        raw.remove_suffix(1);
    }
    std::string label;
    label.reserve(raw.size());
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        label.push_back(b >= 0x20 && b < 0x7F ? AsciiLower(static_cast<char>(b)) : '?');
    }
    return label;
}

// The result of getting an encoding from a label: the encoding's name, or
// empty for failure, with the label for naming it.
struct Label {
    std::string_view name;
    std::string label;
};

Label GetEncoding(std::string_view raw) { return {EncodingForLabel(raw), NamingLabel(raw)}; }

// The algorithm for extracting a character encoding from a meta element's
// content attribute: "text/html; charset=koi8-r".
std::optional<Label> ExtractFromMeta(std::string_view s) {
    const auto label = CharsetInContent(s);
    if (!label) {
        return std::nullopt;
    }
    return GetEncoding(s.substr(label->begin, label->Size()));
}

struct Attribute {
    std::string name;
    std::string value;
};

class Prescan {
public:
    explicit Prescan(std::string_view bytes) : b_(bytes) {}

    DeclaredEncoding Run() {
        if (b_.starts_with(std::string_view("<\0?\0x\0", 6))) {
            return Known("UTF-16LE", "utf-16le");
        }
        if (b_.starts_with(std::string_view("\0<\0?\0x", 6))) {
            return Known("UTF-16BE", "utf-16be");
        }
        // Every branch that runs out of bytes leaves the loop: the prescan
        // is aborted, and only an XML declaration can still answer.
        while (pos_ < b_.size()) {
            if (Here("<!--")) {
                // The dashes of "-->" may be those of "<!--" itself.
                const std::size_t close = b_.find("-->", pos_ + 2);
                if (close == std::string_view::npos) {
                    break;
                }
                pos_ = close + 2;
            } else if (AtMeta()) {
                pos_ += 5;
                std::optional<DeclaredEncoding> found;
                if (!Meta(found)) {
                    break;
                }
                if (found) {
                    return std::move(*found);
                }
            } else if (AtTag()) {
                while (pos_ < b_.size() && !IsAsciiSpace(Byte()) && Byte() != '>') {
                    ++pos_;
                }
                Attribute ignored;
                Got got = Got::Attribute;
                while (got == Got::Attribute) {
                    got = GetAttribute(ignored);
                }
                if (got == Got::OutOfBytes) {
                    break;
                }
            } else if (Here("<!") || Here("</") || Here("<?")) {
                const std::size_t close = b_.find('>', pos_ + 1);
                if (close == std::string_view::npos) {
                    break;
                }
                pos_ = close;
            }
            ++pos_;
        }
        if (auto xml = XmlDeclaration()) {
            return std::move(*xml);
        }
        if (firstUnknown_) {
            return {DeclaredEncoding::Kind::Unknown, {}, std::move(*firstUnknown_)};
        }
        return {};
    }

private:
    enum class Got { Attribute, None, OutOfBytes };

    static DeclaredEncoding Known(std::string_view name, std::string label) {
        return {DeclaredEncoding::Kind::Known, name, std::move(label)};
    }

    unsigned char Byte() const { return static_cast<unsigned char>(b_[pos_]); }

    bool Here(std::string_view s) const { return b_.substr(pos_).starts_with(s); }

    // "<meta" in any case, followed by white space or "/".
    bool AtMeta() const {
        if (pos_ + 5 >= b_.size() || b_[pos_] != '<') {
            return false;
        }
        constexpr std::string_view meta = "meta";
        for (std::size_t k = 0; k < meta.size(); ++k) {
            if (AsciiLower(b_[pos_ + 1 + k]) != meta[k]) {
                return false;
            }
        }
        const auto after = static_cast<unsigned char>(b_[pos_ + 5]);
        return IsAsciiSpace(after) || after == '/';
    }

    // "<" and a letter, or "</" and a letter.
    bool AtTag() const {
        if (pos_ + 1 >= b_.size() || b_[pos_] != '<') {
            return false;
        }
        std::size_t at = pos_ + 1;
        if (b_[at] == '/') {
            ++at;
        }
        return at < b_.size() && IsAsciiAlpha(static_cast<unsigned char>(b_[at]));
    }

    // The attributes of a <meta> from pos_ on. False when the bytes ran
    // out; otherwise found holds the encoding it declares, if any.
    bool Meta(std::optional<DeclaredEncoding>& found) {
        std::vector<std::string> seen;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::optional<Label> charset;
        for (;;) {
            Attribute attribute;
            const Got got = GetAttribute(attribute);
            if (got == Got::OutOfBytes) {
                return false;
            }
            if (got == Got::None) {
                break;
            }
            if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) {
                continue;
            }
            seen.push_back(attribute.name);
            if (attribute.name == "http-equiv") {
                if (attribute.value == "content-type") {
                    gotPragma = true;
                }
            } else if (attribute.name == "content") {
                // An unknown label counts here too, so that it can be
                // remembered; it never becomes the answer.
                auto extracted = ExtractFromMeta(attribute.value);
                if (extracted && !charset) {
                    charset = std::move(extracted);
                    needPragma = true;
                }
            } else if (attribute.name == "charset") {
                charset = GetEncoding(attribute.value);
                needPragma = false;
            }
        }
        if (!needPragma || (*needPragma && !gotPragma)) {
            return true;
        }
        if (charset->name.empty()) {
            if (!firstUnknown_ && !charset->label.empty()) {
                firstUnknown_ = std::move(charset->label);
            }
            return true;
        }
        std::string_view name = charset->name;
        if (name == "UTF-16BE" || name == "UTF-16LE") {
            name = "UTF-8";
        } else if (name == "x-user-defined") {
            name = "windows-1252";
        }
        found = Known(name, std::move(charset->label));
        return true;
    }

    // The standard's "get an attribute". Names and values come in lower
    // case. Leaves pos_ on the byte after the attribute, or on the ">" or
    // "/" that ended it.
    Got GetAttribute(Attribute& attribute) {
        attribute = {};
        while (pos_ < b_.size() && (IsAsciiSpace(Byte()) || Byte() == '/')) {
            ++pos_;
        }
        if (pos_ >= b_.size()) {
            return Got::OutOfBytes;
        }
        if (Byte() == '>') {
            return Got::None;
        }
        for (;;) {
            if (pos_ >= b_.size()) {
                return Got::OutOfBytes;
            }
            const unsigned char b = Byte();
            if (b == '=' && !attribute.name.empty()) {
                ++pos_;
                return Value(attribute);
            }
            if (IsAsciiSpace(b)) {
                break;
            }
            if (b == '/' || b == '>') {
                return Got::Attribute;
            }
            attribute.name.push_back(AsciiLower(static_cast<char>(b)));
            ++pos_;
        }
        while (pos_ < b_.size() && IsAsciiSpace(Byte())) {
            ++pos_;
        }
        if (pos_ >= b_.size()) {
            return Got::OutOfBytes;
        }
        if (Byte() != '=') {
            return Got::Attribute;
        }
        ++pos_;
        return Value(attribute);
    }

    Got Value(Attribute& attribute) {
        while (pos_ < b_.size() && IsAsciiSpace(Byte())) {
            ++pos_;
        }
        if (pos_ >= b_.size()) {
            return Got::OutOfBytes;
        }
        const unsigned char first = Byte();
        if (first == '"' || first == '\'') {
            for (++pos_; pos_ < b_.size(); ++pos_) {
                if (Byte() == first) {
                    ++pos_;
                    return Got::Attribute;
                }
                attribute.value.push_back(AsciiLower(static_cast<char>(Byte())));
            }
            return Got::OutOfBytes;
        }
        if (first == '>') {
            return Got::Attribute;
        }
        attribute.value.push_back(AsciiLower(static_cast<char>(first)));
        for (++pos_; pos_ < b_.size(); ++pos_) {
            if (IsAsciiSpace(Byte()) || Byte() == '>') {
                return Got::Attribute;
            }
            attribute.value.push_back(AsciiLower(static_cast<char>(Byte())));
        }
        return Got::OutOfBytes;
    }

    // The standard's "get an XML encoding": encoding="..." inside an
    // "<?xml ...>" that starts the bytes.
    std::optional<DeclaredEncoding> XmlDeclaration() {
        const auto found = XmlEncodingAtStart(b_);
        if (!found) {
            return std::nullopt;
        }
        Label label = GetEncoding(b_.substr(found->label.begin, found->label.Size()));
        if (label.name.empty()) {
            if (!firstUnknown_ && !label.label.empty()) {
                firstUnknown_ = std::move(label.label);
            }
            return std::nullopt;
        }
        const bool utf16 = label.name == "UTF-16BE" || label.name == "UTF-16LE";
        return Known(utf16 ? "UTF-8" : label.name, std::move(label.label));
    }

    std::string_view b_;
    std::size_t pos_ = 0;
    std::optional<std::string> firstUnknown_;
};

}  // namespace

DeclaredEncoding PrescanForEncoding(std::string_view head) {
    return Prescan(head.substr(0, std::min(head.size(), kPrescanBytes))).Run();
}

DeclaredEncoding DeclaredInHead(std::string_view text) {
    if (text.starts_with(std::string_view("<\0?\0x\0", 6))) {
        return {DeclaredEncoding::Kind::Known, "UTF-16LE", "utf-16le"};
    }
    if (text.starts_with(std::string_view("\0<\0?\0x", 6))) {
        return {DeclaredEncoding::Kind::Known, "UTF-16BE", "utf-16be"};
    }
    const EncodingDeclarations found = FindEncodingDeclarations(text);
    if (const EncodingDeclaration* honoured = found.Honoured()) {
        return {DeclaredEncoding::Kind::Known, honoured->encoding, honoured->labelText};
    }
    if (const EncodingDeclaration* unknown = found.FirstUnknown()) {
        return {DeclaredEncoding::Kind::Unknown, {}, unknown->labelText};
    }
    return {};
}

bool DoctypeDeclaresHtmlEntities(std::string_view text) {
    static constexpr std::string_view kPublicIds[] = {
        "-//W3C//DTD XHTML 1.0 Transitional//EN",
        "-//W3C//DTD XHTML 1.1//EN",
        "-//W3C//DTD XHTML 1.0 Strict//EN",
        "-//W3C//DTD XHTML 1.0 Frameset//EN",
        "-//W3C//DTD XHTML Basic 1.0//EN",
        "-//W3C//DTD XHTML 1.1 plus MathML 2.0//EN",
        "-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN",
        "-//W3C//DTD MathML 2.0//EN",
        "-//WAPFORUM//DTD XHTML Mobile 1.0//EN",
    };
    // The doctype stands before the root element, after the XML
    // declaration, comments and processing instructions.
    std::size_t at = 0;
    for (;;) {
        at = text.find('<', at);
        if (at == std::string_view::npos || at + 1 >= text.size()) {
            return false;
        }
        if (text.substr(at).starts_with("<!--")) {
            at = text.find("-->", at + 4);
            if (at == std::string_view::npos) {
                return false;
            }
            continue;
        }
        if (text[at + 1] == '?') {
            ++at;
            continue;
        }
        break;
    }
    if (!text.substr(at).starts_with("<!DOCTYPE")) {
        return false;
    }
    const std::size_t close = text.find_first_of("[>", at);
    const std::string_view doctype = text.substr(at, close == std::string_view::npos ? text.size() - at : close - at);
    const std::size_t publicAt = doctype.find("PUBLIC");
    if (publicAt == std::string_view::npos) {
        return false;
    }
    const std::size_t open = doctype.find_first_of("\"'", publicAt + 6);
    if (open == std::string_view::npos) {
        return false;
    }
    const std::size_t end = doctype.find(doctype[open], open + 1);
    if (end == std::string_view::npos) {
        return false;
    }
    const std::string_view id = doctype.substr(open + 1, end - open - 1);
    return std::find(std::begin(kPublicIds), std::end(kPublicIds), id) != std::end(kPublicIds);
}

}  // namespace veradiroz
