/*
 * Turns the POSIX calls for opening, reading, writing and closing files into operations that raise
 * FileError, and computes a 64-bit hash of file content. OpenForReading vets a file before handing
 * it out, the two sources read it, and FdSink writes a copy while feeding the same bytes to an
 * optional ContentHash. Sources and sink hold a bare descriptor number and do not close it
 * themselves, so its owner must outlive them. The throwing helpers read errno, so they have to run
 * before another call can change it.
 */
#include "files/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace veradiroz::files {

void ThrowErrno() { throw FileError::FromErrno(errno); }

void ThrowOpenError(int folder, const char* name) {
    // Saved first, because fstatat below may overwrite errno.
    const int err = errno;
    // Opening a socket fails with ENXIO, whose words ("no such device or
    // address") hide that the name holds no file to read at all.
    struct stat st {};
    if (err == ENXIO && ::fstatat(folder, name, &st, 0) == 0 && !S_ISREG(st.st_mode)) {
        throw FileError(FileFault::NotRegularFile);
    }
    throw FileError::FromErrno(err);
}

void Fd::Close() {
    // Cleared before closing, so that the destructor cannot close the number a second time if this
    // throws; by then it may belong to another file.
    const int fd = std::exchange(fd_, -1);
    // Linux frees the descriptor even when close is interrupted, so EINTR counts as closed and is
    // not retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        ThrowErrno();
    }
}

// Drops any error from close, as it runs in the destructor and in move assignment, which must not
// throw.
void Fd::Reset() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RaiseDescriptorLimit() {
    static std::once_flag raised;
    std::call_once(raised, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            // Raising the soft limit up to the hard one needs no privilege. If it fails, the
            // process goes on with the limit it had.
            limit.rlim_cur = limit.rlim_max;
            static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));
        }
    });
}

namespace {

// ENOTDIR means a parent in the path is not a folder, as in "a.txt/b", so nothing can exist there
// either.
bool IsMissing(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

OpenedFile OpenForReading(const std::string& path, Missing missing) {
    OpenedFile file;
    file.fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.fd.Valid()) {
        // errno is still the one from open: moving an Fd of -1 into an empty one closes nothing.
        if (missing == Missing::Absent && IsMissing(errno)) {
            return file;
        }
        ThrowOpenError(AT_FDCWD, path.c_str());
    }
    if (::fstat(file.fd.Get(), &file.st) != 0) {
        ThrowErrno();
    }
    // A folder opens read-only without error, so it is caught here. Absent returns a fresh
    // OpenedFile, and the folder's descriptor closes with the local one.
    if (S_ISDIR(file.st.st_mode)) {
        if (missing == Missing::Absent) {
            return OpenedFile{};
        }
        throw FileError::FromErrno(EISDIR);
    }
    if (!S_ISREG(file.st.st_mode)) {
        throw FileError(FileFault::NotRegularFile);
    }
    // Opened with no other status flag, so clearing all clears O_NONBLOCK.
    if (::fcntl(file.fd.Get(), F_SETFL, 0) != 0) {
        ThrowErrno();
    }
    return file;
}

std::size_t FdSource::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            ThrowErrno();
        }
    }
}

std::size_t PositionedSource::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, size, offset_);
        if (n >= 0) {
            offset_ += n;
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            ThrowErrno();
        }
    }
}

namespace {

// The starting lanes in the header spell out kPrime1 and kPrime2 again; both places must agree.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// The hash reads its input as little-endian words.
template <typename Word>
std::uint64_t Load(const unsigned char* bytes) {
    Word value;
    // Copied, since a word may start at an unaligned address.
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        value = sizeof value == 8 ? static_cast<Word>(__builtin_bswap64(value))
                                  : static_cast<Word>(__builtin_bswap32(value));
    }
    return value;
}
std::uint64_t Load64(const unsigned char* bytes) { return Load<std::uint64_t>(bytes); }
std::uint64_t Load32(const unsigned char* bytes) { return Load<std::uint32_t>(bytes); }

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) { return std::rotl(lane + input * kPrime2, 31) * kPrime1; }

}  // namespace

