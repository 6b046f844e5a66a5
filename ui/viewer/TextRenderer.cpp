#include "viewer/TextRenderer.h"

#include <algorithm>

namespace veradiroz::ui {

void TextRenderer::SetFindMarks(ViewerMarks marks) {
    findMarks_ = std::move(marks);
    currentFind_ = ViewerMarks();
}

QList<QTextLayout::FormatRange> TextRenderer::Formats(const TextPiece& piece, std::uint64_t offset,
                                                      std::optional<ByteRange> selection,
                                                      const QTextCharFormat& selected) const {
    QList<QTextLayout::FormatRange> formats;
    const auto add = [&](std::uint64_t fromByte, std::uint64_t toByte, const QTextCharFormat& format) {
        const std::uint32_t from = piece.columnOfByte[fromByte - piece.byteStart];
        const std::uint32_t to = piece.columnOfByte[toByte - piece.byteStart];
        if (from < to) {
            formats.append({static_cast<int>(from), static_cast<int>(to - from), format});
        }
    };
    const std::uint64_t start = offset + piece.byteStart;
    // Marks of one kind that touch or overlap are drawn as one range: Qt
    // draws no text-only range whose area meets text it drew already, and
    // the edges of neighbouring characters meet.
    const auto addMarks = [&](const ViewerMarks& marks, const QTextCharFormat& format) {
        std::optional<ByteRange> pending;
        for (const auto& mark : marks.In(start, start + (piece.byteEnd - piece.byteStart))) {
            const std::uint64_t from = mark.offset - offset;
            const std::uint64_t to = from + mark.length;
            if (pending && from <= pending->to) {
                pending->to = std::max(pending->to, to);
                continue;
            }
            if (pending) {
                add(pending->from, pending->to, format);
            }
            pending = ByteRange{from, to};
        }
        if (pending) {
            add(pending->from, pending->to, format);
        }
    };

    // The marks' light backgrounds get dark text of their own: the
    // palette's text may be light, and light on yellow cannot be read.
    QTextCharFormat found;
    found.setBackground(kFindColour);
    found.setForeground(kOnFindColour);
    addMarks(findMarks_, found);
    QTextCharFormat current;
    current.setBackground(kCurrentFindColour);
    current.setForeground(kOnFindColour);
    addMarks(currentFind_, current);
    QTextCharFormat red;
    red.setForeground(marks_.Colour());
    addMarks(marks_, red);

    if (selection) {
        const std::uint64_t from = std::max(selection->from, piece.byteStart);
        const std::uint64_t to = std::min(selection->to, piece.byteEnd);
        if (from < to) {
            add(from, to, selected);
        }
    }
    return formats;
}

}  // namespace veradiroz::ui
