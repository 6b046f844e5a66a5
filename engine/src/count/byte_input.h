// The bytes a count reads: at any offset, so that threads can read apart,
// and in order, for a check that must see them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace veradiroz {

// Reads up to size bytes at offset into buffer, none only at the end of the
// source (fewer, as pread may, and it is asked for the rest). May throw.
using ReadAt = std::function<std::size_t(char* buffer, std::size_t size, std::uint64_t offset)>;
// Takes the source's next bytes; false once it wants no more.
using TakeBytes = std::function<bool(std::string_view bytes)>;

}  // namespace veradiroz
