#include "cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "veradiroz/encoding.h"
#include "veradiroz/entries.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/file_error.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/files.h"
#include "veradiroz/matching.h"
#include "veradiroz/utf8.h"
#include "options.h"
#include "veradiroz/convert_memory.h"
#include "veradiroz/cp1252.h"
#include "veradiroz/iso8859_15.h"
#include "veradiroz/version.h"
#include "veradiroz/to_utf8.h"

namespace veradiroz::cli {

namespace {

enum class Command { Count, Matches, Convert, Encoding, Check, ToUtf8 };

// How check lists the files convert would change.
enum class CheckFormat { Counts, Lines, Json };

unsigned BitOf(Command command) { return 1U << static_cast<unsigned>(command); }

struct Invocation {
    Command command = Command::Count;
    EntryList entries;
    bool skipComments = true;
    EncodingChoice encoding = EncodingChoice::Automatic;
    bool skipRawText = true;
    bool keepAttributeMeaning = true;
    bool literalEntries = false;
    bool details = false;  // encoding: the second field
    LineEnds lineEnds = LineEnds::Keep;
    bool help = false;
    bool keepGoing = false;
    bool version = false;
    bool recursive = false;
    bool followLinks = false;
    CheckFormat format = CheckFormat::Counts;
    std::string backupSuffix;
    Utf8Job utf8;         // to-utf8 and check --to-utf8
    bool toUtf8 = false;  // check: the job to-utf8 does
    std::vector<std::string> files;
    std::vector<std::string> warnings;     // to print, in order
    std::vector<std::string> ownEntries;   // added by --entry
    std::vector<const OptionInfo*> given;  // the options on the line
};

class UsageError {
public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    [[nodiscard]] const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// Entries are Unicode text; each file gets them in its own encoding.
ReplacementEntry EntryFromArgument(const std::string& text) {
    if (!IsValidUtf8(text)) {
        throw UsageError("--entry \"" + text + "\" ist kein gültiges UTF-8.");
    }
    if (text.find(kEntryArrow) == std::string::npos) {
        throw UsageError("--entry \"" + text + "\" enthält kein \"-->\" (Form: VON-->NACH).");
    }
    return text;
}

EncodingChoice EncodingFromArgument(const std::string& word) {
    const auto choice = ParseEncodingChoice(word);
    if (!choice) {
        throw UsageError("--encoding erwartet auto, windows-1252, iso-8859-15 oder utf-8, nicht \"" + word + "\".");
    }
    return *choice;
}

void AddEntry(Invocation& inv, const std::string& text) {
    const ReplacementEntry entry = EntryFromArgument(text);
    if (inv.entries.Append(entry) == AddResult::Duplicate) {
        inv.warnings.emplace_back("Eintrag bereits vorhanden!");
    } else {
        inv.ownEntries.push_back(entry);
    }
}

CheckFormat FormatFromArgument(const std::string& value) {
    if (value == "counts") {
        return CheckFormat::Counts;
    }
    if (value == "lines") {
        return CheckFormat::Lines;
    }
    if (value == "json") {
        return CheckFormat::Json;
    }
    throw UsageError("--format \"" + value + "\": erwartet counts, lines oder json.");
}

std::string BackupSuffixFromArgument(const std::string& suffix) {
    if (suffix.empty() || suffix.find('/') != std::string::npos) {
        throw UsageError("--backup erwartet eine Endung ohne \"/\", etwa \".bak\".");
    }
    return suffix;
}

LineEnds LineEndsFromArgument(const std::string& value) {
    if (value == "keep") {
        return LineEnds::Keep;
    }
    if (value == "crlf") {
        return LineEnds::CrLf;
    }
    throw UsageError("--line-ends \"" + value + "\": erwartet keep oder crlf.");
}

// An option that takes a value, as "--name VALUE" or "--name=VALUE". The
// value after the name is taken as it stands, even when it starts with "-"
// ("--entry -->x" adds an entry with an empty search text).
struct ValueOption {
    std::string_view name;
    std::string_view missing;  // the usage error when no value follows
    void (*take)(Invocation& inv, const std::string& value);
};

constexpr ValueOption kValueOptions[] = {
    {"--line-ends", "--line-ends erwartet keep oder crlf.",
     [](Invocation& inv, const std::string& value) { inv.lineEnds = LineEndsFromArgument(value); }},
    {"--entry", "--entry erwartet einen Eintrag VON-->NACH.",
     [](Invocation& inv, const std::string& value) { AddEntry(inv, value); }},
    {"--encoding", "--encoding erwartet auto, windows-1252, iso-8859-15 oder utf-8.",
     [](Invocation& inv, const std::string& value) { inv.encoding = EncodingFromArgument(value); }},
    {"--backup", "--backup erwartet eine Endung, etwa \".bak\".",
     [](Invocation& inv, const std::string& value) { inv.backupSuffix = BackupSuffixFromArgument(value); }},
    {"--format", "--format erwartet counts, lines oder json.",
     [](Invocation& inv, const std::string& value) { inv.format = FormatFromArgument(value); }},
};

// Takes args[i] (and the value after it) when it is an option with a value.
bool TakeValueOption(Invocation& inv, const std::vector<std::string>& args, std::size_t& i) {
    const std::string& arg = args[i];
    for (const ValueOption& option : kValueOptions) {
        if (arg == option.name) {
            if (i + 1 >= args.size()) {
                throw UsageError(std::string(option.missing));
            }
            option.take(inv, args[++i]);
            return true;
        }
        if (arg.starts_with(option.name) && arg.size() > option.name.size() && arg[option.name.size()] == '=') {
            option.take(inv, arg.substr(option.name.size() + 1));
            return true;
        }
    }
    return false;
}

// Takes args[i], and the value after it for an option that has one.
void ParseArgument(Invocation& inv, const std::vector<std::string>& args, std::size_t& i, bool& optionsEnded) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
        inv.files.push_back(arg);
        return;
    }
    if (const OptionInfo* option = FindOption(arg)) {
        inv.given.push_back(option);
    }
    if (arg == "--") {
        optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
        inv.help = true;
    } else if (arg == "-V" || arg == "--version") {
        inv.version = true;
    } else if (arg == "-r" || arg == "--recursive") {
        inv.recursive = true;
    } else if (arg == "--follow-links") {
        inv.followLinks = true;
    } else if (arg == "--defaults") {
        inv.entries.AddAllDefaults();
    } else if (arg == "--all-named") {
        inv.entries.AddAll(EntriesOf(EntrySet::AllNamed));
    } else if (arg == "--all-numeric") {
        inv.entries.AddAll(EntriesOf(EntrySet::AllNumeric));
    } else if (arg == "--include-comments") {
        inv.skipComments = false;
    } else if (arg == "--include-scripts") {
        inv.skipRawText = false;
    } else if (arg == "--keep-going") {
        inv.keepGoing = true;
    } else if (arg == "--include-attributes") {
        inv.keepAttributeMeaning = false;
    } else if (arg == "--literal-entries") {
        inv.literalEntries = true;
    } else if (arg == "--details") {
        inv.details = true;
    } else if (arg == "--decode-entities") {
        inv.utf8.decodeEntities = true;
    } else if (arg == "--repair-mixed") {
        inv.utf8.repairMixed = true;
    } else if (arg == "--repair-double") {
        inv.utf8.repairDouble = true;
    } else if (arg == "--to-utf8") {
        inv.toUtf8 = true;
    } else if (!TakeValueOption(inv, args, i)) {
        throw UsageError("Unbekannte Option \"" + arg + "\".");
    }
}

// "count, convert und check".
std::string CommandList(unsigned commands) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < CommandWords().size(); ++i) {
        if ((commands & (1U << i)) != 0) {
            words.push_back(CommandWords()[i]);
        }
    }
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        list += i == 0 ? "" : i + 1 == words.size() ? " und " : ", ";
        list += words[i];
    }
    return list;
}

