// The file operations behind the window's buttons and the command line.
//
//   const MatchRules rules(DefaultEntries(), WalkOptions{}, EncodingChoice::Automatic);
//   const std::uint64_t matches = CountMatches(path, rules);  // 0 when no file is there
//   const std::uint64_t places = CountPlaces(path, rules);    // what ConvertFiles would replace
//   UndoRecord undo;
//   ConvertControl control;
//   control.undo = &undo;
//   const ConvertSummary done = ConvertFiles(paths, rules, control);   // faults in done.failures
//   const UndoSummary undone = UndoRun(undo);                          // the files as they were
//
// Every failure of a single file's operation raises FileError; the runs
// over many files report theirs in their summaries. Every descriptor and
// temporary file an operation opens is released on every path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/encoding.h"
#include "veradiroz/file_error.h"
#include "veradiroz/matching.h"

namespace veradiroz {

// True when a file exists at path; a folder is no file. A caller asks it
// first where no file there calls for other words than an error, such as
// the viewer's missing-file line.
[[nodiscard]] bool FileExists(const std::string& path);

// Every operation on a file's text below decides the file's encoding as
// rules.Encoding() asks (see encoding.h) and matches the entries in it. A
// refused file raises EncodingRefused, a FileError with a message naming
// the encoding, „Kodierung nicht unterstützt: koi8-r“, and nothing is
// written. A UTF-8 byte-order mark stays untouched and is never matched.

// The decision for the file at path; FileError when it cannot be read.
[[nodiscard]] EncodingDecision FileEncoding(const std::string& path, EncodingChoice choice);

// 0 for an empty path and for a path under which no file exists, without
// reading anything. A path that exists but is no regular file (a FIFO, a
// device) raises FileError (NotRegularFile) at once rather than reading without end.
[[nodiscard]] std::uint64_t CountMatches(const std::string& path, const MatchRules& rules);

// CountMatches and the encoding the file was read in, from one reading (no
// encoding where no file exists). What the file list shows of a file.
struct CountedFile {
    // Matches from CountMatchesAndEncoding, replacements from
    // CountPlacesAndEncoding.
    std::uint64_t places = 0;
    std::optional<EncodingDecision> encoding;
};
[[nodiscard]] CountedFile CountMatchesAndEncoding(const std::string& path, const MatchRules& rules);

// The places ConvertFiles would replace in the file: one for each
// replacement it makes, which is what a result line reports and the
// converted file shows. CountMatches counts every entry that matches at a
// position instead, so where entries overlap (`ä-->&auml;` before
// `ä-->ae`: 1 place, 2 matches) or an entry takes text another could have
// matched, the two differ; a shadowed entry (ShadowedEntries) adds no
// place. Missing files and errors as for CountMatches; the conversion's walk
// runs with nothing written, at about the speed of a conversion.
[[nodiscard]] std::uint64_t CountPlaces(const std::string& path, const MatchRules& rules);
[[nodiscard]] CountedFile CountPlacesAndEncoding(const std::string& path, const MatchRules& rules);

// A file is converted in place, safely: the converted text goes to a new
// file in the target's own folder (an unnamed one where the file system
// allows it, else a hidden ".veradiroz-XXXXXX" created exclusively with mode
// 0600), which gets the original's permission bits, ACL and other extended
// attributes and inode flags (and owner and group where allowed), is
// flushed to disk and renamed over the original; the folder is flushed
// too. The original is never removed first: on any failure the new file is
// removed, the original stays as it was, and FileError is raised. A
// symbolic link is converted through and stays a link; of a hard-linked
// file only the given name gets the new text. A file the user may not
// write, or in an append-only or immutable folder, is refused with error 5
// before anything is written; so is an ACL or security label that cannot
// be kept. A path that names a deleted file (/dev/stdin of one) raises
// error 2. A file that another program writes to (also through a shared
// mapping), chmods, replaces or deletes during the conversion, or whose
// folder is swapped, keeps that program's change: FileError 5 (2 when it
// was deleted) is raised instead of renaming over it.

class UndoRecord;
struct ConvertControl;
struct ConvertSummary;
namespace files {
struct Produced;
class FdSink;
struct OpenedFile;
using Producer = std::function<Produced(const OpenedFile& current, FdSink& sink)>;
ConvertSummary RunProducers(std::span<const std::string> paths, const ConvertControl& control,
                            const std::function<const Producer&(const std::string& path)>& producerFor);
}  // namespace files

struct ConvertControl {
    // Called on the calling thread after each file is finished (written,
    // left as it was, or failed under keepGoing), with the number of files
    // finished and the total.
    std::function<void(std::size_t filesDone, std::size_t filesTotal)> onProgress;
    // Looked at after each file is finished (and onProgress has seen it):
    // once a stop is requested the run ends before the next file. Files
    // finished stay finished, no file is left half converted.
    std::stop_token stop;
    // When set, the run keeps every original it replaces so that UndoRun can
    // put it back (without copying where the file system allows it).
    UndoRecord* undo = nullptr;
    // When not empty, each original is kept beside its file under the
    // file's name plus this suffix (a hard link, no copy), replacing an
    // older file of that name in one step. The name is that of the file
    // itself, so for a symbolic link it lies beside the link's target. A
    // name that holds a file of this run (one of the paths, or one it
    // converted) is never replaced: that file fails with FileError 17.
    std::string backupSuffix;
    // A file that fails is passed over and the run goes on with the next;
    // without it the first failure ends the run.
    bool keepGoing = false;
    // When set, asked in place of keepGoing after each fault (which names
    // the path given): some files of one run may stop it and others not,
    // and the run still knows all its files, so a backup never replaces
    // one of them.
    std::function<bool(const FileError& fault)> goOnAfter;
    // Called for a path that names a file an earlier path of the run named
    // (a link, a second listing, a backup made by this run: the same
    // device and inode), with that earlier path. Such a row is passed over.
    std::function<void(const std::string& path, const std::string& sameAs)> onSameFile;
};

struct ConvertSummary {
    std::size_t filesWritten = 0;      // rewritten with their replacements
    std::size_t filesUnchanged = 0;    // finished with nothing to write (and empty paths)
    std::uint64_t placesReplaced = 0;  // replacements made in the files written (CountPlaces)
    bool cancelled = false;            // stopped through ConvertControl::stop
    // The files not converted, each as it was, with the fault naming it
    // (Path()): under keepGoing every one, else the one that ended the run.
    std::vector<FileError> failures;

