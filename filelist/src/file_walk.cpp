#include "veradiroz/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <set>
#include <utility>

#include "veradiroz/file_error.h"

namespace veradiroz {

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::optional<FileId> IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> IdOfFd(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino};
}

// Closes a descriptor when it goes; -1 holds none.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    ~Fd() { Reset(); }
    [[nodiscard]] int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Descriptors that only name a folder need no right to read it: a folder
// the user may pass through but not list still tells where it lies.
constexpr int kPathOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kListing = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

Fd Parent(int fd) { return Fd(::openat(fd, "..", kPathOnly)); }

// The folder that holds what the link `name` in `folder` finally names,
// following links that name links; empty when a step cannot be taken.
// Links are read one at a time relative to their own folder, so no path is
// ever longer than a link's text.
Fd FolderOfTarget(int folder, const std::string& name) {
    Fd at(::openat(folder, ".", kPathOnly));
    std::string leaf = name;
    for (int hops = 0; hops < 40 && at.Get() >= 0; ++hops) {
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(at.Get(), leaf.c_str(), text, sizeof text);
        if (length < 0) {
            // EINVAL: no link, so `at` holds the file itself.
            return errno == EINVAL ? std::move(at) : Fd();
        }
        const std::string target(text, static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        const std::string part = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        leaf = slash == std::string::npos ? target : target.substr(slash + 1);
        at = Fd(::openat(at.Get(), part.c_str(), kPathOnly));
        if (leaf.empty() || leaf == "." || leaf == "..") {
            // A folder after all; the caller asks about it as one.
            return Fd();
        }
    }
    return Fd();
}

// True when `fd` is the folder `root` or lies below it. Climbing by ".."
// from the folder itself asks the file system, not the text of a path, so
// "a/../../x" and links on the way are judged by where they lead.
bool IsWithin(Fd fd, const FileId& root) {
    std::optional<FileId> id = IdOfFd(fd.Get());
    while (id) {
        if (*id == root) {
            return true;
        }
        Fd up = Parent(fd.Get());
        const std::optional<FileId> upId = IdOfFd(up.Get());
        if (!upId || *upId == *id) {
            return false;  // "/" is its own parent
        }
        fd = std::move(up);
        id = upId;
    }
    return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string JoinPath(const std::string& folder, const char* name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + '/' + name;
}

constexpr const char* kLeadsOutside = "Verknüpfung führt aus dem Ordner hinaus, übergangen.";
constexpr const char* kLeadsAround = "Verknüpfung auf einen Ordner, der den gewählten enthält, übergangen.";
// Another folder than the one judged stands at its place.
FileError MovedAway(const std::string& path) {
    return FileError(FileFault::ChangedMeanwhile, 0, "Ordner wurde während der Suche verschoben.").WithPath(path);
}

// Searches a tree through descriptors, one folder relative to the one
// above, so that no path handed to the system grows with the depth: pages
// far below PATH_MAX are found like any other. Only the folder being read
// is held open on the way down; its parent is found again by "..", and
// checked to be the folder that was left.
class Walk {
public:
    Walk(AddPlan& plan, const std::function<bool()>& keepGoing, Links links)
        : plan_(plan), keepGoing_(keepGoing), links_(links) {}

    // Every file below the chosen folder, sorted by path; false when told
    // to stop.
    bool Root(const std::string& path, std::vector<std::string>& found) {
        Fd fd(::open(path.c_str(), kListing));
        const std::optional<FileId> id = IdOfFd(fd.Get());
        if (fd.Get() < 0 || !id) {
            plan_.failures.push_back(FileError::FromErrno(errno).WithPath(path));
            // Met again below another chosen folder, it is not said twice.
            if (const std::optional<FileId> known = IdOf(path)) {
                searched_.insert(*known);
            }
            return true;
        }
        root_ = *id;
        around_.clear();
        for (Fd up = Parent(fd.Get()); up.Get() >= 0;) {
            const std::optional<FileId> upId = IdOfFd(up.Get());
            if (!upId || !around_.insert(*upId).second) {
                break;
            }
            up = Parent(up.Get());
        }
        return Folder(fd, path, *id, found);
    }

private:
    struct Subfolder {
        std::string name;
        FileId id;
        bool throughLink;
        friend bool operator<(const Subfolder& a, const Subfolder& b) { return a.name < b.name; }
    };

    // `fd` is the open folder `path`; it is open again, or -1, on return.
    bool Folder(Fd& fd, const std::string& path, const FileId& id, std::vector<std::string>& found) {
        if (keepGoing_ && !keepGoing_()) {
            return false;
        }
        if (!searched_.insert(id).second) {
            return true;
        }
        std::vector<Subfolder> subfolders;
        const std::size_t linksBefore = plan_.passedOver.size();
        const bool listed = List(fd.Get(), path, subfolders, found);
        std::sort(plan_.passedOver.begin() + static_cast<std::ptrdiff_t>(linksBefore), plan_.passedOver.end(),
                  [](const FileFailure& a, const FileFailure& b) { return a.path < b.path; });
        if (!listed) {
            return true;
        }
        // In path order, so that of two links to one folder the first name is kept.
        std::sort(subfolders.begin(), subfolders.end());
        for (const Subfolder& sub : subfolders) {
            if (searched_.count(sub.id) != 0) {
                continue;
            }
            const std::string subPath = JoinPath(path, sub.name.c_str());
            Fd child(::openat(fd.Get(), sub.name.c_str(), kListing | (sub.throughLink ? 0 : O_NOFOLLOW)));
            if (child.Get() < 0) {
                plan_.failures.push_back(FileError::FromErrno(errno).WithPath(subPath));
                searched_.insert(sub.id);
                continue;
            }
            const std::optional<FileId> childId = IdOfFd(child.Get());
            if (!childId) {
                plan_.failures.push_back(FileError::FromErrno(errno).WithPath(subPath));
                continue;
            }
            // Another folder than the one judged, put there meanwhile (a
            // link turned to point elsewhere) is not entered.
            if (*childId != sub.id) {
                plan_.failures.push_back(MovedAway(subPath));
                continue;
            }
            if (sub.throughLink) {
                // ".." of a linked folder is not this one: keep this one open.
                if (!Folder(child, subPath, *childId, found)) {
                    return false;
                }
                continue;
            }
            // The way back up needs the right to search the folder below;
            // without it the folder is said to be unsearchable, as it is,
            // and this one stays open.
            if (Fd(::openat(child.Get(), "..", kPathOnly)).Get() < 0) {
                plan_.failures.push_back(FileError::FromErrno(errno).WithPath(subPath));
                searched_.insert(*childId);
                continue;
            }
            fd.Reset();
            const bool go = Folder(child, subPath, *childId, found);
            if (child.Get() >= 0) {
                fd = Parent(child.Get());
            }
            if (!go) {
                return false;
            }
            if (IdOfFd(fd.Get()) != id) {
                fd.Reset();
                plan_.failures.push_back(MovedAway(path));
                return true;
            }
        }
        return true;
    }

    // Reads the entries of one folder; false when it could not be read.
    bool List(int folder, const std::string& path, std::vector<Subfolder>& subfolders,
              std::vector<std::string>& found) {
        const int listing = ::openat(folder, ".", kListing);
        DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
        if (dir == nullptr) {
            const int error = errno;
            if (listing >= 0) {
                ::close(listing);
            }
            plan_.failures.push_back(FileError::FromErrno(error).WithPath(path));
            return false;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                Entry(folder, path, entry->d_name, subfolders, found);
            }
            errno = 0;
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0) {
            plan_.failures.push_back(FileError::FromErrno(readError).WithPath(path));
        }
        return true;
    }

    void Entry(int folder, const std::string& path, const char* name, std::vector<Subfolder>& subfolders,
               std::vector<std::string>& found) {
        struct stat st {};
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone meanwhile: when its name fits it is listed, and counting
            // it says what is wrong.
            if (IsHtmlFileName(name)) {
                found.push_back(JoinPath(path, name));
            }
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            subfolders.push_back({name, FileId{st.st_dev, st.st_ino}, false});
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (IsHtmlFileName(name)) {
                found.push_back(JoinPath(path, name));
            }
            return;
        }
        // A dangling link is no folder; when its name fits it is listed, and
        // counting it says what is wrong.
        const bool resolves = ::fstatat(folder, name, &st, 0) == 0;
        const bool isFolder = resolves && S_ISDIR(st.st_mode);
        if (!isFolder && !IsHtmlFileName(name)) {
            return;
        }
        if (resolves && !LeadsWhereAllowed(folder, name, isFolder, FileId{st.st_dev, st.st_ino}, path)) {
            return;
        }
        if (isFolder) {
            subfolders.push_back({name, FileId{st.st_dev, st.st_ino}, true});
        } else {
            found.push_back(JoinPath(path, name));
        }
    }

    // Whether the link `name` may be followed; says why not.
    bool LeadsWhereAllowed(int folder, const char* name, bool isFolder, const FileId& target, const std::string& path) {
        // A folder that holds the chosen one would search it again from
        // above, and a link to "/" the whole machine.
        if (isFolder && around_.count(target) != 0) {
            plan_.passedOver.push_back({JoinPath(path, name), kLeadsAround});
            return false;
        }
        if (links_ == Links::FollowAll) {
            return true;
        }
        Fd where = isFolder ? Fd(::openat(folder, name, kPathOnly)) : FolderOfTarget(folder, name);
        if (IsWithin(std::move(where), root_)) {
            return true;
        }
        plan_.passedOver.push_back({JoinPath(path, name), kLeadsOutside});
        return false;
    }

    AddPlan& plan_;
    const std::function<bool()>& keepGoing_;
    Links links_;
    FileId root_{};
    std::set<FileId> around_;  // the folders that hold the chosen one, up to "/"
    std::set<FileId> searched_;
};