// Asking for help wins over every mistake in the rest of the line, as in
// most tools: the first usage error is kept and raised only when no help
// was asked for.
Invocation Parse(const std::vector<std::string>& args) {
    Invocation inv;
    std::optional<UsageError> mistake;
    const auto note = [&](const UsageError& e) {
        if (!mistake) {
            mistake = e;
        }
    };
    if (args.empty()) {
        throw UsageError("Es fehlt der Befehl (count, matches, convert oder encoding).");
    }
    std::size_t i = 0;
    const std::string& word = args[i++];
    if (word == "-h" || word == "--help" || word == "-V" || word == "--version") {
        // No command follows; of help and the version, help wins wherever it stands.
        inv.help =
            std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "-h" || a == "--help"; });
        inv.version = !inv.help;
        return inv;
    }
    if (word == "count") {
        inv.command = Command::Count;
    } else if (word == "matches") {
        inv.command = Command::Matches;
    } else if (word == "convert") {
        inv.command = Command::Convert;
    } else if (word == "encoding") {
        inv.command = Command::Encoding;
    } else if (word == "check") {
        inv.command = Command::Check;
    } else if (word == "to-utf8") {
        inv.command = Command::ToUtf8;
    } else {
        note(UsageError("Unbekannter Befehl \"" + word +
                        "\" (erwartet: count, matches, convert, encoding, check oder to-utf8)."));
    }
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        try {
            ParseArgument(inv, args, i, optionsEnded);
        } catch (const UsageError& e) {
            note(e);
        }
    }
    if (inv.help || inv.version) {
        return inv;
    }
    if (mistake) {
        throw *mistake;
    }
    if (inv.files.empty()) {
        throw UsageError("Es fehlt die DATEI.");
    }
    if (std::any_of(inv.files.begin(), inv.files.end(), [](const std::string& f) { return f.empty(); })) {
        throw UsageError("Ein leerer Dateiname (\"\") nennt keine DATEI.");
    }
    if (inv.command == Command::Matches && inv.files.size() != 1) {
        throw UsageError("matches nimmt genau eine DATEI.");
    }
    // check --to-utf8 takes the options of to-utf8 (and --to-utf8 itself).
    const bool checkToUtf8 = inv.command == Command::Check && inv.toUtf8;
    for (const OptionInfo& option : Options()) {
        if (std::find(inv.given.begin(), inv.given.end(), &option) == inv.given.end()) {
            continue;
        }
        const std::string name(option.shortName.empty() ? option.longName : option.shortName);
        if (checkToUtf8) {
            if ((option.commands & kToUtf8) == 0 && option.longName != "--to-utf8") {
                throw UsageError(name + " gilt nicht mit --to-utf8.");
            }
        } else if ((option.commands & BitOf(inv.command)) == 0) {
            // The commands of the entities' job are named as they always were.
            const unsigned classic = option.commands & kEveryCommand;
            const bool utf8Only = option.commands == kToUtf8 && inv.command == Command::Check;
            throw UsageError(
                name + " gilt nur für " +
                (utf8Only ? std::string("to-utf8 und check --to-utf8")
                          : CommandList(inv.command == Command::ToUtf8 || classic == 0 ? option.commands : classic)) +
                ".");
        }
    }
    if (inv.followLinks && !inv.recursive) {
        throw UsageError("--follow-links gilt nur mit -r.");
    }
    return inv;
}

