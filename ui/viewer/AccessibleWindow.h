// The part of the viewer's text that the accessibility bus reads: the whole
// text, or for a large text the part from the top of the view on, decoded,
// with the way between its positions and its characters.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "viewer/ViewerText.h"

namespace veradiroz::ui {

// Character offsets are indexes into text.
struct AccessibleWindow {
    const ViewerText* source = nullptr;
    std::uint64_t from = 0;  // positions
    std::uint64_t to = 0;
    QString text;
    std::vector<std::uint32_t> unitOfPosition;  // for from..to
    [[nodiscard]] int CharacterOf(std::uint64_t position) const;
    [[nodiscard]] std::uint64_t PositionOf(int character) const;
};

// The window of text from position from on, at most positions long.
[[nodiscard]] AccessibleWindow MakeAccessibleWindow(const ViewerText& text, std::uint64_t from,
                                                    std::uint64_t positions);

}  // namespace veradiroz::ui
