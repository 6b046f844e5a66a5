#include "walk_plan.h"

#include <algorithm>
#include <string_view>

#include "encoded_entries.h"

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
    : mode(walkMode),
      search(EntriesIn(rules, encoding).search),
      replacement(EntriesIn(rules, encoding).replacement),
      skipComments(rules.SkipComments()),
      utf8(encoding == TextEncoding::Utf8),
      skipRawText(rules.SkipRawText()),
      keepLineEnds(rules.GetLineEnds() == LineEnds::Keep),
      linesEndAtCr(walkMode != Mode::View) {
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
    // Each entry goes to the list of its first byte, or to every list,
    // taken in list order, so every list keeps that order.
    std::array<std::uint32_t, kNoByte + 1> listSize{};
    std::size_t empties = 0;
    for (const auto& s : search) {
        if (s.empty()) {
            ++empties;
        } else {
            ++listSize[static_cast<unsigned char>(s[0])];
        }
    }
    for (std::size_t b = 0; b <= kNoByte; ++b) {
        candidatesFrom_[b + 1] = candidatesFrom_[b] + listSize[b] + static_cast<std::uint32_t>(empties);
    }
    candidates_.resize(candidatesFrom_[kNoByte + 1]);
    std::array<std::uint32_t, kNoByte + 1> filled{};
    for (std::size_t i = 0; i < search.size(); ++i) {
        const auto place = [&](std::size_t b) {
            candidates_[candidatesFrom_[b] + filled[b]++] = static_cast<std::uint32_t>(i);
        };
        if (search[i].empty()) {
            for (std::size_t b = 0; b <= kNoByte; ++b) {
                place(b);
            }
        } else {
            place(static_cast<unsigned char>(search[i][0]));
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
    // A CR LF needs no stop of its own where no search text starts with CR
    // or LF: the walk passes it with the plain bytes around it.
    const bool crLfPasses = linesEndAtCr && !startsSearch['\r'];
    outsideComment.Build(outside, !searchStartsWithLt, crLfPasses);
    insideComment.Build(inside, false, linesEndAtCr);
    std::array<bool, 256> lineEnd{};
    lineEnd['\r'] = linesEndAtCr;
    rawText.Build(lineEnd, false, linesEndAtCr);
    lookahead = std::max<std::size_t>(5, mode == Mode::Convert ? total + 1 : longest);
    if (mode == Mode::Convert) {
        mayRescan = MayRescan(search, replacement);
        markersInReplacements =
            skipComments && std::any_of(replacement.begin(), replacement.end(), [](const std::string& r) {
                return r.find_first_of("<-/") != std::string::npos;
            });
    }
}

}  // namespace veradiroz::walk