// A name as a line of count shows it. A control character (a TAB or a line
// feed would break the line) puts the whole name in shell quoting, as
// `ls --quoting-style=shell-escape` writes it: 'a'$'\t''b'. A name that
// starts with a quote is quoted too, so that no plain name reads as a
// quoted one. Every other name is shown byte for byte.
std::string ShownName(const std::string& name) {
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::none_of(name.begin(), name.end(), isControl) && !name.starts_with('\'')) {
        return name;
    }
    std::string shown;
    bool quoted = false;
    const auto setQuoted = [&](bool q) {
        if (q != quoted) {
            shown += '\'';
            quoted = q;
        }
    };
    for (const char c : name) {
        if (c == '\'') {
            setQuoted(false);
            shown += "\\'";
        } else if (isControl(c)) {
            setQuoted(false);
            static constexpr std::string_view kNamed = "\a\b\t\n\v\f\r";
            static constexpr std::string_view kLetters = "abtnvfr";
            const auto at = kNamed.find(c);
            char escaped[8];
            if (at != std::string_view::npos) {
                std::snprintf(escaped, sizeof escaped, "\\%c", kLetters[at]);
            } else {
                std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
            }
            shown.append("$'").append(escaped).append("'");
        } else {
            setQuoted(true);
            shown += c;
        }
    }
    setQuoted(false);
    return shown;
}

