#include "cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "veradiroz/encoding.h"
#include "veradiroz/to_utf8.h"
#include "veradiroz/entries.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/file_error.h"
#include "veradiroz/file_walk.h"
#include "veradiroz/files.h"
#include "veradiroz/matching.h"
#include "veradiroz/utf8.h"
#include "veradiroz/version.h"

namespace veradiroz::cli {

namespace {

// The line matches writes for a path under which no file exists. It is part
// of the command's output, which callers match byte for byte; the window's
// viewer shows the same words in its own constant.
constexpr std::string_view kMissingFileLine =
    "FEHLER: \"Datei kann nicht ge\xC3\xB6"
    "ffnet werden.\"";

constexpr std::string_view kUsage =
    "Aufruf: veradiroz-cli BEFEHL [OPTIONEN] DATEI...\n"
    "\n"
    "Ersetzt Umlaute, \xC3\x9F und (c) in HTML-Dateien durch HTML-Entities.\n"
    "\n"
    "Befehle:\n"
    "  count    [OPTIONEN] DATEI...   z\xC3\xA4hlt die Treffer: je DATEI eine Zeile ANZAHL, Tabulator, DATEI\n"
    "  matches  [OPTIONEN] DATEI      die Treffer der DATEI wie im Betrachter: je Zeile OFFSET=L\xC3\x84NGE\n"
    "  convert  [OPTIONEN] DATEI...   ersetzt in den DATEIen an Ort und Stelle, der Reihe nach;\n"
    "                                 jede Datei einmal, auch unter mehreren Namen\n"
    "  encoding [OPTIONEN] DATEI...   die Kodierung jeder DATEI: utf-8, utf-8-bom, windows-1252,\n"
    "                                 iso-8859-15 oder unsupported:NAME, Tabulator, DATEI\n"
    "                                 (mit --details dazwischen ein zweites Feld, siehe unten)\n"
    "  check    [OPTIONEN] DATEI...   pr\xC3\xBC"
    "ft, ob convert etwas \xC3\xA4ndern w\xC3\xBCrde: je DATEI mit Treffern\n"
    "                                 eine Zeile wie bei count; R\xC3\xBC"
    "ckgabewert 1, wenn es eine gibt\n"
    "  to-utf8  [OPTIONEN] DATEI...   stellt die DATEIen auf UTF-8 um: liest jede in ihrer Kodierung,\n"
    "                                 schreibt sie in UTF-8 und lÃ¤sst ihre Deklaration UTF-8 sagen;\n"
    "                                 Zeilenenden bleiben, eine Datei ohne Ãnderung wird nicht\n"
    "                                 geschrieben; meldet Seiten mit Formularen oder Links mit Umlauten\n"
    "\n"
    "Optionen (\xC3\xBC"
    "berall nach dem Befehl; \"--\" beendet sie):\n"
    "  --defaults           h\xC3\xA4ngt jeden noch fehlenden Standard-Eintrag an (wie \">>\")\n"
    "  --all-named          wie --defaults f\xC3\xBCr alle Sonderzeichen, benannt (\xE2\x82\xAC-->&euro;)\n"
    "  --all-numeric        wie --defaults f\xC3\xBCr alle Sonderzeichen, numerisch (\xE2\x82\xAC-->&#8364;)\n"
    "  --entry VON-->NACH   h\xC3\xA4ngt diesen Eintrag an, wenn er noch fehlt\n"
    "  --include-comments   ersetzt und z\xC3\xA4hlt auch in HTML-Kommentaren\n"
    "  --include-scripts    ersetzt und z\xC3\xA4hlt auch in Skripten, Stilen und CDATA\n"
    "  --include-attributes wendet in Attributwerten alle Eintr\xC3\xA4ge an, auch (c)-->&copy;\n"
    "  --line-ends keep     schreibt jede Zeile mit ihrem eigenen Zeilenende (Vorgabe)\n"
    "  --line-ends crlf     schreibt nach jeder Zeile CR LF, wie fr\xC3\xBChere Versionen\n"
    "  --backup ENDUNG      convert, to-utf8: beh\xC3\xA4lt jedes Original neben seiner Datei als DATEI+ENDUNG\n"
    "  --keep-going         convert, to-utf8: wandelt jede Datei um, die es kann; je Fehler eine Zeile,\n"
    "                       R\xC3\xBC"
    "ckgabewert 1, wenn eine Datei nicht umgewandelt wurde\n"
    "  --encoding K         Kodierung der Dateien: auto (Standard: je Datei erkannt),\n"
    "                       windows-1252, iso-8859-15 oder utf-8\n"
    "  --details            encoding: ein zweites Feld mit xml, xml-entities,\n"
    "                       file-is-utf-8, utf-8-mixed und utf-8-double (durch Kommas\n"
    "                       getrennt, sonst -)\n"
    "  --decode-entities    to-utf8: macht aus Referenzen in Text und Attributwerten Zeichen\n"
    "                       (&auml; wird Ã¤); &lt; &gt; &amp;, AnfÃ¼hrungszeichen, ASCII und\n"
    "                       unsichtbare Zeichen (&nbsp; &shy; ...) bleiben Referenzen\n"
    "  --repair-mixed       to-utf8: liest in UTF-8 gemischt mit Windows-1252 jede ungÃ¼ltige\n"
    "                       Bytefolge als Windows-1252; ohne sie bleibt eine solche Datei unberÃ¼hrt\n"
    "  --repair-double      to-utf8: liest doppelt kodiertes UTF-8 (ÃÂ¤ fÃ¼r Ã¤) zurÃ¼"
    "ck, wo das eindeutig ist\n"
    "  --to-utf8            check: prÃ¼"
    "ft, ob to-utf8 etwas Ã¤ndern wÃ¼rde (mit denselben Optionen)\n"
    "  -r, --recursive      count, convert, encoding, check, to-utf8: durchsucht jeden ORDNER wie\n"
    "                       \"Ordner hinzuf\xC3\xBCgen...\" im Fenster (.htm, .html, .shtml, .xhtml;\n"
    "                       versteckte Eintr\xC3\xA4ge nicht; jede Datei einmal; nach Pfad sortiert)\n"
    "  -h, --help           zeigt diese Hilfe\n"
    "  -V, --version        zeigt Name und Version\n"
    "\n"
    "Die Eintr\xC3\xA4ge wirken in der Reihenfolge der Optionen; die Liste beginnt leer.\n"
    "Ohne --include-comments bleibt alles in HTML-Kommentaren unber\xC3\xBChrt.\n"
    "Ohne --include-scripts bleibt der Text von <script>, <style>, <xmp>, <iframe>,\n"
    "<noembed>, <noframes> und <plaintext> unber\xC3\xBChrt, wie ein Browser ihn liest:\n"
    "vom > des Start-Tags bis zu </NAME mit Leerraum, / oder > dahinter; ebenso ein\n"
    "CDATA-Abschnitt in <svg> und <math> (in XML-Dateien \xC3\xBC"
    "berall).\n"
    "Ohne --include-attributes wirken in Attributwerten nur Eintr\xC3\xA4ge, deren Ersatz\n"
    "dasselbe bedeutet (\xC3\xA4-->&auml;), nicht (c)-->&copy;.\n"
    "Dateien mit der Endung .xhtml, .xht oder .xml erhalten bei --encoding auto\n"
    "numerische Referenzen (&#252;) statt Namen, die XML nicht kennt.\n"
    "Mit --line-ends keep \xC3\xA4ndert sich eine Datei nur dort, wo ersetzt wird; eine\n"
    "Datei ohne Treffer wird gar nicht geschrieben. --encoding windows-1252\n"
    "--line-ends crlf --include-scripts --include-attributes ergibt genau die Ausgabe\n"
    "fr\xC3\xBCherer Versionen.\n"
    "\n"
    "Ein Dateiname mit Steuerzeichen (etwa Tabulator oder Zeilenumbruch) erscheint\n"
    "in der Ausgabe von count in Shell-Schreibweise: 'a'$'\\t''b'.\n"
    "\n"
    "R\xC3\xBC"
    "ckgabewert: 0 Erfolg, 1 Dateifehler, 2 falscher Aufruf.\n"
    "check: 1 auch, wenn convert eine Datei \xC3\xA4ndern w\xC3\xBCrde, 0 nur, wenn keine.\n"
    "check --to-utf8: 1 auch, wenn to-utf8 eine Datei Ã¤ndern wÃ¼rde, 0 nur, wenn keine.\n";

enum class Command { Count, Matches, Convert, Encoding, Check, ToUtf8 };

struct Invocation {
    Command command = Command::Count;
    EntryList entries;
    bool skipComments = true;
    EncodingChoice encoding = EncodingChoice::Automatic;
    bool skipRawText = true;
    bool keepAttributeMeaning = true;
    bool details = false;  // encoding: the second field
    LineEnds lineEnds = LineEnds::Keep;
    bool help = false;
    bool keepGoing = false;
    bool version = false;
    bool recursive = false;
    std::string backupSuffix;
    Utf8Job utf8;               // to-utf8 and check --to-utf8
    bool toUtf8 = false;        // check: the job to-utf8 does
    bool entryOptions = false;  // an option of the entries' job was given
    std::vector<std::string> files;
    std::vector<std::string> duplicates;  // warnings to print, in order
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
        throw UsageError("--entry \"" + text + "\" ist kein g\xC3\xBCltiges UTF-8.");
    }
    if (text.find(kEntryArrow) == std::string::npos) {
        throw UsageError("--entry \"" + text + "\" enth\xC3\xA4lt kein \"-->\" (Form: VON-->NACH).");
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
        inv.duplicates.emplace_back("Eintrag bereits vorhanden!");
    }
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
    if (!optionsEnded && (arg == "--defaults" || arg == "--all-named" || arg == "--all-numeric" ||
                          arg == "--include-comments" || arg == "--include-scripts" || arg == "--include-attributes" ||
                          arg.starts_with("--entry") || arg.starts_with("--line-ends"))) {
        inv.entryOptions = true;
    }
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
        inv.files.push_back(arg);
    } else if (arg == "--") {
        optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
        inv.help = true;
    } else if (arg == "-V" || arg == "--version") {
        inv.version = true;
    } else if (arg == "-r" || arg == "--recursive") {
        inv.recursive = true;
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
    const bool rewrites = inv.command == Command::Convert || inv.command == Command::ToUtf8;
    if (!inv.backupSuffix.empty() && !rewrites) {
        throw UsageError("--backup gilt nur für convert und to-utf8.");
    }
    if (inv.keepGoing && !rewrites) {
        throw UsageError("--keep-going gilt nur für convert und to-utf8.");
    }
    if (inv.toUtf8 && inv.command != Command::Check) {
        throw UsageError("--to-utf8 gilt nur für check.");
    }
    const bool utf8Job = inv.command == Command::ToUtf8 || inv.toUtf8;
    if ((inv.utf8.decodeEntities || inv.utf8.repairMixed || inv.utf8.repairDouble) && !utf8Job) {
        throw UsageError(
            "--decode-entities, --repair-mixed und --repair-double gelten nur für to-utf8 und "
            "check --to-utf8.");
    }
    if (inv.entryOptions && utf8Job) {
        throw UsageError(
            "Einträge, --include-... und --line-ends gelten nicht für to-utf8: es ersetzt nichts "
            "durch Entities und lässt Zeilenenden, wie sie sind.");
    }
    if (inv.details && inv.command != Command::Encoding) {
        throw UsageError("--details gilt nur f\xC3\xBCr encoding.");
    }
    if (inv.recursive && inv.command == Command::Matches) {
        throw UsageError("-r gilt nur für count, convert, encoding, check und to-utf8.");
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

// A file error the command line finds itself, said like the engine's.
class PathError : public std::runtime_error {
public:
    PathError(std::string path, const std::string& message) : std::runtime_error(message), path_(std::move(path)) {}
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }

private:
    std::string path_;
};

// Without -r a folder is named as what it is. The engine would count it as
// no file (0) or refuse it as a file ("Dateizugriff verweigert."), which
// tells the user nothing.
PathError FolderError(const std::string& path) { return {path, "Ist ein Ordner (mit -r durchsuchen)."}; }

std::string PathErrorLine(const PathError& e) {
    return "veradiroz-cli: " + ShownName(e.Path()) + ": " + ErrorBoxText(e.what()) + '\n';
}

// The files below the chosen ones, found before any is read or written:
// each folder searched by the window's own rules for "Ordner
// hinzuf\xC3\xBCgen...", each file taken once. A folder that cannot be read
// fails the run, so that check never passes over part of a site.
std::vector<std::string> FilesBelow(const std::vector<std::string>& chosen) {
    AddPlan plan = PlanAdding({}, chosen);
    if (!plan.failures.empty()) {
        const FileFailure& first = plan.failures.front();
        throw PathError(first.path, first.message);
    }
    return std::move(plan.files);
}

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Lists, as count does, each file that convert would change; a file that
// is not there is an error here, since a check of a misspelt name must not
// pass.
int CheckFiles(const std::vector<std::string>& files, const MatchRules& rules, std::ostream& out, std::ostream& err) {
    std::uint64_t changing = 0;
    std::uint64_t places = 0;
    for (const auto& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            throw FileError::FromErrno(errno).WithPath(file);
        }
        if (S_ISDIR(st.st_mode)) {
            throw FolderError(file);
        }
        const std::uint64_t count = CountMatches(file, rules);
        if (count > 0) {
            out << count << '\t' << ShownName(file) << '\n';
            ++changing;
            places += count;
        }
    }
    if (changing == 0) {
        return kExitOk;
    }
    out.flush();
    err << "veradiroz-cli: " << Counted(changing, "Datei w\xC3\xBCrde", "Dateien w\xC3\xBCrden") << " ge\xC3\xA4ndert ("
        << Counted(places, "Stelle", "Stellen") << ").\n";
    return kExitWouldChange;
}

Utf8Job Utf8JobOf(const Invocation& inv) {
    Utf8Job job = inv.utf8;
    job.encoding = inv.encoding;
    return job;
}

// check --to-utf8: each file that to-utf8 would change, with the places it
// would change; a page to-utf8 would refuse fails the check as it would
// fail the run.
int CheckToUtf8(const std::vector<std::string>& files, const Utf8Job& job, std::ostream& out, std::ostream& err) {
    std::uint64_t changing = 0;
    std::uint64_t places = 0;
    for (const auto& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            throw FileError::FromErrno(errno).WithPath(file);
        }
        if (S_ISDIR(st.st_mode)) {
            throw FolderError(file);
        }
        const Utf8Count counted = CountToUtf8(file, job);
        if (counted.encoding && counted.findings.Mixed() && !job.repairMixed) {
            throw MixedRefused().WithPath(file);
        }
        if (counted.changed) {
            out << counted.places << '\t' << ShownName(file) << '\n';
            ++changing;
            places += counted.places;
        }
    }
    if (changing == 0) {
        return kExitOk;
    }
    out.flush();
    err << "veradiroz-cli: " << Counted(changing, "Datei würde", "Dateien würden") << " geändert ("
        << Counted(places, "Stelle", "Stellen") << ").\n";
    return kExitWouldChange;
}

