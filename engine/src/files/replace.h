// The safe replace of one file: the new text is written to a copy in the
// file's own folder, which gets the original's owner, extended attributes
// (ACLs among them), inode flags and permission bits, reaches the disk, and
// is then renamed over the original. The original is never removed first;
// until the rename it stays as it was.
//
// The file is found once, by its path; from then on its folder is held
// open and every step names the file by that folder's descriptor and the
// name in it, so a folder swapped for another (or for a link) meanwhile
// cannot make the copy land elsewhere, and no path grows past PATH_MAX.
//
// Where the file system can make unnamed files (O_TMPFILE), the copy has no
// name until right before its rename, so a crash leaves at most the one
// copy that was being put in place. Elsewhere it is a hidden file
// ".veradiroz-XXXXXX" from the start.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "files/descriptors.h"

namespace veradiroz::files {

// The same file: the same inode on the same device, whatever the paths.
[[nodiscard]] bool SameFile(const struct stat& a, const struct stat& b);
// The same file, not written, truncated or chmod'ed since `before` was taken.
[[nodiscard]] bool SameState(const struct stat& now, const struct stat& before);

struct Folder {
    Fd fd;
    struct stat st {};
    // False for a folder this user may search but not read: it can be
    // looked in, but not flushed, so nothing is replaced in it.
    bool readable = false;
    unsigned flags = 0;       // its inode flags (append-only, immutable ...)
    bool defaultAcl = false;  // whether new files in it may inherit an ACL
};

// A file found for replacing.
struct Target {
    std::shared_ptr<const Folder> folder;  // holds the file's name
    std::string name;                      // in that folder; never a symbolic link
    OpenedFile file;                       // open for reading; st as it was read
};

// Finds the file at path and opens it for reading. A symbolic link at the
// end of the path is followed from its own folder, link by link, so that
// the file is replaced where it lies and the link stays a link; a link of
// /proc (such as /dev/stdin) is taken for the file it names, unless that
// file is deleted (FileError 2). Raises FileError for a path that names no
// regular file (5), a file this user may not write (5), and any failure.
// Shares `previous` when the path leads to that folder: a run over many
// files of one folder opens it once.
//
// Dirty pages of the file are written back first: a program writing to it
// through a shared mapping then faults on its next write, which gives the
// file a new modification time, so the final check sees that write too.
[[nodiscard]] Target OpenTarget(const std::string& path, const std::shared_ptr<const Folder>& previous);

// Makes the folder's entries durable (fsync).
void SyncFolder(const Folder& folder);

// The permission bits a copy owned as `copy` is gets for a file like `like`.
[[nodiscard]] mode_t KeptMode(const struct stat& copy, const struct stat& like);

class Replacement {
public:
    // A new, empty copy in the target's folder with the target's inode
    // flags where they can be set. A folder or file that forbids the
    // rename (append-only, immutable) or cannot be flushed is refused
    // here, before anything is written.
    explicit Replacement(const Target& target);
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // Removes the copy unless it was put in place.
    ~Replacement();

    [[nodiscard]] int Descriptor() const { return fd_.Get(); }
    [[nodiscard]] bool Named() const { return !unnamed_; }
    [[nodiscard]] dev_t Device() const { return state_.st_dev; }
    // The copy's inode as it was made.
    [[nodiscard]] const struct stat& State() const { return state_; }

    // Gives the copy the owner and group (as far as allowed) and permission
    // bits of `like`, and the extended attributes of the file at
    // attributesFrom (see metadata.h). Where the copy's owner or group
    // differs from like's, it loses the set-user-ID and set-group-ID bits;
    // where its group differs, the group's bits (the ACL mask) too.
    // Access never widens.
    void Finish(int attributesFrom, const struct stat& like);

    // Makes the copy durable on its own (fsync).
    void Flush();
    // One flush of the copy's whole file system. It reports a write error
    // of any file on it since the copy was opened; errno is left set on
    // failure.
    [[nodiscard]] bool SyncFileSystem();

    // Puts the copy in the target's place, unless the file is no longer as
    // target.file.st shows it, or the given path no longer leads to it:
    // another program's change since then wins, and FileError 5 (2 when
    // the file is gone) is raised instead. With a backupSuffix, the
    // original (the inode open at original, or the one at the name when
    // -1) is first kept as NAME+SUFFIX in the same folder (a hard link, no
    // copy), replacing an older file there in one step. With stateAfter,
    // gives the state of the file now at the target.
    struct stat Commit(const std::string& given, const Target& target, const std::string& backupSuffix, int original,
                       bool stateAfter);

private:
    std::string LinkUnderTemporaryName(int fromFolder, const std::string& from, int flags);

    std::shared_ptr<const Folder> folder_;
    files::Fd fd_;
    bool unnamed_ = false;
    std::string name_;      // the copy's temporary name in the folder while it has one
    struct stat state_ {};  // of the copy when made
    bool committed_ = false;
};

}  // namespace veradiroz::files
