#include "walk/walker.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "text/ascii.h"
#include "veradiroz/utf8.h"
#include "walk/piece_source.h"
#include "walk/threads.h"

namespace veradiroz::walk {

namespace {

// Who reads the blocks after the first bytes: a conversion's own thread
// writes besides walking, so the scanning thread reads too; a count's walks
// alone, and where there are processors enough a thread of its own reads,
// so that the walk and the scan keep only their own work. A reading thread
// on two processors would take its turns from theirs. The viewer's walk
// reads itself.
ScanAheadSource::ReadOn ReadOnFor(Mode mode) {
    switch (mode) {
    case Mode::Convert:
        return ScanAheadSource::ReadOn::ScanThread;
    case Mode::Count:
        return Processors() >= 3 ? ScanAheadSource::ReadOn::OwnThread : ScanAheadSource::ReadOn::Caller;
    case Mode::View:
        break;
    }
    return ScanAheadSource::ReadOn::Caller;
}

// Whether ahead holds n bytes and no CR among them.
inline bool NoLineEndWithin(std::string_view ahead, std::size_t n) {
    return ahead.size() >= n && std::memchr(ahead.data(), '\r', n) == nullptr;
}
}  // namespace

Walker::Walker(const Plan& plan, ByteSource& source, ByteSink* sink,
               const std::function<void(const ViewMatch&)>* onMatch,
               const std::function<void(std::uint64_t)>* onFirstWrite, InsertionLog* insertions)
    : Walker(plan, &source, sink, onMatch, onFirstWrite, insertions, nullptr) {}

Walker::Walker(const Plan& plan, const PieceWalk& piece)
    : Walker(plan, nullptr, nullptr, nullptr, nullptr, nullptr, &piece) {}

Walker::~Walker() = default;

Walker::Walker(const Plan& plan, ByteSource* source, ByteSink* sink,
               const std::function<void(const ViewMatch&)>* onMatch,
               const std::function<void(std::uint64_t)>* onFirstWrite, InsertionLog* insertions, const PieceWalk* piece)
    : plan_(plan),
      onMatch_(onMatch),
      onFirstWrite_(onFirstWrite),
      insertions_(insertions),
      regions_(plan.AsksRegions()),
      rawText_(piece != nullptr ? html::RawTextRuns(&plan.scanRules, piece->scanStart)
                                : html::RawTextRuns(&plan.scanRules)),
      scanAhead_(piece == nullptr && regions_
                     ? std::make_unique<ScanAheadSource>(*source, rawText_, ScanAheadSource::kSyncBytes,
                                                         ScanAheadSource::kBlockSize, ReadOnFor(plan.mode))
                     : nullptr),
      piece_(piece),
      pieceSource_(piece != nullptr ? std::make_unique<PieceSource>(*piece, rawText_, regions_) : nullptr),
      // A walk that replaces nothing reads the blocks where they were read.
      buffer_(scanAhead_     ? static_cast<ByteSource&>(*scanAhead_)
              : pieceSource_ ? static_cast<ByteSource&>(*pieceSource_)
                             : *source,
              plan.linesEndAtCr, plan.lookahead,
              plan.mode == Mode::Convert ? nullptr
              : scanAhead_               ? static_cast<ByteLender*>(scanAhead_.get())
                                         : pieceSource_.get()),
      output_(sink),
      markup_(piece != nullptr && piece->insideComment),
      guard_(plan.lookahead) {
    assert(piece == nullptr || plan.mode == Mode::Count);
    if (piece != nullptr && !piece->checkpoints.empty()) {
        nextCheckpoint_ = piece->checkpoints.front();
    }
    if (piece != nullptr) {
        buffer_.SetFileByteBefore(piece->prose.byteBefore);
        markLetter_ = piece->prose.mark;
        markAt_ = -static_cast<std::int64_t>(piece->prose.sinceMark);
    }
    if (onFirstWrite_ != nullptr) {
        // Up to its first replacement, a conversion that keeps line ends
        // writes the file's own bytes, which the caller copies itself.
        if (plan_.keepLineEnds) {
            unwritten_ = true;
        } else {
            (*onFirstWrite_)(0);
        }
    }
}

// Passes, in bulk, the file's bytes at which no step could do anything.
// True when it moved or found the end of the line.
inline bool Walker::SkipPlain(std::string_view ahead) {
    const ByteFinder* finder = markup_.InsideComment() ? &plan_.insideComment : &plan_.outsideComment;
    if (regions_) {
        // A bulk pass ends where raw text or an attribute value begins or ends.
        const std::uint64_t at = buffer_.FileOffset();
        const html::Region region = rawText_.RegionAt(at);
        if (region == html::Region::RawText && plan_.skipRawText) {
            finder = &plan_.rawText;
        } else if (region == html::Region::AttributeValue && !markup_.InsideComment()) {
            finder = &plan_.attributeValue;
        }
        const std::uint64_t untilChange = rawText_.NextChange(at) - at;
        ahead = ahead.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(untilChange, ahead.size())));
    }
    std::size_t stop = finder->Find(ahead.data(), 0, ahead.size());
    if (plan_.linesEndAtCr && !buffer_.LineEndKnown()) {
        // A CR LF among plain bytes ends a line at which nothing happens: it
        // is written as it stands whatever the line-end option, and no step
        // takes place at a line end, so it passes with the bytes around it.
        // The finders pass over it where they can; what they stop at is
        // passed here. A CR alone, or one whose LF is not read yet, ends the
        // line the long way.
        while (stop + 1 < ahead.size() && ahead[stop] == '\r' && ahead[stop + 1] == '\n') {
            stop = finder->Find(ahead.data(), stop + 2, ahead.size());
        }
        if (stop < ahead.size() && ahead[stop] == '\r') {
            PassPlain(ahead, stop);
            buffer_.MarkLineEnd(0);
            return true;
        }
    }
    if (stop == 0) {
        return false;
    }
    PassPlain(ahead, stop);
    return true;
}

