/*
 * Finds where a page names its encoding and answers with offsets into the caller's text, so that a
 * caller can replace exactly those bytes. For a <meta>, ReadStartTag first turns the tag into
 * names and value ranges, and MetaCharsetLabel then picks the label out of them; both must be
 * given the same text, since the ranges mean nothing in another. XmlDeclarationEncoding works
 * alone on the text's start. Nothing here keeps state between calls, and a declaration that is cut
 * off or empty gives nothing rather than a partial range.
 */
#include "recode/charset_declarations.h"

#include <algorithm>

#include "text/ascii.h"

namespace veradiroz::recode {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view word, std::size_t from) {
    // Adding on the left keeps the test right for a text shorter than the word, where text.size()
    // - word.size() would wrap around to a huge number.
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (EqualsIgnoringCase(text.substr(at, word.size()), word)) {
            return at;
        }
    }
    return std::string_view::npos;
}

bool Space(char c) { return IsAsciiSpace(static_cast<unsigned char>(c)); }

// A range of blanks alone shrinks to begin == end, which the callers test to tell that there is no
// label.
TextRange Trimmed(std::string_view text, TextRange range) {
    while (range.begin < range.end && Space(text[range.begin])) {
        ++range.begin;
    }
    while (range.end > range.begin && Space(text[range.end - 1])) {
        --range.end;
    }
    return range;
}

}  // namespace

// The comparison is exact, so the name asked for must be in lower case, as the stored ones are.
// The pointer leads into attributes and holds only while that vector is left unchanged.
const TagAttribute* StartTag::Attribute(std::string_view attributeName) const {
    for (const TagAttribute& attribute : attributes) {
        if (attribute.name == attributeName) {
            return &attribute;
        }
    }
    return nullptr;
}

std::string StartTagName(std::string_view text, std::size_t at, std::size_t maxLength) {
    std::string name;
    // The size is tested before each byte is added, so the name can grow one byte past maxLength:
    // with 4, "<metadata>" gives "metad", which cannot be mistaken for "meta".
    for (std::size_t i = at + 1; i < text.size() && name.size() <= maxLength; ++i) {
        const char c = text[i];
        if (Space(c) || c == '/' || c == '>') {
            break;
        }
        name.push_back(AsciiLower(c));
    }
    return name;
}

