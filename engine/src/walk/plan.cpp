/*
 * Turns the rules for one text form into the tables a walk consults: entry lists by first byte,
 * byte finders, scan rules and a few flags. The constructor works in dependent steps: the
 * attribute and prose rules are settled first, a pass over the search texts then fills the
 * start-byte arrays, and the finders and scan rules are built from those.
 */
#include "walk/plan.h"

#include <algorithm>
#include <string_view>

#include "text/ascii.h"
#include "walk/encoded_lists.h"

namespace veradiroz::walk {

namespace {

// Compares each shorter tail of a replacement with each non-empty search text over the shorter
// length of the two, so a tail that later bytes could complete counts as well: replacement "xab"
// with search "abc" gives true through "ab". Tails start at 1 because the step that inserts the
// text passes its first byte itself.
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

// Lays the lists end to end in entries_: counts per first byte, turns the counts into offsets,
// then fills. For the search texts "ab", "" and "b", all taken, list 'a' holds 0 and 1, list 'b'
// holds 1 and 2, and the other 255 lists hold 1, which makes 259 slots.
void CandidateLists::Build(const std::vector<std::string>& search, const std::vector<bool>& taken) {
    // Each entry goes to the list of its first byte, or to every list,
    // taken in list order, so every list keeps that order.
    std::array<std::uint32_t, kNoByte + 1> listSize{};
    std::size_t empties = 0;
    for (std::size_t i = 0; i < search.size(); ++i) {
        if (!taken[i]) {
            continue;
        }
        if (search[i].empty()) {
            ++empties;
        } else {
            ++listSize[static_cast<unsigned char>(search[i][0])];
        }
    }
    from_[0] = 0;
    for (std::size_t b = 0; b <= kNoByte; ++b) {
        from_[b + 1] = from_[b] + listSize[b] + static_cast<std::uint32_t>(empties);
    }
    entries_.assign(from_[kNoByte + 1], 0);
    std::array<std::uint32_t, kNoByte + 1> filled{};
    for (std::size_t i = 0; i < search.size(); ++i) {
        if (!taken[i]) {
            continue;
        }
        const auto place = [&](std::size_t b) { entries_[from_[b] + filled[b]++] = static_cast<std::uint32_t>(i); };
        if (search[i].empty()) {
            for (std::size_t b = 0; b <= kNoByte; ++b) {
                place(b);
            }
        } else {
            place(static_cast<unsigned char>(search[i][0]));
        }
    }
}

// search and replacement refer to the rules' encoded lists, which must outlive the plan.
Plan::Plan(const MatchRules& rules, Mode walkMode, const TextForm& form)
    : mode(walkMode),
      search(EntriesIn(rules, form).search),
      replacement(EntriesIn(rules, form).replacement),
      skipComments(rules.SkipComments()),
      utf8(form.encoding == TextEncoding::Utf8),
      skipRawText(rules.SkipRawText()),
      xml(form.xml),
      keepLineEnds(rules.GetLineEnds() == LineEnds::Keep),
      linesEndAtCr(walkMode != Mode::View) {
    const std::vector<bool>& keepsAttributeMeaning = EntriesIn(rules, form).keepsAttributeMeaning;
    keepAttributeMeaning =
        rules.KeepAttributeMeaning() &&
        std::any_of(keepsAttributeMeaning.begin(), keepsAttributeMeaning.end(), [](bool keeps) { return !keeps; });
    // A sign in brackets that reads as other text: right after a word or a
    // bracket, "(" opens a call or an index instead.
    const auto bracketed = [&](std::size_t i) { return !keepsAttributeMeaning[i] && search[i].starts_with('('); };
    proseRule = false;
    for (std::size_t i = 0; i < search.size() && !rules.LiteralEntries(); ++i) {
        proseRule = proseRule || bracketed(i);
    }
    // Both vectors stay empty when the rule is off, so proseRule has to be checked before indexing
    // them.
    if (proseRule) {
        proseOnly.assign(search.size(), false);
        enumerationLetter.assign(search.size(), '\0');
        for (std::size_t i = 0; i < search.size(); ++i) {
            proseOnly[i] = bracketed(i);
            const std::string& s = search[i];
            // "(c)" yields 'c'; a longer "(tm)" can be prose-only too, but has no single letter to
            // record.
            if (proseOnly[i] && s.size() == 3 && s[0] == '(' && s[2] == ')' &&
                IsAsciiAlpha(static_cast<unsigned char>(s[1]))) {
                enumerationLetter[i] = s[1];
                enumerations = true;
            }
        }
    }
    std::size_t longest = 0;
    std::size_t total = 0;
    bool hasEmptySearch = false;
    bool hasEmptyInAttribute = false;
    for (std::size_t i = 0; i < search.size(); ++i) {
        const std::string& s = search[i];
        const bool triedInValues = !keepAttributeMeaning || keepsAttributeMeaning[i];
        if (s.empty()) {
            hasEmptySearch = true;
            hasEmptyInAttribute = hasEmptyInAttribute || triedInValues;
            // An empty text can match before any byte, so every byte counts as a start.
            if (!triedInValues) {
                startsAttributeMeaningChange.fill(true);
            }
        } else {
            startsSearch[static_cast<unsigned char>(s[0])] = true;
            (triedInValues ? startsSearchInAttribute : startsAttributeMeaningChange)[static_cast<unsigned char>(s[0])] =
                true;
        }
        longest = std::max(longest, s.size());
        total += s.size();
    }
    const auto everyCharacterStart = [this](std::array<bool, 256>& starts) {
        starts.fill(true);
        // Bytes 0x80 to 0xBF only continue a character: of C3 A9, C3 stays a start and A9 is
        // cleared.
        for (int b = 0x80; b < 0xC0 && utf8; ++b) {
            starts[b] = false;
        }
    };
    if (hasEmptySearch) {
        everyCharacterStart(startsSearch);
    }
    if (hasEmptyInAttribute) {
        everyCharacterStart(startsSearchInAttribute);
    }
    candidates_.Build(search, std::vector<bool>(search.size(), true));
    // Left unbuilt otherwise, when its spans are all empty, so Candidates may be asked for
    // attribute values only while keepAttributeMeaning is true.
    if (keepAttributeMeaning) {
        attributeCandidates_.Build(search, keepsAttributeMeaning);
    }
    std::array<bool, 256> outside = startsSearch;
    std::array<bool, 256> attribute = startsSearchInAttribute;
    std::array<bool, 256> inside{};
    // Tells a '<' that begins a search text from one that is a stop merely for the comment rule
    // below.
    const bool searchStartsWithLt = startsSearch['<'];
    if (skipComments) {
        outside['<'] = attribute['<'] = true;
        inside['/'] = inside['-'] = true;
    }
    // The walk finds line ends on its way.
    if (linesEndAtCr) {
        outside['\r'] = inside['\r'] = attribute['\r'] = true;
    }
    // A CR LF needs no stop of its own where no search text starts with CR
    // or LF: the walk passes it with the plain bytes around it.
    const bool crLfPasses = linesEndAtCr && !startsSearch['\r'];
    outsideComment.Build(outside, !searchStartsWithLt, crLfPasses);
    insideComment.Build(inside, false, linesEndAtCr);
    if (keepAttributeMeaning) {
        attributeValue.Build(attribute, !startsSearchInAttribute['<'], linesEndAtCr && !startsSearchInAttribute['\r']);
    }
    scanRules.xml = xml;
    scanRules.literalElements = proseRule;
    if (keepAttributeMeaning) {
        scanRules.ReportValues(startsAttributeMeaningChange);
    }
    keepNames = rules.KeepAttributeMeaning();
    if (keepNames) {
        scanRules.ReportNames(startsSearch);
    }
    std::array<bool, 256> lineEnd{};
    lineEnd['\r'] = linesEndAtCr;
    rawText.Build(lineEnd, false, linesEndAtCr);
    // 5 is the length of "//-->", the longest comment marker. With search texts "abcd" and "efg",
    // a conversion reads 4 + 3 + 1 = 8 bytes, while the other modes need max(5, 4) = 5.
    lookahead = std::max<std::size_t>(5, mode == Mode::Convert ? total + 1 : longest);
    if (mode == Mode::Convert) {
        mayRescan = MayRescan(search, replacement);
        markersInReplacements =
            skipComments && std::any_of(replacement.begin(), replacement.end(), [](const std::string& r) {
                // One such character is enough, since the text after the replacement may complete
                // the marker: "<" followed by "!--". A harmless "a/b" sets the flag too.
                return r.find_first_of("<-/") != std::string::npos;
            });
    }
}

}  // namespace veradiroz::walk
