#include "files/replace.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>

#include "files/metadata.h"

namespace veradiroz::files {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// The same number on every architecture; older headers lack the name.
#ifdef SYS_cachestat
constexpr long kCachestat = SYS_cachestat;
#else
constexpr long kCachestat = 451;
#endif

// CAP_FOWNER lets a process rename and remove other users' files in a
// sticky folder.
bool MayOverrideSticky() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return ::geteuid() == 0;
    }
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// In a sticky folder (/tmp, shared upload folders) only the owner of a file
// or of the folder may replace the file's name or remove a link to it:
// the rename would fail at the end, and a backup link made before it could
// then never be removed again.
bool StickyForbidsReplacing(const Folder& folder, const struct stat& file) {
    const uid_t me = ::geteuid();
    return (folder.st.st_mode & S_ISVTX) != 0 && file.st_uid != me && folder.st.st_uid != me && !MayOverrideSticky();
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// An unnamed file gets its name through its /proc/self/fd entry, which
// works for every user; linking the descriptor itself (AT_EMPTY_PATH) needs
// a privilege most users lack. Without /proc only named copies are made.
bool CanNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

std::string TemporaryName() { return ".veradiroz-" + RandomSuffix(); }

struct SplitPath {
    std::string folder;
    std::string name;
};

SplitPath Split(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// A folder this user may only search is still opened, for looking up the
// names in it (O_PATH).
Folder OpenFolder(int base, const std::string& path) {
    Folder folder;
    folder.fd = Fd(::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folder.readable = folder.fd.Valid();
    if (!folder.readable && errno == EACCES) {
        folder.fd = Fd(::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder.fd.Valid() || ::fstat(folder.fd.Get(), &folder.st) != 0) {
        ThrowErrno();
    }
    if (folder.readable) {
        folder.flags = InodeFlags(folder.fd.Get());
        folder.defaultAcl = HasDefaultAcl(folder.fd.Get());
    }
    return folder;
}

// The folder at path (from base): `previous` when the path leads there, so
// that its descriptor is shared. Should the path change in between, the
// file is looked up in the folder the path led to a moment ago, and the
// last check before the rename finds the path leading elsewhere.
std::shared_ptr<const Folder> FolderAt(int base, const std::string& path,
                                       const std::shared_ptr<const Folder>& previous) {
    struct stat st {};
    if (previous && ::fstatat(base, path.c_str(), &st, 0) == 0 && SameFile(st, previous->st)) {
        return previous;
    }
    return std::make_shared<const Folder>(OpenFolder(base, path));
}

// The text of the symbolic link `name` in folder; empty when it is no link
// (any longer).
std::string ReadLink(int folder, const std::string& name) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
        if (n < 0) {
            if (errno == EINVAL) {
                return {};
            }
            ThrowErrno();
        }
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

bool OnProc(int folder) {
    struct statfs fs {};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A link of /proc (/proc/self/fd/0 behind /dev/stdin) is no symbolic link:
// its text only describes the file it leads to, and for a deleted file
// names another ("x.html (deleted)"). The file is opened through it, and
// its text is taken as a path only for a file that still has a name; the
// file found at that path must then be the one opened here.
struct stat ThroughProcLink(int folder, const std::string& name, const std::string& text) {
    const Fd file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file.Valid() || ::fstat(file.Get(), &st) != 0) {
        ThrowErrno();
    }
    if (S_ISDIR(st.st_mode)) {
        throw FileError::FromErrno(EISDIR);
    }
    if (!S_ISREG(st.st_mode) || !text.starts_with('/')) {
        throw FileError(FileFault::NotRegularFile);
    }
    if (st.st_nlink == 0) {
        throw FileError::FromErrno(ENOENT);
    }
    return st;
}

void CheckOpenedFile(OpenedFile& file, const std::optional<struct stat>& named) {
    if (S_ISDIR(file.st.st_mode)) {
        throw FileError::FromErrno(EISDIR);
    }
    if (!S_ISREG(file.st.st_mode)) {
        throw FileError(FileFault::NotRegularFile);
    }
    if (named && !SameFile(*named, file.st)) {
        throw FileError(FileFault::ChangedMeanwhile);
    }
    // Opened with no other status flag, so clearing all clears O_NONBLOCK.
    if (::fcntl(file.fd.Get(), F_SETFL, 0) != 0) {
        ThrowErrno();
    }
}

// The file's pages that are dirty in the page cache (cachestat, Linux 6.5);
// nothing where the system cannot tell.
std::optional<std::uint64_t> DirtyPages(int fd) {
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // to the end of the file
    } range;
    struct Counts {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } counts{};
    if (::syscall(kCachestat, fd, &range, &counts, 0) != 0) {
        return std::nullopt;
    }
    return counts.dirty;
}

// A file system whose pages are never written back, so that a shared
// mapping of its files is never write-protected.
bool InMemoryOnly(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 &&
           (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC || fs.f_type == HUGETLBFS_MAGIC);
}

// A store through a shared mapping dates the file only when it faults: its
// first one to a page in that mapping, or its first one after writeback
// cleaned the page (which write-protects it in every mapping). Afterwards
// the page stays writable and further stores change neither size nor time,
// so the final check would miss them. This takes the stat that check
// compares with at a moment from which every store faults again.
void StatSeeingMappedWriters(int fd, struct stat& st) {
    // A read lease is granted only while no one has the file open for
    // writing, and a shared writable mapping holds the file open for
    // writing until it is unmapped. Held across the stat, it makes any
    // writer open the file after it (the open waits for the release), and
    // that writer's mappings fault at their first store. Nothing is written
    // back, so a page just written costs nothing here. A writer opening in
    // that instant breaks the lease, which the kernel announces with a
    // signal; SIGURG, ignored unless a program asks for it, instead of
    // SIGIO, which would end the process.
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        const int result = ::fstat(fd, &st);
        const int error = errno;
        static_cast<void>(::fcntl(fd, F_SETLEASE, F_UNLCK));
        if (result != 0) {
            errno = error;
            ThrowErrno();
        }
        return;
    }
    // Someone may write (or leases are not ours to take: another user's
    // file, a file system without them). Starting the writeback of the
    // dirty pages is what write-protects them; their end is not waited for
    // here (a batch's syncfs waits once for all). Only pages already under
    // writeback, which a store may have made writable again, are waited
    // for.
    static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE));
    if (::fstat(fd, &st) != 0) {
        ThrowErrno();
    }
    // The start passes over a page that went under writeback after the
    // wait (a store may have made it dirty and writable again since), and
    // over any it could not write. No page dirty after the stat means every
    // store from then on faults. Where some are, they are written back and
    // waited for (which takes in pages under writeback), and counted again:
    // a file whose pages stay dirty is being written right now. Where
    // dirty pages cannot be counted, the waited writeback stands alone.
    std::optional<std::uint64_t> dirty = DirtyPages(fd);
    if ((dirty && *dirty == 0) || InMemoryOnly(fd)) {
        return;  // in memory only, nothing is ever written back: best effort
    }
    static_cast<void>(
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER));
    if (::fstat(fd, &st) != 0) {
        ThrowErrno();
    }
    dirty = DirtyPages(fd);
    if (dirty && *dirty > 0) {
        throw FileError(FileFault::ChangedMeanwhile);
    }
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameState(const struct stat& now, const struct stat& before) {
    return SameFile(now, before) && now.st_size == before.st_size && SameTime(now.st_mtim, before.st_mtim) &&
           SameTime(now.st_ctim, before.st_ctim);
}

