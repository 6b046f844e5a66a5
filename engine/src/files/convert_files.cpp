#include <algorithm>
#include <utility>

#include "files/batch.h"
#include "files/file_text.h"
#include "files/naming_the_path.h"
#include "files/run_producers.h"
#include "files/undo_kept.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

namespace veradiroz {

namespace {

// Copies the first length bytes of the file open at fd into sink.
void CopyStart(int fd, std::uint64_t length, files::FdSink& sink) {
    files::PositionedSource source(fd);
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

files::Producer Converter(const MatchRules& rules, bool readAsXml) {
    return [&rules, readAsXml](const files::OpenedFile& current, files::FdSink& sink) {
        files::Produced produced;
        const int fd = current.fd.Get();
        // When line ends are kept, the copy is made only at the first
        // replacement, beginning with the file's own bytes before it; a file
        // with nothing to replace gets no copy and stays as it is.
        static_cast<void>(files::ConvertInFile(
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

ConvertSummary ConvertFiles(std::span<const std::string> paths, const MatchRules& rules,
                            const ConvertControl& control) {
    const files::Producer convert = Converter(rules, false);
    const files::Producer convertXml = Converter(rules, true);
    return files::RunProducers(paths, control, [&](const std::string& path) -> const files::Producer& {
        return ReadAsXmlByName(path) ? convertXml : convert;
    });
}

ConvertSummary files::RunProducers(std::span<const std::string> paths, const ConvertControl& control,
                                   const std::function<const Producer&(const std::string& path)>& producerFor) {
    ConvertSummary summary;
    std::size_t done = 0;  // files finished, failed ones included
    bool stopped = false;
    files::BatchedReplace::SeenFiles seen;  // kept over the passes: each file once per run
    const auto finished = [&] {
        ++done;
        if (control.onProgress) {
            control.onProgress(done, paths.size());
        }
        if (control.stop.stop_requested()) {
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
        files::BatchedReplace::Options options;
        options.backupSuffix = control.backupSuffix;
        options.listed = paths;
        options.onSameFile = control.onSameFile;
        options.seen = &seen;
        options.keepOriginals = control.undo != nullptr;
        options.hashWritten = control.undo != nullptr;
        options.onDone = [&](files::PendingFile& row) {
            if (row.copy) {
                ++summary.filesWritten;
                summary.placesReplaced += row.places;
                if (control.undo != nullptr) {
                    files::Keep(control.undo->files_, row);
                }
            } else {
                ++summary.filesUnchanged;
            }
            return finished();
        };
        files::BatchedReplace run(std::move(options));
        try {
            run.Run(paths.subspan(start), [&](const std::string& path) {
                if (path.empty()) {
                    run.PassOver();
                } else {
                    run.Add(path, producerFor(path));
                }
            });
            break;
        } catch (FileError& e) {
            if (done < paths.size()) {
                files::NameIfUnnamed(e, paths[done]);
            }
            // A fault found when flushing a folder after its files were
            // finished names one of them; any other names the next file.
            const bool atNextFile =
                !run.FailedFolder() && done < paths.size() && (done == start || e.Path() == paths[done]);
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
