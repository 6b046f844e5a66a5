// Extended attributes are copied with the system calls themselves, not
// with libacl and libattr: one pass over the names covers ACLs, security
// labels, capabilities and user attributes alike, and an ACL copied as its
// raw attribute is the original's exactly (named entries, mask and all).
// libattr's attr_copy_fd would leave the ACLs out for libacl to do, and
// neither library removes an ACL the copy inherited from its folder.
#include "files/metadata.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/descriptors.h"

namespace veradiroz::files {

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// What chattr sets on a file and a copy can carry. Append-only and
// immutable files are refused before a copy is made; the rest (extents,
// inline data, encryption, verity ...) belongs to how the file system
// stores the inode and cannot be set.
constexpr unsigned kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                                FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL | FS_DAX_FL;

bool NotSupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOTTY || err == ENOSYS; }

bool SetFlags(int fd, unsigned flags) {
    int value = static_cast<int>(flags);  // the call takes an int, whatever its name says
    return ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
}

// The attribute names of the file at fd, each ending in '\0'.
std::string Names(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (NotSupported(errno)) {
                return {};
            }
            ThrowErrno();
        }
        if (size == 0) {
            return {};
        }
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) {  // grew since it was measured
            ThrowErrno();
        }
    }
}

std::vector<std::string> Split(const std::string& names) {
    std::vector<std::string> list;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        const std::size_t stop = end == std::string::npos ? names.size() : end;
        if (stop > at) {
            list.emplace_back(names, at, stop - at);
        }
        at = stop + 1;
    }
    return list;
}

// Nothing when the file has no such attribute (any longer).
std::optional<std::string> Value(int fd, const std::string& name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) {
                return std::nullopt;
            }
            ThrowErrno();
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno == ENODATA) {
            return std::nullopt;
        }
        if (errno != ERANGE) {
            ThrowErrno();
        }
    }
}

// Only privilege may set these; a copy made without it loses them, as any
// copy by this user would. Dropping them takes rights away, never adds any.
bool OnlyPrivilegeMaySet(std::string_view name) {
    return name.starts_with("trusted.") || name == "security.capability";
}

}  // namespace

unsigned InodeFlags(int fd) {
    int value = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
        return 0;
    }
    return static_cast<unsigned>(value);
}

bool ForbidsReplacing(unsigned flags) { return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0; }

void KeepInodeFlags(int fd, unsigned flags) {
    const unsigned wanted = flags & kKeptFlags;
    if (wanted == 0) {
        return;
    }
    const unsigned now = InodeFlags(fd);
    if ((now & wanted) == wanted || SetFlags(fd, now | wanted)) {
        return;
    }
    // Some flags need a privilege or a file system that knows them; the
    // others are still kept, one at a time.
    unsigned kept = now;
    for (unsigned rest = wanted & ~now; rest != 0; rest &= rest - 1) {
        const unsigned flag = rest & (~rest + 1);
        if (SetFlags(fd, kept | flag)) {
            kept |= flag;
        }
    }
}

void KeepOwnerAndGroup(int to, const struct stat& now, const struct stat& like) {
    if (now.st_uid == like.st_uid && now.st_gid == like.st_gid) {
        return;
    }
    if (::fchown(to, like.st_uid, like.st_gid) == 0) {
        return;
    }
    if (errno != EPERM) {
        ThrowErrno();
    }
    if (now.st_gid != like.st_gid && ::fchown(to, static_cast<uid_t>(-1), like.st_gid) != 0 && errno != EPERM) {
        ThrowErrno();
    }
}

bool HasDefaultAcl(int folder) {
    if (::fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0) {
        return true;
    }
    return errno != ENODATA && !NotSupported(errno);
}

void KeepExtendedAttributes(int from, int to, bool inherited) {
    const std::vector<std::string> wanted = Split(Names(from));
    if (wanted.empty() && !inherited) {
        return;  // the copy has nothing to take and nothing to lose
    }
    const std::vector<std::string> present = Split(Names(to));
    for (const std::string& name : wanted) {
        const std::optional<std::string> value = Value(from, name);
        if (!value) {
            continue;
        }
        if (std::find(present.begin(), present.end(), name) != present.end() && Value(to, name) == value) {
            continue;  // a label the copy was given as it was made, say
        }
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
            if (OnlyPrivilegeMaySet(name) && (errno == EPERM || errno == EACCES)) {
                continue;
            }
            ThrowErrno();
        }
    }
    const auto has = [](const std::vector<std::string>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (has(present, kAccessAcl) && !has(wanted, kAccessAcl) &&
        ::fremovexattr(to, std::string(kAccessAcl).c_str()) != 0 && errno != ENODATA) {
        ThrowErrno();
    }
}

}  // namespace veradiroz::files
