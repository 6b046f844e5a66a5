// What the viewer's text is drawn with: the red (or green) marks, the
// places the find bar found, the one it went to, and the selection, each
// turned into format ranges over a piece's columns. The shaped pieces stay
// plain (LayoutCache); these ranges are laid over them as the piece is
// drawn, so new marks show at once and reshape nothing.
#pragma once

#include <QList>
#include <QTextCharFormat>
#include <QTextLayout>

#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/LayoutCache.h"
#include "viewer/ViewerMarks.h"

namespace veradiroz::ui {

class TextRenderer {
public:
    void SetMarks(ViewerMarks marks) { marks_ = std::move(marks); }
    [[nodiscard]] const ViewerMarks& Marks() const { return marks_; }
    // Places found by the find bar; a new list forgets the current one.
    void SetFindMarks(ViewerMarks marks);
    void SetCurrentFind(ViewerMarks current) { currentFind_ = std::move(current); }
    [[nodiscard]] const ViewerMarks& FindMarks() const { return findMarks_; }

    // Bytes of a piece's line, [from, to).
    struct ByteRange {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
    };

    // The ranges piece is drawn with, in drawing order: the places found,
    // the current one, the marks, and last the selection (bytes of the
    // line, clipped to the piece) in selected's colours. offset is where
    // the piece's line starts in the marks' offsets.
    [[nodiscard]] QList<QTextLayout::FormatRange> Formats(const TextPiece& piece, std::uint64_t offset,
                                                          std::optional<ByteRange> selection,
                                                          const QTextCharFormat& selected) const;

private:
    ViewerMarks marks_;
    ViewerMarks findMarks_;
    ViewerMarks currentFind_;
};

}  // namespace veradiroz::ui