Target OpenTarget(const std::string& path, const std::shared_ptr<const Folder>& previous) {
    if (path.empty()) {
        throw FileError::FromErrno(ENOENT);
    }
    std::string where = path;
    std::shared_ptr<const Folder> base;  // of the last link, whose text is read from there
    std::optional<struct stat> named;
    for (int links = 0; links <= kMaxLinks; ++links) {
        SplitPath at = Split(where);
        const int from = base ? base->fd.Get() : AT_FDCWD;
        if (at.name.empty() || at.name == "." || at.name == "..") {
            // A folder by its form ("site/", "a/.."); the system says what
            // else it is ("a.html/" is no folder, "gone/" nothing at all).
            struct stat st {};
            if (::fstatat(from, where.c_str(), &st, 0) != 0) {
                ThrowErrno();
            }
            throw FileError::FromErrno(EISDIR);
        }
        std::shared_ptr<const Folder> folder = FolderAt(from, at.folder, previous);
        Target target;
        target.file.fd =
            Fd(::openat(folder->fd.Get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (target.file.fd.Valid()) {
            StatSeeingMappedWriters(target.file.fd.Get(), target.file.st);
            CheckOpenedFile(target.file, named);
            if (::faccessat(folder->fd.Get(), at.name.c_str(), W_OK, AT_EACCESS) != 0) {
                ThrowErrno();
            }
            target.name = std::move(at.name);
            target.folder = std::move(folder);
            return target;
        }
        if (errno != ELOOP) {
            ThrowOpenError(folder->fd.Get(), at.name.c_str());
        }
        std::string text = ReadLink(folder->fd.Get(), at.name);
        if (text.empty()) {
            continue;  // no link any longer: look again
        }
        if (OnProc(folder->fd.Get())) {
            named = ThroughProcLink(folder->fd.Get(), at.name, text);
        }
        where = std::move(text);
        base = std::move(folder);
    }
    throw FileError::FromErrno(ELOOP);
}

void SyncFolder(const Folder& folder) {
    if (::fsync(folder.fd.Get()) != 0) {
        ThrowErrno();
    }
}

Replacement::Replacement(const Target& target) : folder_(target.folder) {
    const int folder = folder_->fd.Get();
    if (!folder_->readable) {
        throw FileError::FromErrno(EACCES);
    }
    // The rename would fail only after the copy got its name, and in an
    // append-only folder that name could not be removed again.
    const unsigned flags = InodeFlags(target.file.fd.Get());
    if (ForbidsReplacing(folder_->flags) || ForbidsReplacing(flags)) {
        throw FileError::FromErrno(EPERM);
    }
    if (StickyForbidsReplacing(*folder_, target.file.st)) {
        throw FileError::FromErrno(EACCES);
    }
    if (CanNameUnnamedFiles()) {
        fd_ = files::Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!fd_.Valid() && !NoUnnamedFiles(errno)) {
            ThrowErrno();
        }
        unnamed_ = fd_.Valid();
    }
    while (!unnamed_ && !fd_.Valid()) {
        std::string name = TemporaryName();
        fd_ = files::Fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd_.Valid()) {
            name_ = std::move(name);
        } else if (errno != EEXIST) {
            ThrowErrno();
        }
    }
    if (::fstat(fd_.Get(), &state_) != 0) {
        ThrowErrno();
    }
    KeepInodeFlags(fd_.Get(), flags);
}