// "veradiroz-cli: FILE: message." and a line end.
std::string FileErrorLine(const FileError& e) {
    std::string line = "veradiroz-cli: ";
    if (!e.Path().empty()) {
        line += ShownName(e.Path()) + ": ";
    }
    return line + ErrorBoxText(e.what()) + '\n';
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Without -r a folder is named as what it is. The engine would count it as
// no file (0) or refuse it as a file ("Dateizugriff verweigert."), which
// tells the user nothing.
// A folder named without -r: the file operations' own fault for what is no
// page, with the hint to search it.
FileError FolderError(const std::string& path) {
    return std::move(
        FileError(FileFault::NotRegularFile, EISDIR, "Ist ein Ordner (mit -r durchsuchen).").WithPath(path));
}

// A path passed over on purpose, said like a fault.
std::string PassedOverLine(const FileFailure& passed) {
    return "veradiroz-cli: " + ShownName(passed.path) + ": " + ErrorBoxText(passed.message) + '\n';
}

// What -r found below the chosen folders. A file found there that cannot
// be read is one line on stderr and the rest goes on, as the window adds the
// readable files; only a name the user typed, without --keep-going, ends
// the run. Either way the run exits 1: the folder was not fully handled.
struct Walked {
    std::set<std::string> found;  // files met in a folder, not named
    bool incomplete = false;      // something in a folder could not be read
};

// The files below the chosen ones, found before any is read or written:
// each folder searched by the window's own rules for "Ordner
// hinzufügen...", each file taken once. Links left out are said on stderr
// and change nothing else; a folder that cannot be searched is said there
// too and fails the run at its end (at once when the user named it and
// --keep-going is off), so that check never passes part of a site.
std::vector<std::string> FilesBelow(const Invocation& inv, Walked& walked, std::ostream& err) {
    AddPlan plan = PlanAdding({}, inv.files, {}, inv.followLinks ? Links::FollowAll : Links::StayInside);
    const std::set<std::string> named(inv.files.begin(), inv.files.end());
    for (const FileError& failure : plan.failures) {
        if (!inv.keepGoing && named.count(failure.Path()) != 0) {
            throw failure;
        }
    }
    for (const FileFailure& link : plan.passedOver) {
        err << PassedOverLine(link);
    }
    for (const FileError& failure : plan.failures) {
        err << FileErrorLine(failure);
        walked.incomplete = true;
    }
    for (const std::string& file : plan.files) {
        if (named.count(file) == 0) {
            walked.found.insert(file);
        }
    }
    return std::move(plan.files);
}

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The line a file's fault gives: a folder named without -r said as such.
std::string FailureLine(const Invocation& inv, const FileError& e) {
    if (!inv.recursive && inv.command != Command::Matches && IsFolder(e.Path())) {
        return FileErrorLine(FolderError(e.Path()));
    }
    return FileErrorLine(e);
}

// Does one file's work. A fault of a file the user named ends the run,
// unless the run keeps going; a file -r found is passed over as the window
// passes over what it cannot read. Then the fault's line follows what is
// written for the files before, and the run goes on. True when the file
// failed: the run then ends with status 1.
template <typename Work>
bool ForFile(const Invocation& inv, const Walked& walked, const std::string& file, std::ostream& out, std::ostream& err,
             Work&& work) {
    const bool found = walked.found.count(file) != 0;
    try {
        work();
        return false;
    } catch (const FileError& e) {
        if (!inv.keepGoing && !found) {
            throw;
        }
        out.flush();
        err << FailureLine(inv, e.Path().empty() ? FileError(e).WithPath(file) : e);
    }
    return true;
}

void AppendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6U));
        text += static_cast<char>(0x80 | (c & 0x3FU));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12U));
        text += static_cast<char>(0x80 | ((c >> 6U) & 0x3FU));
        text += static_cast<char>(0x80 | (c & 0x3FU));
    }
}

