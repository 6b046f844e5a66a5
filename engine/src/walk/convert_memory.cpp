/*
 * Converts a file's bytes in memory and reports where each change lies in the result and in the
 * input. ConvertInMemory sets the byte order mark aside, walks the rest into a sink while an
 * InsertionLog records, and may then insert a UTF-8 declaration. Only after that are the logged
 * offsets made offsets into the whole text, with Places and Taken paired by index.
 */
#include "veradiroz/convert_memory.h"

#include <algorithm>

#include "encoding/declaration_writer.h"
#include "walk/insertion_log.h"
#include "veradiroz/file_error.h"
#include "walk/plan.h"
#include "walk/stopping_source.h"
#include "walk/walker.h"
#include "walk/walks.h"

namespace veradiroz {

namespace walk {

// Each start gets a range up to the end of the run around it or the next larger start. A run of 6
// bytes at 10 with starts 10 and 13 gives 3 bytes at 10 and 3 at 13; a start outside the runs gets
// length 0. Both cursors only move forward, so starts_ and runs_ must be in ascending order.
std::vector<InsertionLog::Range> InsertionLog::Places() const {
    std::vector<Range> places;
    places.reserve(starts_.size());
    auto run = runs_.begin();
    auto later = starts_.begin();
    for (const std::uint64_t start : starts_) {
        while (run != runs_.end() && run->offset + run->length <= start) {
            ++run;
        }
        while (later != starts_.end() && *later <= start) {
            ++later;
        }
        std::uint64_t end = start;
        if (run != runs_.end() && run->offset <= start) {
            end = run->offset + run->length;
            if (later != starts_.end()) {
                end = std::min(end, *later);
            }
        }
        places.push_back({start, end - start});
    }
    return places;
}

}  // namespace walk

std::optional<ConvertedText> ConvertInMemory(std::string_view fileBytes, const MatchRules& rules, std::stop_token stop,
                                             bool readAsXml) {
    ConvertedText converted;
    converted.encoding = DecideEncodingOf(fileBytes, rules.Encoding(), readAsXml, rules.TextOnly());
    if (!converted.encoding.Supported()) {
        throw EncodingRefused(converted.encoding);
    }
    // Capped because substr below throws when the mark is longer than the file.
    const std::size_t mark = std::min(converted.encoding.ByteOrderMarkSize(), fileBytes.size());
    StringSink sink;
    sink.text.reserve(fileBytes.size() + fileBytes.size() / 8);
    sink.text.assign(fileBytes.data(), mark);
    walk::InsertionLog insertions;
    const std::string_view text = fileBytes.substr(mark);
    std::optional<DeclarationInsertion> declaration;
    try {
        MemorySource bytes(text);
        walk::StoppingSource source(bytes, std::move(stop));
        const walk::Plan plan(rules, walk::Mode::Convert, FormOf(converted.encoding));
        static_cast<void>(walk::Walker(plan, source, &sink, nullptr, nullptr, &insertions).Run());
        // As the file operations do (file_text.h): a page that would lose
        // what makes browsers read it as UTF-8 declares it.
        // The declaration goes into what is written, not into what the
        // entries are matched in, so no entry changes it.
        if (ReadsAsUtf8ByItsBytesAlone(converted.encoding, text) && !HoldsByteBeyondAscii(sink.text) &&
            HoldsByteBeyondAscii(text)) {
            // The output was tested with its mark, so a kept UTF-8 mark counts as bytes beyond
            // ASCII and rules a declaration out.
            declaration = Utf8DeclarationInsertion(std::string_view(sink.text).substr(mark));
            declaration->offset += mark;
            sink.text.insert(declaration->offset, declaration->text);
        }
    } catch (const walk::WalkStopped&) {
        return std::nullopt;
    }
    converted.text = std::move(sink.text);
    const std::vector<walk::InsertionLog::Range> places = insertions.Places();
    const std::vector<walk::InsertionLog::Range>& taken = insertions.Taken();
    converted.places.reserve(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        std::uint64_t offset = places[i].offset + mark;
        // Text inserted at or before a place pushes it back: with no mark, a place at 40 and 22
        // bytes inserted at 30 give 62. Offsets from taken refer to the input and need only the
        // mark added.
        if (declaration && offset >= declaration->offset) {
            offset += declaration->text.size();
        }
        converted.places.push_back({offset, places[i].length, taken[i].offset + mark, taken[i].length});
    }
    return converted;
}

}  // namespace veradiroz
