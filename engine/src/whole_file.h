// A whole file read at once, for the tests that check what the file
// operations read.
#pragma once

#include <optional>
#include <string>

namespace veradiroz {

// The file's bytes, or nothing when no file exists at path.
[[nodiscard]] std::optional<std::string> ReadFileForView(const std::string& path);

}  // namespace veradiroz
