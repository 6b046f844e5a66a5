// The walk over one text: counting, conversion or the viewer's matches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "walk/insertion_log.h"
#include "walk/loop_guard.h"
#include "walk/markup_state.h"
#include "walk/output_buffer.h"
#include "walk/piece_source.h"
#include "walk/scan_ahead.h"
#include "walk/walk_buffer.h"
#include "walk/plan.h"

namespace veradiroz::walk {

class PieceSource;
struct PieceWalk;

class Walker {
public:
    // sink receives the converted text (Convert), onMatch each match (View).
    // With onFirstWrite, a conversion that keeps line ends writes nothing
    // before its first replacement (see ConvertStream). With insertions, a
    // conversion notes where its replacements stand in its output.
    Walker(const Plan& plan, ByteSource& source, ByteSink* sink, const std::function<void(const ViewMatch&)>* onMatch,
           const std::function<void(std::uint64_t)>* onFirstWrite = nullptr, InsertionLog* insertions = nullptr);
    // Counts a piece (plan.mode is Mode::Count).
    Walker(const Plan& plan, const PieceWalk& piece);
    ~Walker();
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // Walks the whole text; the number of matches.
    std::uint64_t Run();

private:
    Walker(const Plan& plan, ByteSource* source, ByteSink* sink, const std::function<void(const ViewMatch&)>* onMatch,
           const std::function<void(std::uint64_t)>* onFirstWrite, InsertionLog* insertions, const PieceWalk* piece);

    // Reports the checkpoints the walk has reached; true when it stops.
    bool AtCheckpoints();
    // Both run once per interesting byte; inlined into Run, they keep the
    // walk's state in registers.
    [[gnu::always_inline]] bool SkipPlain(std::string_view ahead);
    [[gnu::always_inline]] void PassPlain(std::string_view ahead, std::size_t n);
    [[gnu::always_inline]] bool SkipInserted(std::string_view ahead);
    [[gnu::always_inline]] void Step();
    // Whether entry i, which changes the meaning, may apply at the position.
    [[nodiscard]] bool InProse(std::uint32_t i) const;
    [[nodiscard]] ProseState Prose() const;
    void EndLine();
    void Finish();
    void Write(const char* data, std::size_t size) {
        if (!unwritten_) {
            output_.Write(data, size);
        }
    }
    // Writes bytes ahead of which n came from inserted text.
    void WriteAhead(const char* data, std::size_t size) {
        if (insertions_ != nullptr && buffer_.InsertedAhead() > 0) {
            insertions_->Inserted(output_.Written(), std::min(size, buffer_.InsertedAhead()));
        }
        Write(data, size);
    }
    // What the position is: text an entry inserted is never raw text, and
    // lies in an attribute value where it was inserted into one.
    [[nodiscard]] html::Region RegionHere() {
        if (!regions_) {
            return html::Region::Text;
        }
        if (buffer_.InsertedAhead() != 0) {
            return insertedInAttribute_ ? html::Region::AttributeValue : html::Region::Text;
        }
        return rawText_.RegionAt(buffer_.FileOffset());
    }

    const Plan& plan_;
    const std::function<void(const ViewMatch&)>* onMatch_;
    const std::function<void(std::uint64_t)>* onFirstWrite_;
    InsertionLog* insertions_;
    // Nothing written yet, and up to here the result is the file's own bytes.
    bool unwritten_ = false;
    // The walk asks where raw text and attribute values lie.
    bool regions_;
    // Declared before buffer_, which reads through scanAhead_ when raw text
    // is skipped; scanAhead_ tells rawText_ where it lies.
    html::RawTextRuns rawText_;
    std::unique_ptr<ScanAheadSource> scanAhead_;
    // A piece's bytes, scanned as they are handed out.
    const PieceWalk* piece_;
    std::unique_ptr<PieceSource> pieceSource_;
    WalkBuffer buffer_;
    OutputBuffer output_;
    MarkupState markup_;
    LoopGuard guard_;
    std::uint64_t matches_ = 0;
    bool insertedInAttribute_ = false;  // the text inserted ahead went into an attribute value
    // The last mark "(x)" of the prose rule and the file offset of its "(".
    char markLetter_ = 0;
    std::int64_t markAt_ = 0;
    std::uint64_t fileOffsetAtLineStart_ = 0;
    // The next checkpoint of a piece, and where it stands.
    std::size_t checkpoint_ = 0;
    std::uint64_t nextCheckpoint_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace veradiroz::walk