// Writes and passes the first n of the file's own bytes ahead.
inline void Walker::PassPlain(std::string_view ahead, std::size_t n) {
    if (n == 0) {
        return;
    }
    Write(ahead.data(), n);
    buffer_.Pass(n);
    // Every CR among them ended a line. Where the last one was not at their
    // end, a line has begun after it and the line start kept from before
    // still lies before it, which is all the end of the walk asks.
    if (plan_.linesEndAtCr && n >= 2 && ahead[n - 2] == '\r' && ahead[n - 1] == '\n') {
        fileOffsetAtLineStart_ = buffer_.FileOffset();
    }
}

// Passes, in bulk, inserted text in which no entry can match (with no
// entry list that could rescan), up to the next byte that may touch the
// comment rule. True when it moved.
inline bool Walker::SkipInserted(std::string_view ahead) {
    if (plan_.mayRescan) {
        return false;
    }
    const std::size_t inserted = std::min(buffer_.InsertedAhead(), ahead.size());
    const ByteFinder& finder = markup_.InsideComment() ? plan_.insideComment : plan_.outsideComment;
    const std::size_t stop = plan_.markersInReplacements ? finder.Find(ahead.data(), 0, inserted) : inserted;
    if (stop == 0) {
        return false;
    }
    WriteAhead(ahead.data(), stop);
    buffer_.Pass(stop);
    return true;
}