    [[nodiscard]] std::size_t FilesFinished() const { return filesWritten + filesUnchanged; }
    // The fault that ended the run early; null when it went to its end.
    [[nodiscard]] const FileError* StoppedBy(bool keptGoing) const {
        return keptGoing || failures.empty() ? nullptr : &failures.front();
    }
};

// Converts the files in order, each as above, passing over empty paths, and
// says what it did; a file fault is reported in the summary, never thrown.
// Without keepGoing the first fault ends the run: files before it stay
// converted, the file at fault and those after it are as they were. With
// it, every file that can be converted is, and each one that cannot is
// listed and left as it was. Files finished before a fault are reported
// through onProgress before the run goes on or ends.
//
// Several files are made durable together (see docs/engine.md, "files/:
// the safe replace"). Each file is converted once: a later path to a file the run
// has already read or written is passed over (see onSameFile).
[[nodiscard]] ConvertSummary ConvertFiles(std::span<const std::string> paths, const MatchRules& rules,
                                          const ConvertControl& control = {});

struct UndoSummary {
    std::size_t filesRestored = 0;
    std::vector<std::string> leftAlone;  // changed by another program since the run
    // Each file that could not be put back (a full disk), with the fault
    // naming it; these files stay in the record, so undo may be tried again.
    // A folder whose flush failed after a file in it was put back is named
    // here too; that file counts as restored.
    std::vector<FileError> failures;
};

// Keeps the originals of one conversion run. An original is kept through an
// open descriptor on its old inode: no copy, and nothing left on disk when
// the process ends, but its blocks stay in use until the record is released.
// Past half the process's descriptor limit (raised to its hard limit once),
// originals are copied into memory instead.
class UndoRecord {
public:
    UndoRecord();
    ~UndoRecord();
    UndoRecord(UndoRecord&&) noexcept;
    UndoRecord& operator=(UndoRecord&&) noexcept;
    UndoRecord(const UndoRecord&) = delete;
    UndoRecord& operator=(const UndoRecord&) = delete;

    [[nodiscard]] bool Empty() const;
    [[nodiscard]] std::size_t Size() const;  // files it can put back

    struct Kept;

private:
    friend ConvertSummary files::RunProducers(std::span<const std::string>, const ConvertControl&,
                                              const std::function<const files::Producer&(const std::string&)>&);
    friend UndoSummary UndoRun(UndoRecord&);
    std::vector<Kept> files_;
};

// Puts every file of the record back to its earlier bytes and mode through
// the same safe replace, in list order. A file whose content, size, mtime,
// ctime or inode differs from what the run left (or that is gone) is left
// alone and listed; so is one whose kept original was changed since the run
// replaced it (through a hard link: its size, times or bytes differ). What
// is written back is always the bytes the run read, or nothing. A file
// fault is reported in the summary, not thrown, and the files after it are
// still put back. Empties the record but for the files that failed.
[[nodiscard]] UndoSummary UndoRun(UndoRecord& record);

// The line the viewer and veradiroz-cli's matches show for a path under which
// no file exists. Callers match the command's output byte for byte.
inline constexpr std::string_view kMissingFileLine = "FEHLER: \"Datei kann nicht geöffnet werden.\"";

// Streams the viewer's matches of a file, as offsets into its viewer's text
// (ViewTextSource of the whole file, a byte-order mark included). False
// when no file exists at path.
[[nodiscard]] bool ForEachViewMatchInFile(const std::string& path, const MatchRules& rules,
                                          const std::function<void(const ViewMatch&)>& onMatch);

}  // namespace veradiroz
