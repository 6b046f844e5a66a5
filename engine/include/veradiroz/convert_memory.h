// A file's conversion made in memory: what ConvertFiles would leave in the
// file, with the place of every replacement, and nothing written anywhere.
//
//   const std::optional<ConvertedText> converted = ConvertInMemory(bytes, rules);
//   converted->text     // the file's new bytes (its own bytes when nothing changes)
//   converted->places   // where each replacement's text stands in them, and
//                       // where in fileBytes its search text stood
//
// The encoding is decided from the bytes as rules.Encoding() asks, exactly
// as the file operations decide it; a refused file raises EncodingRefused.
// A UTF-8 byte-order mark is kept and never matched, line ends follow the
// rules' options, and 0x1A with all after it is kept as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/encoding.h"
#include "veradiroz/matching.h"

namespace veradiroz {

struct ConvertedPlace {
    // In ConvertedText::text: the replacement's text begins at offset. Where
    // an entry replaced text another entry had just inserted, each
    // replacement reaches only to where the next one began.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // 0 for a replacement by nothing
    // In the file's bytes: the replacement took fileLength bytes from
    // fileOffset on, its search text as the file holds it. Where it
    // replaced text an entry had inserted, fileLength is 0 and fileOffset
    // is where the file's own text goes on after that text.
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    friend bool operator==(const ConvertedPlace&, const ConvertedPlace&) = default;
};

struct ConvertedText {
    std::string text;
    EncodingDecision encoding;
    // One per replacement made, in the order made (ascending offset).
    std::vector<ConvertedPlace> places;
};

// Nothing when stop is requested before the conversion ends; stop may be
// requested from any thread. readAsXml as ReadAsXmlByName tells for the
// file's name.
[[nodiscard]] std::optional<ConvertedText> ConvertInMemory(std::string_view fileBytes, const MatchRules& rules,
                                                           std::stop_token stop = {}, bool readAsXml = false);

}  // namespace veradiroz
