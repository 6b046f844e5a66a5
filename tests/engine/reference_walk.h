// The walk written out literally, position by position, as the obviously
// correct yardstick for the engine. Nothing clever here on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veradiroz/matching.h"

namespace veradiroz::reference {

// The lines a file is read as: CR ends a line, a LF right after it belongs
// to it, a lone LF is an ordinary byte, 0x1A ends the file.
std::vector<std::string> ReadLines(const std::string& bytes);

std::uint64_t Count(const std::string& bytes, const std::vector<std::string>& entries, bool skipComments);

// Nothing when the walk has not ended after maxSteps positions.
std::optional<std::string> Convert(const std::string& bytes, const std::vector<std::string>& entries,
                                   bool skipComments, std::uint64_t maxSteps = 10'000'000);

// The number of positions up to which a literal walk with these entries
// cannot reach any of the engine's limits (matching.h): below it, a
// conversion the literal walk ends must come out the same from the engine.
std::uint64_t StepsWithinEngineLimits(const std::vector<std::string>& entries);

std::string ViewText(const std::string& bytes);
std::vector<ViewMatch> ViewMatches(const std::string& viewText, const std::vector<std::string>& entries,
                                   bool skipComments);

}  // namespace veradiroz::reference
