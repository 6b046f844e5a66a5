#include "veradiroz/matching.h"

#include <algorithm>
#include <array>
#include <cstring>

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
