#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "files/batch.h"
#include "files/naming_the_path.h"
#include "files/undo_kept.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

namespace veradiroz {

namespace {

// Descriptors kept open by all records of the process.
std::atomic<std::size_t> keptDescriptors{0};

// Keeping originals open needs many descriptors.
std::size_t DescriptorBudget() {
    files::RaiseDescriptorLimit();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur / 2);
}

std::string AllBytes(int fd) {
    files::PositionedSource source(fd);
    std::string bytes;
    char chunk[64 << 10];
    while (const std::size_t n = source.Read(chunk, sizeof chunk)) {
        bytes.append(chunk, n);
    }
    return bytes;
}

// Whether the old inode still holds what the run read from it: the run
// compared its state with the one it opened right before the rename, but a
// write through another name may come in between. The rename itself moves
// the change time (the inode lost a name), so that one is not compared.
bool AsRead(const struct stat& now, const struct stat& read) {
    return files::SameFile(now, read) && now.st_size == read.st_size && now.st_mtim.tv_sec == read.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
}

// The folder's path as the system knows it, for a message; the folder of
// the path given in it where that cannot be read.
std::string FolderName(const files::Folder& folder, const std::string& givenIn) {
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder.fd.Get());
    const ssize_t n = ::readlink(link.c_str(), name, sizeof name);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof name && name[0] == '/') {
        return std::string(name, static_cast<std::size_t>(n));
    }
    const std::string parent = std::filesystem::path(givenIn).parent_path().string();
    return parent.empty() ? "." : parent;
}

void Release(UndoRecord::Kept& kept) {
    if (kept.original.Valid()) {
        kept.original = files::Fd();
        --keptDescriptors;
    }
}

}  // namespace

namespace files {

void Keep(std::vector<UndoRecord::Kept>& files, PendingFile& row) {
    for (auto& kept : files) {
        if (SameFile(kept.left, row.before)) {
            kept.left = row.left;
            kept.leftHash = row.hash;
            return;
        }
    }
    UndoRecord::Kept kept;
    kept.given = row.given;
    kept.originalState = row.before;
    kept.left = row.left;
    kept.leftHash = row.hash;
    if (beforeKeeping != nullptr) {
        beforeKeeping(row);
    }
    const bool counted = keptDescriptors < DescriptorBudget();
    if (counted) {
        // An fstat or read that fails keeps an empty state, which undo
        // later finds changed: the file is then left alone, never written.
        if (::fstat(row.original.Get(), &kept.keptState) == 0) {
            try {
                kept.keptHash = HashOfContent(row.original.Get());
            } catch (const FileError&) {
                kept.keptState = {};
            }
        }
        kept.unlikeRead = !AsRead(kept.keptState, row.before);
        kept.original = std::move(row.original);
    } else {
        kept.bytes = AllBytes(row.original.Get());
        struct stat after {};
        kept.unlikeRead = ::fstat(row.original.Get(), &after) != 0 || !AsRead(after, row.before);
        row.replaced = std::move(row.original);  // released beside the run, as the batch's own are
    }
    files.push_back(std::move(kept));
    // Only once the record holds it: a kept file lost to a failing
    // push_back closed its descriptor.
    if (counted) {
        ++keptDescriptors;
    }
}

}  // namespace files

UndoRecord::UndoRecord() = default;
UndoRecord::~UndoRecord() {
    for (auto& kept : files_) {
        Release(kept);
    }
}
UndoRecord::UndoRecord(UndoRecord&&) noexcept = default;
UndoRecord& UndoRecord::operator=(UndoRecord&& other) noexcept {
    if (this != &other) {
        for (auto& kept : files_) {
            Release(kept);
        }
        files_ = std::move(other.files_);
        other.files_.clear();
    }
    return *this;
}

bool UndoRecord::Empty() const { return files_.empty(); }
std::size_t UndoRecord::Size() const { return files_.size(); }

