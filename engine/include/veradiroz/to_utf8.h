// The second job beside the entities: a page moves to UTF-8.
//
//   Utf8Job job;                       // the encoding as decided per file
//   job.decodeEntities = true;         // "&auml;" becomes "ä"
//   const Utf8Text moved = ToUtf8InMemory(bytes, job);   // EncodingRefused for a refused page
//   if (moved.changed) { ... moved.text ... }
//
// The page is read in the encoding decided for it (encoding.h) and written in
// UTF-8, every byte of it: text, attributes, scripts, styles and comments
// keep their characters. A UTF-8 byte-order mark stays where there is one
// and is not added. Line ends stay as they are. The byte 0x1A ends the text
// the markup is read in; the bytes after it are moved as they stand.
//
// Declarations: each <meta charset>, <meta http-equiv="Content-Type"
// content="...; charset=..."> and the XML declaration's encoding outside
// scripts and comments that names another encoding afterwards says
// "utf-8" (one that already names UTF-8 under any of its labels stays as
// written). A page read as HTML with no byte-order mark and no <meta>
// declaration in its first 1,024 bytes gets <meta charset="utf-8"> at the
// start of its head, there; a page read as XML needs none, XML being UTF-8
// unless it says otherwise.
//
// With decodeEntities, the references to characters beyond ASCII in text
// and attribute values become the characters, except those to invisible
// characters (no-break space, soft hyphen, zero-width and direction marks
// and other spaces), which stay visible as references in an editor. A
// reference to an ASCII character stays as written: "&lt;", "&amp;" and the
// quotes are needed by the markup, and decoding letters could make new
// references of the text after a bare "&" (or undo an address hidden from
// harvesters). A reference without its ";" is decoded only where the HTML
// standard decodes it, and never in an attribute value before "=" or a
// letter or digit ("?a=1&copy=2" stays). Nothing is decoded in scripts,
// styles, comments and CDATA. In XML read as XML, only references with
// their ";" and the names the page's doctype gives it.
//
// Mixed pages: a page that is UTF-8 but for runs of bytes that are not
// (Windows-1252 an old editor left) is refused unless repairMixed, which
// reads each such run as Windows-1252. Runs of UTF-8 that was read as
// Windows-1252 once and stored again ("Ã¤" for "ä") are found in pages read
// as UTF-8; repairDouble reads back those whose reading is unambiguous.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veradiroz/encoding.h"
#include "veradiroz/files.h"

namespace veradiroz {

struct Utf8Job {
    EncodingChoice encoding = EncodingChoice::Automatic;
    bool decodeEntities = false;
    bool repairMixed = false;
    bool repairDouble = false;
};

// What a page holds besides its encoding, found before it is moved.
struct Utf8Findings {
    std::uint64_t mixedRuns = 0;      // runs of bytes that are not UTF-8 in a page that otherwise is
    std::uint64_t doubleRuns = 0;     // runs that read back unambiguously
    std::uint64_t ambiguousRuns = 0;  // look double-encoded but do not read back unambiguously

    [[nodiscard]] bool Mixed() const { return mixedRuns > 0; }
    [[nodiscard]] bool Double() const { return doubleRuns + ambiguousRuns > 0; }
    friend bool operator==(const Utf8Findings&, const Utf8Findings&) = default;
};

// Looks at the page's text (up to a first 0x1A, less a UTF-8 mark) for
// mixed and double-encoded runs; readAsXml as ReadAsXmlByName.
[[nodiscard]] Utf8Findings FindUtf8Runs(std::string_view fileBytes, EncodingChoice choice, bool readAsXml = false);

// FindUtf8Runs of the file at path; FileError when it cannot be read.
[[nodiscard]] Utf8Findings FileUtf8Runs(const std::string& path, EncodingChoice choice);

// "utf-8-mixed", "utf-8-double" or both, joined by ",": what
// `encoding --details` adds; empty when neither.
[[nodiscard]] std::string FindingsDetails(const Utf8Findings& findings);

enum class Utf8Change : std::uint8_t {
    Character,    // a character beyond ASCII recoded
    Declaration,  // a declaration rewritten or inserted
    Reference,    // a character reference decoded
    MixedRun,     // a run that was not UTF-8, read as Windows-1252
    DoubleRun,    // a double-encoded run read back
};

struct Utf8Place {
    std::uint64_t offset = 0;  // in Utf8Text::text
    std::uint64_t length = 0;
    Utf8Change change = Utf8Change::Character;
    // What it takes of the file's bytes (none for a declaration inserted).
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    friend bool operator==(const Utf8Place&, const Utf8Place&) = default;
};

struct Utf8Text {
    std::string text;  // the page's new bytes; its own when nothing changes
    EncodingDecision encoding;
    Utf8Findings findings;
    bool changed = false;
    // The places the job changes; Characters run together, one place per
    // run of them. Only filled when asked for.
    std::vector<Utf8Place> places;
    std::uint64_t placeCount = 0;  // always counted, as places would list them
    // The page was not UTF-8 and sends forms, or links whose query holds
    // characters beyond ASCII: the server receives UTF-8 from now on.
    bool sendsNonAscii = false;
};

// The message that names such a page (UTF-8): "PATH sendet Formulare oder
// Links mit Umlauten; der Server erhält danach UTF-8".
[[nodiscard]] std::string SendsNonAsciiMessage(const std::string& path);

// The refusal of a mixed page without repairMixed: FileFault::EncodingRefused,
// „Kodierung nicht unterstützt: UTF-8 gemischt mit Windows-1252“ (with its quotes, as RefusalMessage).
[[nodiscard]] FileError MixedRefused();

// The page moved, in memory. EncodingRefused for a refused page, and
// MixedRefused() for a mixed one without repairMixed.
[[nodiscard]] Utf8Text ToUtf8InMemory(std::string_view fileBytes, const Utf8Job& job, bool readAsXml = false,
                                      bool listPlaces = false);

// The places ToUtf8InMemory would change in the file at path (0 where no
// file is), and its decision; FileError as CountMatchesAndEncoding.
struct Utf8Count {
    std::uint64_t places = 0;
    bool changed = false;
    std::optional<EncodingDecision> encoding;
    Utf8Findings findings;
};
[[nodiscard]] Utf8Count CountToUtf8(const std::string& path, const Utf8Job& job);

// Moves the files in order, as ConvertFiles converts them (the same safe
// replace, backups, undo, keepGoing and progress); a file with nothing to
// change is not written. onSendsNonAscii is called for each file written
// that sendsNonAscii. placesReplaced counts the places changed.
[[nodiscard]] ConvertSummary ToUtf8Files(std::span<const std::string> paths, const Utf8Job& job,
                                         const ConvertControl& control = {},
                                         const std::function<void(const std::string& path)>& onSendsNonAscii = {});

}  // namespace veradiroz
