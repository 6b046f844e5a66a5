#include "files/batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "files/naming_the_path.h"

namespace veradiroz::files {

namespace {

// Unflushed copies wait in the page cache; more than this and the flush of
// the batch is a long stall of its own.
constexpr std::uint64_t kMaxBytesPending = 32u << 20;

// A batch's files may hold this share of the descriptors the process may
// open; the rest is for the program around the engine.
constexpr rlim_t kDescriptorShare = 8;

// Named copies are what a crash leaves behind, so they are few at a time.
constexpr std::size_t kMaxNamedCopies = 8;

// A flush of the whole file system also waits for other programs' data, so
// a batch of a few files flushes just its own files, one by one.
constexpr std::size_t kFlushFileSystemFrom = 8;

// Each pending file holds its copy and its original (for a backup, undo,
// or its release after the rename).
std::size_t MaxDescriptors() {
    RaiseDescriptorLimit();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    return static_cast<std::size_t>(std::max<rlim_t>(1, limit.rlim_cur / kDescriptorShare));
}

// The faults a batch can cause where one file at a time would pass: too
// many files open, or the pending copies filling the disk.
bool ShortOfResources(const FileError& e) {
    switch (e.Fault()) {
    case FileFault::TooManyOpen:
    case FileFault::DiskFull:
    case FileFault::TooLarge:
        return true;
    default:
        return false;
    }
}

// One flush of each file system the copies lie on.
bool SyncFileSystems(std::vector<PendingFile>& pending) {
    std::vector<dev_t> done;
    for (auto& file : pending) {
        if (!file.copy || std::find(done.begin(), done.end(), file.copy->Device()) != done.end()) {
            continue;
        }
        if (!file.copy->SyncFileSystem()) {
            return false;
        }
        done.push_back(file.copy->Device());
    }
    return true;
}

}  // namespace

BatchedReplace::BatchedReplace(Options options)
    : options_(std::move(options)),
      maxDescriptors_(MaxDescriptors()),
      seen_(options_.seen != nullptr ? options_.seen : &ownSeen_),
      releaser_(maxDescriptors_) {
    if (options_.backupSuffix.empty()) {
        return;
    }
    for (const std::string& path : options_.listed) {
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
            listed_.insert(KeyOf(st));
        }
    }
}

bool BatchedReplace::Full() const {
    if (copiesPending_ == 0) {
        return false;
    }
    if (oneAtATime_ || descriptorsPending_ >= maxDescriptors_ || bytesPending_ >= kMaxBytesPending) {
        return true;
    }
    return namedPending_ >= kMaxNamedCopies;
}

void BatchedReplace::PassOver() {
    if (stopped_) {
        return;
    }
    pending_.emplace_back();
}

void BatchedReplace::Add(const std::string& path, const Producer& produce) {
    if (stopped_) {
        return;
    }
    try {
        if (Full()) {
            CommitPending();
        }
        if (stopped_) {
            return;
        }
        bool checked = false;
        std::optional<FileKey> marked;
        const auto attempt = [&] {
            Target target = OpenTarget(path, lastFolder_);
            lastFolder_ = target.folder;
            if (!checked) {
                checked = true;
                if (SeenBefore(path, target)) {
                    return;
                }
                marked = KeyOf(target.file.st);
            }
            Write(path, std::move(target), produce);
        };
        try {
            attempt();
        } catch (const FileError& e) {
            // Originals still being released hold descriptors and, with
            // their last name gone, their blocks: once they are closed the
            // file may fit.
            const bool released = ShortOfResources(e) && releaser_.Drain();
            if (!ShortOfResources(e) || (copiesPending_ == 0 && !released)) {
                throw;
            }
            try {
                if (copiesPending_ > 0) {
                    CommitPending();
                    releaser_.Drain();
                }
            } catch (...) {
                // This row is dropped with the rows after the one at fault.
                if (marked) {
                    seen_->erase(*marked);
                }
                throw;
            }
            oneAtATime_ = true;
            if (!stopped_) {
                attempt();
            }
        }
    } catch (FileError& e) {
        NameIfUnnamed(e, path);
        throw;
    } catch (const std::bad_alloc&) {
        // The copy begun for it is gone with the unwinding; the file is as it was.
        throw FileError(FileFault::OutOfMemory, ENOMEM).WithPath(path);
    }
}

bool BatchedReplace::SeenBefore(const std::string& path, const Target& target) {
    const auto [at, added] = seen_->try_emplace(KeyOf(target.file.st), path);
    if (added) {
        return false;
    }
    if (options_.onSameFile) {
        options_.onSameFile(path, at->second);
    }
    PassOver();
    return true;
}

void BatchedReplace::Write(const std::string& given, Target target, const Producer& produce) {
    PendingFile file;
    file.given = given;
    file.before = target.file.st;
    ContentHash hash;
    FdSink sink(
        [&] {
            file.copy = std::make_unique<Replacement>(target);
            return file.copy->Descriptor();
        },
        [&] { file.copy.reset(); }, options_.hashWritten ? &hash : nullptr);
    const Produced produced = produce(target.file, sink);
    if (produced.leaveAlone || !file.copy) {
        PassOver();
        if (!stopped_) {
            pending_.back().seenKey = KeyOf(file.before);
        }
        return;
    }
    file.copy->Finish(target.file.fd.Get(), produced.like != nullptr ? *produced.like : target.file.st);
    file.places = produced.places;
    file.written = sink.Written();
    file.hash = hash.Value();
    std::size_t descriptors = 1;
    if (options_.keepOriginals || !options_.backupSuffix.empty()) {
        file.original = std::move(target.file.fd);
    } else {
        file.replaced = std::move(target.file.fd);
    }
    ++descriptors;
    if (pending_.empty() || pending_.back().target.folder != target.folder) {
        ++descriptors;
    }
    file.target = std::move(target);
    file.seenKey = KeyOf(file.before);
    bytesPending_ += file.written;
    ++copiesPending_;
    if (file.copy && file.copy->Named()) {
        ++namedPending_;
    }
    descriptorsPending_ += descriptors;
    pending_.push_back(std::move(file));
}

