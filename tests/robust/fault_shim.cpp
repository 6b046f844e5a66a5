// Preloaded into a program under test (LD_PRELOAD), this library counts the
// program's file system calls and can disturb the N-th of them. Settings
// come from the environment (an open that makes an unnamed file, O_TMPFILE,
// counts as "open_tmpfile"):
//   VERADIROZ_FAULT_LOG     file that gets one line "NAME" per counted call
//   VERADIROZ_FAULT_CALL    count only calls of this name (all when unset)
//   VERADIROZ_FAULT_AT      the call (from 1) to disturb; none when unset
//   VERADIROZ_FAULT_ACTION  what to do right before that call:
//     kill          SIGKILL the process (a crash or power cut at that point)
//     errno=E       fail the call with errno E instead of making it
//     short         from that call on, read and write move one byte a call
//     delete        unlink VERADIROZ_FAULT_PATH, then make the call
//     append        append "changed" to VERADIROZ_FAULT_PATH, then make the call
//     replace       put a new file "replaced" at VERADIROZ_FAULT_PATH, then make the call
//     pause         write a byte to the FIFO VERADIROZ_FAULT_PATH.paused, wait for one
//                   from the FIFO VERADIROZ_FAULT_PATH.go, then make the call: the test
//                   acts at exactly that point of the run (see PausedRun)
//   VERADIROZ_FAULT_IGNORE  NAME or NAME:N: calls of that name (all, or the first N)
//                   do nothing and report success, as on a system where they
//                   have no effect; they are neither counted nor disturbed
// The shim writes and kills with raw system calls so that it never counts
// or disturbs itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Settings {
    bool loaded = false;
    int logFd = -1;
    const char* call = nullptr;
    long at = -1;
    const char* action = "";
    const char* path = nullptr;
    long counted = 0;
    bool shortIo = false;
    const char* ignored = nullptr;  // the name, up to ignoredLength
    std::size_t ignoredLength = 0;
    long ignoreLeft = -1;  // calls still to ignore; -1: every one
};

Settings& State() {
    static Settings s;
    if (!s.loaded) {
        s.loaded = true;
        if (const char* log = std::getenv("VERADIROZ_FAULT_LOG")) {
            s.logFd =
                static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        }
        s.call = std::getenv("VERADIROZ_FAULT_CALL");
        if (const char* at = std::getenv("VERADIROZ_FAULT_AT")) {
            s.at = std::strtol(at, nullptr, 10);
        }
        if (const char* action = std::getenv("VERADIROZ_FAULT_ACTION")) {
            s.action = action;
        }
        s.path = std::getenv("VERADIROZ_FAULT_PATH");
        if (const char* ignore = std::getenv("VERADIROZ_FAULT_IGNORE")) {
            s.ignored = ignore;
            const char* colon = std::strchr(ignore, ':');
            s.ignoredLength = colon != nullptr ? static_cast<std::size_t>(colon - ignore) : std::strlen(ignore);
            if (colon != nullptr) {
                s.ignoreLeft = std::strtol(colon + 1, nullptr, 10);
            }
        }
    }
    return s;
}

// True when this call of name is to be skipped as if it had succeeded.
bool Ignored(const char* name) {
    Settings& s = State();
    if (s.ignored == nullptr || std::strlen(name) != s.ignoredLength ||
        std::strncmp(s.ignored, name, s.ignoredLength) != 0 || s.ignoreLeft == 0) {
        return false;
    }
    if (s.ignoreLeft > 0) {
        --s.ignoreLeft;
    }
    return true;
}

void RawWrite(int fd, const char* text, std::size_t size) { ::syscall(SYS_write, fd, text, size); }

int RawOpen(const char* path, int flags) {
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0644));
}

// Opening a FIFO blocks until the other end is opened, so the two opens are the meeting points
// with the test. The order matters: ".paused" announces the stop first, and only then does the
// process wait on ".go". With base "/tmp/x" the names are "/tmp/x.paused" and "/tmp/x.go".
void Pause(const char* base) {
    char fifo[4096];
    std::snprintf(fifo, sizeof fifo, "%s.paused", base);
    int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, fifo, O_WRONLY | O_CLOEXEC));
    RawWrite(fd, "p", 1);
    ::syscall(SYS_close, fd);
    std::snprintf(fifo, sizeof fifo, "%s.go", base);
    fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, fifo, O_RDONLY | O_CLOEXEC));
    char go = 0;
    ::syscall(SYS_read, fd, &go, 1);
    ::syscall(SYS_close, fd);
}

