// The entries of the current list in one text's encoding, as matching.h
// states it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "veradiroz/entries.h"
#include "veradiroz/matching.h"
#include "veradiroz/text_encoding.h"

namespace veradiroz {

// Nothing when the encoding cannot hold the text or it is not valid UTF-8.
[[nodiscard]] std::optional<std::string> EncodeSearchText(std::string_view utf8, TextEncoding encoding);

[[nodiscard]] std::string EncodeReplacement(std::string_view utf8, TextEncoding encoding);

[[nodiscard]] EncodedEntries EncodeEntries(std::span<const ReplacementEntry> entries, TextEncoding encoding);

}  // namespace veradiroz
