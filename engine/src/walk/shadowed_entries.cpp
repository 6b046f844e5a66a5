#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries/encoded_entries.h"
#include "entries/html_entities.h"
#include "veradiroz/matching.h"

namespace veradiroz {

namespace {

// One entry as a walk over one text form tests it.
struct Tested {
    std::optional<std::string> search;  // none: it can never match in this form
    std::string replacement;
    bool keepsAttributeMeaning = false;
};

bool PrefixRelated(std::string_view a, std::string_view b) { return a.starts_with(b) || b.starts_with(a); }

// Whether entry i can never replace in this form and this kind of region.
// At any position, an earlier entry j with i's search text s is tried
// before i and replaces s whenever the text there starts with s; i then
// sees what j and the entries between them left. That can start with s
// again only if one of those entries inserts text that starts with s or
// could run on into it: a replacement prefix-related to s. Entries that are
// not tried in the region (tried(k) false) change nothing there.
template <typename Tried>
bool NeverAppliesIn(const std::vector<Tested>& tested, std::size_t i, Tried tried) {
    if (!tested[i].search || !tried(tested[i])) {
        return true;
    }
    const std::string& s = *tested[i].search;
    for (std::size_t j = 0; j < i; ++j) {
        if (!tested[j].search || *tested[j].search != s || !tried(tested[j])) {
            continue;
        }
        bool clear = true;
        for (std::size_t k = j; k < i && clear; ++k) {
            clear = !tested[k].search || !tried(tested[k]) || !PrefixRelated(tested[k].replacement, s);
        }
        if (clear) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<bool> ShadowedEntries(std::span<const ReplacementEntry> entries, const WalkOptions& options) {
    std::vector<bool> shadowed(entries.size(), true);
    std::vector<SplitResult> split;
    split.reserve(entries.size());
    for (const auto& entry : entries) {
        split.push_back(SplitEntry(entry));
    }
    // Every form a text can be walked in: the encoding decides which entries
    // can match and how replacements are written, XML writes references
    // as numbers.
    constexpr std::array kEncodings = {TextEncoding::Windows1252, TextEncoding::Iso8859_15, TextEncoding::Utf8};
    for (const TextEncoding encoding : kEncodings) {
        for (const bool numericOnly : {false, true}) {
            std::vector<Tested> tested;
            tested.reserve(entries.size());
            for (const SplitResult& parts : split) {
                tested.push_back(
                    {EncodeSearchText(parts.search, encoding),
                     EncodeReplacement(numericOnly ? NumericForXml(parts.replacement) : parts.replacement, encoding),
                     ReadReferences(parts.replacement) == parts.search});
            }
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const bool inText = NeverAppliesIn(tested, i, [](const Tested&) { return true; });
                const bool inValues = !options.keepAttributeMeaning || NeverAppliesIn(tested, i, [](const Tested& t) {
                    return t.keepsAttributeMeaning;
                });
                if (!inText || !inValues) {
                    shadowed[i] = false;
                }
            }
        }
    }
    return shadowed;
}

}  // namespace veradiroz