UndoSummary UndoRun(UndoRecord& record) {
    UndoSummary summary;
    std::vector<UndoRecord::Kept>& files = record.files_;
    // files[0, failed) could not be put back and stay in the record;
    // files[failed, handled) are restored or left alone and leave it
    // whatever happens after them (an exception that is no file fault
    // too); the rest are still to do.
    std::size_t failed = 0;
    std::size_t handled = 0;
    struct DropHandled {
        std::vector<UndoRecord::Kept>& files;
        std::size_t& failed;
        std::size_t& handled;
        ~DropHandled() {
            for (std::size_t i = failed; i < handled; ++i) {
                Release(files[i]);
            }
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(failed),
                        files.begin() + static_cast<std::ptrdiff_t>(handled));
        }
    } drop{files, failed, handled};

    files::BatchedReplace::Options options;
    // One row per kept file, finished in order; a row without a copy is a
    // file found changed.
    options.onDone = [&](files::PendingFile& row) {
        if (row.copy) {
            ++summary.filesRestored;
            // Upload and sync tools judge by the times: the page is as it
            // was only when they are too. A failure leaves the new times,
            // which is what any copy would give.
            const struct stat& original = files[handled].originalState;
            const timespec times[2] = {original.st_atim, original.st_mtim};
            (void)::utimensat(row.target.folder->fd.Get(), row.target.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        } else {
            summary.leftAlone.push_back(files[handled].given);
        }
        ++handled;
        return true;
    };
    const auto restore = [](const UndoRecord::Kept& kept) {
        return [&kept](const files::OpenedFile& current, files::FdSink& sink) {
            files::Produced produced;
            if (kept.unlikeRead || !files::SameState(current.st, kept.left) ||
                files::HashOfContent(current.fd.Get()) != kept.leftHash) {
                produced.leaveAlone = true;
                return produced;
            }
            produced.like = &kept.originalState;
            if (kept.original.Valid()) {
                // The old inode may have another name through which it was
                // changed since: only the bytes the run replaced go back.
                struct stat now {};
                if (::fstat(kept.original.Get(), &now) != 0 || !files::SameState(now, kept.keptState)) {
                    produced.leaveAlone = true;
                    return produced;
                }
                sink.Open();  // an empty original is restored too
                files::ContentHash hash;
                files::PositionedSource source(kept.original.Get());
                char chunk[64 << 10];
                while (const std::size_t n = source.Read(chunk, sizeof chunk)) {
                    hash.Add(chunk, n);
                    sink.Write(chunk, n);
                }
                // Unchanged times do not prove unchanged bytes; the copy
                // written so far is dropped with the row.
                produced.leaveAlone = hash.Value() != kept.keptHash;
            } else {
                sink.Open();
                sink.Write(kept.bytes.data(), kept.bytes.size());
            }
            return produced;
        };
    };
    // A file that fails (a full disk) stays in the record and the others
    // are still put back: each pass runs to the end or to the next fault.
    while (handled < files.size()) {
        files::BatchedReplace run(options);
        try {
            run.Run(std::span(files).subspan(handled), [&](const UndoRecord::Kept& kept) {
                struct stat now {};
                if (::stat(kept.given.c_str(), &now) != 0 || !files::SameState(now, kept.left)) {
                    run.PassOver();
                } else {
                    run.Add(kept.given, restore(kept));
                }
            });
            break;
        } catch (FileError& e) {
            if (run.FailedFolder()) {
                // Its files are back, and counted so; only the folder's
                // new names may not last a power cut.
                e.WithPath(FolderName(*run.FailedFolder(), e.Path()));
            } else if (handled < files.size()) {
                files::NameIfUnnamed(e, files[handled].given);
                if (e.Path() == files[handled].given) {
                    if (failed != handled) {
                        std::swap(files[failed], files[handled]);
                    }
                    ++failed;
                    ++handled;
                }
            }
            summary.failures.push_back(std::move(e));
        }
    }
    return summary;
}

}  // namespace veradiroz
