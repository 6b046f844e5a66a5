// The threads the engine starts besides the caller's: how many processors
// there are, and how many threads the address space has room for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veradiroz::walk {

// The most a thread of the engine holds in buffers: a thread of the chunked
// count, two chunks of 1 MiB with the bytes read past their ends.
inline constexpr std::uint64_t kThreadBuffers = 2 * ((std::uint64_t{1} << 20) + (64u << 10));

// The processors this process may run on.
[[nodiscard]] int Processors();

// Of `wanted` threads, how many fit under the process's address space limit
// (ulimit -v) with room left for one walk on the calling thread; all where
// there is no limit. Past it a thread fails inside for want of memory, and
// glibc keeps the stacks of ended threads, so a walk after them could find
// less room than one alone: work would fail under a limit where a lower
// one, which starts no threads, passes.
[[nodiscard]] std::size_t ThreadsThatFit(std::size_t wanted);

}  // namespace veradiroz::walk