// A piece of a file's text as UTF-8, for messages.
std::string AsUtf8(std::string_view bytes, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Windows1252:
        return Cp1252ToUtf8(bytes);
    case TextEncoding::Iso8859_15: {
        std::string text;
        for (const char b : bytes) {
            AppendUtf8(text, Iso8859_15ToCodePoint(static_cast<unsigned char>(b)));
        }
        return text;
    }
    case TextEncoding::Utf8:
        break;
    }
    return std::string(bytes);
}

// Valid UTF-8 as it is, a malformed piece as U+FFFD: JSON holds only text.
// Quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character c = DecodeUtf8At(text, at);
        if (!c.valid) {
            json += "\xEF\xBF\xBD";
        } else if (c.codePoint == '"' || c.codePoint == '\\') {
            json.append(1, '\\').append(1, static_cast<char>(c.codePoint));
        } else if (c.codePoint < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c.codePoint));
            json += escaped;
        } else {
            json.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return json + '"';
}

// A text in a one-line message: control characters as \r, \n, \t, \xHH.
std::string InLine(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

// One place convert would replace, where an editor shows it.
struct PlaceAt {
    std::uint64_t line = 1;
    std::uint64_t column = 1;  // in characters
    std::uint64_t offset = 0;  // in bytes from the file's start
    std::string text;          // the file's text it replaces, UTF-8 (empty inside inserted text)
    std::string replacement;   // what stands there afterwards, UTF-8
    bool inInserted = false;
};

std::string ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw FileError::FromErrno(errno).WithPath(path);
    }
    std::string bytes;
    char chunk[64 << 10];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int fault = errno;
            ::close(fd);
            throw FileError::FromErrno(fault).WithPath(path);
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Every place of the file as convert would make it, in order; the file is
// read and converted in memory before the first. Lines end at CR, LF or CR
// LF, as editors count them; the byte-order mark takes no column.
void ForEachPlace(const std::string& path, const MatchRules& rules,
                  const std::function<void(const PlaceAt&)>& onPlace) {
    const std::string bytes = ReadWholeFile(path);
    const std::optional<ConvertedText> converted = ConvertInMemory(bytes, rules, {}, ReadAsXmlByName(path));
    if (!converted) {
        return;
    }
    const TextEncoding encoding = converted->encoding.encoding;
    const bool utf8 = encoding == TextEncoding::Utf8;
    std::uint64_t at = std::min<std::uint64_t>(converted->encoding.ByteOrderMarkSize(), bytes.size());
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    bool afterCr = false;
    PlaceAt shown;
    for (const ConvertedPlace& place : converted->places) {
        for (; at < place.fileOffset && at < bytes.size(); ++at) {
            const char c = bytes[at];
            if (c == '\r' || (c == '\n' && !afterCr)) {
                ++line;
                column = 1;
            } else if (c != '\n' && !(utf8 && IsUtf8Continuation(static_cast<unsigned char>(c)))) {
                ++column;
            }
            afterCr = c == '\r';
        }
        shown.line = line;
        shown.column = column;
        shown.offset = place.fileOffset;
        shown.inInserted = place.fileLength == 0;
        shown.text = AsUtf8(std::string_view(bytes).substr(place.fileOffset, place.fileLength), encoding);
        shown.replacement = AsUtf8(std::string_view(converted->text).substr(place.offset, place.length), encoding);
        onPlace(shown);
    }
}

