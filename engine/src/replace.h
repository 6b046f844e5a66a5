// The safe replace of one file: the new text is written to a copy in the
// file's own folder, which gets the original's owner and permission bits,
// reaches the disk, and is then renamed over the original. The original is
// never removed first; until the rename it stays as it was.
//
// Where the file system can make unnamed files (O_TMPFILE), the copy has no
// name until right before its rename, so a crash leaves at most the one
// copy that was being put in place. Elsewhere it is a hidden file
// ".veradiroz-XXXXXX" from the start.
#pragma once

#include <sys/stat.h>

#include <string>

#include "descriptors.h"

namespace veradiroz::detail {

// The same file: the same inode on the same device, whatever the paths.
[[nodiscard]] bool SameFile(const struct stat& a, const struct stat& b);
// The same file, not written, truncated or chmod'ed since `before` was taken.
[[nodiscard]] bool SameState(const struct stat& now, const struct stat& before);

[[nodiscard]] std::string ResolvedPath(const std::string& path);
[[nodiscard]] std::string FolderOf(const std::string& absolutePath);
void SyncFolder(const std::string& folder);

// Opens the file to be replaced and asks the system whether this user may
// write it, without changing it.
[[nodiscard]] OpenedFile OpenTarget(const std::string& resolvedPath);

class Replacement {
public:
    // A new, empty copy in the folder of target (a resolved path).
    explicit Replacement(std::string target);
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // Removes the copy unless it was put in place.
    ~Replacement();

    [[nodiscard]] int Descriptor() const { return fd_.Get(); }
    [[nodiscard]] bool Named() const { return !unnamed_; }
    [[nodiscard]] dev_t Device() const { return state_.st_dev; }

    // Gives the copy the owner, group and permission bits of `like`.
    void Finish(const struct stat& like);

    // Makes the copy durable on its own (fsync).
    void Flush();
    // One flush of the copy's whole file system. It reports a write error
    // of any file on it since the copy was opened; errno is left set on
    // failure.
    [[nodiscard]] bool SyncFileSystem();

    // Puts the copy in the target's place, unless the target is no longer
    // as `before` shows it: another program's change since then wins, and
    // FileError 5 (2 when the file was deleted) is raised instead. With a
    // backupPath, the original is kept under that name first (a hard link,
    // no copy), replacing an older file there in one step. With stateAfter,
    // gives the state of the file now at the target.
    struct stat Commit(const struct stat& before, const std::string& backupPath, bool stateAfter);

private:
    std::string LinkUnderTemporaryName(const std::string& from, bool fromDescriptor);

    std::string target_;
    std::string folder_;
    detail::Fd fd_;
    bool unnamed_ = false;
    std::string name_;      // the copy's temporary name while it has one
    struct stat state_ {};  // of the copy when made
    bool committed_ = false;
};

}  // namespace veradiroz::detail
