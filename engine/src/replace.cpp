#include "replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

namespace veradiroz::detail {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// An unnamed file gets its name through its /proc/self/fd entry, which
// works for every user; linking the descriptor itself (AT_EMPTY_PATH) needs
// a privilege most users lack. Without /proc only named copies are made.
bool CanNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(6, 'a');
    for (char& c : s) {
        c = kLetters[rng() % (sizeof kLetters - 1)];
    }
    return s;
}

void CopyOwnershipAndMode(int fd, const struct stat& now, const struct stat& like) {
    // Owner first: changing it clears the set-id bits that fchmod then sets.
    if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) && ::fchown(fd, like.st_uid, like.st_gid) != 0 &&
        errno != EPERM) {
        ThrowErrno();
    }
    if (::fchmod(fd, like.st_mode & 07777) != 0) {
        ThrowErrno();
    }
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameState(const struct stat& now, const struct stat& before) {
    return SameFile(now, before) && now.st_size == before.st_size && SameTime(now.st_mtim, before.st_mtim) &&
           SameTime(now.st_ctim, before.st_ctim);
}

// Only a symbolic link at the end of the path needs resolving: the copy must
// lie beside the file it replaces. Any other path names the file's folder
// as it stands, and resolving each of its parts would cost a system call
// each.
std::string ResolvedPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        ThrowErrno();
    }
    if (S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) {
            ThrowErrno();
        }
        return resolved.get();
    }
    if (path.starts_with('/')) {
        return path;
    }
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        ThrowErrno();
    }
    return std::string(cwd.get()) + "/" + path;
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

OpenedFile OpenTarget(const std::string& resolvedPath) {
    OpenedFile file = OpenForReading(resolvedPath, Missing::Raise);
    if (::faccessat(AT_FDCWD, resolvedPath.c_str(), W_OK, AT_EACCESS) != 0) {
        ThrowErrno();
    }
    return file;
}

Replacement::Replacement(std::string target) : target_(std::move(target)), folder_(FolderOf(target_)) {
    if (CanNameUnnamedFiles()) {
        fd_ = detail::Fd(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!fd_.Valid() && !NoUnnamedFiles(errno)) {
            ThrowErrno();
        }
        unnamed_ = fd_.Valid();
    }
    if (!unnamed_) {
        name_ = folder_ + "/.veradiroz-XXXXXX";
        fd_ = detail::Fd(::mkostemp(name_.data(), O_CLOEXEC));
        if (!fd_.Valid()) {
            name_.clear();
            ThrowErrno();
        }
    }
    if (::fstat(fd_.Get(), &state_) != 0) {
        ThrowErrno();
    }
}

Replacement::~Replacement() {
    if (!committed_ && !name_.empty()) {
        fd_ = detail::Fd();
        ::unlink(name_.c_str());
    }
}

void Replacement::Finish(const struct stat& like) { CopyOwnershipAndMode(fd_.Get(), state_, like); }

void Replacement::Flush() {
    if (::fsync(fd_.Get()) != 0) {
        ThrowErrno();
    }
}

bool Replacement::SyncFileSystem() { return ::syncfs(fd_.Get()) == 0; }

std::string Replacement::LinkUnderTemporaryName(const std::string& from, bool fromDescriptor) {
    for (;;) {
        std::string name = folder_ + "/.veradiroz-" + RandomSuffix();
        const int linked = fromDescriptor ? ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW)
                                          : ::link(from.c_str(), name.c_str());
        if (linked == 0) {
            return name;
        }
        if (errno != EEXIST) {
            ThrowErrno();
        }
    }
}

struct stat Replacement::Commit(const struct stat& before, const std::string& backupPath, bool stateAfter) {
    // A change in the moment between this check and the rename still goes
    // unseen; a change before it wins over the text read earlier.
    struct stat now {};
    if (::stat(target_.c_str(), &now) != 0) {
        ThrowErrno();
    }
    if (!SameState(now, before)) {
        throw FileError(FileFault::ChangedMeanwhile);
    }
    if (!backupPath.empty()) {
        const std::string backup = LinkUnderTemporaryName(target_, false);
        if (::rename(backup.c_str(), backupPath.c_str()) != 0) {
            const int err = errno;
            ::unlink(backup.c_str());
            throw FileError::FromErrno(err);
        }
    }
    if (unnamed_) {
        name_ = LinkUnderTemporaryName("/proc/self/fd/" + std::to_string(fd_.Get()), true);
    }
    fd_.Close();
    if (::rename(name_.c_str(), target_.c_str()) != 0) {
        ThrowErrno();
    }
    committed_ = true;
    if (!stateAfter) {
        return {};
    }
    // The file is replaced by now; a failing stat only leaves the state
    // unknown (no inode), which later compares as changed.
    struct stat left {};
    if (::stat(target_.c_str(), &left) != 0) {
        left = {};
    }
    return left;
}

}  // namespace veradiroz::detail