// "file:line:column: message", as compilers and linters write them.
std::string PlaceLine(const std::string& file, const PlaceAt& place) {
    std::string line = ShownName(file) + ':' + std::to_string(place.line) + ':' + std::to_string(place.column) + ": ";
    // Nothing of the file's own text is taken by an entry with an empty
    // search text, nor by one replacing text an entry inserted just before.
    if (place.inInserted) {
        return line +
               (place.replacement.empty() ? std::string("eingesetzter Text wird entfernt")
                                          : "\"" + InLine(place.replacement) + "\" wird eingefügt") +
               '\n';
    }
    const std::string what = "\"" + InLine(place.text) + "\"";
    if (place.replacement.empty()) {
        return line + what + " wird entfernt\n";
    }
    return line + what + " wird zu \"" + InLine(place.replacement) + "\"\n";
}

void AppendJsonFile(std::string& json, const std::string& file, const EncodingDecision& encoding, std::uint64_t count,
                    const MatchRules& rules) {
    json += "{\"file\":" + JsonString(file) + ",\"encoding\":" + JsonString(DecisionName(encoding)) +
            ",\"places\":" + std::to_string(count) + ",\"at\":[";
    bool first = true;
    ForEachPlace(file, rules, [&](const PlaceAt& place) {
        json += (first ? "" : ",");
        first = false;
        json += "{\"line\":" + std::to_string(place.line) + ",\"column\":" + std::to_string(place.column) +
                ",\"offset\":" + std::to_string(place.offset) + ",\"text\":" + JsonString(place.text) +
                ",\"replacement\":" + JsonString(place.replacement) + "}";
    });
    json += "]}";
}

// Lists each file convert would change, with the places it would replace
// there; a file that is not there is an error here, since a check of a
// misspelt name must not pass. The JSON document is written whole or not
// at all.
int CheckFiles(const Invocation& inv, const MatchRules& rules, const Walked& walked, std::ostream& out,
               std::ostream& err) {
    std::uint64_t changing = 0;
    std::uint64_t places = 0;
    bool failed = false;
    std::string json;
    for (const auto& file : inv.files) {
        failed |= ForFile(inv, walked, file, out, err, [&] {
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) {
                throw FileError::FromErrno(errno).WithPath(file);
            }
            if (S_ISDIR(st.st_mode)) {
                throw FolderError(file);
            }
            const CountedFile counted = CountPlacesAndEncoding(file, rules);
            if (counted.places == 0) {
                return;
            }
            switch (inv.format) {
            case CheckFormat::Counts:
                out << counted.places << '\t' << ShownName(file) << '\n';
                break;
            case CheckFormat::Lines:
                ForEachPlace(file, rules, [&](const PlaceAt& place) { out << PlaceLine(file, place); });
                break;
            case CheckFormat::Json: {
                // A file that fails on the way leaves nothing in the document.
                std::string one = changing == 0 ? "" : ",";
                AppendJsonFile(one, file, *counted.encoding, counted.places, rules);
                json += one;
                break;
            }
            }
            ++changing;
            places += counted.places;
        });
    }
    if (inv.format == CheckFormat::Json) {
        out << "{\"files\":[" << json << "],\"places\":" << places << "}\n";
    }
    if (changing > 0) {
        out.flush();
        err << "veradiroz-cli: " << Counted(changing, "Datei würde", "Dateien würden") << " geändert ("
            << Counted(places, "Stelle", "Stellen") << ").\n";
    }
    if (failed || walked.incomplete) {
        return kExitFileError;
    }
    return changing == 0 ? kExitOk : kExitWouldChange;
}

Utf8Job Utf8JobOf(const Invocation& inv) {
    Utf8Job job = inv.utf8;
    job.encoding = inv.encoding;
    return job;
}

