/*
 * Runs counting and conversion walks and gathers their results; the in-memory variants wrap their
 * bytes in a source and take the same path as streams. Each plan is a named local because the
 * walker keeps only a reference to it.
 */
#include "walk/walks.h"

#include <algorithm>
#include <cstring>

#include "walk/encoded_lists.h"
#include "walk/plan.h"
#include "walk/walker.h"

namespace veradiroz {

std::uint64_t CountMatchesIn(ByteSource& source, const MatchRules& rules, TextForm form) {
    // With no search text the answer is 0 before the source is read.
    if (EntriesIn(rules, form).search.empty()) {
        return 0;
    }
    const walk::Plan plan(rules, walk::Mode::Count, form);
    return walk::Walker(plan, source, nullptr, nullptr).Run();
}

std::uint64_t CountMatchesInText(std::string_view bytes, const MatchRules& rules, TextForm form) {
    MemorySource source(bytes);
    return CountMatchesIn(source, rules, form);
}

std::uint64_t ConvertStream(ByteSource& source, ByteSink& sink, const MatchRules& rules, TextForm form,
                            const std::function<void(std::uint64_t)>& onFirstWrite) {
    const walk::Plan plan(rules, walk::Mode::Convert, form);
    // The walker tests only the pointer, so an empty function must become null, or calling it
    // would throw.
    return walk::Walker(plan, source, &sink, nullptr, onFirstWrite ? &onFirstWrite : nullptr).Run();
}

std::string ConvertText(std::string_view bytes, const MatchRules& rules, TextForm form) {
    MemorySource source(bytes);
    StringSink sink;
    // Without onFirstWrite, text with no match is still written in full.
    static_cast<void>(ConvertStream(source, sink, rules, form));
    // A member is not moved implicitly on return; a plain return would copy the text.
    return std::move(sink.text);
}

std::vector<ViewMatch> FindViewMatches(std::string_view viewText, const MatchRules& rules, TextForm form) {
    std::vector<ViewMatch> matches;
    MemorySource source(viewText);
    ForEachViewMatch(
        source, rules, [&](const ViewMatch& m) { matches.push_back(m); }, form);
    return matches;
}

std::string MakeViewText(std::string_view fileBytes) {
    MemorySource file(fileBytes);
    ViewTextSource view(file);
    std::string text;
    // 1600 bytes reserve 1702; longer text still fits, as append grows the string.
    text.reserve(fileBytes.size() + fileBytes.size() / 16 + 2);
    char chunk[64 << 10];
    while (const std::size_t n = view.Read(chunk, sizeof chunk)) {
        text.append(chunk, n);
    }
    return text;
}

}  // namespace veradiroz
