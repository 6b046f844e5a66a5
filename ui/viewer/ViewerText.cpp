/*
 * Indexes the lines of a file's bytes once and then translates between three ways of counting
 * them, decoding text only on request through a codec. File offsets count the raw bytes. View
 * offsets count a line's bytes and 2 for its line end, whatever the file has there; document
 * positions count 1 instead. The index holds a file start and a view start for each line, and the
 * conversions search it by bisection. Take "ab", LF, "cd": the second line starts at byte 3, view
 * offset 4 and position 3.
 */
#include "viewer/ViewerText.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "veradiroz/cp1252.h"
#include "veradiroz/iso8859_15.h"
#include "veradiroz/utf8.h"

namespace veradiroz::ui {

namespace {

// One table for each conversion function, built on first use. It is static, so the reference
// returned stays valid for codecs of any lifetime.
template <char32_t (*ToCodePoint)(unsigned char)>
const std::array<char16_t, 256>& TableOf() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[static_cast<std::size_t>(b)] = static_cast<char16_t>(ToCodePoint(static_cast<unsigned char>(b)));
        }
        return t;
    }();
    return table;
}

// The next byte at or after from that is c, or end.
const char* Find(const char* from, const char* end, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

}  // namespace

Cp1252Codec::Cp1252Codec() : SingleByteCodec(TableOf<Cp1252ToCodePoint>()) {}

Iso8859_15Codec::Iso8859_15Codec() : SingleByteCodec(TableOf<Iso8859_15ToCodePoint>()) {}

// Appends to text, so the units recorded in unitOfByte count from the start of text and not of
// bytes: with 3 units already there, the first byte maps to 3.
void SingleByteCodec::Decode(std::string_view bytes, QString& text, std::vector<std::uint32_t>* unitOfByte) const {
    // One UTF-16 unit a byte.
    const auto& table = table_;
    const auto first = static_cast<std::uint32_t>(text.size());
    text.resize(text.size() + static_cast<qsizetype>(bytes.size()));
    char16_t* out = reinterpret_cast<char16_t*>(text.data()) + first;
    for (const char c : bytes) {
        *out++ = table[static_cast<unsigned char>(c)];
    }
    if (unitOfByte != nullptr) {
        for (std::uint32_t i = 0; i < bytes.size(); ++i) {
            unitOfByte->push_back(first + i);
        }
    }
}

std::size_t SingleByteCodec::CharacterStart(std::string_view, std::size_t offset) const { return offset; }

// Every byte but a tab is one column wide, so the search jumps from tab to tab and adds the
// distance between them.
std::uint64_t SingleByteCodec::EndColumn(std::string_view bytes, std::uint64_t column) const {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    for (const char* tab = Find(at, end, '\t'); tab != end; tab = Find(at, end, '\t')) {
        column += static_cast<std::uint64_t>(tab - at);
        // A tab moves on by at least one column, to the next multiple: if kTabColumns were 8,
        // column 3 would go to 8 and column 8 to 16.
        column = (column / kTabColumns + 1) * kTabColumns;
        at = tab + 1;
    }
    return column + static_cast<std::uint64_t>(end - at);
}

void Utf8Codec::Decode(std::string_view bytes, QString& text, std::vector<std::uint32_t>* unitOfByte) const {
    text.reserve(text.size() + static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Character c = DecodeUtf8At(bytes, at);
        const auto unit = static_cast<std::uint32_t>(text.size());
        // Appended unit by unit: a conversion from UCS-4 would drop a
        // byte-order mark, which the view shows like any character.
        if (QChar::requiresSurrogates(c.codePoint)) {
            text.append(QChar(QChar::highSurrogate(c.codePoint)));
            text.append(QChar(QChar::lowSurrogate(c.codePoint)));
        } else {
            text.append(QChar(static_cast<char16_t>(c.codePoint)));
        }
        if (unitOfByte != nullptr) {
            // Each byte of a character maps to the character's first unit, so the list never falls
            // and can be searched by bisection. For "a€b" it is 0, 1, 1, 1, 2.
            unitOfByte->insert(unitOfByte->end(), c.length, unit);
        }
        // This is the loop's sole advance, so it relies on a decoded length of at least 1, for
        // malformed bytes too.
        at += c.length;
    }
}

std::size_t Utf8Codec::CharacterStart(std::string_view bytes, std::size_t offset) const {
    if (offset >= bytes.size() || !IsUtf8Continuation(static_cast<unsigned char>(bytes[offset]))) {
        return offset;
    }
    // A character is at most four bytes: its start is among the three
    // bytes before, if it is one that reaches this far.
    for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
        const std::size_t start = offset - back;
        if (!IsUtf8Continuation(static_cast<unsigned char>(bytes[start]))) {
            // The lead byte must really cover offset. In "€", offset 2 goes back to the lead at 0,
            // as its length 3 exceeds 2; a stray continuation byte after "a" is its own start, as
            // 1 does not exceed 1.
            return DecodeUtf8At(bytes, start).length > back ? start : offset;
        }
    }
    return offset;
}

