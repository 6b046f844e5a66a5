#include "veradiroz/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "file_text.h"
#include "veradiroz/file_error.h"

namespace veradiroz {

namespace {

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
    void Close() {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
            throw FileError::FromErrno(errno);
        }
    }

private:
    void Reset() noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd_ = -1;
};

[[noreturn]] void ThrowErrno() { throw FileError::FromErrno(errno); }

bool IsMissing(int err) { return err == ENOENT || err == ENOTDIR; }

// A FIFO or a device would block or never end; they are refused at once.
[[noreturn]] void ThrowNotRegular() { throw FileError::FromErrno(EACCES); }

struct OpenedFile {
    Fd fd;
    struct stat st {};
};

enum class Missing { Absent, Raise };

// Opens for reading without blocking on a FIFO. Gives an invalid Fd for a
// missing path or a folder when `missing` is Absent.
OpenedFile OpenForReading(const std::string& path, Missing missing) {
    OpenedFile file;
    file.fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.fd.Valid()) {
        if (missing == Missing::Absent && IsMissing(errno)) {
            return file;
        }
        ThrowErrno();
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
        ThrowNotRegular();
    }
    const int flags = ::fcntl(file.fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ThrowErrno();
    }
    return file;
}

class FdSource final : public detail::RereadableSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    void Rewind() override {
        if (::lseek(fd_, 0, SEEK_SET) != 0) {
            ThrowErrno();
        }
    }
    std::size_t Read(char* buffer, std::size_t size) override {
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

private:
    int fd_;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    void Write(const char* data, std::size_t size) override {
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
    }

private:
    int fd_;
};

// A temporary file next to the target, removed unless committed.
class TempFile {
public:
    explicit TempFile(const std::string& folder) : path_(folder + "/.veradiroz-XXXXXX") {
        fd_ = Fd(::mkostemp(path_.data(), O_CLOEXEC));
        if (!fd_.Valid()) {
            ThrowErrno();
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!committed_) {
            fd_ = Fd();
            ::unlink(path_.c_str());
        }
    }

    [[nodiscard]] int Get() const { return fd_.Get(); }
    [[nodiscard]] const std::string& Path() const { return path_; }
    void Close() { fd_.Close(); }
    void RenameOver(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            ThrowErrno();
        }
        committed_ = true;
    }

private:
    std::string path_;
    Fd fd_;
    bool committed_ = false;
};

std::string ResolvedPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        ThrowErrno();
    }
    return resolved.get();
}

std::string FolderOf(const std::string& absolutePath) {
    const auto slash = absolutePath.rfind('/');
    return slash == 0 ? std::string("/") : absolutePath.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid() || ::fsync(dir.Get()) != 0) {
        ThrowErrno();
    }
}

// Asks the system whether this user may write the file, without changing it.
void CheckWritable(const std::string& path) {
    Fd probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe.Valid()) {
        ThrowErrno();
    }
}

