// The file operations one file at a time, for the tests that look at a
// single file.
#pragma once

#include <optional>
#include <string>

#include "veradiroz/files.h"

namespace veradiroz {

// ConvertFiles for one file; an empty path is no file (error 2).
void ConvertFile(const std::string& path, const MatchRules& rules);

// The file's bytes, or nothing when no file exists at path.
[[nodiscard]] std::optional<std::string> ReadFileForView(const std::string& path);

}  // namespace veradiroz