Replacement::~Replacement() {
    if (!committed_ && !name_.empty()) {
        fd_ = files::Fd();
        ::unlinkat(folder_->fd.Get(), name_.c_str(), 0);
    }
}

mode_t KeptMode(const struct stat& copy, const struct stat& like) {
    mode_t mode = like.st_mode & 07777;
    // The kernel drops these bits when another user writes a file in place;
    // a copy that another user or group owns must not carry them either.
    if (copy.st_uid != like.st_uid || copy.st_gid != like.st_gid) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    // The group's rights were granted to the file's group, not to the one
    // the copy got (the folder's, or the user's own): that group gets none.
    // With an ACL these bits are its mask, so its named entries lapse too.
    if (copy.st_gid != like.st_gid) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    return mode;
}

// Owner first: changing it clears the set-id bits and file capabilities,
// which the attributes and fchmod then set.
void Replacement::Finish(int attributesFrom, const struct stat& like) {
    KeepOwnerAndGroup(fd_.Get(), state_, like);
    struct stat owned {};
    if (::fstat(fd_.Get(), &owned) != 0) {
        ThrowErrno();
    }
    KeepExtendedAttributes(attributesFrom, fd_.Get(), folder_->defaultAcl);
    if (::fchmod(fd_.Get(), KeptMode(owned, like)) != 0) {
        ThrowErrno();
    }
}

