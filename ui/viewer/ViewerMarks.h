// The viewer's red marks, taken from the match list by position: the view
// asks for the marks of each piece of a line as it draws it, so nothing is
// coloured ahead of drawing and nothing is kept per line.
#pragma once

#include <QColor>

#include <cstdint>
#include <memory>
#include <vector>

#include "veradiroz/matching.h"

namespace veradiroz::ui {

inline const QColor kMatchColour = QColor(255, 0, 0);
// The preview's replacements, set apart from the red of what they replace.
inline const QColor kPreviewColour = QColor(0, 128, 0);
// The background of a place the find bar found, and of the one it went to.
inline const QColor kFindColour = QColor(255, 225, 64);
inline const QColor kCurrentFindColour = QColor(255, 150, 40);
// The text on either find colour, whatever the palette.
inline const QColor kOnFindColour = QColor(0, 0, 0);

class ViewerMarks {
public:
    ViewerMarks() = default;
    // matches: by ascending offset, as the walk reports them.
    explicit ViewerMarks(std::shared_ptr<const std::vector<ViewMatch>> matches, QColor colour = kMatchColour);

    [[nodiscard]] QColor Colour() const { return colour_; }

    // One range of T: [offset, offset + length).
    struct Range {
        std::uint64_t offset;
        std::uint64_t length;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // Every match that reaches into [from, to) of T, clipped to it, in the
    // order of the list; two matches at one offset give two ranges.
    [[nodiscard]] std::vector<Range> In(std::uint64_t from, std::uint64_t to) const;

    [[nodiscard]] bool Empty() const { return matches_ == nullptr || matches_->empty(); }

private:
    std::shared_ptr<const std::vector<ViewMatch>> matches_;
    QColor colour_ = kMatchColour;
    // A match that starts this far before a range cannot reach into it.
    std::uint64_t longest_ = 0;
};

}  // namespace veradiroz::ui
