// The walks of matching.h over any byte source and over text in memory, as
// the file operations and the tests run them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/matching.h"

namespace veradiroz {

class StringSink final : public ByteSink {
public:
    void Write(const char* data, std::size_t size) override { text.append(data, size); }
    std::string text;
};

// The number of matches in a text, as the file list shows it.
[[nodiscard]] std::uint64_t CountMatchesIn(ByteSource& source, const MatchRules& rules, TextForm form = {});
[[nodiscard]] std::uint64_t CountMatchesInText(std::string_view bytes, const MatchRules& rules, TextForm form = {});

// Writes the converted text of source to sink; gives the number of
// replacements made.
//
// With onFirstWrite, a conversion that keeps line ends writes nothing until
// the first replacement. Then it calls onFirstWrite(n) once, before its
// first write to sink: the result begins with the first n bytes of the
// source as they are, which the caller writes itself. When nothing is
// replaced, onFirstWrite is never called and nothing is written: the result
// is the source. A conversion to CR LF calls onFirstWrite(0) at the start.
std::uint64_t ConvertStream(ByteSource& source, ByteSink& sink, const MatchRules& rules, TextForm form = {},
                            const std::function<void(std::uint64_t)>& onFirstWrite = nullptr);
[[nodiscard]] std::string ConvertText(std::string_view bytes, const MatchRules& rules, TextForm form = {});

// The whole viewer's text of a file's bytes, as ViewTextSource yields it.
[[nodiscard]] std::string MakeViewText(std::string_view fileBytes);

[[nodiscard]] std::vector<ViewMatch> FindViewMatches(std::string_view viewText, const MatchRules& rules,
                                                     TextForm form = {});

}  // namespace veradiroz