inline void Walker::Step() {
    std::string_view ahead = buffer_.Ahead();
    if (plan_.utf8 && IsUtf8Continuation(static_cast<unsigned char>(ahead[0]))) {
        if (insertions_ != nullptr && buffer_.InsertedAhead() > 0) {
            insertions_->Inserted(output_.Written(), 1);
        }
        output_.Write(ahead.data(), 1);
        buffer_.Pass(1);
        return;
    }
    if (plan_.mayRescan) {
        guard_.Visit(buffer_.FileOffset(), buffer_.InsertedAhead(), markup_.InsideComment(), ahead);
    }
    // Raw text is never tested, and the comment rule rests there. Names are
    // never tested either, but the comment rule goes on in them, as it
    // does in the names of the tags passed in bulk, which no scan reports.
    const html::Region region = RegionHere();
    const bool rawText = plan_.skipRawText && region == html::Region::RawText;
    const bool name = region == html::Region::Name;
    const bool attribute = region == html::Region::AttributeValue;
    // Code is no prose. Raw text tested as text (raw text not skipped) is
    // tested as asked, "(c)" in a script as well.
    const bool literal = region == html::Region::Literal;
    if (plan_.skipComments && !rawText) {
        markup_.Visit(ahead);
    }
    // A mark "(x)" in the file's own text, noted once the entries were tried.
    const char mark = plan_.enumerations && !rawText && !name && !attribute && !markup_.InsideComment() &&
                              buffer_.InsertedAhead() == 0 && ahead.size() >= 3 && ahead[0] == '(' && ahead[2] == ')' &&
                              IsAsciiAlpha(static_cast<unsigned char>(ahead[1]))
                          ? ahead[1]
                          : '\0';
    const std::uint64_t markAt = buffer_.FileOffset();
    // A byte that starts no search text stays as it is: nothing matches.
    if (!rawText && !name && !markup_.InsideComment() && !guard_.SteppingOver() &&
        (attribute ? plan_.startsSearchInAttribute : plan_.startsSearch)[static_cast<unsigned char>(ahead[0])]) {
        // Only the entries whose search text can begin with the byte at the
        // position are tried. A replacement may put another byte there; the
        // entries after it then come from that byte's list.
        std::size_t first = static_cast<unsigned char>(ahead[0]);
        std::span<const std::uint32_t> list = plan_.Candidates(first, attribute);
        for (std::size_t k = 0; k < list.size();) {
            const std::uint32_t i = list[k++];
            const std::string& search = plan_.search[i];
            // The list holds only entries with this first byte. In UTF-8 many
            // share it (C3 for the umlauts): the second one tells most of
            // them apart.
            if (search.size() > ahead.size() || (search.size() > 1 && ahead[1] != search[1]) ||
                (search.size() > 2 && std::memcmp(ahead.data() + 2, search.data() + 2, search.size() - 2) != 0)) {
                continue;
            }
            if (plan_.proseRule && plan_.proseOnly[i] && (literal || !InProse(i))) {
                continue;
            }
            ++matches_;
            if (plan_.mode == Mode::View) {
                (*onMatch_)(ViewMatch{buffer_.FileOffset(), search.size()});
            } else if (plan_.mode == Mode::Convert) {
                if (unwritten_) {
                    unwritten_ = false;
                    (*onFirstWrite_)(buffer_.FileOffset());
                }
                const std::uint64_t fileFrom = buffer_.FileOffset();
                ahead = buffer_.Replace(search.size(), plan_.replacement[i]);
                if (insertions_ != nullptr) {
                    insertions_->Replaced(output_.Written(), fileFrom, buffer_.FileOffset() - fileFrom);
                }
                insertedInAttribute_ = attribute;
                const std::size_t now = ahead.empty() ? Plan::kNoByte : static_cast<unsigned char>(ahead[0]);
                if (now != first) {
                    first = now;
                    list = plan_.Candidates(first, attribute);
                    k = static_cast<std::size_t>(std::upper_bound(list.begin(), list.end(), i) - list.begin());
                }
            }
        }
    }
    if (mark != '\0') {
        markLetter_ = mark;
        markAt_ = static_cast<std::int64_t>(markAt);
    }
    if (ahead.empty()) {
        return;  // replacements deleted the rest of the line
    }
    WriteAhead(ahead.data(), 1);
    buffer_.Pass(1);
}