// The suffix to keep the file's original under; empty where the name
// already holds it (a hard link to it). A name that holds a file this run
// read, wrote or is still to convert, such as another page's backup or a
// page listed too, is never replaced: an original would be lost.
std::string BatchedReplace::BackupSuffixFor(const PendingFile& file) const {
    if (options_.backupSuffix.empty()) {
        return {};
    }
    struct stat there {};
    const std::string backup = file.target.name + options_.backupSuffix;
    if (::fstatat(file.target.folder->fd.Get(), backup.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        return options_.backupSuffix;  // none yet; any other trouble the rename reports
    }
    if (SameFile(there, file.before)) {
        return {};
    }
    if (seen_->contains(KeyOf(there)) || listed_.contains(KeyOf(there))) {
        throw FileError::FromErrno(EEXIST);
    }
    return options_.backupSuffix;
}

// The copy's inode now belongs to the run. The old one is forgotten when
// it is gone for good (no other name, no backup, no descriptor kept), as
// a file made later may get its number.
void BatchedReplace::Committed(const PendingFile& file, bool backedUp) {
    seen_->insert_or_assign(KeyOf(file.copy->State()), file.given);
    if (!backedUp && !file.original.Valid() && file.before.st_nlink <= 1) {
        seen_->erase(KeyOf(file.before));
    }
}

void BatchedReplace::Finish() { CommitPending(); }

// Puts the pending copies in place, in order. A copy that cannot be made
// durable or put in place stops the run there: the rows before it are
// finished, it and those after it stay as they were.
void BatchedReplace::CommitPending() {
    failedFolder_.reset();
    std::vector<PendingFile> pending = std::exchange(pending_, {});
    copiesPending_ = 0;
    namedPending_ = 0;
    descriptorsPending_ = 0;
    bytesPending_ = 0;
    const auto copies = static_cast<std::size_t>(
        std::count_if(pending.begin(), pending.end(), [](const PendingFile& p) { return p.copy != nullptr; }));

    std::optional<FileError> flushFailure;
    // With one flush of the file system the copies are durable together;
    // since Linux 5.8 it also reports any copy's write error. When it
    // fails, each copy is flushed on its own to find the one at fault.
    const bool together = copies >= kFlushFileSystemFrom && SyncFileSystems(pending);
    std::size_t durable = together ? pending.size() : 0;
    for (; durable < pending.size(); ++durable) {
        auto& file = pending[durable];
        if (!file.copy) {
            continue;
        }
        try {
            file.copy->Flush();
        } catch (FileError& e) {
            flushFailure = std::move(e.WithPath(file.given));
            break;
        }
    }

    std::optional<FileError> failure;
    std::size_t failedRow = durable;  // with a failure: the row at fault
    // A small batch flushes each folder right after its rename, so that a
    // failing flush stops the run before the next file is replaced. A large
    // one flushes each folder once after all its renames; a failure there
    // is reported when the batch's files are already replaced.
    const bool folderPerFile = copies < kFlushFileSystemFrom;
    std::vector<std::pair<std::shared_ptr<const Folder>, std::string>> folders;  // folder, a path given in it
    for (std::size_t i = 0; i < durable && !stopped_ && !failure; ++i) {
        auto& file = pending[i];
        if (file.copy) {
            const std::shared_ptr<const Folder>& folder = file.target.folder;
            try {
                const std::string suffix = BackupSuffixFor(file);
                file.left =
                    file.copy->Commit(file.given, file.target, suffix, file.original.Get(), options_.keepOriginals);
                Committed(file, !suffix.empty());
            } catch (FileError& e) {
                failure = std::move(e.WithPath(file.given));
                failedRow = i;
                break;
            }
            if (folderPerFile) {
                try {
                    SyncFolder(*folder);
                } catch (FileError& e) {
                    // The file is in place by now: it is finished like the
                    // others, and the run stops after it.
                    failure = std::move(e.WithPath(file.given));
                    failedRow = i;
                    failedFolder_ = folder;
                }
            }
            if (!folderPerFile && std::none_of(folders.begin(), folders.end(), [&](const auto& f) {
                    return f.first == folder || SameFile(f.first->st, folder->st);
                })) {
                folders.emplace_back(folder, file.given);
            }
        }
        if (options_.onDone && !options_.onDone(file)) {
            stopped_ = true;
        }
        releaser_.Release(std::move(file.replaced));
    }
    if (!failure) {
        failure = std::move(flushFailure);
    }
    if (failure) {
        // The rows after the one at fault are dropped as they were; a run
        // that goes on past the fault takes them again.
        for (std::size_t row = failedRow + 1; row < pending.size(); ++row) {
            if (pending[row].seenKey) {
                seen_->erase(*pending[row].seenKey);
            }
        }
    }
    pending.clear();  // removes the copies not put in place
    // Every folder is flushed even after a failure; the first failure is
    // the one reported.
    for (const auto& [folder, given] : folders) {
        try {
            SyncFolder(*folder);
        } catch (FileError& e) {
            if (!failure) {
                failure = std::move(e.WithPath(given));
                failedFolder_ = folder;
            }
        }
    }
    if (failure) {
        throw *failure;
    }
}

}  // namespace veradiroz::files
