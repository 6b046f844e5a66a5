#include "walks.h"

#include <algorithm>
#include <cstring>

#include "encoded_entries.h"
#include "walk_plan.h"
#include "walker.h"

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

MatchRules::MatchRules(std::span<const ReplacementEntry> entries, const WalkOptions& options, EncodingChoice encoding)
    : encoded_(std::make_shared<const EncodedLists>(EncodeLists(entries, options.skipComments))),
      options_(options),
      encoding_(encoding) {}

const EncodedLists& ListsOf(const MatchRules& rules) { return *rules.encoded_; }

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

std::uint64_t CountMatchesIn(ByteSource& source, const MatchRules& rules, TextForm form) {
    if (EntriesIn(rules, form).search.empty()) {
        return 0;
    }
    const walk::Plan plan(rules, walk::Mode::Count, form);
    return walk::Walker(plan, source, nullptr, nullptr).Run();
}

std::uint64_t CountMatchesInChunks(const ReadAt& read, std::uint64_t start, std::uint64_t sniffFrom,
                                   const TakeBytes& sniff, const MatchRules& rules, TextForm form,
                                   const ChunkedCount& how) {
    if (EntriesIn(rules, form).search.empty()) {
        // Nothing to count; sniff still sees the bytes.
        std::string buffer(how.chunkSize, '\0');
        for (std::uint64_t at = sniffFrom;;) {
            const std::size_t n = read(buffer.data(), buffer.size(), at);
            if (n == 0 || !sniff({buffer.data(), n})) {
                return 0;
            }
            at += n;
        }
    }
    const walk::Plan plan(rules, walk::Mode::Count, form);
    return walk::CountInChunks(plan, read, start, sniffFrom, sniff, how);
}

std::uint64_t CountMatchesInText(std::string_view bytes, const MatchRules& rules, TextForm form) {
    MemorySource source(bytes);
    return CountMatchesIn(source, rules, form);
}

std::uint64_t ConvertStream(ByteSource& source, ByteSink& sink, const MatchRules& rules, TextForm form,
                            const std::function<void(std::uint64_t)>& onFirstWrite) {
    const walk::Plan plan(rules, walk::Mode::Convert, form);
    return walk::Walker(plan, source, &sink, nullptr, onFirstWrite ? &onFirstWrite : nullptr).Run();
}

std::string ConvertText(std::string_view bytes, const MatchRules& rules, TextForm form) {
    MemorySource source(bytes);
    StringSink sink;
    static_cast<void>(ConvertStream(source, sink, rules, form));
    return std::move(sink.text);
}

std::string FormatViewMatch(const ViewMatch& match) {
    return std::to_string(match.offset) + "=" + std::to_string(match.length);
}

void ForEachViewMatch(ByteSource& viewText, const MatchRules& rules,
                      const std::function<void(const ViewMatch&)>& onMatch, TextForm form) {
    if (EntriesIn(rules, form).search.empty()) {
        return;
    }
    const walk::Plan plan(rules, walk::Mode::View, form);
    walk::Walker(plan, viewText, nullptr, &onMatch).Run();
}

std::vector<ViewMatch> FindViewMatches(std::string_view viewText, const MatchRules& rules, TextForm form) {
    std::vector<ViewMatch> matches;
    MemorySource source(viewText);
    ForEachViewMatch(
        source, rules, [&](const ViewMatch& m) { matches.push_back(m); }, form);
    return matches;
}

}  // namespace veradiroz