void CopyOwnershipAndMode(int fd, const struct stat& original) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        ThrowErrno();
    }
    // Owner first: changing it clears the set-id bits that fchmod then sets.
    if ((now.st_uid != original.st_uid || now.st_gid != original.st_gid) &&
        ::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) {
        ThrowErrno();
    }
    if (::fchmod(fd, original.st_mode & 07777) != 0) {
        ThrowErrno();
    }
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Another program may have written to, replaced or deleted the file while
// it was being converted. Its change must win over the text read before it:
// the conversion is refused rather than renamed over it. (A change in the
// moment between this check and the rename still goes unseen.)
void CheckUnchanged(const std::string& target, const struct stat& before) {
    struct stat now {};
    if (::stat(target.c_str(), &now) != 0) {
        ThrowErrno();
    }
    if (now.st_dev != before.st_dev || now.st_ino != before.st_ino || now.st_size != before.st_size ||
        !SameTime(now.st_mtim, before.st_mtim)) {
        throw FileError::FromErrno(ETXTBSY);
    }
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::uint64_t CountMatches(const std::string& path, const MatchRules& rules) {
    if (path.empty()) {
        return 0;
    }
    OpenedFile file = OpenForReading(path, Missing::Absent);
    if (!file.fd.Valid()) {
        return 0;
    }
    FdSource source(file.fd.Get());
    return detail::CountInFile(source, rules);
}

EncodingDecision FileEncoding(const std::string& path, EncodingChoice choice) {
    OpenedFile file = OpenForReading(path, Missing::Raise);
    FdSource source(file.fd.Get());
    return detail::DecideFileEncoding(source, choice);
}


namespace {

// Flushing each file and its folder one at a time costs a disk flush each,
// which dominates a run over many small files. A batch writes the converted
// texts of several files first, then makes them durable together, then
// renames them in order and flushes each folder once.
constexpr std::size_t kBatchFiles = 128;

struct PendingFile {
    std::string target;
    struct stat original {};  // as it was when it was read
    std::unique_ptr<TempFile> temp;
    dev_t device = 0;  // the file system of temp
};

// The first half of ConvertFile: the converted text, in a temporary file
// next to the target, not yet flushed.
PendingFile WriteConverted(const std::string& target, const MatchRules& rules) {
    PendingFile pending{target, {}, nullptr};
    OpenedFile original = OpenForReading(pending.target, Missing::Raise);
    pending.original = original.st;
    CheckWritable(pending.target);
    pending.temp = std::make_unique<TempFile>(FolderOf(pending.target));
    {
        FdSource source(original.fd.Get());
        FdSink sink(pending.temp->Get());
        detail::ConvertFileText(source, sink, rules);
    }
    CopyOwnershipAndMode(pending.temp->Get(), original.st);
    struct stat st {};
    if (::fstat(pending.temp->Get(), &st) != 0) {
        ThrowErrno();
    }
    pending.device = st.st_dev;
    // Starts the write-back now, so that the flush of the batch mostly waits
    // for work already under way.
    ::sync_file_range(pending.temp->Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return pending;
}

constexpr unsigned kWaitForWriteBack =
    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;

// One flush of each file system the batch lies on makes all its files
// durable with one journal commit, where flushing file by file costs one
// disk flush each. A file's own write errors are still collected one by one
// afterwards (kWaitForWriteBack, which writes nothing more by then). False
// when a flush failed: then every file is flushed on its own, to find the
// one at fault. A file system flush also waits for other programs' data,
// so a run of a few files flushes just its own.
constexpr std::size_t kFlushFileSystemFrom = 16;

bool SyncFileSystems(const std::vector<PendingFile>& pending) {
    std::vector<dev_t> done;
    for (const auto& file : pending) {
        if (std::find(done.begin(), done.end(), file.device) != done.end()) {
            continue;
        }
        if (::syncfs(file.temp->Get()) != 0) {
            return false;
        }
        done.push_back(file.device);
    }
    return true;
}

// Replaces the originals by the batch's files, in order. A file that cannot
// be flushed or renamed stops it there: the files before it are replaced,
// it and those after it stay as they were.
void CommitBatch(std::vector<PendingFile>& batch) {
    std::vector<PendingFile> pending = std::move(batch);
    batch.clear();
    std::optional<FileError> failure;
    std::size_t durable = 0;
    const bool allDurable = pending.size() >= kFlushFileSystemFrom && SyncFileSystems(pending);
    for (; durable < pending.size(); ++durable) {
        const int fd = pending[durable].temp->Get();
        const bool written = allDurable ? ::sync_file_range(fd, 0, 0, kWaitForWriteBack) == 0 : ::fsync(fd) == 0;
        if (!written) {
            failure = FileError::FromErrno(errno);
            break;
        }
    }
    // A small batch flushes each folder right after its rename, so that a
    // failing flush stops the run before the next file is replaced. A large
    // one flushes each folder once after all its renames; a failure there is
    // reported when the batch's files are already replaced.
    const bool folderPerFile = pending.size() < kFlushFileSystemFrom;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < durable; ++i) {
        std::string folder = FolderOf(pending[i].target);
        try {
            pending[i].temp->Close();
            CheckUnchanged(pending[i].target, pending[i].original);
            pending[i].temp->RenameOver(pending[i].target);
            if (folderPerFile) {
                SyncFolder(folder);
            }
        } catch (const FileError& e) {
            failure = e;
            break;
        }
        if (!folderPerFile && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    pending.clear();  // removes the temporary files not renamed
    for (const auto& folder : folders) {
        SyncFolder(folder);
    }
    if (failure) {
        throw *failure;
    }
}

}  // namespace

void ConvertFile(const std::string& path, const MatchRules& rules) {
    std::vector<PendingFile> batch;
    batch.push_back(WriteConverted(ResolvedPath(path), rules));
    CommitBatch(batch);
}

void ConvertFiles(std::span<const std::string> paths, const MatchRules& rules) {
    std::vector<PendingFile> batch;
    try {
        for (const auto& path : paths) {
            if (path.empty()) {
                continue;
            }
            if (batch.size() == kBatchFiles) {
                CommitBatch(batch);
            }
            const std::string target = ResolvedPath(path);
            // A file listed twice: the second pass must read what the first wrote.
            const auto same = [&](const PendingFile& p) { return p.target == target; };
            if (std::any_of(batch.begin(), batch.end(), same)) {
                CommitBatch(batch);
            }
            batch.push_back(WriteConverted(target, rules));
        }
    } catch (...) {
        CommitBatch(batch);
        throw;
    }
    CommitBatch(batch);
}

std::optional<std::string> ReadFileForView(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    OpenedFile file = OpenForReading(path, Missing::Absent);
    if (!file.fd.Valid()) {
        return std::nullopt;
    }
    std::string bytes;
    if (file.st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(file.st.st_size));
    }
    FdSource source(file.fd.Get());
    char chunk[64 << 10];
    while (const std::size_t n = source.Read(chunk, sizeof chunk)) {
        bytes.append(chunk, n);
    }
    return bytes;
}

bool ForEachViewMatchInFile(const std::string& path, const MatchRules& rules,
                            const std::function<void(const ViewMatch&)>& onMatch) {
    if (path.empty()) {
        return false;
    }
    OpenedFile file = OpenForReading(path, Missing::Absent);
    if (!file.fd.Valid()) {
        return false;
    }
    FdSource source(file.fd.Get());
    detail::ViewMatchesInFile(source, rules, onMatch);
    return true;
}

}  // namespace veradiroz
