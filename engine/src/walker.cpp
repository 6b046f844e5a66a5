#include "walker.h"

#include <cstring>

#include "veradiroz/utf8.h"

namespace veradiroz::walk {

Walker::Walker(const Plan& plan, ByteSource& source, ByteSink* sink,
               const std::function<void(const ViewMatch&)>* onMatch)
    : plan_(plan), onMatch_(onMatch), buffer_(source, plan.linesEndAtCr, plan.lookahead), output_(sink),
      guard_(plan.lookahead) {}

std::uint64_t Walker::Run() {
    for (;;) {
        const std::string_view ahead = buffer_.Ahead();
        if (ahead.empty()) {
            if (buffer_.AtLineEnd()) {
                EndLine();
            } else if (buffer_.SourceDone()) {
                Finish();
                return matches_;
            } else {
                buffer_.Refill();
            }
            continue;
        }
        if (buffer_.InsertedAhead() == 0 && !guard_.SteppingOver() && SkipPlain(ahead)) {
            continue;
        }
        // A step needs the rest of its line, or at least as much of it as
        // it can read.
        if (plan_.linesEndAtCr) {
            buffer_.FindLineEnd();
        }
        if (!buffer_.LineComplete() && buffer_.Ahead().size() < plan_.lookahead) {
            buffer_.Refill();
            continue;
        }
        Step();
    }
}

// Passes, in bulk, the file's bytes at which no step could do anything.
// True when it moved or found the end of the line.
bool Walker::SkipPlain(std::string_view ahead) {
    const ByteFinder& finder = markup_.InsideComment() ? plan_.insideComment : plan_.outsideComment;
    const std::size_t stop = finder.Find(ahead.data(), 0, ahead.size());
    if (plan_.linesEndAtCr && !buffer_.LineEndKnown() && stop < ahead.size() && ahead[stop] == '\r') {
        buffer_.MarkLineEnd(stop);
        if (stop == 0) {
            return true;
        }
    }
    if (stop == 0) {
        return false;
    }
    output_.Write(ahead.data(), stop);
    buffer_.Pass(stop);
    return true;
}

void Walker::Step() {
    std::string_view ahead = buffer_.Ahead();
    if (plan_.utf8 && IsUtf8Continuation(static_cast<unsigned char>(ahead[0]))) {
        output_.Write(ahead.data(), 1);
        buffer_.Pass(1);
        return;
    }
    if (plan_.mayRescan) {
        guard_.Visit(buffer_.FileOffset(), buffer_.InsertedAhead(), markup_.InsideComment(), ahead);
    }
    if (plan_.skipComments) {
        markup_.Visit(ahead);
    }
    // A byte that starts no search text stays as it is: nothing matches.
    if (!markup_.InsideComment() && !guard_.SteppingOver() &&
        plan_.startsSearch[static_cast<unsigned char>(ahead[0])]) {
        for (std::size_t i = 0; i < plan_.search.size(); ++i) {
            const std::string& search = plan_.search[i];
            // In UTF-8 many search texts share their first byte (C3 for the
            // umlauts): the second one tells most of them apart.
            if (search.size() > ahead.size() || (!search.empty() && ahead[0] != search[0]) ||
                (search.size() > 1 && ahead[1] != search[1]) ||
                std::memcmp(ahead.data(), search.data(), search.size()) != 0) {
                continue;
            }
            ++matches_;
            if (plan_.mode == Mode::View) {
                (*onMatch_)(ViewMatch{buffer_.FileOffset(), search.size()});
            } else if (plan_.mode == Mode::Convert) {
                ahead = buffer_.Replace(search.size(), plan_.replacement[i]);
            }
        }
    }
    if (ahead.empty()) {
        return;  // replacements deleted the rest of the line
    }
    output_.Write(ahead.data(), 1);
    buffer_.Pass(1);
}

void Walker::EndLine() {
    buffer_.EndLine();
    output_.Write("\r\n", 2);
    fileOffsetAtLineStart_ = buffer_.FileOffset();
}

void Walker::Finish() {
    if (!output_.Wanted()) {
        return;
    }
    if (plan_.linesEndAtCr && buffer_.FileOffset() > fileOffsetAtLineStart_) {
        output_.Write("\r\n", 2);
    }
    if (buffer_.StoppedAtTextEnd()) {
        for (std::string_view piece = buffer_.ReadTail(); !piece.empty(); piece = buffer_.ReadTail()) {
            output_.Write(piece.data(), piece.size());
        }
    }
    output_.Flush();
}

}  // namespace veradiroz::walk