// Keeps the paths whose file is not yet known, counting the others.
class Deduplicate {
public:
    explicit Deduplicate(std::span<const std::string> listed) {
        for (const std::string& path : listed) {
            if (!path.empty()) {
                (void)IsNew(path);
            }
        }
    }

    bool IsNew(const std::string& path) {
        if (const std::optional<FileId> id = IdOf(path)) {
            return ids_.insert(*id).second;
        }
        return unknown_.insert(path).second;
    }

private:
    std::set<FileId> ids_;
    std::set<std::string> unknown_;
};

// "site/sub/a.html" for the file "/x/site//sub/a.html" found in the chosen
// folder "/x/site/"; empty for a file chosen itself.
std::string ShownName(const std::string& folderName, const std::string& chosen, const std::string& file) {
    if (folderName.empty() || folderName == "/" || !file.starts_with(chosen)) {
        return {};
    }
    std::size_t rest = chosen.size();
    while (rest < file.size() && file[rest] == '/') {
        ++rest;
    }
    return folderName + "/" + file.substr(rest);
}

}  // namespace

bool IsHtmlFileName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string extension;
    for (const char c : name.substr(dot + 1)) {
        extension.push_back(Lower(c));
    }
    return extension == "htm" || extension == "html" || extension == "shtml" || extension == "xhtml";
}

AddPlan PlanAdding(std::span<const std::string> listed, std::span<const std::string> chosen,
                   const std::function<bool()>& keepGoing, Links links) {
    AddPlan plan;
    Walk walk(plan, keepGoing, links);
    Deduplicate known(listed);
    for (const std::string& path : chosen) {
        if (path.empty()) {
            continue;
        }
        std::vector<std::string> files;
        // Files found in a folder are shown from the folder's own name on.
        std::string folderName;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string folder = path;
            while (folder.size() > 1 && folder.back() == '/') {
                folder.pop_back();
            }
            folderName = folder.substr(folder.rfind('/') + 1);
            if (!walk.Root(path, files)) {
                plan.files.clear();
                plan.shown.clear();
                plan.stopped = true;
                return plan;
            }
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(path);
        }
        for (std::string& file : files) {
            if (known.IsNew(file)) {
                plan.shown.push_back(ShownName(folderName, path, file));
                plan.files.push_back(std::move(file));
            } else {
                ++plan.skipped;
            }
        }
    }
    return plan;
}

}  // namespace veradiroz