// Counts one column a character whatever its width on screen, with the same tab rule as the
// single-byte codecs. The result depends on the column the bytes start at.
std::uint64_t Utf8Codec::EndColumn(std::string_view bytes, std::uint64_t column) const {
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes[at] == '\t') {
            column = (column / kTabColumns + 1) * kTabColumns;
            ++at;
        } else if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++column;
            ++at;
        } else {
            ++column;
            at += DecodeUtf8At(bytes, at).length;
        }
    }
    return column;
}

std::unique_ptr<const ViewerCodec> CodecFor(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return std::make_unique<Utf8Codec>();
    case TextEncoding::Iso8859_15:
        return std::make_unique<Iso8859_15Codec>();
    case TextEncoding::Windows1252:
        break;
    }
    // Windows-1252 arrives here by its break, and so would a value the switch does not name.
    return std::make_unique<Cp1252Codec>();
}

ViewerText::ViewerText() : ViewerText(std::string(), std::make_unique<Cp1252Codec>()) {}

ViewerText::ViewerText(ViewerBytes fileBytes, std::unique_ptr<const ViewerCodec> codec,
                       const std::function<void(std::uint64_t, std::uint64_t)>& progress)
    : bytes_(std::move(fileBytes)), codec_(std::move(codec)) {
    // Needs bytes_ and codec_ in place, since the widest line is measured with the codec.
    IndexLines(progress);
}

ViewerText::ViewerText(std::string fileBytes, std::unique_ptr<const ViewerCodec> codec)
    : ViewerText(ViewerBytes(std::move(fileBytes)), std::move(codec)) {}

// The index holds offsets and no pointers, so it stays right when a move puts the bytes at another
// address.
ViewerText::ViewerText(ViewerText&&) noexcept = default;
ViewerText& ViewerText::operator=(ViewerText&&) noexcept = default;
ViewerText::~ViewerText() = default;

void ViewerText::IndexLines(const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    const std::string_view bytes = bytes_.View();
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    std::uint64_t view = 0;
    constexpr std::uint64_t kReportEvery = std::uint64_t{16} << 20;
    std::uint64_t nextReport = kReportEvery;
    const auto addLine = [&](const char* start, const char* stop) {
        // Checked once a line, so a single very long line is reported only at its end. The
        // callback returns nothing here, and indexing cannot be stopped by it.
        if (progress && static_cast<std::uint64_t>(stop - begin) >= nextReport) {
            progress(static_cast<std::uint64_t>(stop - begin), bytes.size());
            nextReport = static_cast<std::uint64_t>(stop - begin) + kReportEvery;
        }
        lines_.push_back({static_cast<std::uint64_t>(start - begin), view});
        const auto length = static_cast<std::uint64_t>(stop - start);
        view += length + 2;
        documentLength_ += length + 1;
        maxColumns_ = std::max(maxColumns_, codec_->EndColumn(std::string_view(start, length), 0));
    };
    // The next CR and LF are each found once, whichever comes first.
    const char* nextCr = Find(begin, end, '\r');
    const char* nextLf = Find(begin, end, '\n');
    const char* at = begin;
    while (at != end) {
        // A line end already passed is looked for again; one not yet reached is kept. A file
        // without CR is thus searched for it once, as nextCr then stays at end.
        if (nextCr < at) {
            nextCr = Find(at, end, '\r');
        }
        if (nextLf < at) {
            nextLf = Find(at, end, '\n');
        }
        const char* const lineEnd = std::min(nextCr, nextLf);
        addLine(at, lineEnd);
        if (lineEnd == end) {
            break;
        }
        // CR LF is one line end, a lone CR or LF is one too. When this step lands on end the loop
        // stops, so a final line end opens no further empty line.
        at = lineEnd + (*lineEnd == '\r' && lineEnd + 1 != end && lineEnd[1] == '\n' ? 2 : 1);
    }
    // An empty file still has one empty line, which the lookups below need in order to find a line
    // at all.
    if (lines_.empty()) {
        addLine(begin, begin);
    }
    // No line end after the last line.
    --documentLength_;
    // A closing entry past the last line, so that LineLength can subtract neighbours for that line
    // too. Searches by offset leave it out with end() - 1.
    lines_.push_back({static_cast<std::uint64_t>(bytes.size()), view});
    lines_.shrink_to_fit();
}

