#include "ViewerText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>

#include "veradiroz/cp1252.h"

namespace veradiroz::ui {

namespace {

const std::array<char16_t, 256>& DecodeTable() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[static_cast<std::size_t>(b)] = static_cast<char16_t>(Cp1252ToCodePoint(static_cast<unsigned char>(b)));
        }
        return t;
    }();
    return table;
}

// The number of line ends whose CR lies before offset.
std::size_t LineEndsBefore(const std::vector<std::uint64_t>& lineEnds, std::uint64_t offset) {
    return static_cast<std::size_t>(std::lower_bound(lineEnds.begin(), lineEnds.end(), offset) - lineEnds.begin());
}

int Clamp(std::uint64_t position, int documentLength) {
    return static_cast<int>(std::min<std::uint64_t>(position, static_cast<std::uint64_t>(documentLength)));
}

}  // namespace

ViewerOffsetMap::ViewerOffsetMap(std::vector<std::uint64_t> lineEnds, int documentLength)
    : lineEnds_(std::move(lineEnds)), documentLength_(documentLength) {}

int ViewerOffsetMap::StartPosition(std::uint64_t offset) const {
    return Clamp(offset - LineEndsBefore(lineEnds_, offset), documentLength_);
}

int ViewerOffsetMap::EndPosition(std::uint64_t offset) const {
    if (offset == 0) {
        return 0;
    }
    return Clamp(offset - LineEndsBefore(lineEnds_, offset - 1), documentLength_);
}

std::uint64_t ViewerOffsetMap::Offset(int position) const {
    const auto p = static_cast<std::uint64_t>(std::clamp(position, 0, documentLength_));
    // The separator of line end j sits at lineEnds_[j] - j, rising with j.
    std::size_t lo = 0;
    std::size_t hi = lineEnds_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (lineEnds_[mid] - mid < p) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return p + lo;
}

ViewerDocumentText MakeViewerDocumentText(std::string_view viewText) {
    if (viewText.size() >= static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("Datei zu groß für den Betrachter");
    }
    const auto& table = DecodeTable();
    ViewerDocumentText result;
    std::vector<std::uint64_t> lineEnds;
    lineEnds.reserve(viewText.size() / 32);
    result.text.resize(static_cast<qsizetype>(viewText.size()));
    char16_t* const begin = reinterpret_cast<char16_t*>(result.text.data());
    char16_t* out = begin;
    for (std::size_t i = 0; i < viewText.size(); ++i) {
        const auto byte = static_cast<unsigned char>(viewText[i]);
        if (byte == '\r') {
            // T pairs every CR with a LF: the pair is one line end.
            lineEnds.push_back(i);
            *out++ = u'\n';
            ++i;
        } else {
            *out++ = table[byte];
        }
    }
    // T ends its last line with CR LF too; the document has no line after it.
    if (out != begin && out[-1] == u'\n') {
        --out;
    }
    result.text.truncate(static_cast<qsizetype>(out - begin));
    const auto length = static_cast<int>(result.text.size());
    result.map = ViewerOffsetMap(std::move(lineEnds), length);
    return result;
}

}  // namespace veradiroz::ui
