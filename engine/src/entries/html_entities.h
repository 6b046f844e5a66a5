// Character references in entries' replacements: what they read as, and
// how to write them for XML, which knows only five names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veradiroz {

// The character HTML 4.01's named reference "&name;" stands for (and
// "apos", "Zcaron" and "zcaron", which HTML5 added); nothing for another
// name.
[[nodiscard]] std::optional<char32_t> CharacterOfName(std::string_view name);

// The text as a browser reads it back (UTF-8 in, UTF-8 out): "&name;" of a
// known name, "&#228;" and "&#xE4;" stand for their characters. A reference
// without its ";", or of an unknown name, stays as it is written.
[[nodiscard]] std::string ReadReferences(std::string_view utf8);

// The text with every named reference XML does not know ("&auml;", but
// not "&amp;") written as a decimal one ("&#228;"); unknown names stay.
[[nodiscard]] std::string NumericForXml(std::string_view utf8);

}  // namespace veradiroz
