#include <algorithm>
#include <cerrno>
#include <utility>

#include "batch.h"
#include "file_text.h"
#include "single_file.h"
#include "undo_kept.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

namespace veradiroz {

namespace {

// Copies the first length bytes of the file open at fd into sink.
void CopyStart(int fd, std::uint64_t length, detail::FdSink& sink) {
    detail::PositionedSource source(fd);
    char chunk[64 << 10];
    while (length > 0) {
        const std::size_t n =
            source.Read(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, length)));
        if (n == 0) {
            throw FileError(FileFault::ChangedMeanwhile);  // shorter than the walk read it
        }
        sink.Write(chunk, n);
        length -= n;
    }
}

detail::Producer Converter(const MatchRules& rules, bool readAsXml) {
    return [&rules, readAsXml](const detail::OpenedFile& current, detail::FdSink& sink) {
        detail::Produced produced;
        const int fd = current.fd.Get();
        // When line ends are kept, the copy is made only at the first
        // replacement, beginning with the file's own bytes before it; a file
        // with nothing to replace gets no copy and stays as it is.
        static_cast<void>(detail::ConvertInFile(
            fd, sink, [&sink] { sink.Restart(); }, rules,
            [&](std::uint64_t unchangedStart) {
                sink.Open();
                CopyStart(fd, unchangedStart, sink);
            },
            readAsXml, &produced.places));
        return produced;
    };
}

}  // namespace

void ConvertFile(const std::string& path, const MatchRules& rules) {
    if (path.empty()) {
        throw FileError::FromErrno(ENOENT);
    }
    ConvertSummary summary = ConvertFiles(std::span<const std::string>(&path, 1), rules);
    if (!summary.failures.empty()) {
        throw std::move(summary.failures.front());
    }
}

ConvertSummary ConvertFiles(std::span<const std::string> paths, const MatchRules& rules,
                            const ConvertControl& control) {
    ConvertSummary summary;
    std::size_t done = 0;  // files finished, failed ones included
    bool stopped = false;
    const detail::Producer convert = Converter(rules, false);
    const detail::Producer convertXml = Converter(rules, true);
    detail::BatchedReplace::SeenFiles seen;  // kept over the passes: each file once per run
    const auto finished = [&] {
        ++done;
        if (control.onProgress && !control.onProgress(done, paths.size())) {
            summary.cancelled = true;
            stopped = true;
            return false;
        }
        return true;
    };
    // Each pass runs until the end or the first fault; under keepGoing the
    // next pass starts after the file at fault.
    while (!stopped && done < paths.size()) {
        const std::size_t start = done;
        detail::BatchedReplace::Options options;
        options.backupSuffix = control.backupSuffix;
        options.listed = paths;
        options.onSameFile = control.onSameFile;
        options.seen = &seen;
        options.keepOriginals = control.undo != nullptr;
        options.hashWritten = control.undo != nullptr;
        options.onDone = [&](detail::PendingFile& row) {
            if (row.copy) {
                ++summary.filesWritten;
                summary.placesReplaced += row.places;
                if (control.undo != nullptr) {
                    detail::Keep(control.undo->files_, row);
                }
            } else {
                ++summary.filesUnchanged;
            }
            return finished();
        };
        detail::BatchedReplace run(std::move(options));
        try {
            run.Run(paths.subspan(start), [&](const std::string& path) {
                if (path.empty()) {
                    run.PassOver();
                } else {
                    run.Add(path, ReadAsXmlByName(path) ? convertXml : convert);
                }
            });
            break;
        } catch (FileError& e) {
            if (e.Path().empty() && done < paths.size()) {
                e.WithPath(paths[done]);
            }
            // A fault found when flushing a folder after its files were
            // finished names one of them; any other names the next file.
            const bool atNextFile = done < paths.size() && (done == start || e.Path() == paths[done]);
            summary.failures.push_back(std::move(e));
            if (!(control.goOnAfter ? control.goOnAfter(summary.failures.back()) : control.keepGoing)) {
                break;
            }
            if (atNextFile && !finished()) {
                break;
            }
        }
    }
    return summary;
}

}  // namespace veradiroz
