#include "walk_plan.h"

#include <algorithm>
#include <string_view>

namespace veradiroz::walk {

namespace {

bool MayRescan(const std::vector<std::string>& search, const std::vector<std::string>& replacement) {
    for (std::size_t i = 0; i < search.size(); ++i) {
        if (search[i].empty() && !replacement[i].empty()) {
            return true;
        }
    }
    for (const std::string_view r : replacement) {
        for (std::size_t from = 1; from < r.size(); ++from) {
            const std::string_view rest = r.substr(from);
            for (const std::string_view s : search) {
                const std::size_t n = std::min(rest.size(), s.size());
                if (!s.empty() && rest.substr(0, n) == s.substr(0, n)) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

Plan::Plan(const MatchRules& rules, Mode walkMode, TextEncoding encoding)
    : mode(walkMode), search(rules.In(encoding).search), replacement(rules.In(encoding).replacement),
      skipComments(rules.SkipComments()), utf8(encoding == TextEncoding::Utf8), skipRawText(rules.SkipRawText()),
      keepLineEnds(rules.GetLineEnds() == LineEnds::Keep), linesEndAtCr(walkMode != Mode::View) {
    std::size_t longest = 0;
    std::size_t total = 0;
    bool hasEmptySearch = false;
    for (const auto& s : search) {
        if (s.empty()) {
            hasEmptySearch = true;
        } else {
            startsSearch[static_cast<unsigned char>(s[0])] = true;
        }
        longest = std::max(longest, s.size());
        total += s.size();
    }
    if (hasEmptySearch) {
        startsSearch.fill(true);
        for (int b = 0x80; b < 0xC0 && utf8; ++b) {
            startsSearch[b] = false;
        }
    }
    std::array<bool, 256> outside = startsSearch;
    std::array<bool, 256> inside{};
    const bool searchStartsWithLt = startsSearch['<'];
    if (skipComments) {
        outside['<'] = true;
        inside['/'] = inside['-'] = true;
    }
    // The walk finds line ends on its way.
    if (linesEndAtCr) {
        outside['\r'] = inside['\r'] = true;
    }
    outsideComment.Build(outside, !searchStartsWithLt);
    insideComment.Build(inside, false);
    std::array<bool, 256> lineEnd{};
    lineEnd['\r'] = linesEndAtCr;
    rawText.Build(lineEnd, false);
    lookahead = std::max<std::size_t>(5, mode == Mode::Convert ? total + 1 : longest);
    if (mode == Mode::Convert) {
        mayRescan = MayRescan(search, replacement);
    }
}

}  // namespace veradiroz::walk
