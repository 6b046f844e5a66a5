/*
 * Finds the matches that touch a stretch of text by binary search over the list sorted by offset;
 * the longest match's length tells how far back to start.
 */
#include "viewer/ViewerMarks.h"

#include <algorithm>

namespace veradiroz::ui {

ViewerMarks::ViewerMarks(std::shared_ptr<const std::vector<ViewMatch>> matches, QColor colour)
    : matches_(std::move(matches)), colour_(colour) {
    if (matches_ != nullptr) {
        for (const ViewMatch& match : *matches_) {
            longest_ = std::max(longest_, match.length);
        }
    }
}

std::vector<ViewerMarks::Range> ViewerMarks::In(std::uint64_t from, std::uint64_t to) const {
    std::vector<Range> ranges;
    if (Empty() || from >= to) {
        return ranges;
    }
    // Held at 0 so that the unsigned subtraction cannot wrap: with longest_ 8, from 100 gives 92
    // and from 5 gives 0.
    const std::uint64_t reach = from - std::min(from, longest_);
    auto match =
        std::partition_point(matches_->begin(), matches_->end(), [&](const ViewMatch& m) { return m.offset < reach; });
    for (; match != matches_->end() && match->offset < to; ++match) {
        const std::uint64_t start = std::max(match->offset, from);
        const std::uint64_t end = std::min(match->offset + match->length, to);
        // Drops matches that end at or before from, and those of no length.
        if (start < end) {
            ranges.push_back({start, end - start});
        }
    }
    return ranges;
}

}  // namespace veradiroz::ui