bool Walker::InProse(std::uint32_t i) const {
    if (buffer_.InsertedAhead() != 0) {
        return false;
    }
    const unsigned char before = buffer_.FileByteBefore();
    if (IsAsciiAlpha(before) || (before >= '0' && before <= '9') || before >= 0x80 || before == ')' || before == ']' ||
        before == '}') {
        return false;
    }
    const char letter = plan_.enumerationLetter[i];
    return letter == '\0' || markLetter_ != letter - 1 ||
           static_cast<std::int64_t>(buffer_.FileOffset()) - markAt_ >= static_cast<std::int64_t>(kEnumerationReach);
}

ProseState Walker::Prose() const {
    if (!plan_.proseRule) {
        return {};
    }
    ProseState prose{buffer_.FileByteBefore(), 0, 0};
    const std::int64_t since = static_cast<std::int64_t>(buffer_.FileOffset()) - markAt_;
    if (markLetter_ != '\0' && since < static_cast<std::int64_t>(kEnumerationReach)) {
        prose.mark = markLetter_;
        prose.sinceMark = static_cast<std::uint16_t>(since);
    }
    return prose;
}

// At a checkpoint the walk has handled every position before it, and
// those between it and the walk's position were passed in bulk: nothing
// happened there, so the state there is the walk's state now.
bool Walker::AtCheckpoints() {
    const std::span<const std::uint64_t> checkpoints = piece_->checkpoints;
    for (; checkpoint_ < checkpoints.size() && checkpoints[checkpoint_] <= buffer_.FileOffset(); ++checkpoint_) {
        const PieceState state{pieceSource_->StateAt(checkpoint_), markup_.InsideComment(), Prose(), matches_};
        if (piece_->onCheckpoint(checkpoint_, state) || checkpoint_ + 1 == checkpoints.size()) {
            return true;
        }
    }
    nextCheckpoint_ = checkpoints[checkpoint_];
    return false;
}

std::uint64_t Walker::Run() {
    for (;;) {
        if (buffer_.FileOffset() >= nextCheckpoint_ && AtCheckpoints()) {
            return matches_;
        }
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
        if (!guard_.SteppingOver() && (buffer_.InsertedAhead() == 0 ? SkipPlain(ahead) : SkipInserted(ahead))) {
            continue;
        }
        // A step needs the rest of its line, or at least as much of it as
        // it can read. A count needs no line end where none lies within the
        // bytes a step reads: it writes nothing, and so the bytes after the
        // step pass in bulk again, line ends and all.
        if (plan_.linesEndAtCr && !(plan_.mode == Mode::Count && NoLineEndWithin(buffer_.Ahead(), plan_.lookahead))) {
            buffer_.FindLineEnd();
        }
        if (!buffer_.LineComplete() && buffer_.Ahead().size() < plan_.lookahead) {
            buffer_.Refill();
            continue;
        }
        Step();
    }
}

void Walker::EndLine() {
    const LineEnd lineEnd = buffer_.EndLine();
    if (plan_.keepLineEnds && lineEnd == LineEnd::Cr) {
        Write("\r", 1);
    } else {
        Write("\r\n", 2);
    }
    fileOffsetAtLineStart_ = buffer_.FileOffset();
}

void Walker::Finish() {
    if (!output_.Wanted() || unwritten_) {
        return;  // nothing replaced: the result is the file as it is
    }
    if (plan_.linesEndAtCr && !plan_.keepLineEnds && buffer_.FileOffset() > fileOffsetAtLineStart_) {
        output_.Write("\r\n", 2);
    }
    if (buffer_.StoppedAtTextEnd()) {
        if (scanAhead_) {
            scanAhead_->StopScanning();  // what follows 0x1A is copied as it stands
        }
        for (std::string_view piece = buffer_.ReadTail(); !piece.empty(); piece = buffer_.ReadTail()) {
            output_.Write(piece.data(), piece.size());
        }
    }
    output_.Flush();
}

}  // namespace veradiroz::walk
