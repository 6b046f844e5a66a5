/*
 * Produces the viewer's content without touching any widget: a file loaded with its matches, a
 * preview of that file after conversion, and the places of a searched string. Each result is a
 * text together with ViewMatch ranges in that text's offsets. LoadViewerFile comes first, since
 * MakePreview converts the bytes of the content it returned and FindInText searches a finished
 * text. A ViewerJobControl passed in by the caller receives the progress and carries the request
 * to stop. Running out of memory while loading or converting becomes an error with a readable
 * message.
 */
#include "ViewerLoad.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#include "veradiroz/convert_memory.h"
#include "veradiroz/file_error.h"

namespace veradiroz::ui {

namespace {

// The viewer keeps a file in memory with its line index, about one and a
// half times its size: a file larger than half the machine's memory could
// only end in the system killing the program.
void RefuseWhatCannotFit(const std::string& path) {
    struct stat st {};
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // When stat fails or the path is no regular file, nothing is refused here; the reader then
    // decides, and can report a missing file by returning no bytes.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || pages <= 0 || pageSize <= 0) {
        return;
    }
    const auto memory = static_cast<double>(pages) * static_cast<double>(pageSize);
    if (static_cast<double>(st.st_size) > memory / 2) {
        throw std::runtime_error("Datei zu groß für den Betrachter");
    }
}

// One step of a job, reported as a share of the whole.
std::function<void(std::uint64_t, std::uint64_t)> Phase(const ViewerJobControl& control, int from, int to) {
    // control is captured by reference, so the function must not outlive it. Multiplying before
    // dividing keeps the fraction: from 50 to 75 with 300 of 1200 done, 300 * 25 / 1200 is 6 and
    // 56 of 100 is reported. A total of 0 reports the start of the phase.
    return [&control, from, to](std::uint64_t done, std::uint64_t total) {
        const std::uint64_t share = total == 0 ? 0 : done * static_cast<std::uint64_t>(to - from) / total;
        control.Progress(static_cast<std::uint64_t>(from) + share, 100);
    };
}

// The viewer's text of a file, read so that a walk over it can be stopped.
class StoppableSource final : public ByteSource {
public:
    // Only a view of the bytes is held; their owner must stay alive until the walk is over.
    StoppableSource(std::string_view bytes, std::function<void(std::uint64_t, std::uint64_t)> progress)
        : bytes_(bytes), total_(bytes.size()), progress_(std::move(progress)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        // Reported before each piece, so control is consulted at least once per kPiece bytes
        // however large the caller's buffer is. An exception thrown here leaves the source
        // unchanged.
        progress_(total_ - bytes_.size(), total_);
        // At the end bytes_ is empty, so n is 0, which tells the reader that nothing is left.
        const std::size_t n = std::min({size, bytes_.size(), kPiece});
        std::copy_n(bytes_.data(), n, buffer);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string_view bytes_;
    std::uint64_t total_;
    std::function<void(std::uint64_t, std::uint64_t)> progress_;
};

// Offsets of the converted bytes, in the viewer's text of them.
std::uint64_t ByteToOffset(const ViewerText& text, std::uint64_t byte) { return text.OffsetOfByte(byte); }

}  // namespace

// Returns nothing when the reader finds no file; a refused size or encoding is thrown. Reading
// takes the first 50 percent of the progress, building the text the next 25 and finding the
// matches the rest.
std::optional<ViewerContent> LoadViewerFile(const std::string& path, const MatchRules& rules, const ViewerReader& read,
                                            const ViewerJobControl& control) {
    try {
        RefuseWhatCannotFit(path);
        std::optional<ViewerBytes> bytes = read(path, Phase(control, 0, 50));
        if (!bytes) {
            return std::nullopt;
        }
        ViewerContent content;
        // Decided while bytes still owns the data: the text built below takes it over and needs
        // the codec chosen here.
        content.encoding = DecideEncodingOf(bytes->View(), rules.Encoding());
        if (!content.encoding.Supported()) {
            throw EncodingRefused(content.encoding);
        }
        auto text = std::make_shared<const ViewerText>(std::move(*bytes), CodecFor(content.encoding.encoding),
                                                       Phase(control, 50, 75));

        // The mark is shown but never matched, as in the file operations.
        const std::size_t mark = content.encoding.ByteOrderMarkSize();
        auto matches = std::make_shared<std::vector<ViewMatch>>();
        // The source looks into the text's own bytes, which text keeps alive during the walk.
        // Offsets count from behind the mark, so the mark's size is added back to each match.
        StoppableSource file(text->FileBytes().substr(mark), Phase(control, 75, 100));
        ViewTextSource viewText(file);
        ForEachViewMatch(
            viewText, rules,
            [&](const ViewMatch& match) {
                matches->push_back(ViewMatch{match.offset + mark, match.length});
            },
            content.encoding.encoding);
        matches->shrink_to_fit();
        content.text = std::move(text);
        content.marks = std::move(matches);
        return content;
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Nicht genug Speicher für diese Datei");
    }
}

// Works on the bytes already in memory and leaves plain as it is, so the caller can go back to it.
ViewerContent MakePreview(const ViewerContent& plain, const MatchRules& rules, const ViewerJobControl& control) {
    try {
        std::optional<ConvertedText> converted = ConvertInMemory(plain.text->FileBytes(), rules, control.Stop());
        // A stop is checked before the result is looked at; a conversion that returned nothing is
        // then treated as stopped too, so the code below always has a text.
        control.ThrowIfStopped();
        if (!converted) {
            throw ViewerStopped{};
        }
        ViewerContent preview;
        preview.encoding = converted->encoding;
        // Only the text is moved out of converted; its places are still needed by the loop.
        auto text = std::make_shared<const ViewerText>(std::move(converted->text), CodecFor(preview.encoding.encoding));
        auto places = std::make_shared<std::vector<ViewMatch>>();
        places->reserve(converted->places.size());
        for (const ConvertedPlace& place : converted->places) {
            const std::uint64_t start = ByteToOffset(*text, place.offset);
            // Both ends are converted, because place.length counts converted bytes while a mark's
            // length counts offsets in the viewer's text.
            const std::uint64_t end = ByteToOffset(*text, place.offset + place.length);
            places->push_back(ViewMatch{start, end - start});
        }
        preview.text = std::move(text);
        preview.marks = std::move(places);
        return preview;
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Nicht genug Speicher für diese Datei");
    }
}

// Each line is decoded by itself, so a place running across two lines is not found. Within a piece
// the search resumes behind each hit, so "aa" in "aaaa" is found twice, not three times.
std::vector<ViewMatch> FindInText(const ViewerText& text, const QString& needle, Qt::CaseSensitivity sensitivity,
                                  const ViewerJobControl& control, std::size_t limit) {
    std::vector<ViewMatch> found;
    if (needle.isEmpty()) {
        return found;
    }
    // Long lines are searched in pieces that overlap by the most bytes the
    // needle can take, so a place across two pieces is found in the first.
    constexpr std::uint64_t kPiece = std::uint64_t{64} << 10;
    // Four bytes are allowed for each UTF-16 unit of the needle: 3 units give an overlap of 12
    // bytes.
    const auto overlap = static_cast<std::uint64_t>(needle.size()) * 4;
    const std::uint64_t total = text.DocumentLength();
    QString characters;
    std::vector<std::uint32_t> unitOfByte;
    for (std::uint64_t line = 0; line < text.LineCount(); ++line) {
        const std::string_view bytes = text.LineBytes(line);
        // Empty lines never enter the inner loop, so a long run of them would otherwise go by
        // without a report.
        if (line % 4096 == 0) {
            control.Progress(text.LineStart(line), total);
        }
        for (std::uint64_t from = 0; from < bytes.size(); from += kPiece) {
            control.Progress(text.LineStart(line) + from, total);
            // A piece border may fall inside a character. If one starts at 65535 and the border is
            // 65536, this piece starts at 65535 and the one before ended its search there, so no
            // character is split or skipped.
            const std::uint64_t start = text.Codec().CharacterStart(bytes, static_cast<std::size_t>(from));
            const std::uint64_t searchEnd =
                from + kPiece >= bytes.size()
                    ? bytes.size()
                    : text.Codec().CharacterStart(bytes, static_cast<std::size_t>(from + kPiece));
            std::uint64_t stop = std::min<std::uint64_t>(bytes.size(), searchEnd + overlap);
            if (stop < bytes.size()) {
                stop = text.Codec().CharacterStart(bytes, static_cast<std::size_t>(stop));
            }
            characters.clear();
            unitOfByte.clear();
            text.Codec().Decode(bytes.substr(start, stop - start), characters, &unitOfByte);
            // The closing entry lets a hit that ends with the piece find its end. With entries 0,
            // 1, 1, 2 and the closing 3, a hit of one unit at 1 gives first 1 and last 3, a length
            // of 2 bytes.
            unitOfByte.push_back(static_cast<std::uint32_t>(characters.size()));
            for (qsizetype at = characters.indexOf(needle, 0, sensitivity); at >= 0;
                 at = characters.indexOf(needle, at + needle.size(), sensitivity)) {
                const auto first = static_cast<std::uint64_t>(
                    std::lower_bound(unitOfByte.begin(), unitOfByte.end(), static_cast<std::uint32_t>(at)) -
                    unitOfByte.begin());
                // A hit in the overlap belongs to the next piece, and recording it here would list
                // it twice.
                if (start + first >= searchEnd) {
                    break;  // the next piece finds it
                }
                const auto last =
                    static_cast<std::uint64_t>(std::lower_bound(unitOfByte.begin(), unitOfByte.end(),
                                                                static_cast<std::uint32_t>(at + needle.size())) -
                                               unitOfByte.begin());
                found.push_back(ViewMatch{text.LineOffset(line) + start + first, last - first});
                if (found.size() >= limit) {
                    return found;
                }
            }
        }
    }
    return found;
}

}  // namespace veradiroz::ui
