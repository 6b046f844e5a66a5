// Feeds random bytes and random entry lists to counting, conversion and the
// viewer's matches, and compares each with the literal walk of the tests.
// Input: the options (comments, raw text, line ends), up to five entries and
// the text, cut from the fuzzer's bytes; the engine's streams also get a
// random read size (up to 70 bytes, or up to 4,480) so that matches
// straddle its blocks, and the count in chunks of that size. Replacements run to hundreds of bytes and later
// entries search for pieces of earlier replacements.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/reference_walk.h"
#include "veradiroz/cp1252.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "veradiroz/matching.h"
#include "veradiroz/to_utf8.h"
#include "veradiroz/utf8.h"
#include "count/chunked_count.h"
#include "walk/walks.h"

namespace {

using veradiroz::ByteSource;

// Hands out at most `step` bytes per read.
class TrickleSource final : public ByteSource {
public:
    TrickleSource(const std::string& bytes, std::size_t step) : bytes_(bytes), step_(step) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, step_, bytes_.size() - pos_});
        std::copy_n(bytes_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    const std::string& bytes_;
    std::size_t step_;
    std::size_t pos_ = 0;
};

// Reads bytes at offsets, for the count in chunks.
veradiroz::ReadAt ReaderOf(const std::string& bytes) {
    return [&bytes](char* buffer, std::size_t size, std::uint64_t offset) {
        const auto from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
        const std::size_t n = std::min(size, bytes.size() - from);
        std::copy_n(bytes.data() + from, n, buffer);
        return n;
    };
}

bool WantNoBytes(std::string_view /*bytes*/) { return false; }

[[noreturn]] void Mismatch(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// The literal walk gives up after a few positions per byte of text (it
// moves the rest of the line at every replacement, so an endless walk would
// make it slow), and in any case before the engine's limits could apply.
std::uint64_t ReferenceSteps(std::size_t textSize, const std::vector<std::string>& entries) {
    return std::min<std::uint64_t>(4 * textSize + 2000, veradiroz::reference::StepsWithinEngineLimits(entries));
}

// A side of an entry: a short string, at times repeated to hundreds of bytes
// (a replacement that long moves the bytes ahead of the walk), or a piece of
// an earlier replacement, so that entries match inside inserted text.
std::string EntrySide(FuzzedDataProvider& in, const std::string& earlierReplacement) {
    if (!earlierReplacement.empty() && in.ConsumeBool()) {
        const std::size_t start = in.ConsumeIntegralInRange<std::size_t>(0, earlierReplacement.size() - 1);
        const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, earlierReplacement.size() - start);
        return earlierReplacement.substr(start, length) + in.ConsumeRandomLengthString(2);
    }
    const std::string unit = in.ConsumeRandomLengthString(6);
    std::string side;
    for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 100); n > 0; --n) {
        side += unit;
    }
    return side;
}

}  // namespace

