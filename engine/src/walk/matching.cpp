#include "veradiroz/matching.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries/encoded_entries.h"
#include "entries/html_entities.h"
#include "walk/encoded_lists.h"
#include "walk/byte_finder.h"
#include "walk/plan.h"
#include "walk/stopping_source.h"
#include "walk/walker.h"

namespace veradiroz {

namespace {

EncodedLists EncodeLists(std::span<const ReplacementEntry> entries, bool skipComments) {
    EncodedLists lists{
        {EncodeEntries(entries, TextEncoding::Windows1252), EncodeEntries(entries, TextEncoding::Iso8859_15),
         EncodeEntries(entries, TextEncoding::Utf8)},
        {EncodeEntries(entries, TextEncoding::Windows1252, true),
         EncodeEntries(entries, TextEncoding::Iso8859_15, true), EncodeEntries(entries, TextEncoding::Utf8, true)}};
    const auto same = [&](const EncodedEntries& e) { return MatchesArePlaces(e, skipComments); };
    lists.matchesArePlaces = std::all_of(lists.byEncoding.begin(), lists.byEncoding.end(), same) &&
                             std::all_of(lists.numericOnly.begin(), lists.numericOnly.end(), same);
    return lists;
}

}  // namespace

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

MatchRules::MatchRules(std::span<const ReplacementEntry> entries, const WalkOptions& options, EncodingChoice encoding)
    : encoded_(std::make_shared<const EncodedLists>(EncodeLists(entries, options.skipComments))),
      options_(options),
      encoding_(encoding) {}

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

std::string FormatViewMatch(const ViewMatch& match) {
    return std::to_string(match.offset) + "=" + std::to_string(match.length);
}

bool ForEachViewMatch(ByteSource& viewText, const MatchRules& rules,
                      const std::function<void(const ViewMatch&)>& onMatch, TextForm form, std::stop_token stop) {
    if (EntriesIn(rules, form).search.empty()) {
        return !stop.stop_requested();
    }
    const walk::Plan plan(rules, walk::Mode::View, form);
    if (!stop.stop_possible()) {
        walk::Walker(plan, viewText, nullptr, &onMatch).Run();
        return true;
    }
    try {
        walk::StoppingSource source(viewText, std::move(stop));
        walk::Walker(plan, source, nullptr, &onMatch).Run();
    } catch (const walk::WalkStopped&) {
        return false;
    }
    return true;
}

namespace {

const walk::ByteFinder& LineBreaks() {
    static const walk::ByteFinder finder = [] {
        std::array<bool, 256> set{};
        set['\r'] = set['\n'] = true;
        walk::ByteFinder f;
        f.Build(set, false);
        return f;
    }();
    return finder;
}

}  // namespace

std::size_t ViewTextSource::Read(char* buffer, std::size_t size) {
    std::size_t n = 0;
    // A line end is two bytes; when only the CR fitted, its LF comes first now.
    const auto lineEnd = [&] {
        buffer[n++] = '\r';
        if (n < size) {
            buffer[n++] = '\n';
        } else {
            pendingLf_ = true;
        }
        lineOpen_ = false;
    };
    if (pendingLf_ && size > 0) {
        buffer[n++] = '\n';
        pendingLf_ = false;
    }
    while (n < size) {
        if (chunkUsed_ == fileChunk_.size()) {
            if (fileDone_) {
                break;
            }
            fileChunk_.resize(std::max<std::size_t>(size, 4096));
            fileChunk_.resize(file_.Read(fileChunk_.data(), fileChunk_.size()));
            chunkUsed_ = 0;
            if (fileChunk_.empty()) {
                fileDone_ = true;
                if (lineOpen_) {
                    lineEnd();
                }
                break;
            }
        }
        // Runs without line breaks are copied as they are.
        const std::size_t runEnd = std::min(fileChunk_.size(), chunkUsed_ + (size - n));
        const std::size_t run = LineBreaks().Find(fileChunk_.data(), chunkUsed_, runEnd) - chunkUsed_;
        if (run > 0) {
            std::memcpy(buffer + n, fileChunk_.data() + chunkUsed_, run);
            n += run;
            chunkUsed_ += run;
            afterCr_ = false;
            lineOpen_ = true;
            continue;
        }
        const char c = fileChunk_[chunkUsed_++];
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            lineEnd();
        } else {
            buffer[n++] = c;
            lineOpen_ = true;
        }
    }
    return n;
}

}  // namespace veradiroz
