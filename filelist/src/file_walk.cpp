#include "veradiroz/file_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string JoinPath(const std::string& folder, const char* name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + '/' + name;
}

class Walk {
public:
    Walk(AddPlan& plan, const std::function<bool()>& keepGoing) : plan_(plan), keepGoing_(keepGoing) {}

    // Every file below folder, sorted by path; false when told to stop.
    bool Folder(const std::string& folder, const FileId& id, std::vector<std::string>& found) {
        if (keepGoing_ && !keepGoing_()) {
            return false;
        }
        if (!searched_.insert(id).second) {
            return true;
        }
        std::vector<std::pair<std::string, FileId>> subfolders;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            plan_.failures.push_back({folder, FileError::FromErrno(errno).what()});
            return true;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string path = JoinPath(folder, entry->d_name);
            struct stat st {};
            // A dangling link or an entry gone meanwhile is no folder; when
            // its name fits it is listed, and counting it says what is wrong.
            const bool isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (isFolder) {
                subfolders.emplace_back(path, FileId{st.st_dev, st.st_ino});
            } else if (IsHtmlFileName(entry->d_name)) {
                found.push_back(path);
            }
            errno = 0;
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0) {
            plan_.failures.push_back({folder, FileError::FromErrno(readError).what()});
        }
        // In path order, so that of two links to one folder the first name is kept.
        std::sort(subfolders.begin(), subfolders.end());
        for (const auto& [path, subId] : subfolders) {
            if (!Folder(path, subId, found)) {
                return false;
            }
        }
        return true;
    }

private:
    AddPlan& plan_;
    const std::function<bool()>& keepGoing_;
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
                   const std::function<bool()>& keepGoing) {
    AddPlan plan;
    Walk walk(plan, keepGoing);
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
            if (!walk.Folder(path, FileId{st.st_dev, st.st_ino}, files)) {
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
