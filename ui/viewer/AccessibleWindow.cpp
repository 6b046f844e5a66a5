/*
 * Decodes a stretch of the viewer's text into one string and notes for its positions the index of
 * their UTF-16 unit. MakeAccessibleWindow fills this table in ascending order, so CharacterOf can
 * index it and PositionOf can search it by halves.
 */
#include "viewer/AccessibleWindow.h"

#include <algorithm>

namespace veradiroz::ui {

int AccessibleWindow::CharacterOf(std::uint64_t position) const {
    // A position outside the window is moved to its nearer edge, which keeps the index within the
    // table.
    position = std::clamp(position, from, to);
    return static_cast<int>(unitOfPosition[position - from]);
}

std::uint64_t AccessibleWindow::PositionOf(int character) const {
    const auto unit = static_cast<std::uint32_t>(std::clamp<int>(character, 0, static_cast<int>(text.size())));
    // Finds the first position whose unit reaches character: in a table of 0 0 1 2, character 1
    // gives from + 2.
    return from + static_cast<std::uint64_t>(std::lower_bound(unitOfPosition.begin(), unitOfPosition.end(), unit) -
                                             unitOfPosition.begin());
}

AccessibleWindow MakeAccessibleWindow(const ViewerText& text, std::uint64_t from, std::uint64_t positions) {
    AccessibleWindow window;
    window.source = &text;
    window.from = from;
    window.to = std::min(text.DocumentLength(), from + positions);
    window.unitOfPosition.reserve(static_cast<std::size_t>(window.to - from) + 1);
    std::vector<std::uint32_t> unitOfByte;
    for (std::uint64_t line = text.LineOfPosition(from); line < text.LineCount(); ++line) {
        const std::uint64_t start = text.LineStart(line);
        if (start > window.to) {
            break;
        }
        // The line break before this line takes one position and one character; a window that
        // begins at the line's start has none.
        if (start > from) {
            window.unitOfPosition.push_back(static_cast<std::uint32_t>(window.text.size()));
            window.text += u'\n';
        }
        const std::uint64_t a = std::max(from, start) - start;
        const std::uint64_t b = std::min(window.to, start + text.LineLength(line)) - start;
        if (a < b) {
            unitOfByte.clear();
            text.Codec().Decode(text.LineBytes(line).substr(a, b - a), window.text, &unitOfByte);
            window.unitOfPosition.insert(window.unitOfPosition.end(), unitOfByte.begin(), unitOfByte.end());
        }
    }
    window.unitOfPosition.push_back(static_cast<std::uint32_t>(window.text.size()));
    // Keeps one entry for each position from from to to, whatever the decoding gave.
    window.unitOfPosition.resize(static_cast<std::size_t>(window.to - from) + 1,
                                 static_cast<std::uint32_t>(window.text.size()));
    return window;
}

}  // namespace veradiroz::ui
