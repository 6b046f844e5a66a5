// The labels of encodings, as the Encoding Standard lists them.
#pragma once

#include <string_view>

namespace veradiroz {

// The Encoding Standard's name for a label ("latin1" -> "windows-1252"),
// ignoring case and surrounding ASCII white space; empty for an unknown label.
[[nodiscard]] std::string_view EncodingForLabel(std::string_view label);

}  // namespace veradiroz