std::optional<StartTag> ReadStartTag(std::string_view text, std::size_t at) {
    StartTag tag;
    tag.begin = at;
    std::size_t i = at + 1;
    while (i < text.size() && !Space(text[i]) && text[i] != '/' && text[i] != '>') {
        tag.name.push_back(AsciiLower(text[i]));
        ++i;
    }
    const auto add = [&tag](TagAttribute attribute) {
        // A repeated name is dropped, so in <meta charset=a charset=b> the label is "a".
        if (tag.Attribute(attribute.name) == nullptr) {
            tag.attributes.push_back(std::move(attribute));
        }
    };
    // The states after the name: before an attribute's name, in it, after
    // it, before its value, in it; "/" and blanks separate attributes.
    while (i < text.size()) {
        const char c = text[i];
        if (Space(c) || c == '/') {
            ++i;
            continue;
        }
        if (c == '>') {
            tag.end = i + 1;
            return tag;
        }
        TagAttribute attribute;
        // A "=" that begins a name belongs to it.
        attribute.name.push_back(AsciiLower(c));
        ++i;
        while (i < text.size() && !Space(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') {
            attribute.name.push_back(AsciiLower(text[i]));
            ++i;
        }
        while (i < text.size() && Space(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            return std::nullopt;
        }
        if (text[i] != '=') {
            // The blanks after the name are already passed, so i stands on whatever follows: in
            // <input disabled value=x> on the "v", which the next turn reads as a new name.
            attribute.valueBegin = attribute.valueEnd = i;
            add(std::move(attribute));
            continue;
        }
        ++i;
        while (i < text.size() && Space(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            return std::nullopt;
        }
        if (text[i] == '"' || text[i] == '\'') {
            // Only the same quote closes the value, so a ">" or the other kind of quote inside it
            // does not end the tag.
            const std::size_t close = text.find(text[i], i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            attribute.valueBegin = i + 1;
            attribute.valueEnd = close;
            i = close + 1;
        } else if (text[i] == '>') {
            // In <meta charset=> the ">" is left unread; the value is empty and the next turn ends
            // the tag there.
            attribute.valueBegin = attribute.valueEnd = i;
        } else {
            attribute.valueBegin = i;
            // A "/" does not end an unquoted value: <meta charset=utf-8/> gives "utf-8/".
            while (i < text.size() && !Space(text[i]) && text[i] != '>') {
                ++i;
            }
            attribute.valueEnd = i;
        }
        add(std::move(attribute));
    }
    return std::nullopt;
}

std::optional<TextRange> MetaCharsetLabel(std::string_view text, const StartTag& meta) {
    if (const TagAttribute* charset = meta.Attribute("charset")) {
        const TextRange label = Trimmed(text, {charset->valueBegin, charset->valueEnd});
        // A charset attribute settles the matter even when blank; http-equiv and content are then
        // not looked at.
        if (label.begin == label.end) {
            return std::nullopt;
        }
        return label;
    }
    const TagAttribute* httpEquiv = meta.Attribute("http-equiv");
    const TagAttribute* content = meta.Attribute("content");
    if (httpEquiv == nullptr || content == nullptr ||
        !EqualsIgnoringCase(text.substr(httpEquiv->valueBegin, httpEquiv->valueEnd - httpEquiv->valueBegin),
                            "content-type")) {
        return std::nullopt;
    }
    const std::string_view value = text.substr(content->valueBegin, content->valueEnd - content->valueBegin);
    // The HTML standard's extraction of an encoding from a meta element.
    std::size_t at = 0;
    while (true) {
        const std::size_t found = FindIgnoringCase(value, "charset", at);
        if (found == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t i = found + 7;
        while (i < value.size() && Space(value[i])) {
            ++i;
        }
        if (i >= value.size() || value[i] != '=') {
            // This "charset" has no "=" after it, so the search goes on behind it. As i is at
            // least found + 7, each turn moves forward and the loop ends.
            at = i;
            continue;
        }
        ++i;
        while (i < value.size() && Space(value[i])) {
            ++i;
        }
        if (i >= value.size()) {
            return std::nullopt;
        }
        std::size_t begin = i;
        std::size_t end = 0;
        if (value[i] == '"' || value[i] == '\'') {
            const std::size_t close = value.find(value[i], i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            begin = i + 1;
            end = close;
        } else {
            // An unquoted label stops at a blank or ";", so "charset=x; a=b" gives "x".
            end = i;
            while (end < value.size() && !Space(value[end]) && value[end] != ';') {
                ++end;
            }
        }
        // begin and end count within the content value, so its own offset is added to get back to
        // the text. In <meta http-equiv="Content-Type" content="text/html; charset=x"> the value
        // begins at 41 and the label at 19 within it, which gives 60 to 61.
        const TextRange label = Trimmed(text, {content->valueBegin + begin, content->valueBegin + end});
        if (label.begin == label.end) {
            return std::nullopt;
        }
        return label;
    }
}

std::optional<TextRange> XmlDeclarationEncoding(std::string_view text) {
    // The size test comes first because text[5] is read; the blank asked for there keeps out names
    // that merely begin with xml, such as "<?xml-stylesheet".
    if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !Space(text[5])) {
        return std::nullopt;
    }
    const std::size_t close = text.find("?>");
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Cut before "?>", so that an "encoding" further on in the page is not taken for the
    // declaration's.
    const std::string_view declaration = text.substr(0, close);
    const std::size_t found = declaration.find("encoding");
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t i = found + 8;
    while (i < declaration.size() && Space(declaration[i])) {
        ++i;
    }
    if (i >= declaration.size() || declaration[i] != '=') {
        return std::nullopt;
    }
    ++i;
    while (i < declaration.size() && Space(declaration[i])) {
        ++i;
    }
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
        return std::nullopt;
    }
    const std::size_t end = declaration.find(declaration[i], i + 1);
    // An empty value counts as none. In <?xml version="1.0" encoding="ISO-8859-1"?> the opening
    // quote is at 29 and the closing one at 40, so the range is 30 to 40, without the quotes.
    if (end == std::string_view::npos || end == i + 1) {
        return std::nullopt;
    }
    return TextRange{i + 1, end};
}

}  // namespace veradiroz::recode
