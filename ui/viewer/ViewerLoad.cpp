#include "viewer/ViewerLoad.h"

#include <QStringMatcher>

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
// half times its size, and while it finds the places it holds the
// converted text too: a file larger than a third of the machine's memory
// could only end in the system killing the program.
void RefuseWhatCannotFit(const std::string& path) {
    struct stat st {};
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || pages <= 0 || pageSize <= 0) {
        return;
    }
    const auto memory = static_cast<double>(pages) * static_cast<double>(pageSize);
    if (static_cast<double>(st.st_size) > memory / 3) {
        throw std::runtime_error("Datei zu groß für den Betrachter");
    }
}

// One step of a job, reported as a share of the whole.
// False once the job is to stop.
ViewerBytes::Progress Phase(TBackgroundRun::Worker& control, int from, int to) {
    return [&control, from, to](std::uint64_t done, std::uint64_t total) {
        const std::uint64_t share = total == 0 ? 0 : done * static_cast<std::uint64_t>(to - from) / total;
        return control.Progress(static_cast<std::uint64_t>(from) + share, 100);
    };
}

// Offsets of the converted bytes, in the viewer's text of them.
std::uint64_t ByteToOffset(const ViewerText& text, std::uint64_t byte) { return text.OffsetOfByte(byte); }

}  // namespace

std::optional<ViewerContent> LoadViewerFile(const std::string& path, const MatchRules& rules, const ViewerReader& read,
                                            TBackgroundRun::Worker& control, const std::optional<Utf8Job>& job) {
    try {
        RefuseWhatCannotFit(path);
        std::optional<ViewerBytes> bytes = read(path, Phase(control, 0, 50));
        if (!bytes) {
            return std::nullopt;
        }
        ViewerContent content;
        content.encoding = DecideEncodingOf(bytes->View(), rules.Encoding(), ReadAsXmlByName(path), rules.TextOnly());
        if (!content.encoding.Supported()) {
            throw EncodingRefused(content.encoding);
        }
        auto text = std::make_shared<const ViewerText>(std::move(*bytes), CodecFor(content.encoding.encoding),
                                                       Phase(control, 50, 75));
        if (control.Stop().stop_requested()) {
            return std::nullopt;
        }
        if (job) {
            const Utf8Text moved = ToUtf8InMemory(text->FileBytes(), *job, ReadAsXmlByName(path), true);
            if (control.Stop().stop_requested()) {
                return std::nullopt;
            }
            auto marks = std::make_shared<std::vector<ViewMatch>>();
            for (const Utf8Place& place : moved.places) {
                if (place.fileLength > 0) {
                    const std::uint64_t start = ByteToOffset(*text, place.fileOffset);
                    marks->push_back(
                        ViewMatch{start, ByteToOffset(*text, place.fileOffset + place.fileLength) - start});
                }
            }
            content.text = std::move(text);
            content.marks = std::move(marks);
            return content;
        }

        // The places are those the conversion replaces, found by converting
        // in memory: where entries overlap, a match another entry forestalls
        // is no place, and the count, the index and the result line of a
        // later "Start !" agree.
        static_cast<void>(control.Progress(75, 100));
        std::optional<ConvertedText> converted =
            ConvertInMemory(text->FileBytes(), rules, control.Stop(), content.encoding.xml);
        if (!converted || control.Stop().stop_requested()) {
            return std::nullopt;
        }
        auto matches = std::make_shared<std::vector<ViewMatch>>();
        matches->reserve(converted->places.size());
        for (const ConvertedPlace& place : converted->places) {
            // A replacement of text an entry had just inserted stands where
            // the file's own text goes on: a place of no length there.
            const std::uint64_t start = text->OffsetOfByte(place.fileOffset);
            const std::uint64_t end = text->OffsetOfByte(place.fileOffset + place.fileLength);
            matches->push_back(ViewMatch{start, end - start});
        }
        converted.reset();
        static_cast<void>(control.Progress(100, 100));
        content.text = std::move(text);
        content.marks = std::move(matches);
        return content;
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Nicht genug Speicher für diese Datei");
    }
}

