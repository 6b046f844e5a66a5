#include "batch.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace veradiroz::detail {

namespace {

// Unflushed copies wait in the page cache; more than this and the flush of
// the batch is a long stall of its own.
constexpr std::uint64_t kMaxBytesPending = 32u << 20;

// A batch's copies may hold this share of the descriptors the process may
// open; the rest is for the program around the engine.
constexpr rlim_t kDescriptorShare = 8;

// Named copies are what a crash leaves behind, so they are few at a time.
constexpr std::size_t kMaxNamedCopies = 8;

// A flush of the whole file system also waits for other programs' data, so
// a batch of a few files flushes just its own files, one by one.
constexpr std::size_t kFlushFileSystemFrom = 8;

std::size_t MaxCopies() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    return static_cast<std::size_t>(std::max<rlim_t>(1, limit.rlim_cur / kDescriptorShare));
}

// The errors a batch can cause where one file at a time would pass.
bool ShortOfResources(const FileError& e) { return e.Code() == 101 || e.Code() == 4; }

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

BatchedReplace::BatchedReplace(Options options) : options_(std::move(options)), maxCopies_(MaxCopies()) {}

bool BatchedReplace::Full() const {
    if (copiesPending_ == 0) {
        return false;
    }
    if (oneAtATime_ || copiesPending_ >= maxCopies_ || bytesPending_ >= kMaxBytesPending) {
        return true;
    }
    const auto named =
        std::count_if(pending_.begin(), pending_.end(), [](const PendingFile& p) { return p.copy && p.copy->Named(); });
    return static_cast<std::size_t>(named) >= kMaxNamedCopies;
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
        const std::string target = ResolvedPath(path);
        if (Full()) {
            CommitPending();
        }
        const auto open = [&] {
            OpenedFile current = OpenTarget(target);
            // The same file under another path: the second pass must read
            // what the first wrote, and not find it changed behind its back.
            if (std::any_of(pending_.begin(), pending_.end(),
                            [&](const PendingFile& p) { return p.copy && SameFile(p.before, current.st); })) {
                current = OpenedFile{};
                CommitPending();
                current = OpenTarget(target);
            }
            return current;
        };
        try {
            if (!stopped_) {
                Write(path, target, open(), produce);
            }
        } catch (const FileError& e) {
            if (!ShortOfResources(e) || copiesPending_ == 0) {
                throw;
            }
            CommitPending();
            oneAtATime_ = true;
            if (!stopped_) {
                Write(path, target, open(), produce);
            }
        }
    } catch (FileError& e) {
        if (e.Path().empty()) {
            e.WithPath(path);
        }
        throw;
    }
}

void BatchedReplace::Write(const std::string& given, const std::string& target, OpenedFile current,
                           const Producer& produce) {
    PendingFile file;
    file.given = given;
    file.target = target;
    file.before = current.st;
    ContentHash hash;
    FdSink sink(
        [&] {
            file.copy = std::make_unique<Replacement>(target);
            return file.copy->Descriptor();
        },
        [&] { file.copy.reset(); }, options_.hashWritten ? &hash : nullptr);
    const Produced produced = produce(current, sink);
    if (produced.leaveAlone || !file.copy) {
        PassOver();
        return;
    }
    file.copy->Finish(produced.like != nullptr ? *produced.like : current.st);
    file.places = produced.places;
    file.written = sink.Written();
    file.hash = hash.Value();
    if (options_.keepOriginals) {
        file.original = std::move(current.fd);
    }
    bytesPending_ += file.written;
    ++copiesPending_;
    pending_.push_back(std::move(file));
}

void BatchedReplace::Finish() { CommitPending(); }

// Puts the pending copies in place, in order. A copy that cannot be made
// durable or put in place stops the run there: the rows before it are
// finished, it and those after it stay as they were.
void BatchedReplace::CommitPending() {
    std::vector<PendingFile> pending = std::exchange(pending_, {});
    copiesPending_ = 0;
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
    // A small batch flushes each folder right after its rename, so that a
    // failing flush stops the run before the next file is replaced. A large
    // one flushes each folder once after all its renames; a failure there
    // is reported when the batch's files are already replaced.
    const bool folderPerFile = copies < kFlushFileSystemFrom;
    std::vector<std::pair<std::string, std::string>> folders;  // folder, a path given in it
    for (std::size_t i = 0; i < durable && !stopped_ && !failure; ++i) {
        auto& file = pending[i];
        if (file.copy) {
            std::string folder = FolderOf(file.target);
            try {
                const std::string backup = options_.backupSuffix.empty() ? "" : file.target + options_.backupSuffix;
                file.left = file.copy->Commit(file.before, backup, options_.keepOriginals);
                if (folderPerFile) {
                    SyncFolder(folder);
                }
            } catch (FileError& e) {
                failure = std::move(e.WithPath(file.given));
                break;
            }
            if (!folderPerFile &&
                std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; })) {
                folders.emplace_back(std::move(folder), file.given);
            }
        }
        if (options_.onDone && !options_.onDone(file)) {
            stopped_ = true;
        }
    }
    if (!failure) {
        failure = std::move(flushFailure);
    }
    pending.clear();  // removes the copies not put in place
    // Every folder is flushed even after a failure; the first failure is
    // the one reported.
    for (const auto& [folder, given] : folders) {
        try {
            SyncFolder(folder);
        } catch (FileError& e) {
            if (!failure) {
                failure = std::move(e.WithPath(given));
            }
        }
    }
    if (failure) {
        throw *failure;
    }
}

}  // namespace veradiroz::detail
