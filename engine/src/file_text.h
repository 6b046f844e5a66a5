// The walks over a whole file in the file's own encoding, for files.cpp.
//
// Each decides the file's encoding as the rules ask (encoding.h), raises
// FileError(kEncodingRefusedCode) with the refusal message for a refused
// file, and walks the text in its encoding. A UTF-8 byte-order mark is
// passed through untouched and never matched.
#pragma once

#include <cstdint>
#include <functional>

#include "veradiroz/encoding.h"
#include "veradiroz/matching.h"

namespace veradiroz::detail {

// A file that can be read again from its start.
class RereadableSource : public ByteSource {
public:
    virtual void Rewind() = 0;
};

// Reads from the start; leaves the file rewound.
[[nodiscard]] EncodingDecision DecideFileEncoding(RereadableSource& file, EncodingChoice choice);

// Reads the file once as a rule: the walk starts from the encoding the first
// block shows and checks it on the way; only when the rest of the file
// decides otherwise is the file walked again.
[[nodiscard]] std::uint64_t CountInFile(RereadableSource& file, const MatchRules& rules);

void ConvertFileText(RereadableSource& file, ByteSink& sink, const MatchRules& rules);

// Offsets into the viewer's text of the whole file, mark included.
void ViewMatchesInFile(RereadableSource& file, const MatchRules& rules,
                       const std::function<void(const ViewMatch&)>& onMatch);

}  // namespace veradiroz::detail