void ContentHash::AddStripe(const unsigned char* stripe) {
    for (int lane = 0; lane < 4; ++lane) {
        lanes_[lane] = Round(lanes_[lane], Load64(stripe + 8 * lane));
    }
}

// Keeps fewer than 32 bytes pending between calls. Adding 20 bytes and then 50 takes 12 to fill
// the pending stripe, hashes one more stripe directly and leaves 6 pending.
void ContentHash::Add(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    total_ += size;
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(size, kStripe - pendingSize_);
        std::memcpy(pending_ + pendingSize_, bytes, taken);
        pendingSize_ += taken;
        bytes += taken;
        size -= taken;
        if (pendingSize_ < kStripe) {
            // Going on would set pendingSize_ to 0 and lose the bytes held.
            return;
        }
        AddStripe(pending_);
        pendingSize_ = 0;
    }
    for (; size >= kStripe; bytes += kStripe, size -= kStripe) {
        AddStripe(bytes);
    }
    std::memcpy(pending_, bytes, size);
    pendingSize_ = size;
}

std::uint64_t ContentHash::Value() const {
    std::uint64_t h = kPrime5;
    // Below 32 bytes no stripe was ever added, so the lanes hold no input and are left out.
    if (total_ >= kStripe) {
        h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_) {
            h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
        }
    }
    h += total_;
    const unsigned char* tail = pending_;
    std::size_t left = pendingSize_;
    // The tail goes in by eights, then at most one four, then single bytes: 15 bytes are taken as
    // 8, 4, 1, 1, 1.
    for (; left >= 8; tail += 8, left -= 8) {
        h = std::rotl(h ^ Round(0, Load64(tail)), 27) * kPrime1 + kPrime4;
    }
    if (left >= 4) {
        h = std::rotl(h ^ Load32(tail) * kPrime1, 23) * kPrime2 + kPrime3;
        tail += 4;
        left -= 4;
    }
    for (; left > 0; ++tail, --left) {
        h = std::rotl(h ^ *tail * kPrime5, 11) * kPrime1;
    }
    h = (h ^ h >> 33) * kPrime2;
    h = (h ^ h >> 29) * kPrime3;
    return h ^ h >> 32;
}

void FdSink::Restart() {
    if (fd_ < 0) {
        return;  // nothing was written: no file was made yet
    }
    // With drop_ set, the next Open makes a new file. A given descriptor is rewound as well as
    // truncated, since ftruncate leaves the position where it was and the next write would leave a
    // gap of zeros.
    if (drop_) {
        drop_();
        fd_ = -1;
    } else if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        ThrowErrno();
    }
    if (hash_ != nullptr) {
        *hash_ = ContentHash();
    }
    written_ = 0;
    writebackFrom_ = 0;
}

void FdSink::Write(const char* data, std::size_t size) {
    Open();
    if (hash_ != nullptr) {
        hash_->Add(data, size);
    }
    written_ += size;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno();
        }
        // Without this, a write that takes nothing would repeat forever.
        if (n == 0) {
            throw FileError::FromErrno(ENOSPC);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    // A large copy is sent on its way to the disk as it is written, so that
    // the flush before its rename has little left to wait for. Only a start:
    // that flush reports any failure.
    if (written_ - writebackFrom_ >= kWritebackBytes) {
        static_cast<void>(::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                                            static_cast<off_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE));
        // Moves on even if the call failed, so each range is tried once; with 64 KiB writes that
        // is every 128th.
        writebackFrom_ = written_;
    }
}

// Leaves the descriptor's position alone, and matches a sink's hash of the same bytes however they
// were split.
std::uint64_t HashOfContent(int fd) {
    PositionedSource source(fd);
    ContentHash hash;
    char chunk[64 << 10];
    while (const std::size_t n = source.Read(chunk, sizeof chunk)) {
        hash.Add(chunk, n);
    }
    return hash.Value();
}

}  // namespace veradiroz::files