ViewerContent MakePreview(const ViewerContent& plain, const MatchRules& rules, TBackgroundRun::Worker& control,
                          const std::optional<Utf8Job>& job) {
    try {
        if (job) {
            Utf8Text moved = ToUtf8InMemory(plain.text->FileBytes(), *job, plain.encoding.xml, true);
            if (control.Stop().stop_requested()) {
                return {};
            }
            ViewerContent preview;
            preview.encoding = DecideEncodingOf(moved.text, EncodingChoice::Utf8, plain.encoding.xml);
            auto text = std::make_shared<const ViewerText>(std::move(moved.text), CodecFor(TextEncoding::Utf8));
            auto places = std::make_shared<std::vector<ViewMatch>>();
            places->reserve(moved.places.size());
            for (const Utf8Place& place : moved.places) {
                const std::uint64_t start = ByteToOffset(*text, place.offset);
                places->push_back(ViewMatch{start, ByteToOffset(*text, place.offset + place.length) - start});
            }
            preview.text = std::move(text);
            preview.marks = std::move(places);
            return preview;
        }
        std::optional<ConvertedText> converted =
            ConvertInMemory(plain.text->FileBytes(), rules, control.Stop(), plain.encoding.xml);
        if (!converted || control.Stop().stop_requested()) {
            return {};
        }
        ViewerContent preview;
        preview.encoding = converted->encoding;
        auto text = std::make_shared<const ViewerText>(std::move(converted->text), CodecFor(preview.encoding.encoding));
        auto places = std::make_shared<std::vector<ViewMatch>>();
        places->reserve(converted->places.size());
        for (const ConvertedPlace& place : converted->places) {
            const std::uint64_t start = ByteToOffset(*text, place.offset);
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

std::vector<ViewMatch> FindInText(const ViewerText& text, const QString& needle, Qt::CaseSensitivity sensitivity,
                                  TBackgroundRun::Worker& control, std::size_t limit) {
    std::vector<ViewMatch> found;
    if (needle.isEmpty()) {
        return found;
    }
    // The file's bytes are searched in pieces, many lines at a time: a
    // needle holds no line break, so no place spans a line end, and a line
    // end's bytes decode to characters no needle holds. The pieces overlap
    // by the most bytes the needle can take, so a place across two pieces is
    // found in the first.
    constexpr std::uint64_t kPiece = std::uint64_t{256} << 10;
    const auto overlap = static_cast<std::uint64_t>(needle.size()) * 4;
    const std::string_view bytes = text.FileBytes();
    const ViewerCodec& codec = text.Codec();
    // The matcher skips ahead by the needle's length where it can.
    const QStringMatcher matcher(needle, sensitivity);
    const auto find = [&](const QString& characters, qsizetype from, bool) {
        return matcher.indexIn(characters, from);
    };
    QString characters;
    std::vector<std::uint32_t> unitOfByte;
    for (std::uint64_t from = 0; from < bytes.size(); from += kPiece) {
        if (!control.Progress(from, bytes.size())) {
            return found;
        }
        const std::uint64_t start = codec.CharacterStart(bytes, static_cast<std::size_t>(from));
        const std::uint64_t searchEnd = from + kPiece >= bytes.size()
                                            ? bytes.size()
                                            : codec.CharacterStart(bytes, static_cast<std::size_t>(from + kPiece));
        std::uint64_t stop = std::min<std::uint64_t>(bytes.size(), searchEnd + overlap);
        if (stop < bytes.size()) {
            stop = codec.CharacterStart(bytes, static_cast<std::size_t>(stop));
        }
        const std::string_view piece = bytes.substr(start, stop - start);
        characters.clear();
        codec.Decode(piece, characters, nullptr);
        qsizetype at = find(characters, 0, true);
        if (at < 0) {
            continue;
        }
        // Where characters stand among the bytes is worked out only for a
        // piece that holds a place.
        QString again;
        unitOfByte.clear();
        codec.Decode(piece, again, &unitOfByte);
        unitOfByte.push_back(static_cast<std::uint32_t>(again.size()));
        const auto byteOf = [&](qsizetype unit) {
            return start + static_cast<std::uint64_t>(std::lower_bound(unitOfByte.begin(), unitOfByte.end(),
                                                                       static_cast<std::uint32_t>(unit)) -
                                                      unitOfByte.begin());
        };
        for (; at >= 0; at = find(characters, at + needle.size(), false)) {
            const std::uint64_t first = byteOf(at);
            if (first >= searchEnd) {
                break;  // the next piece finds it
            }
            const std::uint64_t offset = text.OffsetOfByte(first);
            found.push_back(ViewMatch{offset, text.OffsetOfByte(byteOf(at + needle.size())) - offset});
            if (found.size() >= limit) {
                return found;
            }
        }
    }
    return found;
}

}  // namespace veradiroz::ui
