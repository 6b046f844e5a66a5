#include "cli.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "veradiroz/encoding.h"
#include "veradiroz/entries.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"
#include "veradiroz/matching.h"

namespace veradiroz::cli {

namespace {

constexpr std::string_view kUsage =
    "Aufruf: veradiroz-cli BEFEHL [OPTIONEN] DATEI...\n"
    "\n"
    "Ersetzt Umlaute, \xC3\x9F und (c) in HTML-Dateien durch HTML-Entities.\n"
    "\n"
    "Befehle:\n"
    "  count    [OPTIONEN] DATEI...   z\xC3\xA4hlt die Treffer: je DATEI eine Zeile ANZAHL, Tabulator, DATEI\n"
    "  matches  [OPTIONEN] DATEI      die Treffer der DATEI wie im Betrachter: je Zeile OFFSET=L\xC3\x84NGE\n"
    "  convert  [OPTIONEN] DATEI...   ersetzt in den DATEIen an Ort und Stelle, der Reihe nach\n"
    "  encoding [OPTIONEN] DATEI...   die Kodierung jeder DATEI: utf-8, utf-8-bom, windows-1252,\n"
    "                                 iso-8859-15 oder unsupported:NAME, Tabulator, DATEI\n"
    "\n"
    "Optionen (\xC3\xBC" "berall nach dem Befehl; \"--\" beendet sie):\n"
    "  --defaults           h\xC3\xA4ngt jeden noch fehlenden Standard-Eintrag an (wie \">>\")\n"
    "  --all-named          wie --defaults f\xC3\xBCr alle Sonderzeichen, benannt (\xE2\x82\xAC-->&euro;)\n"
    "  --all-numeric        wie --defaults f\xC3\xBCr alle Sonderzeichen, numerisch (\xE2\x82\xAC-->&#8364;)\n"
    "  --entry VON-->NACH   h\xC3\xA4ngt diesen Eintrag an, wenn er noch fehlt\n"
    "  --include-comments   ersetzt und z\xC3\xA4hlt auch in HTML-Kommentaren\n"
    "  --encoding K         Kodierung der Dateien: auto (Standard: je Datei erkannt),\n"
    "                       windows-1252, iso-8859-15 oder utf-8\n"
    "  -h, --help           zeigt diese Hilfe\n"
    "\n"
    "Die Eintr\xC3\xA4ge wirken in der Reihenfolge der Optionen; die Liste beginnt leer.\n"
    "Ohne --include-comments bleibt alles in HTML-Kommentaren unber\xC3\xBChrt.\n"
    "\n"
    "R\xC3\xBC" "ckgabewert: 0 Erfolg, 1 Dateifehler, 2 falscher Aufruf.\n";

enum class Command { Count, Matches, Convert, Encoding };

struct Invocation {
    Command command = Command::Count;
    EntryList entries;
    bool skipComments = true;
    EncodingChoice encoding = EncodingChoice::Automatic;
    bool help = false;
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

Invocation Parse(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) {
        throw UsageError("Es fehlt der Befehl (count, matches, convert oder encoding).");
    }
    std::size_t i = 0;
    const std::string& word = args[i++];
    if (word == "-h" || word == "--help") {
        inv.help = true;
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
    } else {
        throw UsageError("Unbekannter Befehl \"" + word + "\" (erwartet: count, matches, convert oder encoding).");
    }
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            inv.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            inv.help = true;
        } else if (arg == "--defaults") {
            inv.entries.AddAllDefaults();
        } else if (arg == "--all-named") {
            inv.entries.AddAll(EntriesOf(EntrySet::AllNamed));
        } else if (arg == "--all-numeric") {
            inv.entries.AddAll(EntriesOf(EntrySet::AllNumeric));
        } else if (arg == "--include-comments") {
            inv.skipComments = false;
        } else if (arg == "--entry") {
            // The value is taken as it stands, even when it starts with "-"
            // ("-->x" is an entry with an empty search text).
            if (i + 1 >= args.size()) {
                throw UsageError("--entry erwartet einen Eintrag VON-->NACH.");
            }
            AddEntry(inv, args[++i]);
        } else if (arg.starts_with("--entry=")) {
            AddEntry(inv, arg.substr(std::string_view("--entry=").size()));
        } else if (arg == "--encoding") {
            if (i + 1 >= args.size()) {
                throw UsageError("--encoding erwartet auto, windows-1252, iso-8859-15 oder utf-8.");
            }
            inv.encoding = EncodingFromArgument(args[++i]);
        } else if (arg.starts_with("--encoding=")) {
            inv.encoding = EncodingFromArgument(arg.substr(std::string_view("--encoding=").size()));
        } else {
            throw UsageError("Unbekannte Option \"" + arg + "\".");
        }
    }
    if (inv.help) {
        return inv;
    }
    if (inv.files.empty()) {
        throw UsageError("Es fehlt die DATEI.");
    }
    if (inv.command == Command::Matches && inv.files.size() != 1) {
        throw UsageError("matches nimmt genau eine DATEI.");
    }
    return inv;
}

int Execute(const Invocation& inv, std::ostream& out, std::ostream& err) {
    const MatchRules rules(inv.entries.Entries(), inv.skipComments, inv.encoding);
    switch (inv.command) {
    case Command::Count:
        for (const auto& file : inv.files) {
            const std::uint64_t count = CountMatches(file, rules);
            out << count << '\t' << file << '\n';
        }
        break;
    case Command::Matches: {
        const bool exists = ForEachViewMatchInFile(inv.files.front(), rules, [&](const ViewMatch& m) {
            out << m.offset << '=' << m.length << '\n';
        });
        if (!exists) {
            err << kViewerMissingFileLine << '\n';
            return kExitFileError;
        }
        break;
    }
    case Command::Convert:
        ConvertFiles(inv.files, rules);
        break;
    case Command::Encoding:
        for (const auto& file : inv.files) {
            out << DecisionName(FileEncoding(file, inv.encoding)) << '\t' << file << '\n';
        }
        break;
    }
    return kExitOk;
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
    for (const auto& warning : inv.duplicates) {
        err << warning << '\n';
    }
    try {
        return Execute(inv, out, err);
    } catch (const FileError& e) {
        out.flush();
        err << ErrorBoxText(e.what()) << '\n';
        return kExitFileError;
    }
}

}  // namespace veradiroz::cli
