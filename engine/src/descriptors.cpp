#include "descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace veradiroz::detail {

void ThrowErrno() { throw FileError::FromErrno(errno); }

void ThrowOpenError(int folder, const char* name) {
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
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        ThrowErrno();
    }
}

void Fd::Reset() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

bool IsMissing(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

OpenedFile OpenForReading(const std::string& path, Missing missing) {
    OpenedFile file;
    file.fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.fd.Valid()) {
        if (missing == Missing::Absent && IsMissing(errno)) {
            return file;
        }
        ThrowOpenError(AT_FDCWD, path.c_str());
    }
    if (::fstat(file.fd.Get(), &file.st) != 0) {
        ThrowErrno();
    }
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

void ContentHash::Add(const char* data, std::size_t size) {
    std::uint64_t h = value_;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    }
    value_ = h;
}

void FdSink::Restart() {
    if (fd_ < 0) {
        return;  // nothing was written: no file was made yet
    }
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
        writebackFrom_ = written_;
    }
}

std::uint64_t HashOfContent(int fd) {
    PositionedSource source(fd);
    ContentHash hash;
    char chunk[64 << 10];
    while (const std::size_t n = source.Read(chunk, sizeof chunk)) {
        hash.Add(chunk, n);
    }
    return hash.Value();
}

}  // namespace veradiroz::detail