// Handles the actions that need a path. Without one, or with an action not listed here, nothing is
// disturbed and the intercepted call simply goes ahead.
void Disturb(const Settings& s) {
    if (s.path == nullptr) {
        return;
    }
    if (std::strcmp(s.action, "pause") == 0) {
        Pause(s.path);
    } else if (std::strcmp(s.action, "delete") == 0) {
        ::syscall(SYS_unlinkat, AT_FDCWD, s.path, 0);
    } else if (std::strcmp(s.action, "append") == 0) {
        // There is no O_CREAT, so appending never brings a missing file back.
        const int fd = RawOpen(s.path, O_WRONLY | O_APPEND);
        RawWrite(fd, "changed", 7);
        ::syscall(SYS_close, fd);
    } else if (std::strcmp(s.action, "replace") == 0) {
        char fresh[4096];
        // The new file is built beside the target, so the rename stays in one directory and swaps
        // it in as a single step. The path then names a different file, while descriptors already
        // open still refer to the old one.
        std::snprintf(fresh, sizeof fresh, "%s.fresh", s.path);
        const int fd = RawOpen(fresh, O_WRONLY | O_CREAT | O_TRUNC);
        RawWrite(fd, "replaced", 8);
        ::syscall(SYS_close, fd);
        ::syscall(SYS_renameat, AT_FDCWD, fresh, AT_FDCWD, s.path);
    }
}

// Counts the call; true when it must fail with errno already set.
bool Intercept(const char* name) {
    Settings& s = State();
    // Calls of other names are neither counted nor logged, so the position to disturb is relative
    // to the chosen name: "write" with 2 means the second write, however many reads come between.
    if (s.call != nullptr && std::strcmp(s.call, name) != 0) {
        return false;
    }
    ++s.counted;
    // The line is written before any disturbance, so a call at which the process is killed is
    // still the last one in the log.
    if (s.logFd >= 0) {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%s\n", name);
        RawWrite(s.logFd, line, static_cast<std::size_t>(n));
    }
    // Equality makes the disturbance happen once. With errno=4 on the first read, that read fails
    // and a retry, counted as 2, reaches the real function.
    if (s.counted != s.at) {
        return false;
    }
    if (std::strcmp(s.action, "kill") == 0) {
        ::syscall(SYS_kill, ::syscall(SYS_getpid), SIGKILL);
    } else if (std::strncmp(s.action, "errno=", 6) == 0) {
        // Skips the six characters of "errno=", so "errno=28" gives 28. Returning at once keeps
        // later work from overwriting errno before the caller sees it.
        errno = std::atoi(s.action + 6);
        return true;
    } else if (std::strcmp(s.action, "short") == 0) {
        // The flag is never cleared, and the call that sets it is already shortened, since read
        // and write test it after Intercept.
        s.shortIo = true;
    } else {
        Disturb(s);
    }
    return false;
}

// RTLD_NEXT searches the libraries loaded after this one, so the lookup finds the real function
// and not the wrapper, which would call itself forever. Each wrapper keeps the result in a static,
// so the search is done once.
template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// O_TMPFILE contains the O_DIRECTORY bit, so all its bits must be compared. A plain non-zero test
// would count opening a folder as "open_tmpfile".
const char* OpenName(int flags) { return (flags & O_TMPFILE) == O_TMPFILE ? "open_tmpfile" : "open"; }

mode_t ModeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// A macro, because the return has to leave the wrapper itself. The failure value follows the
// wrapped function: nullptr for realpath, -1 for the others.
#define VERADIROZ_FAIL_WITH(name, failure) \
    if (Intercept(name)) {                 \
        return failure;                    \
    }

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    VERADIROZ_FAIL_WITH(OpenName(flags), -1);
    static auto next = Next<int (*)(const char*, int, ...)>("open");
    return next(path, flags, mode);
}

// Counts under the same names as open but forwards to its own symbol, so a test needs no knowledge
// of which variant the program was built with.
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    VERADIROZ_FAIL_WITH(OpenName(flags), -1);
    static auto next = Next<int (*)(const char*, int, ...)>("open64");
    return next(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    VERADIROZ_FAIL_WITH(OpenName(flags), -1);
    static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return next(dirfd, path, flags, mode);
}

int mkostemp(char* path, int flags) {
    VERADIROZ_FAIL_WITH("mkostemp", -1);
    static auto next = Next<int (*)(char*, int)>("mkostemp");
    return next(path, flags);
}

char* realpath(const char* path, char* resolved) {
    VERADIROZ_FAIL_WITH("realpath", nullptr);
    static auto next = Next<char* (*)(const char*, char*)>("realpath");
    return next(path, resolved);
}