// check --to-utf8: each file that to-utf8 would change, with the places it
// would change, as check lists them for convert; a page to-utf8 would
// refuse fails the check as it would fail the run.
int CheckToUtf8(const Invocation& inv, const Walked& walked, std::ostream& out, std::ostream& err) {
    const Utf8Job job = Utf8JobOf(inv);
    std::uint64_t changing = 0;
    std::uint64_t places = 0;
    bool failed = false;
    for (const auto& file : inv.files) {
        failed |= ForFile(inv, walked, file, out, err, [&] {
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) {
                throw FileError::FromErrno(errno).WithPath(file);
            }
            if (S_ISDIR(st.st_mode)) {
                throw FolderError(file);
            }
            const Utf8Count counted = CountToUtf8(file, job);
            if (counted.findings.Mixed() && !job.repairMixed) {
                throw MixedRefused().WithPath(file);
            }
            if (counted.changed) {
                out << counted.places << '\t' << ShownName(file) << '\n';
                ++changing;
                places += counted.places;
            }
        });
    }
    if (changing > 0) {
        out.flush();
        err << "veradiroz-cli: " << Counted(changing, "Datei würde", "Dateien würden") << " geändert ("
            << Counted(places, "Stelle", "Stellen") << ").\n";
    }
    if (failed || walked.incomplete) {
        return kExitFileError;
    }
    return changing == 0 ? kExitOk : kExitWouldChange;
}

int Execute(const Invocation& inv, Walked& walked, std::ostream& out, std::ostream& err) {
    const MatchRules rules(
        inv.entries.Entries(),
        WalkOptions{inv.skipComments, inv.skipRawText, inv.lineEnds, inv.keepAttributeMeaning, inv.literalEntries},
        inv.encoding);
    bool failed = false;
    switch (inv.command) {
    case Command::Count:
        for (const auto& file : inv.files) {
            failed |= ForFile(inv, walked, file, out, err, [&] {
                // A name typed that names nothing counts 0, as it always did;
                // one -r found (a dangling link) is a fault like any other
                // there, and the run says it.
                if (walked.found.count(file) != 0) {
                    const CountedFile counted = CountMatchesAndEncoding(file, rules);
                    if (!counted.encoding) {
                        throw FileError::FromErrno(ENOENT).WithPath(file);
                    }
                    out << counted.places << '\t' << ShownName(file) << '\n';
                    return;
                }
                const std::uint64_t count = CountMatches(file, rules);
                if (count == 0 && !inv.recursive && IsFolder(file)) {
                    throw FolderError(file);
                }
                out << count << '\t' << ShownName(file) << '\n';
            });
        }
        break;
    case Command::Matches: {
        const bool exists = ForEachViewMatchInFile(inv.files.front(), rules,
                                                   [&](const ViewMatch& m) { out << FormatViewMatch(m) << '\n'; });
        if (!exists) {
            err << kMissingFileLine << '\n';
            return kExitFileError;
        }
        break;
    }
    case Command::Convert: {
        ConvertControl control;
        control.backupSuffix = inv.backupSuffix;
        control.onSameFile = [&err](const std::string& path, const std::string& sameAs) {
            err << "veradiroz-cli: " << ShownName(path) << ": dieselbe Datei wie " << ShownName(sameAs)
                << ", übersprungen.\n";
        };
        // Files -r found go on past a fault; one the user named stops the
        // run at its own unless --keep-going. One run, so that it knows all
        // its files: no backup is ever made over one of them.
        control.keepGoing = inv.keepGoing;
        control.goOnAfter = [&inv, &walked](const FileError& fault) {
            return inv.keepGoing || walked.found.count(fault.Path()) != 0;
        };
        ConvertSummary summary = ConvertFiles(inv.files, rules, control);
        if (summary.failures.empty()) {
            break;
        }
        // Each said like any other file error; the last one ends the run.
        for (std::size_t i = 0; i + 1 < summary.failures.size(); ++i) {
            err << FailureLine(inv, summary.failures[i]);
        }
        throw std::move(summary.failures.back());
    }
    case Command::Encoding:
        for (const auto& file : inv.files) {
            failed |= ForFile(inv, walked, file, out, err, [&] {
                const EncodingDecision decision = FileEncoding(file, inv.encoding);
                out << DecisionName(decision) << '\t';
                if (inv.details) {
                    std::string details = DecisionDetails(decision);
                    const std::string runs = FindingsDetails(FileUtf8Runs(file, inv.encoding));
                    if (!runs.empty()) {
                        details += (details.empty() ? "" : ",") + runs;
                    }
                    out << (details.empty() ? "-" : details) << '\t';
                }
                out << ShownName(file) << '\n';
            });
        }
        break;
    case Command::Check:
        return inv.toUtf8 ? CheckToUtf8(inv, walked, out, err) : CheckFiles(inv, rules, walked, out, err);
    case Command::ToUtf8: {
        ConvertControl control;
        control.backupSuffix = inv.backupSuffix;
        control.onSameFile = [&err](const std::string& path, const std::string& sameAs) {
            err << "veradiroz-cli: " << ShownName(path) << ": dieselbe Datei wie " << ShownName(sameAs)
                << ", übersprungen.\n";
        };
        const Utf8Job job = Utf8JobOf(inv);
        const auto named = [&err](const std::string& path) {
            err << "veradiroz-cli: " << SendsNonAsciiMessage(ShownName(path)) << ".\n";
        };
        control.keepGoing = inv.keepGoing;
        control.goOnAfter = [&inv, &walked](const FileError& fault) {
            return inv.keepGoing || walked.found.count(fault.Path()) != 0;
        };
        ConvertSummary summary = ToUtf8Files(inv.files, job, control, named);
        if (summary.failures.empty()) {
            break;
        }
        for (std::size_t i = 0; i + 1 < summary.failures.size(); ++i) {
            err << FailureLine(inv, summary.failures[i]);
        }
        throw std::move(summary.failures.back());
    }
    }
    return failed || walked.incomplete ? kExitFileError : kExitOk;
}

