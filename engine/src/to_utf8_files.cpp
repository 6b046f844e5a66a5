/*
 * Reads files whole into memory and passes their bytes to FindUtf8Runs or ToUtf8InMemory, to list
 * findings, count changes or write the moved text. The two functions for a single path open the
 * file themselves. ToUtf8Files leaves that to RunProducers and supplies a producer for each path,
 * which turns the opened file into bytes for the sink.
 */
#include <unistd.h>

#include <cerrno>

#include "batch.h"
#include "descriptors.h"
#include "run_producers.h"
#include "veradiroz/file_error.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz {

namespace {

// The whole file open at fd; a page is moved in memory.
std::string ReadWhole(int fd, const struct stat& st) {
    std::string bytes;
    bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t have = 0;
    while (true) {
        // The buffer must have room before each read, because pread asked for zero bytes returns
        // 0, which would pass for the end of the file. A 100-byte file takes two reads: 100 bytes,
        // then 0 into a buffer grown to 65,636, which is cut back to 100.
        if (have == bytes.size()) {
            bytes.resize(have + (64 << 10));  // grown since it was looked at
        }
        const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError::FromErrno(errno);
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

// A path already on the error is kept. The bare throw passes on the same exception object, so a
// path added here reaches the caller.
template <typename Fn>
auto NamingThePath(const std::string& path, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (FileError& e) {
        if (e.Path().empty()) {
            e.WithPath(path);
        }
        throw;
    }
}

}  // namespace

Utf8Findings FileUtf8Runs(const std::string& path, EncodingChoice choice) {
    return NamingThePath(path, [&] {
        detail::OpenedFile file = detail::OpenForReading(path, detail::Missing::Raise);
        return FindUtf8Runs(ReadWhole(file.fd.Get(), file.st), choice, ReadAsXmlByName(path));
    });
}

// An empty path or an absent file gives the initial count, not an error.
Utf8Count CountToUtf8(const std::string& path, const Utf8Job& job) {
    Utf8Count counted;
    if (path.empty()) {
        return counted;
    }
    NamingThePath(path, [&] {
        detail::OpenedFile file = detail::OpenForReading(path, detail::Missing::Absent);
        if (!file.fd.Valid()) {
            return;
        }
        const std::string bytes = ReadWhole(file.fd.Get(), file.st);
        const bool xml = ReadAsXmlByName(path);
        try {
            const Utf8Text moved = ToUtf8InMemory(bytes, job, xml);
            counted.places = moved.placeCount;
            counted.changed = moved.changed;
            counted.encoding = moved.encoding;
            counted.findings = moved.findings;
        } catch (const FileError&) {
            // When the text itself explains the error, by an unsupported encoding or mixed
            // findings, the caller gets both in the count, while places and changed keep their
            // initial values. Otherwise the error is thrown on.
            counted.encoding = DecideEncodingOf(bytes, job.encoding, xml);
            counted.findings = FindUtf8Runs(bytes, job.encoding, xml);
            if (counted.encoding->Supported() && !counted.findings.Mixed()) {
                throw;
            }
        }
    });
    return counted;
}

ConvertSummary ToUtf8Files(std::span<const std::string> paths, const Utf8Job& job, const ConvertControl& control,
                           const std::function<void(const std::string& path)>& onSendsNonAscii) {
    std::string current;
    const auto producer = [&](bool xml) -> detail::Producer {
        return [&job, &current, &onSendsNonAscii, xml](const detail::OpenedFile& file, detail::FdSink& sink) {
            detail::Produced produced;
            const std::string bytes = ReadWhole(file.fd.Get(), file.st);
            const Utf8Text moved = ToUtf8InMemory(bytes, job, xml);
            if (!moved.changed) {
                produced.leaveAlone = true;
                return produced;
            }
            sink.Write(moved.text.data(), moved.text.size());
            produced.places = moved.placeCount;
            if (moved.sendsNonAscii && onSendsNonAscii) {
                onSendsNonAscii(current);
            }
            return produced;
        };
    };
    // The selector returns one of these by reference, so both must outlive the run. It also sets
    // current, which the producer reads for its report, so each path must be produced before the
    // next is selected.
    const detail::Producer html = producer(false);
    const detail::Producer xml = producer(true);
    return detail::RunProducers(paths, control, [&](const std::string& path) -> const detail::Producer& {
        current = path;
        return ReadAsXmlByName(path) ? xml : html;
    });
}

}  // namespace veradiroz
