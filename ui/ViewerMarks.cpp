#include "ViewerMarks.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <vector>

#include "ViewerText.h"

namespace veradiroz::ui {

namespace {

struct Piece {
    QTextBlock block;
    int start;   // within the block
    int length;
};

}  // namespace

void ColourMatches(QTextDocument& document, const ViewerOffsetMap& map, std::span<const ViewMatch> matches) {
    std::vector<Piece> pieces;
    pieces.reserve(matches.size());
    QTextBlock block = document.begin();
    const auto blockAt = [&](int position) {
        if (position < block.position() || position >= block.position() + block.length()) {
            block = document.findBlock(position);
        }
        return block;
    };
    for (const ViewMatch& match : matches) {
        int start = map.StartPosition(match.offset);
        const int end = map.EndPosition(match.offset + match.length);
        // A search text may hold line ends: it is coloured line by line.
        while (start < end) {
            const QTextBlock b = blockAt(start);
            if (!b.isValid()) {
                break;
            }
            const int textEnd = b.position() + b.length() - 1;
            if (std::min(end, textEnd) > start) {
                pieces.push_back({b, start - b.position(), std::min(end, textEnd) - start});
            }
            start = textEnd + 1;
        }
    }
    if (pieces.empty()) {
        return;
    }
    // Matches come by ascending offset, so pieces are in block order unless
    // a search text spanning lines overlaps a later match.
    const auto byBlock = [](const Piece& a, const Piece& b) { return a.block.position() < b.block.position(); };
    if (!std::is_sorted(pieces.begin(), pieces.end(), byBlock)) {
        std::stable_sort(pieces.begin(), pieces.end(), byBlock);
    }

    QTextCharFormat red;
    red.setForeground(kMatchColour);
    QList<QTextLayout::FormatRange> ranges;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ranges.append(QTextLayout::FormatRange{pieces[i].start, pieces[i].length, red});
        if (i + 1 == pieces.size() || pieces[i + 1].block != pieces[i].block) {
            pieces[i].block.layout()->setFormats(ranges);
            ranges.clear();
        }
    }
    const int from = pieces.front().block.position();
    const int to = pieces.back().block.position() + pieces.back().block.length();
    document.markContentsDirty(from, to - from);
}

}  // namespace veradiroz::ui
