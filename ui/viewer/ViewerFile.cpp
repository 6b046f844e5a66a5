/*
 * Reads a regular file whole into an anonymous mapping owned by a ViewerBytes. ReadFile opens and
 * checks the file, maps room for its measured size, then reads until the end, growing the mapping
 * if the file has grown meanwhile. The mapping has one owner at a time: moves hand it over, and
 * Release unmaps it, also when ReadFile leaves by an exception or a stop.
 */
#include "viewer/ViewerFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

namespace veradiroz::ui {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Up to the next multiple of 2 MiB: 1 byte gives 2 MiB, and exactly 2 MiB stays 2 MiB.
std::size_t RoundUp(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

char* Map(std::size_t size) {
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Only a hint: without huge pages the memory works the same.
    ::madvise(memory, size, MADV_HUGEPAGE);
    return static_cast<char*>(memory);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Clearing mapped_ in other keeps its destructor from unmapping the memory handed over.
ViewerBytes::ViewerBytes(ViewerBytes&& other) noexcept
    : string_(std::move(other.string_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      size_(std::exchange(other.size_, 0)) {}

ViewerBytes& ViewerBytes::operator=(ViewerBytes&& other) noexcept {
    // Without this test a self-move would unmap the object's own bytes.
    if (this != &other) {
        Release();
        string_ = std::move(other.string_);
        mapped_ = std::exchange(other.mapped_, nullptr);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ViewerBytes::~ViewerBytes() { Release(); }

// The sizes keep their old values, so an object that lives on needs them set again, as the move
// assignment does.
void ViewerBytes::Release() noexcept {
    if (mapped_ != nullptr) {
        ::munmap(mapped_, mappedSize_);
        mapped_ = nullptr;
    }
}

std::optional<ViewerBytes> ViewerBytes::ReadFile(const std::string& path, const Progress& progress) {
    if (path.empty() || !FileExists(path)) {
        return std::nullopt;
    }
    // Not blocking on open: a FIFO must be refused, not waited for.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        // The file can vanish between FileExists and open; that counts as no file, not as an
        // error.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw FileError::FromErrno(errno);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) {
        throw FileError::FromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw FileError(FileFault::NotRegularFile);
    }
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw FileError::FromErrno(errno);
    }

    ViewerBytes bytes;
    // The extra byte gives an empty file a mapping too, since mmap refuses length 0, and lets a
    // file of exactly 2 MiB meet its end without growing the mapping.
    bytes.mappedSize_ = RoundUp(static_cast<std::size_t>(st.st_size) + 1);
    bytes.mapped_ = Map(bytes.mappedSize_);
    for (;;) {
        if (bytes.size_ == bytes.mappedSize_) {
            // The file grew since it was measured.
            const std::size_t larger = RoundUp(bytes.mappedSize_ * 2);
            // On failure the old mapping still stands, and bytes unmaps it with its old size.
            void* moved = ::mremap(bytes.mapped_, bytes.mappedSize_, larger, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) {
                throw std::bad_alloc();
            }
            bytes.mapped_ = static_cast<char*>(moved);
            bytes.mappedSize_ = larger;
        }
        if (progress && !progress(bytes.size_, static_cast<std::uint64_t>(st.st_size))) {
            return std::nullopt;
        }
        // In pieces, so that progress is heard and a stop is noticed soon.
        constexpr std::size_t kPiece = std::size_t{16} << 20;
        const ssize_t n =
            ::read(file.Get(), bytes.mapped_ + bytes.size_, std::min(kPiece, bytes.mappedSize_ - bytes.size_));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError::FromErrno(errno);
        }
        // Each read is given room for at least one byte, so 0 means the end of the file.
        if (n == 0) {
            break;
        }
        bytes.size_ += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace veradiroz::ui