// The engine meets a folder only when it gets to it, as any other file it
// cannot read; only then is it asked whether the name is a folder, so that
// the calls made for every file stay those of the engine alone.
int ExecuteNamingFolders(const Invocation& inv, Walked& walked, std::ostream& out, std::ostream& err) {
    try {
        return Execute(inv, walked, out, err);
    } catch (const FileError& e) {
        if (!inv.recursive && inv.command != Command::Matches && IsFolder(e.Path())) {
            throw FolderError(e.Path());
        }
        throw;
    }
}

// The --entry options that can never replace: each gets one line.
void WarnShadowed(Invocation& inv) {
    if (inv.ownEntries.empty()) {
        return;
    }
    const std::vector<ReplacementEntry>& entries = inv.entries.Entries();
    const std::vector<bool> shadowed = ShadowedEntries(
        entries,
        WalkOptions{inv.skipComments, inv.skipRawText, inv.lineEnds, inv.keepAttributeMeaning, inv.literalEntries});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (shadowed[i] &&
            std::find(inv.ownEntries.begin(), inv.ownEntries.end(), entries[i]) != inv.ownEntries.end()) {
            inv.warnings.push_back("veradiroz-cli: --entry \"" + entries[i] +
                                   "\" wird nie angewandt: ein früherer Eintrag mit demselben Suchtext ersetzt "
                                   "zuerst.");
        }
    }
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Invocation inv;
    try {
        inv = Parse(args);
    } catch (const UsageError& e) {
        err << "veradiroz-cli: " << e.Message() << "\n"
            << "Hilfe: veradiroz-cli --help\n";
        return kExitUsage;
    }
    if (inv.help) {
        out << HelpText();
        return kExitOk;
    }
    if (inv.version) {
        out << "veradiroz-cli " << kVersion << '\n';
        return kExitOk;
    }
    WarnShadowed(inv);
    for (const auto& warning : inv.warnings) {
        err << warning << '\n';
    }
    try {
        Walked walked;
        if (inv.recursive) {
            inv.files = FilesBelow(inv, walked, err);
        }
        return ExecuteNamingFolders(inv, walked, out, err);
    } catch (const FileError& e) {
        out.flush();
        err << FileErrorLine(e);
    } catch (const std::bad_alloc&) {
        out.flush();
        err << "veradiroz-cli: Nicht genug Arbeitsspeicher.\n";
    } catch (const std::exception& e) {
        out.flush();
        err << "veradiroz-cli: " << ErrorBoxText(e.what()) << '\n';
    }
    return kExitFileError;
}

}  // namespace veradiroz::cli
