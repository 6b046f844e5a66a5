/*
 * Looks for runs in a file, counts what a move to UTF-8 would change, or carries that move out
 * over many paths. Each way in holds the file as one WholeFile, works on its bytes, and asks
 * ThrowIfCutShort before its result counts, because a mapped file that shrinks reads as zeros. The
 * path alone decides whether a page is read as XML.
 */
#include "files/batch.h"
#include "files/descriptors.h"
#include "files/naming_the_path.h"
#include "files/run_producers.h"
#include "recode/to_utf8.h"
#include "recode/whole_file.h"
#include "veradiroz/file_error.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz {

Utf8Findings FileUtf8Runs(const std::string& path, EncodingChoice choice) {
    return files::NamingThePath(path, [&] {
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Raise);
        const recode::WholeFile whole(file.fd.Get(), file.st);
        Utf8Findings found = FindUtf8Runs(whole.Bytes(), choice, ReadAsXmlByName(path));
        whole.ThrowIfCutShort();
        return found;
    });
}

Utf8Count CountToUtf8(const std::string& path, const Utf8Job& job) {
    Utf8Count counted;
    // An empty path, like a file found absent below, gives the default count and no error.
    if (path.empty()) {
        return counted;
    }
    files::NamingThePath(path, [&] {
        files::OpenedFile file = files::OpenForReading(path, files::Missing::Absent);
        if (!file.fd.Valid()) {
            return;
        }
        const recode::WholeFile whole(file.fd.Get(), file.st);
        const std::string_view bytes = whole.Bytes();
        const bool xml = ReadAsXmlByName(path);
        try {
            Utf8Text moved;
            // The emit that drops its pieces keeps the new text from being gathered in moved.text;
            // only the counts are wanted.
            recode::MoveToUtf8(bytes, job, xml, moved, nullptr, [](std::string_view) {});
            counted.places = moved.placeCount;
            counted.changed = moved.changed;
            counted.encoding = moved.encoding;
            counted.findings = moved.findings;
        } catch (const FileError&) {
            // A failed move leaves moved unused, so encoding and findings are worked out afresh.
            // An unsupported encoding or mixed findings are then returned as a result; any other
            // failure is thrown on.
            counted.encoding = DecideEncodingOf(bytes, job.encoding, xml);
            counted.findings = FindUtf8Runs(bytes, job.encoding, xml);
            whole.ThrowIfCutShort();
            if (counted.encoding->Supported() && !counted.findings.Mixed()) {
                throw;
            }
        }
        whole.ThrowIfCutShort();
    });
    return counted;
}

ConvertSummary ToUtf8Files(std::span<const std::string> paths, const Utf8Job& job, const ConvertControl& control,
                           const std::function<void(const std::string& path)>& onSendsNonAscii) {
    // A producer is given no path, so the picker below leaves it here for onSendsNonAscii. This
    // holds only while each file is produced before the next is picked.
    std::string current;
    const auto producer = [&](bool xml) -> files::Producer {
        return [&job, &current, &onSendsNonAscii, xml](const files::OpenedFile& file, files::FdSink& sink) {
            files::Produced produced;
            const recode::WholeFile whole(file.fd.Get(), file.st);
            Utf8Text moved;
            try {
                recode::MoveToUtf8(whole.Bytes(), job, xml, moved, nullptr,
                                   [&sink](std::string_view piece) { sink.Write(piece.data(), piece.size()); });
            } catch (const FileError&) {
                whole.ThrowIfCutShort();  // zeros in place of lost bytes are no page's fault
                throw;
            }
            // Bytes lost under the mapping were written as zeros: never put in place.
            whole.ThrowIfCutShort();
            // Nothing went to the sink in this case, so its content must not replace the page.
            if (!moved.changed) {
                produced.leaveAlone = true;
                return produced;
            }
            produced.places = moved.placeCount;
            if (moved.sendsNonAscii && onSendsNonAscii) {
                onSendsNonAscii(current);
            }
            return produced;
        };
    };
    // Named here because the picker returns references to them, which must stay valid throughout
    // RunProducers.
    const files::Producer html = producer(false);
    const files::Producer xml = producer(true);
    return files::RunProducers(paths, control, [&](const std::string& path) -> const files::Producer& {
        current = path;
        return ReadAsXmlByName(path) ? xml : html;
    });
}

}  // namespace veradiroz