int MoveToUtf8(const Invocation& inv, std::ostream& err) {
    ConvertControl control;
    control.backupSuffix = inv.backupSuffix;
    control.keepGoing = inv.keepGoing;
    control.onSameFile = [&err](const std::string& path, const std::string& sameAs) {
        err << "veradiroz-cli: " << ShownName(path) << ": dieselbe Datei wie " << ShownName(sameAs)
            << ", übersprungen.\n";
    };
    ConvertSummary summary = ToUtf8Files(inv.files, Utf8JobOf(inv), control, [&err](const std::string& path) {
        err << "veradiroz-cli: " << SendsNonAsciiMessage(ShownName(path)) << ".\n";
    });
    if (summary.failures.empty()) {
        return kExitOk;
    }
    for (std::size_t i = 0; i + 1 < summary.failures.size(); ++i) {
        const FileError& failure = summary.failures[i];
        err << (!inv.recursive && IsFolder(failure.Path()) ? PathErrorLine(FolderError(failure.Path()))
                                                           : FileErrorLine(failure));
    }
    throw std::move(summary.failures.back());
}

int Execute(const Invocation& inv, std::ostream& out, std::ostream& err) {
    const MatchRules rules(inv.entries.Entries(),
                           WalkOptions{inv.skipComments, inv.skipRawText, inv.lineEnds, inv.keepAttributeMeaning},
                           inv.encoding);
    switch (inv.command) {
    case Command::Count:
        for (const auto& file : inv.files) {
            const std::uint64_t count = CountMatches(file, rules);
            if (count == 0 && !inv.recursive && IsFolder(file)) {
                throw FolderError(file);
            }
            out << count << '\t' << ShownName(file) << '\n';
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
        control.countPlaces = false;
        control.onSameFile = [&err](const std::string& path, const std::string& sameAs) {
            err << "veradiroz-cli: " << ShownName(path) << ": dieselbe Datei wie " << ShownName(sameAs)
                << ", \xC3\xBC"
                   "bersprungen.\n";
        };
        control.keepGoing = inv.keepGoing;
        ConvertSummary summary = ConvertFiles(inv.files, rules, control);
        if (summary.failures.empty()) {
            break;
        }
        // Each said like any other file error; the last one ends the run.
        for (std::size_t i = 0; i + 1 < summary.failures.size(); ++i) {
            const FileError& failure = summary.failures[i];
            err << (!inv.recursive && IsFolder(failure.Path()) ? PathErrorLine(FolderError(failure.Path()))
                                                               : FileErrorLine(failure));
        }
        throw std::move(summary.failures.back());
    }
    case Command::Encoding:
        for (const auto& file : inv.files) {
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
        }
        break;
    case Command::Check:
        return inv.toUtf8 ? CheckToUtf8(inv.files, Utf8JobOf(inv), out, err) : CheckFiles(inv.files, rules, out, err);
    case Command::ToUtf8:
        return MoveToUtf8(inv, err);
    }
    return kExitOk;
}

// The engine meets a folder only when it gets to it, as any other file it
// cannot read; only then is it asked whether the name is a folder, so that
// the calls made for every file stay those of the engine alone.
int ExecuteNamingFolders(const Invocation& inv, std::ostream& out, std::ostream& err) {
    try {
        return Execute(inv, out, err);
    } catch (const FileError& e) {
        if (!inv.recursive && inv.command != Command::Matches && IsFolder(e.Path())) {
            throw FolderError(e.Path());
        }
        throw;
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
        out << kUsage;
        return kExitOk;
    }
    if (inv.version) {
        out << "veradiroz-cli " << kVersion << '\n';
        return kExitOk;
    }
    for (const auto& warning : inv.duplicates) {
        err << warning << '\n';
    }
    try {
        if (inv.recursive) {
            inv.files = FilesBelow(inv.files);
        }
        return ExecuteNamingFolders(inv, out, err);
    } catch (const FileError& e) {
        out.flush();
        err << FileErrorLine(e);
    } catch (const PathError& e) {
        out.flush();
        err << PathErrorLine(e);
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