void Replacement::Flush() {
    if (::fsync(fd_.Get()) != 0) {
        ThrowErrno();
    }
}

bool Replacement::SyncFileSystem() { return ::syncfs(fd_.Get()) == 0; }

std::string Replacement::LinkUnderTemporaryName(int fromFolder, const std::string& from, int flags) {
    for (;;) {
        std::string name = TemporaryName();
        if (::linkat(fromFolder, from.c_str(), folder_->fd.Get(), name.c_str(), flags) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            ThrowErrno();
        }
    }
}

struct stat Replacement::Commit(const std::string& given, const Target& target, const std::string& backupSuffix,
                                int original, bool stateAfter) {
    const int folder = folder_->fd.Get();
    // A change in the moment between this check and the rename still goes
    // unseen; a change before it wins over the text read earlier. The path
    // is looked at as well as the name in the folder: a folder swapped for
    // another since the file was opened leaves the path naming another file.
    struct stat now {};
    if (::stat(given.c_str(), &now) != 0) {
        if (errno == ENOENT) {
            ThrowErrno();
        }
        throw FileError(FileFault::ChangedMeanwhile);
    }
    if (!SameFile(now, target.file.st)) {
        throw FileError(FileFault::ChangedMeanwhile);
    }
    if (::fstatat(folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        ThrowErrno();
    }
    if (!SameState(now, target.file.st)) {
        throw FileError(FileFault::ChangedMeanwhile);
    }
    // A backup made here is taken back when the copy cannot be put in
    // place: a file that fails leaves nothing behind.
    const std::string backupName = target.name + backupSuffix;
    std::string olderBackup;  // where an older backup waits, swapped out
    bool madeBackup = false;
    if (!backupSuffix.empty()) {
        // Only a file is swapped out of the backup's name: a folder there
        // could not be removed afterwards. The page itself is a file, so
        // this is the refusal a rename over that folder has always given.
        struct stat there {};
        if (::fstatat(folder, backupName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) {
            throw FileError(FileFault::AccessDenied, EISDIR);
        }
        // The inode that was read, not whatever the name holds by now.
        const std::string backup = original >= 0 && CanNameUnnamedFiles()
                                       ? LinkUnderTemporaryName(AT_FDCWD, ProcPath(original), AT_SYMLINK_FOLLOW)
                                       : LinkUnderTemporaryName(folder, target.name, 0);
        if (::renameat2(folder, backup.c_str(), folder, backupName.c_str(), RENAME_EXCHANGE) == 0) {
            olderBackup = backup;
        } else if (errno == ENOENT || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // No older backup, or a file system that cannot swap names.
            if (::renameat(folder, backup.c_str(), folder, backupName.c_str()) != 0) {
                const int err = errno;
                ::unlinkat(folder, backup.c_str(), 0);
                throw FileError::FromErrno(err);
            }
        } else {
            const int err = errno;
            ::unlinkat(folder, backup.c_str(), 0);
            throw FileError::FromErrno(err);
        }
        madeBackup = true;
    }
    try {
        if (unnamed_) {
            name_ = LinkUnderTemporaryName(AT_FDCWD, ProcPath(fd_.Get()), AT_SYMLINK_FOLLOW);
        }
        fd_.Close();
        if (::renameat(folder, name_.c_str(), folder, target.name.c_str()) != 0) {
            ThrowErrno();
        }
    } catch (...) {
        if (madeBackup) {
            if (olderBackup.empty() ||
                ::renameat2(folder, olderBackup.c_str(), folder, backupName.c_str(), RENAME_EXCHANGE) == 0) {
                ::unlinkat(folder, olderBackup.empty() ? backupName.c_str() : olderBackup.c_str(), 0);
            }
        }
        throw;
    }
    if (!olderBackup.empty()) {
        ::unlinkat(folder, olderBackup.c_str(), 0);
    }
    committed_ = true;
    if (!stateAfter) {
        return {};
    }
    // The file is replaced by now; a failing stat only leaves the state
    // unknown (no inode), which later compares as changed.
    struct stat left {};
    if (::fstatat(folder, target.name.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0) {
        left = {};
    }
    return left;
}

}  // namespace veradiroz::files
