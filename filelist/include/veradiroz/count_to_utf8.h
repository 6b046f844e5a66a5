// Counting for the move to UTF-8, row by row as CountEach counts for the
// entities: what the file list shows of each file when the job chosen is
// "Nach UTF-8 umstellen".
//
//   CountEachToUtf8(paths, job, WhenMissing::CountsZero, [&](std::size_t i, const CountOutcome& o) {
//       ...   // o.count: the places to-utf8 changes; o.error for a refused file
//       return true;
//   });
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "veradiroz/file_list.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz {

// The places each file would change, in order; a page that is UTF-8 mixed
// with Windows-1252 without job.repairMixed, like a refused one, gets the
// message of its refusal instead.
void CountEachToUtf8(std::span<const std::string> paths, const Utf8Job& job, WhenMissing missing,
                     const std::function<bool(std::size_t index, const CountOutcome& outcome)>& onCounted);

}  // namespace veradiroz
