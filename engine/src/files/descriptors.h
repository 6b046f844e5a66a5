// Descriptors and the byte streams over them that the file operations share.
// Every failure raises FileError.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "veradiroz/file_error.h"
#include "veradiroz/matching.h"

namespace veradiroz::files {

[[noreturn]] void ThrowErrno();
// The FileError for an open of name (in folder) that failed with errno.
[[noreturn]] void ThrowOpenError(int folder, const char* name);

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }

    // Closes and reports the error, for descriptors that were written.
    void Close();

private:
    void Reset() noexcept;
    int fd_ = -1;
};

// The soft limit on descriptors is low (often 1024) only for programs that
// still use select(); the engine does not, so it raises the soft limit to
// the hard one, once per process.
void RaiseDescriptorLimit();

struct OpenedFile {
    Fd fd;
    struct stat st {};
};

enum class Missing { Absent, Raise };

// Opens a regular file for reading without blocking on a FIFO. Gives an
// invalid Fd for a missing path or a folder when `missing` is Absent; a FIFO
// or a device raises FileError(5) at once, as reading it would block or
// never end.
OpenedFile OpenForReading(const std::string& path, Missing missing);

class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    int fd_;
};

// Reads from a given offset without moving the descriptor's own position,
// so that a kept descriptor can be read more than once.
class PositionedSource final : public ByteSource {
public:
    explicit PositionedSource(int fd) : fd_(fd) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    int fd_;
    off_t offset_ = 0;
};

// XXH64 (seed 0) over every byte it is fed, in any pieces. Undo hashes
// every page it keeps and every page it puts back; a hash taken a byte at a
// time cost about as much as the conversion itself on a long page, this one
// takes 32 bytes a step.
class ContentHash {
public:
    void Add(const char* data, std::size_t size);
    [[nodiscard]] std::uint64_t Value() const;

private:
    static constexpr std::size_t kStripe = 32;
    void AddStripe(const unsigned char* stripe);

    std::uint64_t lanes_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
                               0 - 0x9E3779B185EBCA87ull};
    std::uint64_t total_ = 0;
    unsigned char pending_[kStripe] = {};
    std::size_t pendingSize_ = 0;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd, ContentHash* hash = nullptr) : fd_(fd), hash_(hash) {}
    // A sink whose descriptor open makes at the first write or Open(), so
    // that a file that gets nothing written is never made; drop removes
    // that file again.
    FdSink(std::function<int()> open, std::function<void()> drop, ContentHash* hash)
        : fd_(-1), hash_(hash), open_(std::move(open)), drop_(std::move(drop)) {}
    void Open() {
        if (fd_ < 0) {
            fd_ = open_();
        }
    }
    void Write(const char* data, std::size_t size) override;
    [[nodiscard]] std::uint64_t Written() const { return written_; }
    // Drops everything written so far: a file the sink made is removed (the
    // next write makes a new one), a given one is emptied.
    void Restart();

private:
    int fd_;
    ContentHash* hash_;
    std::function<int()> open_;
    std::function<void()> drop_;
    static constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;
    std::uint64_t written_ = 0;
    std::uint64_t writebackFrom_ = 0;  // written but not yet sent to the disk from here on
};

// The hash of everything a descriptor holds, read from its start.
[[nodiscard]] std::uint64_t HashOfContent(int fd);

}  // namespace veradiroz::files
