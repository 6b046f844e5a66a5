// Every place a page declares its encoding, for the move to UTF-8, which
// makes all of them say UTF-8 (the declaration writer finds the one
// browsers honour and writes one where there is none): the start tags of
// the whole page, read as the HTML tokenizer reads their attributes, the
// charset a <meta> gives, and the XML declaration's encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veradiroz::recode {

struct TagAttribute {
    std::string name;  // in ASCII lower case
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;  // valueBegin == valueEnd for an attribute without value
};

struct StartTag {
    std::size_t begin = 0;  // its "<"
    std::size_t end = 0;    // after its ">"
    std::string name;       // in ASCII lower case
    // The first of each name, as the tokenizer keeps them.
    std::vector<TagAttribute> attributes;

    [[nodiscard]] const TagAttribute* Attribute(std::string_view attributeName) const;
};

// Reads the start tag whose "<" is at text[at] (a letter follows), as the
// tokenizer's tag states read it; nothing when the text ends inside it.
[[nodiscard]] std::optional<StartTag> ReadStartTag(std::string_view text, std::size_t at);

// The name of the start tag at text[at] in ASCII lower case, up to
// maxLength + 1 bytes (so that a longer name is told apart).
[[nodiscard]] std::string StartTagName(std::string_view text, std::size_t at, std::size_t maxLength);

// A range of the text.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Where the label lies that a <meta> tag declares, as the HTML standard's
// prescan takes it: its charset attribute, else the charset in the content
// of a http-equiv="Content-Type"; the label's blanks (and quotes in the
// content) left out.
[[nodiscard]] std::optional<TextRange> MetaCharsetLabel(std::string_view text, const StartTag& meta);

// The value of the XML declaration's encoding when the text begins with an
// XML declaration that has one.
[[nodiscard]] std::optional<TextRange> XmlDeclarationEncoding(std::string_view text);

}  // namespace veradiroz::recode