std::string_view ViewerText::LineBytes(std::uint64_t line) const {
    return bytes_.View().substr(lines_[line].fileStart, LineLength(line));
}

// The 2 is the line end's share of the view. The result counts bytes, not characters, and line
// must not be the closing entry.
std::uint64_t ViewerText::LineLength(std::uint64_t line) const {
    return lines_[line + 1].viewStart - lines_[line].viewStart - 2;
}

// Each earlier line end counts 2 in the view but 1 here, so one is taken off for each line before.
std::uint64_t ViewerText::LineStart(std::uint64_t line) const { return lines_[line].viewStart - line; }

std::uint64_t ViewerText::LineOfPosition(std::uint64_t position) const {
    // Line starts in the view rise with the line: viewStart - line.
    std::uint64_t lo = 0;
    std::uint64_t hi = LineCount();
    // The line sought stays in [lo, hi), with lo starting no later than position. A position past
    // the end therefore gives the last line.
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (LineStart(mid) <= position) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::uint64_t ViewerText::StartPosition(std::uint64_t offset) const {
    const auto after = std::upper_bound(lines_.begin(), lines_.end() - 1, offset,
                                        [](std::uint64_t o, const Line& l) { return o < l.viewStart; });
    const auto line = static_cast<std::uint64_t>(after - lines_.begin()) - 1;
    // Both halves of a line end fall on the end of the line: for "ab", LF, "cd", view offsets 2
    // and 3 both give position 2, and 4 gives 3.
    const std::uint64_t column = std::min(offset - lines_[line].viewStart, LineLength(line));
    return std::min(LineStart(line) + column, documentLength_);
}

// Takes offset as the exclusive end of a range: it finds the last unit covered and goes one past
// it. A range that covers just half a line end thus takes all of it: in "ab", LF, "cd", end 3
// gives position 3, where StartPosition gives 2.
std::uint64_t ViewerText::EndPosition(std::uint64_t offset) const {
    if (offset == 0) {
        return 0;
    }
    const std::uint64_t last = offset - 1;
    const auto after = std::upper_bound(lines_.begin(), lines_.end() - 1, last,
                                        [](std::uint64_t o, const Line& l) { return o < l.viewStart; });
    const auto line = static_cast<std::uint64_t>(after - lines_.begin()) - 1;
    const std::uint64_t column = std::min(last - lines_[line].viewStart, LineLength(line));
    return std::min(LineStart(line) + column + 1, documentLength_);
}

// The way back from a position: with "ab", LF, "cd", position 2 gives view offset 2 and position 3
// gives 4. Positions past the end are held to it.
std::uint64_t ViewerText::Offset(std::uint64_t position) const {
    position = std::min(position, documentLength_);
    const std::uint64_t line = LineOfPosition(position);
    return lines_[line].viewStart + (position - LineStart(line));
}

std::uint64_t ViewerText::OffsetOfByte(std::uint64_t fileOffset) const {
    const auto after = std::upper_bound(lines_.begin(), lines_.end() - 1, fileOffset,
                                        [](std::uint64_t o, const Line& l) { return o < l.fileStart; });
    if (after == lines_.begin()) {
        return 0;
    }
    const auto line = static_cast<std::uint64_t>(after - lines_.begin()) - 1;
    const std::uint64_t within = fileOffset - lines_[line].fileStart;
    const std::uint64_t length = LineLength(line);
    // Bytes of the line end follow the line's own, at most 2 further. In "ab", CR LF, "cd", byte 3
    // is the LF and gives 3, while byte 4 starts the next line and gives 4.
    return lines_[line].viewStart + (within <= length ? within : length + std::min<std::uint64_t>(within - length, 2));
}

QString ViewerText::Text(std::uint64_t from, std::uint64_t to) const {
    to = std::min(to, documentLength_);
    QString text;
    if (from >= to) {
        return text;
    }
    text.reserve(static_cast<qsizetype>(to - from));
    for (std::uint64_t line = LineOfPosition(from); line < LineCount(); ++line) {
        const std::uint64_t start = LineStart(line);
        // A line starting exactly at to is still visited, because the line end before it lies
        // within the range and has to be added.
        if (start > to) {
            break;
        }
        // The first line visited starts at or before from, so it gets no break in front. Positions
        // 1 to 4 of "ab", LF, "cd" give "b", a break and "c".
        if (start > from) {
            text += u'\n';
        }
        const std::uint64_t a = std::max(from, start) - start;
        const std::uint64_t b = std::min(to, start + LineLength(line)) - start;
        if (a < b) {
            codec_->Decode(LineBytes(line).substr(a, b - a), text, nullptr);
        }
    }
    return text;
}

}  // namespace veradiroz::ui
