/*
 * Works out from the kernel's figures how many processors the process may use and how many threads
 * its address space can take. The second answer starts from the limit, takes off what is mapped
 * already and a reserve for the calling thread's walk, then divides the rest by an estimate per
 * thread.
 */
#include "walk/threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace veradiroz::walk {

namespace {

// What a thread of the engine may take of the address space: its stack,
// the malloc arena a new thread reserves, and its buffers.
std::uint64_t AddressSpaceOfAThread() {
    rlimit stack{};
    // An unlimited stack is counted as 8 MiB, since RLIM_INFINITY would overflow the sum below.
    const std::uint64_t stackSize =
        ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? stack.rlim_cur : 8u << 20;
    constexpr std::uint64_t kArena = std::uint64_t{64} << 20;
    return stackSize + kArena + kThreadBuffers;
}

}  // namespace

int Processors() {
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }();
    return count;
}

std::size_t ThreadsThatFit(std::size_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    // The first field of statm is the total virtual size in pages, which is what RLIMIT_AS bounds.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages)) {
        return 0;
    }
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::uint64_t kOneWalk = std::uint64_t{16} << 20;
    if (limit.rlim_cur <= used + kOneWalk) {
        return 0;
    }
    const std::uint64_t room = limit.rlim_cur - used - kOneWalk;
    // With an 8 MiB stack a thread counts 8 + 64 + 2.125 MiB, so 300 MiB of room fits 4 threads.
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room / AddressSpaceOfAThread()));
}

}  // namespace veradiroz::walk