ssize_t read(int fd, void* buffer, size_t size) {
    VERADIROZ_FAIL_WITH("read", -1);
    static auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    // A request for 4096 bytes becomes 1, while 0 stays 0. The caller sees an ordinary partial
    // read and has to loop for the rest.
    return next(fd, buffer, State().shortIo && size > 1 ? 1 : size);
}

ssize_t write(int fd, const void* data, size_t size) {
    VERADIROZ_FAIL_WITH("write", -1);
    static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    // Uses the same flag as read, so "short" set off by a read shortens later writes too, and the
    // other way round.
    return next(fd, data, State().shortIo && size > 1 ? 1 : size);
}

int close(int fd) {
    // An injected failure returns before the real close, so the descriptor stays open.
    VERADIROZ_FAIL_WITH("close", -1);
    static auto next = Next<int (*)(int)>("close");
    return next(fd);
}

int fstat(int fd, struct stat* st) {
    VERADIROZ_FAIL_WITH("fstat", -1);
    static auto next = Next<int (*)(int, struct stat*)>("fstat");
    return next(fd, st);
}

int stat(const char* path, struct stat* st) {
    VERADIROZ_FAIL_WITH("stat", -1);
    static auto next = Next<int (*)(const char*, struct stat*)>("stat");
    return next(path, st);
}

int lstat(const char* path, struct stat* st) {
    VERADIROZ_FAIL_WITH("lstat", -1);
    static auto next = Next<int (*)(const char*, struct stat*)>("lstat");
    return next(path, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    VERADIROZ_FAIL_WITH("fstatat", -1);
    static auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return next(dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    // Shares its name, and so its count, with fstatat.
    VERADIROZ_FAIL_WITH("fstatat", -1);
    static auto next = Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
    return next(dirfd, path, st, flags);
}

ssize_t readlinkat(int dirfd, const char* path, char* buffer, size_t size) {
    VERADIROZ_FAIL_WITH("readlink", -1);
    static auto next = Next<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
    return next(dirfd, path, buffer, size);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    VERADIROZ_FAIL_WITH("fsetxattr", -1);
    static auto next = Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    return next(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
    VERADIROZ_FAIL_WITH("fremovexattr", -1);
    static auto next = Next<int (*)(int, const char*)>("fremovexattr");
    return next(fd, name);
}

int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    VERADIROZ_FAIL_WITH("fcntl", -1);
    static auto next = Next<int (*)(int, int, ...)>("fcntl");
    return next(fd, command, argument);
}

int fchown(int fd, uid_t owner, gid_t group) {
    VERADIROZ_FAIL_WITH("fchown", -1);
    static auto next = Next<int (*)(int, uid_t, gid_t)>("fchown");
    return next(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
    VERADIROZ_FAIL_WITH("fchmod", -1);
    static auto next = Next<int (*)(int, mode_t)>("fchmod");
    return next(fd, mode);
}

int fsync(int fd) {
    VERADIROZ_FAIL_WITH("fsync", -1);
    static auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

int fdatasync(int fd) {
    VERADIROZ_FAIL_WITH("fdatasync", -1);
    static auto next = Next<int (*)(int)>("fdatasync");
    return next(fd);
}

int rename(const char* from, const char* to) {
    VERADIROZ_FAIL_WITH("rename", -1);
    static auto next = Next<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    // Counted together with plain rename, so a position in the run covers both forms. The link and
    // unlink pairs work the same way.
    VERADIROZ_FAIL_WITH("rename", -1);
    static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return next(fromDir, from, toDir, to);
}

int link(const char* from, const char* to) {
    VERADIROZ_FAIL_WITH("link", -1);
    static auto next = Next<int (*)(const char*, const char*)>("link");
    return next(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    VERADIROZ_FAIL_WITH("link", -1);
    static auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(fromDir, from, toDir, to, flags);
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
    if (Ignored("sync_file_range")) {
        return 0;
    }
    VERADIROZ_FAIL_WITH("sync_file_range", -1);
    static auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    return next(fd, offset, length, flags);
}

int syncfs(int fd) {
    VERADIROZ_FAIL_WITH("syncfs", -1);
    static auto next = Next<int (*)(int)>("syncfs");
    return next(fd);
}

int unlink(const char* path) {
    VERADIROZ_FAIL_WITH("unlink", -1);
    static auto next = Next<int (*)(const char*)>("unlink");
    return next(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    // Removing a folder through AT_REMOVEDIR also counts as "unlink", since the flags are not
    // looked at.
    VERADIROZ_FAIL_WITH("unlink", -1);
    static auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    return next(dirfd, path, flags);
}

int ftruncate(int fd, off_t length) {
    VERADIROZ_FAIL_WITH("ftruncate", -1);
    static auto next = Next<int (*)(int, off_t)>("ftruncate");
    return next(fd, length);
}

}  // extern "C"
