// Replacing many files, batched: the copies of several files are written
// first, made durable together with one flush of their file system, then
// put in place in list order, and their folders are flushed once after the
// renames. Flushing file by file would cost one disk flush each, which
// dominates a run over many small files.
//
// A batch is bounded by the bytes it holds unflushed and by the descriptors
// its files hold (a fraction of RLIMIT_NOFILE), not by a number of files.
// When the disk, a quota or the descriptors run short in a batch, what is
// pending is put in place and the run goes on one file at a time, so that
// batching never fails a run that one file at a time would pass.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "files/descriptors.h"
#include "files/releaser.h"
#include "files/replace.h"

namespace veradiroz::files {

// One row of a run, from the moment its copy is written.
struct PendingFile {
    std::string given;      // as the caller gave it; empty for a row passed over
    Target target;          // where the file lies; its descriptor moves to original or replaced once written
    struct stat before {};  // the target as it was when read
    std::unique_ptr<Replacement> copy;
    Fd original;  // the target's old inode, when the run keeps originals or backups
    Fd replaced;  // otherwise: released once the copy is in place (see releaser.h)
    std::uint64_t places = 0;
    std::uint64_t written = 0;
    std::uint64_t hash = 0;  // of the bytes written, when the run hashes them
    struct stat left {};     // the file after the rename
    // The file this row marked as seen in the run; a row dropped unfinished
    // takes its mark back, so that a later pass over it converts it.
    std::optional<std::pair<dev_t, ino_t>> seenKey;
};

// What a producer made of one file.
struct Produced {
    const struct stat* like = nullptr;  // owner and mode for the copy; the target's when null
    std::uint64_t places = 0;
    bool leaveAlone = false;  // nothing to replace: the copy is dropped
};

// Writes the new text of a file; current is the target opened for reading.
// The copy is made at the sink's first write or Open(): a producer that
// writes nothing and does not open the sink leaves the file alone, and no
// copy is ever made.
using Producer = std::function<Produced(const OpenedFile& current, FdSink& sink)>;

class BatchedReplace {
public:
    using FileKey = std::pair<dev_t, ino_t>;
    // Every file of a run so far, read or written, with the path that first
    // named it.
    using SeenFiles = std::map<FileKey, std::string>;

    struct Options {
        // Empty: no backup. A backup never replaces a file that this run
        // read or wrote or that one of `listed` names (FileError 17
        // instead): that would lose an original.
        std::string backupSuffix;
        std::span<const std::string> listed;  // the paths the run is given, where known
        bool keepOriginals = false;           // hand each target's old inode to onDone
        bool hashWritten = false;
        // Called when a path names a file that an earlier row of this run
        // named (the same device and inode, or the copy that replaced it):
        // that row is passed over, so a file is converted once whatever
        // names reach it, and a backup made in this run is never read as a
        // page and overwritten.
        std::function<void(const std::string& path, const std::string& sameAs)> onSameFile;
        // The files seen, where a run is made of several replaces (one after
        // each failure it goes on past); this replace's own when null.
        SeenFiles* seen = nullptr;
        // Called in list order for each row once it is finished; false stops
        // the run: the rows not yet finished are dropped as they were.
        std::function<bool(PendingFile&)> onDone;
    };

    explicit BatchedReplace(Options options);
    // seen_ may point into the object itself.
    BatchedReplace(const BatchedReplace&) = delete;
    BatchedReplace& operator=(const BatchedReplace&) = delete;

    // Writes the new text of the file at path (as given) and puts it in
    // place now or with a later batch. FileError names the path.
    void Add(const std::string& path, const Producer& produce);
    // A row with nothing to do, finished in its turn.
    void PassOver();
    // Puts every pending copy in place.
    void Finish();
    [[nodiscard]] bool Stopped() const { return stopped_; }
    // After a FileError from Add or Finish: the folder whose flush failed
    // once its files were put in place and finished (the error names one of
    // them); null when the error stopped a file before it was finished.
    [[nodiscard]] const std::shared_ptr<const Folder>& FailedFolder() const { return failedFolder_; }

    // The whole run: one row for each item in order, made by addRow through
    // Add or PassOver, until the run stops; then Finish. When a row fails,
    // the rows before it are still put in place before the error goes on.
    template <typename Items, typename AddRow>
    void Run(const Items& items, const AddRow& addRow) {
        try {
            for (const auto& item : items) {
                if (stopped_) {
                    break;
                }
                addRow(item);
            }
        } catch (...) {
            Finish();
            throw;
        }
        Finish();
    }

private:
    static FileKey KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

    [[nodiscard]] bool SeenBefore(const std::string& path, const Target& target);
    void Write(const std::string& given, Target target, const Producer& produce);
    [[nodiscard]] std::string BackupSuffixFor(const PendingFile& file) const;
    void Committed(const PendingFile& file, bool backedUp);
    void CommitPending();
    [[nodiscard]] bool Full() const;

    Options options_;
    std::vector<PendingFile> pending_;
    std::size_t copiesPending_ = 0;
    std::size_t namedPending_ = 0;  // of the copies, those made with a name (no unnamed files here)
    std::size_t descriptorsPending_ = 0;
    std::uint64_t bytesPending_ = 0;
    std::size_t maxDescriptors_;
    std::shared_ptr<const Folder> lastFolder_;
    SeenFiles ownSeen_;
    SeenFiles* seen_;
    std::set<FileKey> listed_;  // with backups: the files of Options::listed
    std::shared_ptr<const Folder> failedFolder_;
    bool oneAtATime_ = false;
    bool stopped_ = false;
    Releaser releaser_;
};

}  // namespace veradiroz::files