// The move to UTF-8 of the same bytes: what it writes is UTF-8 (up to a
// 0x1A, after which the bytes of a UTF-8 page stand as they are), every
// place lies in the texts, and a second move changes nothing (without the
// repair of double encoding, which may find the runs of text encoded three
// times twice).
void CheckMove(const std::string& text, bool decode, bool repairMixed, bool repairDouble) {
    veradiroz::Utf8Job job;
    job.decodeEntities = decode;
    job.repairMixed = repairMixed;
    job.repairDouble = repairDouble;
    veradiroz::Utf8Text moved;
    try {
        moved = veradiroz::ToUtf8InMemory(text, job, false, true);
    } catch (const veradiroz::FileError&) {
        return;  // refused, as the file operations refuse it
    }
    const std::string_view written(moved.text);
    if (!veradiroz::IsValidUtf8(written.substr(0, written.find('\x1A')))) {
        Mismatch("the move wrote no UTF-8");
    }
    for (const veradiroz::Utf8Place& place : moved.places) {
        if (place.offset + place.length > moved.text.size() || place.fileOffset + place.fileLength > text.size()) {
            Mismatch("a place of the move beyond its text");
        }
    }
    job.repairDouble = false;
    try {
        if (veradiroz::ToUtf8InMemory(moved.text, job).changed) {
            Mismatch("a second move changed the page");
        }
    } catch (const veradiroz::FileError& e) {
        for (const char c : text) {
            std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
        }
        std::fprintf(stderr, "\n%s\n", e.what());
        Mismatch("a moved page is refused");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    veradiroz::WalkOptions options;
    options.skipComments = in.ConsumeBool();
    options.skipRawText = in.ConsumeBool();
    options.lineEnds = in.ConsumeBool() ? veradiroz::LineEnds::Keep : veradiroz::LineEnds::CrLf;
    // Small reads straddle every boundary; large ones let the raw-text scan
    // take many windows at once, as it does on real files.
    std::size_t step = in.ConsumeIntegralInRange<std::size_t>(1, 70);
    if (in.ConsumeBool()) {
        step *= 64;
    }
    std::vector<std::string> entries(in.ConsumeIntegralInRange<std::size_t>(0, 5));
    std::string earlierReplacement;
    for (auto& entry : entries) {
        const std::string search = EntrySide(in, earlierReplacement);
        const std::string replacement = EntrySide(in, earlierReplacement);
        entry = search + "-->" + replacement;
        earlierReplacement = veradiroz::SplitEntry(entry).replacement;
    }
    const std::string text = in.ConsumeRemainingBytesAsString();
    // The entries are Windows-1252 bytes for the literal walk, Unicode text
    // for the engine.
    std::vector<std::string> unicodeEntries;
    for (const auto& entry : entries) {
        unicodeEntries.push_back(veradiroz::Cp1252ToUtf8(entry));
    }
    const veradiroz::MatchRules rules(unicodeEntries, options);

    const std::uint64_t count = veradiroz::reference::Count(text, entries, options);
    {
        TrickleSource source(text, step);
        if (veradiroz::CountMatchesIn(source, rules) != count) {
            Mismatch("count");
        }
    }
    // In chunks of the read size, on one to three threads.
    if (veradiroz::CountMatchesInChunks(ReaderOf(text), 0, 0, WantNoBytes, rules, {},
                                        veradiroz::ChunkedCount{step, 1 + step % 3}) != count) {
        Mismatch("count in chunks");
    }

    const auto expected = veradiroz::reference::Convert(text, entries, options, ReferenceSteps(text.size(), entries));
    TrickleSource source(text, step);
    veradiroz::StringSink sink;
    static_cast<void>(veradiroz::ConvertStream(source, sink, rules));
    if (expected && sink.text != *expected) {
        Mismatch("conversion");
    }
    if (sink.text != veradiroz::ConvertText(text, rules)) {
        Mismatch("conversion by blocks against conversion in one piece");
    }
    {
        // Written only from the first replacement on, or not at all.
        TrickleSource lazySource(text, step);
        veradiroz::StringSink lazySink;
        std::string result;
        bool written = false;
        const std::uint64_t replaced = veradiroz::ConvertStream(
            lazySource, lazySink, rules, veradiroz::TextEncoding::Windows1252, [&](std::uint64_t n) {
                if (written || !lazySink.text.empty() || n > text.size()) {
                    Mismatch("first write");
                }
                written = true;
                result = text.substr(0, n);
            });
        result += lazySink.text;
        if (written ? result != sink.text : (replaced != 0 || sink.text != text)) {
            Mismatch("conversion written from its first replacement");
        }
    }

    const std::string viewText = veradiroz::reference::ViewText(text);
    {
        TrickleSource file(text, step);
        veradiroz::ViewTextSource view(file);
        std::string streamed;
        std::string chunk(step, '\0');
        while (const std::size_t n = view.Read(chunk.data(), step)) {
            streamed.append(chunk, 0, n);
            if (streamed.size() > viewText.size()) {
                Mismatch("view text longer than the literal one");
            }
        }
        if (streamed != viewText || veradiroz::MakeViewText(text) != viewText) {
            Mismatch("view text");
        }
    }
    {
        TrickleSource file(text, step);
        veradiroz::ViewTextSource view(file);
        std::vector<veradiroz::ViewMatch> matches;
        veradiroz::ForEachViewMatch(view, rules, [&](const veradiroz::ViewMatch& m) { matches.push_back(m); });
        if (matches != veradiroz::reference::ViewMatches(viewText, entries, options)) {
            Mismatch("viewer's matches");
        }
    }

    // The UTF-8 round: the same page in UTF-8 counts and converts as the
    // Windows-1252 one, with the result in UTF-8.
    const std::string utf8Text = veradiroz::Cp1252ToUtf8(text);
    {
        TrickleSource utf8Source(utf8Text, step);
        if (veradiroz::CountMatchesIn(utf8Source, rules, veradiroz::TextEncoding::Utf8) != count) {
            Mismatch("count in UTF-8");
        }
        if (veradiroz::CountMatchesInChunks(ReaderOf(utf8Text), 0, 0, WantNoBytes, rules, veradiroz::TextEncoding::Utf8,
                                            veradiroz::ChunkedCount{step, 1 + step % 3}) != count) {
            Mismatch("count in UTF-8 in chunks");
        }
    }
    TrickleSource utf8Source(utf8Text, step);
    veradiroz::StringSink utf8Sink;
    static_cast<void>(veradiroz::ConvertStream(utf8Source, utf8Sink, rules, veradiroz::TextEncoding::Utf8));
    if (expected && utf8Sink.text != veradiroz::Cp1252ToUtf8(*expected)) {
        Mismatch("conversion in UTF-8");
    }
    // The fuzzer's own bytes, when they are UTF-8: nothing lands inside a
    // character, so the result is UTF-8 too.
    if (veradiroz::IsValidUtf8(text) &&
        !veradiroz::IsValidUtf8(veradiroz::ConvertText(text, rules, veradiroz::TextEncoding::Utf8))) {
        Mismatch("conversion made valid UTF-8 invalid");
    }
    CheckMove(text, options.skipComments, options.skipRawText, options.lineEnds == veradiroz::LineEnds::Keep);
    return 0;
}
