#include "cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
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
#include "veradiroz/version.h"

namespace veradiroz::cli {

namespace {

constexpr std::string_view kUsage =
    "Aufruf: veradiroz-cli BEFEHL [OPTIONEN] DATEI...\n"
    "\n"
    "Ersetzt Umlaute, ß und (c) in HTML-Dateien durch HTML-Entities.\n"
    "\n"
    "Befehle:\n"
    "  count    [OPTIONEN] DATEI...   zählt die Treffer: je DATEI eine Zeile ANZAHL, Tabulator, DATEI\n"
    "  matches  [OPTIONEN] DATEI      die Treffer der DATEI wie im Betrachter: je Zeile OFFSET=LÄNGE\n"
    "  convert  [OPTIONEN] DATEI...   ersetzt in den DATEIen an Ort und Stelle, der Reihe nach;\n"
    "                                 jede Datei einmal, auch unter mehreren Namen\n"
    "  encoding [OPTIONEN] DATEI...   die Kodierung jeder DATEI: utf-8, utf-8-bom, windows-1252,\n"
    "                                 iso-8859-15 oder unsupported:NAME, Tabulator, DATEI\n"
    "                                 (mit --details dazwischen ein zweites Feld, siehe unten)\n"
    "  check    [OPTIONEN] DATEI...   prüft, ob convert etwas ändern würde: je DATEI mit Treffern\n"
    "                                 eine Zeile wie bei count; Rückgabewert 1, wenn es eine gibt\n"
    "\n"
    "Optionen (überall nach dem Befehl; \"--\" beendet sie):\n"
    "  --defaults           hängt jeden noch fehlenden Standard-Eintrag an (wie \">>\")\n"
    "  --all-named          wie --defaults für alle Sonderzeichen, benannt (€-->&euro;)\n"
    "  --all-numeric        wie --defaults für alle Sonderzeichen, numerisch (€-->&#8364;)\n"
    "  --entry VON-->NACH   hängt diesen Eintrag an, wenn er noch fehlt\n"
    "  --include-comments   ersetzt und zählt auch in HTML-Kommentaren\n"
    "  --include-scripts    ersetzt und zählt auch in Skripten, Stilen und CDATA\n"
    "  --include-attributes wendet in Attributwerten alle Einträge an, auch (c)-->&copy;\n"
    "  --line-ends keep     schreibt jede Zeile mit ihrem eigenen Zeilenende (Vorgabe)\n"
    "  --line-ends crlf     schreibt nach jeder Zeile CR LF, wie frühere Versionen\n"
    "  --backup ENDUNG      convert: behält jedes Original neben seiner Datei als DATEI+ENDUNG\n"
    "  --keep-going         convert: wandelt jede Datei um, die es kann; je Fehler eine Zeile,\n"
    "                       Rückgabewert 1, wenn eine Datei nicht umgewandelt wurde\n"
    "  --encoding K         Kodierung der Dateien: auto (Standard: je Datei erkannt),\n"
    "                       windows-1252, iso-8859-15 oder utf-8\n"
    "  --details            encoding: ein zweites Feld mit xml, xml-entities und\n"
    "                       file-is-utf-8 (durch Kommas getrennt, sonst -)\n"
    "  -r, --recursive      count, convert, encoding, check: durchsucht jeden ORDNER wie\n"
    "                       \"Ordner hinzufügen...\" im Fenster (.htm, .html, .shtml, .xhtml;\n"
    "                       versteckte Einträge nicht; jede Datei einmal; nach Pfad sortiert);\n"
    "                       Verknüpfungen nur, wenn ihr Ziel im ORDNER liegt, sonst je Verknüpfung\n"
    "                       eine Zeile \"übergangen\"; was darin nicht lesbar ist: je eine Zeile,\n"
    "                       der Rest wird bearbeitet, Rückgabewert 1\n"
    "  --follow-links       mit -r: folgt auch Verknüpfungen aus dem ORDNER hinaus (nie zu einem\n"
    "                       Ordner, der ihn enthält, etwa /)\n"
    "  -h, --help           zeigt diese Hilfe\n"
    "  -V, --version        zeigt Name und Version\n"
    "\n"
    "Die Einträge wirken in der Reihenfolge der Optionen; die Liste beginnt leer.\n"
    "Ohne --include-comments bleibt alles in HTML-Kommentaren unberührt.\n"
    "Ohne --include-scripts bleibt der Text von <script>, <style>, <xmp>, <iframe>,\n"
    "<noembed>, <noframes> und <plaintext> unberührt, wie ein Browser ihn liest:\n"
    "vom > des Start-Tags bis zu </NAME mit Leerraum, / oder > dahinter; ebenso ein\n"
    "CDATA-Abschnitt in <svg> und <math> (in XML-Dateien überall).\n"
    "Ohne --include-attributes wirken in Attributwerten nur Einträge, deren Ersatz\n"
    "dasselbe bedeutet (ä-->&auml;), nicht (c)-->&copy;.\n"
    "Dateien mit der Endung .xhtml, .xht oder .xml erhalten bei --encoding auto\n"
    "numerische Referenzen (&#252;) statt Namen, die XML nicht kennt.\n"
    "Mit --line-ends keep ändert sich eine Datei nur dort, wo ersetzt wird; eine\n"
    "Datei ohne Treffer wird gar nicht geschrieben. --encoding windows-1252\n"
    "--line-ends crlf --include-scripts --include-attributes ergibt genau die Ausgabe\n"
    "früherer Versionen.\n"
    "\n"
    "Ein Dateiname mit Steuerzeichen (etwa Tabulator oder Zeilenumbruch) erscheint\n"
    "in der Ausgabe von count in Shell-Schreibweise: 'a'$'\\t''b'.\n"
    "\n"
    "Rückgabewert: 0 Erfolg, 1 Dateifehler, 2 falscher Aufruf.\n"
    "check: 1 auch, wenn convert eine Datei ändern würde, 0 nur, wenn keine.\n";

enum class Command { Count, Matches, Convert, Encoding, Check };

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
    bool followLinks = false;
    std::string backupSuffix;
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
    } else if (arg == "--details") {
        inv.details = true;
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
    } else {
        note(UsageError("Unbekannter Befehl \"" + word + "\" (erwartet: count, matches, convert oder encoding)."));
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
    if (!inv.backupSuffix.empty() && inv.command != Command::Convert) {
        throw UsageError("--backup gilt nur für convert.");
    }
    if (inv.keepGoing && inv.command != Command::Convert) {
        throw UsageError("--keep-going gilt nur für convert.");
    }
    if (inv.details && inv.command != Command::Encoding) {
        throw UsageError("--details gilt nur für encoding.");
    }
    if (inv.recursive && inv.command == Command::Matches) {
        throw UsageError("-r gilt nur für count, convert, encoding und check.");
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
// A folder named without -r: the file operations' own fault for what is no
// page, with the hint to search it.
FileError FolderError(const std::string& path) {
    return std::move(
        FileError(FileFault::NotRegularFile, EISDIR, "Ist ein Ordner (mit -r durchsuchen).").WithPath(path));
}

std::string PathErrorLine(const PathError& e) {
    return "veradiroz-cli: " + ShownName(e.Path()) + ": " + ErrorBoxText(e.what()) + '\n';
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
    for (const FileFailure& failure : plan.failures) {
        if (!inv.keepGoing && named.count(failure.path) != 0) {
            throw PathError(failure.path, failure.message);
        }
    }
    for (const FileFailure& link : plan.passedOver) {
        err << PathErrorLine(PathError(link.path, link.message));
    }
    for (const FileFailure& failure : plan.failures) {
        err << PathErrorLine(PathError(failure.path, failure.message));
        walked.incomplete = true;
    }
    for (const std::string& file : plan.files) {
        if (named.count(file) == 0) {
            walked.found.insert(file);
        }
    }
    return std::move(plan.files);
}

// For a file -r found: says the fault and goes on. A file named on the
// command line fails the run as it always has.
void PassOver(const FileError& e, const std::string& file, Walked& walked, std::ostream& out, std::ostream& err) {
    if (walked.found.count(file) == 0) {
        throw e;
    }
    out.flush();
    err << FileErrorLine(e.Path().empty() ? FileError(e).WithPath(file) : e);
    walked.incomplete = true;
}

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Lists, as count does, each file that convert would change; a file that
// is not there is an error here, since a check of a misspelt name must not
// pass.
int CheckFiles(const std::vector<std::string>& files, const MatchRules& rules, Walked& walked, std::ostream& out,
               std::ostream& err) {
    std::uint64_t changing = 0;
    std::uint64_t places = 0;
    for (const auto& file : files) {
        std::uint64_t count = 0;
        try {
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) {
                throw FileError::FromErrno(errno).WithPath(file);
            }
            if (S_ISDIR(st.st_mode)) {
                throw FolderError(file);
            }
            count = CountMatches(file, rules);
        } catch (const FileError& e) {
            PassOver(e, file, walked, out, err);
        }
        if (count > 0) {
            out << count << '\t' << ShownName(file) << '\n';
            ++changing;
            places += count;
        }
    }
    if (changing == 0) {
        return walked.incomplete ? kExitFileError : kExitOk;
    }
    out.flush();
    err << "veradiroz-cli: " << Counted(changing, "Datei würde", "Dateien würden") << " geändert ("
        << Counted(places, "Stelle", "Stellen") << ").\n";
    return kExitWouldChange;
}

// Converts the files in runs: those -r found go on past a failure, those
// named stop the run at theirs unless --keep-going. Without -r that is one
// run, as it always was.
ConvertSummary ConvertInRuns(const std::vector<std::string>& files, const MatchRules& rules, ConvertControl control,
                             bool keepGoing, const Walked& walked) {
    ConvertSummary all;
    for (std::size_t first = 0; first < files.size();) {
        const bool found = walked.found.count(files[first]) != 0;
        std::size_t end = first + 1;
        while (end < files.size() && (walked.found.count(files[end]) != 0) == found) {
            ++end;
        }
        control.keepGoing = keepGoing || found;
        const std::vector<std::string> run(files.begin() + static_cast<std::ptrdiff_t>(first),
                                           files.begin() + static_cast<std::ptrdiff_t>(end));
        ConvertSummary summary = ConvertFiles(run, rules, control);
        all.filesWritten += summary.filesWritten;
        all.filesUnchanged += summary.filesUnchanged;
        all.placesReplaced += summary.placesReplaced;
        const bool stopped = !control.keepGoing && !summary.failures.empty();
        std::move(summary.failures.begin(), summary.failures.end(), std::back_inserter(all.failures));
        if (stopped) {
            break;
        }
        first = end;
    }
    return all;
}

int Execute(const Invocation& inv, Walked& walked, std::ostream& out, std::ostream& err) {
    const MatchRules rules(inv.entries.Entries(),
                           WalkOptions{inv.skipComments, inv.skipRawText, inv.lineEnds, inv.keepAttributeMeaning},
                           inv.encoding);
    switch (inv.command) {
    case Command::Count:
        for (const auto& file : inv.files) {
            std::uint64_t count = 0;
            try {
                count = CountMatches(file, rules);
            } catch (const FileError& e) {
                PassOver(e, file, walked, out, err);
                continue;
            }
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
                << ", übersprungen.\n";
        };
        ConvertSummary summary = ConvertInRuns(inv.files, rules, control, inv.keepGoing, walked);
        if (summary.failures.empty()) {
            break;
        }
        // Each said like any other file error; the last one ends the run.
        for (std::size_t i = 0; i + 1 < summary.failures.size(); ++i) {
            const FileError& failure = summary.failures[i];
            err << (!inv.recursive && IsFolder(failure.Path()) ? FileErrorLine(FolderError(failure.Path()))
                                                               : FileErrorLine(failure));
        }
        throw std::move(summary.failures.back());
    }
    case Command::Encoding:
        for (const auto& file : inv.files) {
            EncodingDecision decision;
            try {
                decision = FileEncoding(file, inv.encoding);
            } catch (const FileError& e) {
                PassOver(e, file, walked, out, err);
                continue;
            }
            out << DecisionName(decision) << '\t';
            if (inv.details) {
                const std::string details = DecisionDetails(decision);
                out << (details.empty() ? "-" : details) << '\t';
            }
            out << ShownName(file) << '\n';
        }
        break;
    case Command::Check:
        return CheckFiles(inv.files, rules, walked, out, err);
    }
    return walked.incomplete ? kExitFileError : kExitOk;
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
        Walked walked;
        if (inv.recursive) {
            inv.files = FilesBelow(inv, walked, err);
        }
        return ExecuteNamingFolders(inv, walked, out, err);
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
