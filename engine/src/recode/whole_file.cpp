#include "recode/whole_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "veradiroz/file_error.h"

namespace veradiroz::recode {

namespace {

// The mappings being read, for the handler of SIGBUS: a fault in one of them
// is a file cut short, anything else goes on to the handler before ours.
struct Guard {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> cut{false};
};

// As many long pages as are read at once; a page beyond them is copied.
std::array<Guard, 64> guards;
struct sigaction previousBus {};
std::uintptr_t pageSize = 4096;

void OnBus(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guard& guard : guards) {
        if (info->si_code <= 0) {
            break;  // sent, not a fault
        }
        const std::uintptr_t begin = guard.begin.load(std::memory_order_acquire);
        const std::size_t size = guard.size.load(std::memory_order_relaxed);
        if (begin == 0 || at < begin || at - begin >= size) {
            continue;
        }
        // From the lost page to the end, zeros in place of the file; the
        // access is then made again and succeeds.
        const std::uintptr_t from = at & ~(pageSize - 1);
        void* const zeros = ::mmap(reinterpret_cast<void*>(from), begin + size - from, PROT_READ,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            guard.cut.store(true, std::memory_order_relaxed);
            return;
        }
        break;
    }
    if ((previousBus.sa_flags & SA_SIGINFO) != 0 && previousBus.sa_sigaction != nullptr) {
        previousBus.sa_sigaction(signal, info, context);
    } else if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) {
        previousBus.sa_handler(signal);
    } else {
        // A fault repeats on return, now with the default action; a signal
        // sent is sent again.
        ::signal(signal, SIG_DFL);
        if (info->si_code <= 0) {
            ::raise(signal);
        }
    }
}

bool InstallGuard() {
    static const bool installed = [] {
        pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previousBus) == 0;
    }();
    return installed;
}

int TakeGuard(std::uintptr_t begin, std::size_t size) {
    static std::mutex taking;
    const std::lock_guard lock(taking);
    for (std::size_t i = 0; i < guards.size(); ++i) {
        if (guards[i].begin.load(std::memory_order_relaxed) == 0) {
            guards[i].cut.store(false, std::memory_order_relaxed);
            guards[i].size.store(size, std::memory_order_relaxed);
            guards[i].begin.store(begin, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

WholeFile::WholeFile(int fd, const struct stat& st) {
    const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (expected < kMapFrom || !Map(fd, expected)) {
        Read(fd, expected);
    }
}

WholeFile::~WholeFile() {
    if (guard_ >= 0) {
        guards[static_cast<std::size_t>(guard_)].begin.store(0, std::memory_order_release);
        ::munmap(const_cast<char*>(data_), mappedSize_);
    }
}

bool WholeFile::Map(int fd, std::size_t size) {
    if (!InstallGuard()) {
        return false;
    }
    // Whole pages: past the end of the file's last page, a mapping faults.
    const std::size_t mapped = (size + pageSize - 1) & ~(pageSize - 1);
    void* const at = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) {
        return false;  // a file system that maps nothing: read
    }
    const int guard = TakeGuard(reinterpret_cast<std::uintptr_t>(at), mapped);
    if (guard < 0) {
        ::munmap(at, mapped);
        return false;
    }
    data_ = static_cast<const char*>(at);
    size_ = size;
    mappedSize_ = mapped;
    guard_ = guard;
    return true;
}

// Into memory left uninitialised, with room for a byte more than the file
// had: a file that did not grow is read once and never copied again.
void WholeFile::Read(int fd, std::size_t expected) {
    std::size_t room = expected + 1;
    copy_.reset(new char[room]);
    std::size_t size = 0;
    while (true) {
        if (size == room) {
            // Grown since it was looked at: room for more.
            const std::size_t more = size * 2 + (64 << 10);
            std::unique_ptr<char[]> larger(new char[more]);
            std::memcpy(larger.get(), copy_.get(), size);
            copy_ = std::move(larger);
            room = more;
        }
        const ssize_t n = ::pread(fd, copy_.get() + size, room - size, static_cast<off_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError::FromErrno(errno);
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    data_ = copy_.get();
    size_ = size;
}

bool WholeFile::CutShort() const {
    return guard_ >= 0 && guards[static_cast<std::size_t>(guard_)].cut.load(std::memory_order_relaxed);
}

void WholeFile::ThrowIfCutShort() const {
    if (CutShort()) {
        throw FileError(FileFault::ChangedMeanwhile);
    }
}

}  // namespace veradiroz::recode
