// The loop under CountEach and CountEachToUtf8.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "veradiroz/file_list.h"

namespace veradiroz {

// Gives each path's outcome to onCounted, in order, until it returns false.
// count fills in the outcome of one file; a file missing where it must not
// be, a refused encoding and any FileError it raises become the outcome's
// error, naming the path, so one bad file never ends the loop.
void CountEachWith(std::span<const std::string> paths, WhenMissing missing,
                   const std::function<void(const std::string& path, CountOutcome& outcome)>& count,
                   const std::function<bool(std::size_t index, const CountOutcome& outcome)>& onCounted);

}  // namespace veradiroz
