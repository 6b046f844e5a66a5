// What a converted copy keeps of the file it replaces besides its text:
// owner and group, extended attributes (ACLs and security labels among
// them), inode flags and permission bits. Each failure raises FileError.
#pragma once

#include <sys/stat.h>

namespace veradiroz::files {

// The inode flags of the file open at fd (FS_IOC_GETFLAGS: chattr's "A",
// "d", "c" ...); 0 where its file system has none.
[[nodiscard]] unsigned InodeFlags(int fd);

// True for flags under which no rename may replace the file or add to the
// folder and remove again: append-only and immutable.
[[nodiscard]] bool ForbidsReplacing(unsigned flags);

// Gives the new, still empty file at fd those of `flags` that a copy keeps,
// each where this process may set it; the others are dropped. Before any
// data: some (no copy-on-write, compression) act only on data written later.
void KeepInodeFlags(int fd, unsigned flags);

// Gives the copy at `to` the owner and group of `like` where this process
// may: the owner only with the privilege to give files away, the group
// also where the user belongs to it (as `sed -i` keeps it). `now` is the
// copy's state.
void KeepOwnerAndGroup(int to, const struct stat& now, const struct stat& like);

// True when new files in the folder at fd inherit an ACL (a default ACL);
// also when that cannot be told.
[[nodiscard]] bool HasDefaultAcl(int folder);

// Gives the copy at `to` every extended attribute of the file at `from` in
// every namespace this process may write, its access ACL among them, and
// removes an access ACL that `from` lacks (one the copy inherited from its
// folder's default ACL; inherited tells whether it may have). An attribute
// only privilege may set (trusted.*, file capabilities) is dropped without
// it; every other failure, such as an ACL or a security label that cannot
// be set, raises FileError, since the copy could otherwise be open to more
// than the file was.
void KeepExtendedAttributes(int from, int to, bool inherited);

}  // namespace veradiroz::files
