/*
 * Rewrites a text so that CR, LF and CRLF each come out as CRLF, and closes an unfinished last
 * line the same way. Read pulls the file in chunks and copies the runs between line breaks whole;
 * the flags for a CR just seen, an LF still owed and an open line outlive each call, so output
 * does not depend on where chunks or buffers end. MakeViewText drains such a source into one
 * string.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "walk/byte_finder.h"
#include "walk/walks.h"

namespace veradiroz {

std::string MakeViewText(std::string_view fileBytes) {
    MemorySource file(fileBytes);
    ViewTextSource view(file);
    std::string text;
    // The sixteenth is for bytes added at bare CRs or LFs, the 2 for a closing line end; a text
    // needing more just makes the string grow.
    text.reserve(fileBytes.size() + fileBytes.size() / 16 + 2);
    char chunk[64 << 10];
    while (const std::size_t n = view.Read(chunk, sizeof chunk)) {
        text.append(chunk, n);
    }
    return text;
}

namespace {

const walk::ByteFinder& LineBreaks() {
    static const walk::ByteFinder finder = [] {
        std::array<bool, 256> set{};
        set['\r'] = set['\n'] = true;
        walk::ByteFinder f;
        f.Build(set, false);
        return f;
    }();
    return finder;
}

}  // namespace

std::size_t ViewTextSource::Read(char* buffer, std::size_t size) {
    std::size_t n = 0;
    // A line end is two bytes; when only the CR fitted, its LF comes first now.
    const auto lineEnd = [&] {
        buffer[n++] = '\r';
        if (n < size) {
            buffer[n++] = '\n';
        } else {
            // Read one byte at a time, "a\n" gives 'a', then CR with the LF owed, then LF, then 0.
            pendingLf_ = true;
        }
        lineOpen_ = false;
    };
    if (pendingLf_ && size > 0) {
        buffer[n++] = '\n';
        pendingLf_ = false;
    }
    while (n < size) {
        if (chunkUsed_ == fileChunk_.size()) {
            if (fileDone_) {
                break;
            }
            fileChunk_.resize(std::max<std::size_t>(size, 4096));
            fileChunk_.resize(file_.Read(fileChunk_.data(), fileChunk_.size()));
            chunkUsed_ = 0;
            if (fileChunk_.empty()) {
                // Remembered so that later calls neither read the file again nor close the line
                // twice.
                fileDone_ = true;
                if (lineOpen_) {
                    lineEnd();
                }
                break;
            }
        }
        // Runs without line breaks are copied as they are.
        const std::size_t runEnd = std::min(fileChunk_.size(), chunkUsed_ + (size - n));
        const std::size_t run = LineBreaks().Find(fileChunk_.data(), chunkUsed_, runEnd) - chunkUsed_;
        if (run > 0) {
            std::memcpy(buffer + n, fileChunk_.data() + chunkUsed_, run);
            n += run;
            chunkUsed_ += run;
            afterCr_ = false;
            lineOpen_ = true;
            continue;
        }
        const char c = fileChunk_[chunkUsed_++];
        // The CR already produced the whole line end, so its LF is dropped, even when it opens the
        // next chunk. "\r\r\n" thus gives two line ends, not three.
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            lineEnd();
        } else {
            buffer[n++] = c;
            lineOpen_ = true;
        }
    }
    return n;
}

}  // namespace veradiroz
