// The walk written out literally, position by position, as the obviously
// correct yardstick for the engine. Nothing clever here on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "html/tokenizer.h"
#include "veradiroz/matching.h"

namespace veradiroz::reference {

// The lines a file is read as: CR ends a line, a LF right after it belongs
// to it, a lone LF is an ordinary byte, 0x1A ends the file.
std::vector<std::string> ReadLines(const std::string& bytes);

// The same lines with where each begins in the file and its line end ("\r",
// "\r\n", or "" for a last line without one).
struct Line {
    std::string text;
    std::uint64_t start = 0;
    std::string end;
};
std::vector<Line> ReadLinesWithEnds(const std::string& bytes);

// Which bytes of a text are raw text, fed to the tokenizer state one by one.
std::vector<bool> RawTextMask(const std::string& text, bool xml = false);

// What each byte of a text is, fed to the tokenizer state one by one, with
// every attribute value reported.
std::vector<html::Region> RegionMask(const std::string& text, bool xml = false);

// The same, as the rules ask, byte by byte: a run begins after the byte that
// entered it and ends at the byte that ended it; one of code that a tag's
// run ended begins at that byte.
std::vector<html::Region> RegionMaskWith(const std::string& text, const html::ScanRules& rules);

// Whether the entry's replacement reads back as its search text, so that it
// is applied inside attribute values (entries in Windows-1252).
bool KeepsAttributeMeaning(const std::string& entry);

std::uint64_t Count(const std::string& bytes, const std::vector<std::string>& entries, const WalkOptions& options);

// Nothing when the walk has not ended after maxSteps positions.
std::optional<std::string> Convert(const std::string& bytes, const std::vector<std::string>& entries,
                                   const WalkOptions& options, std::uint64_t maxSteps = 10'000'000);

// The number of positions up to which a literal walk with these entries
// cannot reach any of the engine's limits (matching.h): below it, a
// conversion the literal walk ends must come out the same from the engine.
std::uint64_t StepsWithinEngineLimits(const std::vector<std::string>& entries);

std::string ViewText(const std::string& bytes);
std::vector<ViewMatch> ViewMatches(const std::string& viewText, const std::vector<std::string>& entries,
                                   const WalkOptions& options);

// The classic walk: raw text and attribute values tested like any text, CR LF
// after every line.
inline WalkOptions Classic(bool skipComments) { return WalkOptions{skipComments, false, LineEnds::CrLf, false, true}; }
inline std::uint64_t Count(const std::string& bytes, const std::vector<std::string>& entries, bool skipComments) {
    return Count(bytes, entries, Classic(skipComments));
}
inline std::optional<std::string> Convert(const std::string& bytes, const std::vector<std::string>& entries,
                                          bool skipComments, std::uint64_t maxSteps = 10'000'000) {
    return Convert(bytes, entries, Classic(skipComments), maxSteps);
}
inline std::vector<ViewMatch> ViewMatches(const std::string& viewText, const std::vector<std::string>& entries,
                                          bool skipComments) {
    return ViewMatches(viewText, entries, Classic(skipComments));
}

}  // namespace veradiroz::reference
