#include "options.h"

#include <array>

#include "veradiroz/version.h"

namespace veradiroz::cli {

namespace {

constexpr std::array<std::string_view, 6> kCommandWords = {"count",    "matches", "convert",
                                                           "encoding", "check",   "to-utf8"};

constexpr unsigned kWalkingCommands = kCount | kConvert | kEncoding | kCheck | kToUtf8;

// In the order --help and the manual page list them.
constexpr OptionInfo kOptions[] = {
    {"", "--defaults", false, "", kEveryCommand,
     "  --defaults           hängt jeden noch fehlenden Standard-Eintrag an (wie \">>\")\n",
     "*--defaults*\n"
     "\tHängt jeden noch fehlenden der acht Standard-Einträge an (ä, ö, ü, Ä, Ö,\n"
     "\tÜ, ß und (c)), in dieser Reihenfolge.\n"},
    {"", "--all-named", false, "", kEveryCommand,
     "  --all-named          wie --defaults für alle Sonderzeichen, benannt (€-->&euro;)\n",
     "*--all-named*\n"
     "\tEbenso für den Satz \"Alle Sonderzeichen (benannt)\": jedes Zeichen von\n"
     "\tWindows-1252 oberhalb von ASCII mit seinem Namen (€-->&euro;).\n"},
    {"", "--all-numeric", false, "", kEveryCommand,
     "  --all-numeric        wie --defaults für alle Sonderzeichen, numerisch (€-->&#8364;)\n",
     "*--all-numeric*\n"
     "\tEbenso für den Satz \"Alle Sonderzeichen (numerisch)\": dieselben Zeichen\n"
     "\tals dezimale Referenz (€-->&#8364;); für XHTML, das als XML gelesen wird.\n"},
    {"", "--entry", true, "", kEveryCommand, "  --entry VON-->NACH   hängt diesen Eintrag an, wenn er noch fehlt\n",
     "*--entry* _VON_-->_NACH_\n"
     "\tHängt diesen Eintrag an, wenn er noch fehlt; ein doppelter Eintrag\n"
     "\tschreibt \"Eintrag bereits vorhanden!\" auf die Standardfehlerausgabe, und\n"
     "\tder Lauf geht weiter. Die Einträge wirken in der Reihenfolge der\n"
     "\tOptionen: an jeder Stelle gewinnt der erste, der passt. Ein Eintrag, den\n"
     "\tein früherer mit demselben Suchtext stets vorwegnimmt, wird nie\n"
     "\tangewandt; auch das steht in einer Zeile auf der Standardfehlerausgabe.\n"},
    {"", "--include-comments", false, "", kEveryCommand,
     "  --include-comments   ersetzt und zählt auch in HTML-Kommentaren\n",
     "*--include-comments*\n"
     "\tErsetzt und zählt auch in HTML-Kommentaren (<!-- ... -->).\n"},
    {"", "--include-scripts", false, "", kEveryCommand,
     "  --include-scripts    ersetzt und zählt auch in Skripten, Stilen und CDATA\n",
     "*--include-scripts*\n"
     "\tErsetzt und zählt auch im Text von <script>, <style>, <xmp>, <iframe>,\n"
     "\t<noembed>, <noframes> und <plaintext>, den ein Browser nie als Entities\n"
     "\tliest.\n"},
    {"", "--include-attributes", false, "", kEveryCommand,
     "  --include-attributes wendet in Attributwerten alle Einträge an, auch (c)-->&copy;\n",
     "*--include-attributes*\n"
     "\tWendet auch in Attributwerten jeden Eintrag an. Ohne diese Option gelten\n"
     "\tdort nur Einträge, deren Ersetzung dasselbe bedeutet wie ihr Suchtext\n"
     "\t(ä-->&auml;), nicht etwa (c)-->&copy;: onclick=\"f(c)\" bleibt lauffähig.\n"},
    {"", "--literal-entries", false, "", kEveryCommand,
     "  --literal-entries    wendet Einträge wie (c)-->&copy; überall an, nicht nur im Fließtext\n",
     "*--literal-entries*\n"
     "\tWendet Einträge, deren Suchtext mit \"(\" beginnt und deren Ersetzung etwas\n"
     "\tanderes bedeutet ((c)-->&copy; und eigene wie (r)-->&reg;), überall an.\n"
     "\tOhne diese Option gelten sie nur im Fließtext: nicht direkt nach einem\n"
     "\tBuchstaben, einer Ziffer oder einer schließenden Klammer (501(c)(3),\n"
     "\tf(c)) und nicht als Punkt einer Aufzählung (a), (b), (c).\n"},
    {"", "--line-ends", true, "keep crlf", kEveryCommand,
     "  --line-ends keep     schreibt jede Zeile mit ihrem eigenen Zeilenende (Vorgabe)\n"
     "  --line-ends crlf     schreibt nach jeder Zeile CR LF, wie frühere Versionen\n",
     "*--line-ends keep*\n"
     "\tSchreibt jede Zeile mit ihrem eigenen Zeilenende (Vorgabe); eine Datei\n"
     "\tohne Treffer wird gar nicht geschrieben.\n"
     "\n"
     "*--line-ends crlf*\n"
     "\tSchreibt nach jeder Zeile CR LF und schreibt jede Datei neu, wie frühere\n"
     "\tVersionen. Zusammen mit *--encoding windows-1252*, *--include-scripts*,\n"
     "\t*--include-attributes* und *--literal-entries* ergibt es deren Ausgabe\n"
     "\tByte für Byte.\n"},
    {"", "--backup", true, "", kConvert | kToUtf8,
     "  --backup ENDUNG      convert, to-utf8: behält jedes Original neben seiner Datei als DATEI+ENDUNG\n",
     "*--backup* _ENDUNG_\n"
     "\tFür *convert* und *to-utf8*: behält jedes Original neben seiner Datei unter deren\n"
     "\tNamen mit angehängter _ENDUNG_ (etwa *.bak* oder *~*), als harte\n"
     "\tVerknüpfung ohne Kopie.\n"},
    {"", "--keep-going", false, "", kWalkingCommands,
     "  --keep-going         count, convert, encoding, check, to-utf8: nimmt sich jede Datei vor,\n"
     "                       die es kann; je Fehler eine Zeile, Rückgabewert 1, wenn eine\n"
     "                       Datei nicht gezählt, umgewandelt oder geprüft wurde\n",
     "*--keep-going*\n"
     "\tFür *count*, *convert*, *encoding*, *check* und *to-utf8*: nimmt sich jede Datei\n"
     "\tvor, die es kann, statt beim ersten Fehler aufzuhören. Jede Datei mit\n"
     "\teinem Fehler bekommt ihre eigene Fehlerzeile (*convert* lässt sie, wie\n"
     "\tsie war), alle anderen ihre Zeile wie sonst; der Rückgabewert ist dann 1.\n"},
    {"", "--encoding", true, "auto windows-1252 iso-8859-15 utf-8", kAllCommands,
     "  --encoding K         Kodierung der Dateien: auto (Standard: je Datei erkannt),\n"
     "                       windows-1252, iso-8859-15 oder utf-8\n",
     "*--encoding* _KODIERUNG_\n"
     "\t*auto* (Vorgabe: je Datei erkannt), *windows-1252*, *iso-8859-15* oder\n"
     "\t*utf-8*, in beliebiger Schreibung: liest jede Datei in dieser Kodierung.\n"},
    {"", "--details", false, "", kEncoding,
     "  --details            encoding: ein zweites Feld mit xml, xml-entities, file-is-utf-8,\n"
     "                       utf-8-mixed und utf-8-double (durch Kommas getrennt, sonst -)\n",
     "*--details*\n"
     "\tNur für *encoding*: ein zweites Feld mit *xml* (die Datei wird als XML\n"
     "\tgelesen), *xml-entities* (ihr Doctype kennt die HTML-Namen),\n"
     "\t*file-is-utf-8* (die gewählte Kodierung widerspricht der Datei),\n"
     "\t*utf-8-mixed* (UTF-8 gemischt mit Windows-1252) und *utf-8-double*\n"
     "\t(doppelt kodiertes UTF-8), durch Kommas getrennt, oder *-*.\n"},
    {"", "--decode-entities", false, "", kToUtf8,
     "  --decode-entities    to-utf8: macht aus Referenzen in Text und Attributwerten Zeichen\n"
     "                       (&auml; wird ä); &lt; &gt; &amp;, Anführungszeichen, ASCII und\n"
     "                       unsichtbare Zeichen (&nbsp; &shy; ...) bleiben Referenzen\n",
     "*--decode-entities*\n"
     "\tFür *to-utf8* und *check --to-utf8*: macht aus Referenzen in Text und\n"
     "\tAttributwerten die Zeichen, für die sie stehen (&auml; wird ä, &#8364;\n"
     "\twird €). Referenzen auf ASCII (&lt; &gt; &amp; &quot; ...) und auf\n"
     "\tunsichtbare Zeichen (&nbsp; &shy;, Breiten- und Richtungszeichen)\n"
     "\tbleiben, ebenso eine ohne \";\" in einem Attributwert vor \"=\" (?a=1&copy=2).\n"
     "\tIn Skripten, Stilen, Kommentaren und CDATA bleibt alles, wie es ist.\n"},
    {"", "--repair-mixed", false, "", kToUtf8,
     "  --repair-mixed       to-utf8: liest in UTF-8 gemischt mit Windows-1252 jede ungültige\n"
     "                       Bytefolge als Windows-1252; ohne sie bleibt eine solche Datei unberührt\n",
     "*--repair-mixed*\n"
     "\tFür *to-utf8* und *check --to-utf8*: liest in einer Seite, die UTF-8 ist\n"
     "\tbis auf einzelne Bytefolgen (*utf-8-mixed*), jede solche Folge als\n"
     "\tWindows-1252.\n"},
    {"", "--repair-double", false, "", kToUtf8,
     "  --repair-double      to-utf8: liest doppelt kodiertes UTF-8 (Ã¤ für ä) zurück, wo das\n"
     "                       eindeutig ist\n",
     "*--repair-double*\n"
     "\tFür *to-utf8* und *check --to-utf8*: liest doppelt kodierte Folgen\n"
     "\t(UTF-8, das einmal als Windows-1252 gelesen und wieder gespeichert wurde:\n"
     "\t\"Ã¤\" für \"ä\", *utf-8-double*) zurück, wo das eindeutig ist.\n"},
    {"", "--to-utf8", false, "", kCheck,
     "  --to-utf8            check: prüft, ob to-utf8 etwas ändern würde (mit denselben Optionen)\n",
     "*--to-utf8*\n"
     "\tNur für *check*: prüft auf die Arbeit von *to-utf8* statt auf die von\n"
     "\t*convert*; mit *--decode-entities*, *--repair-mixed* und\n"
     "\t*--repair-double* wie dort.\n"},
    {"", "--format", true, "counts lines json", kCheck,
     "  --format F           check: counts (Vorgabe: ANZAHL, Tabulator, DATEI), lines (je\n"
     "                       Stelle DATEI:ZEILE:SPALTE: Meldung) oder json\n",
     "*--format* _FORM_\n"
     "\tNur für *check*: wie die Dateien, die *convert* ändern würde, auf der\n"
     "\tStandardausgabe stehen.\n"
     "\n"
     "\t*counts* (Vorgabe): je Datei die Zahl der Stellen, ein Tabulator, der\n"
     "\tName.\n"
     "\n"
     "\t*lines*: je Stelle eine Zeile _DATEI_:_ZEILE_:_SPALTE_: _MELDUNG_, wie\n"
     "\tCompiler und Linter sie schreiben, etwa\n"
     "\tindex.html:3:14: \"ü\" wird zu \"&uuml;\". Zeilen und Spalten zählen ab 1,\n"
     "\tSpalten in Zeichen; CR, LF und CR LF beenden eine Zeile.\n"
     "\n"
     "\t*json*: ein JSON-Objekt mit *files* (je Datei *file*, *encoding*,\n"
     "\t*places* und *at*, die Stellen mit *line*, *column*, *offset* in Bytes,\n"
     "\t*text* und *replacement*) und *places*, der Summe.\n"},
    {"-r", "--recursive", false, "", kWalkingCommands,
     "  -r, --recursive      count, convert, encoding, check, to-utf8: durchsucht jeden ORDNER wie\n"
     "                       \"Ordner hinzufügen...\" im Fenster (.htm, .html, .shtml, .xhtml;\n"
     "                       versteckte Einträge nicht; jede Datei einmal; nach Pfad sortiert);\n"
     "                       Verknüpfungen nur, wenn ihr Ziel im ORDNER liegt, sonst je Verknüpfung\n"
     "                       eine Zeile \"übergangen\"; was darin nicht lesbar ist: je eine Zeile,\n"
     "                       der Rest wird bearbeitet, Rückgabewert 1\n",
     "*-r*, *--recursive*\n"
     "\tFür *count*, *convert*, *encoding*, *check* und *to-utf8*: durchsucht jeden _ORDNER_\n"
     "\twie \"Ordner hinzufügen...\" im Fenster: jede Datei, deren Name\n"
     "\tauf .htm, .html, .shtml oder .xhtml endet, in beliebiger Schreibung,\n"
     "\tnach Pfad sortiert;\n"
     "\tversteckte Ordner und Dateien (.git) werden übergangen, Verknüpfungen\n"
     "\tauf Ordner nur einmal verfolgt, und jede Datei wird nur einmal genommen,\n"
     "\tauch unter einem zweiten Namen. Ohne *-r* ist ein Ordner ein Dateifehler:\n"
     "\t\"Ist ein Ordner (mit -r durchsuchen).\"\n"
     "\n"
     "\tEine Verknüpfung wird nur verfolgt, wenn ihre Datei oder ihr Ordner\n"
     "\tunter dem _ORDNER_ liegt (entscheidend ist, wohin sie führt, nicht ihr\n"
     "\tText); jede andere ergibt eine Zeile auf stderr, \"Verknüpfung führt aus\n"
     "\tdem Ordner hinaus, übergangen.\", und ändert sonst nichts, auch nicht den\n"
     "\tRückgabewert. Ordner werden einer vom anderen aus geöffnet, so dass auch\n"
     "\tSeiten tiefer als PATH_MAX gefunden werden.\n"
     "\n"
     "\tWas unter einem _ORDNER_ nicht lesbar ist (ein Ordner, der sich nicht\n"
     "\tdurchsuchen lässt, eine Verknüpfung ins Leere, eine Datei ohne\n"
     "\tLeserecht), ergibt je eine Zeile auf stderr; die übrigen Dateien werden\n"
     "\tbearbeitet, und der Befehl endet mit 1, so dass *check* keine Site\n"
     "\tdurchlässt, die es nicht ganz durchsucht hat. Ein _ORDNER_, der selbst\n"
     "\tauf der Befehlszeile steht und sich nicht öffnen lässt, beendet den\n"
     "\tLauf ohne *--keep-going* sofort, bevor etwas geschieht.\n"},
    // Its other condition, -r, is checked on its own.
    {"", "--follow-links", false, "", kWalkingCommands,
     "  --follow-links       mit -r: folgt auch Verknüpfungen aus dem ORDNER hinaus (nie zu einem\n"
     "                       Ordner, der ihn enthält, etwa /)\n",
     "*--follow-links*\n"
     "\tNur mit *-r*: folgt auch Verknüpfungen aus dem _ORDNER_ hinaus, aber nie\n"
     "\tzu einem Ordner, der ihn enthält (etwa */*): eine solche ergibt die Zeile\n"
     "\t\"Verknüpfung auf einen Ordner, der den gewählten enthält, übergangen.\"\n"
     "\tSchleifen enden, weil kein Ordner zweimal durchsucht wird.\n"},
    {"-h", "--help", false, "", kAllCommands, "  -h, --help           zeigt diese Hilfe\n",
     "*-h*, *--help*\n"
     "\tZeigt die Hilfe und endet mit 0; gewinnt über jeden anderen Fehler in\n"
     "\tder Zeile.\n"},
    {"-V", "--version", false, "", kAllCommands, "  -V, --version        zeigt Name und Version\n",
     "*-V*, *--version*\n"
     "\tSchreibt Name und Version, \"veradiroz-cli @VERSION@\", und endet\n"
     "\tmit 0.\n"},
};

constexpr std::string_view kHelpHead =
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
    "  check    [OPTIONEN] DATEI...   prüft, ob convert etwas ändern würde: je DATEI, die es\n"
    "                                 ändern würde, eine Zeile mit der Zahl der Stellen, die\n"
    "                                 convert ersetzen würde, wie bei count; Rückgabewert 1,\n"
    "                                 wenn es eine gibt\n"
    "  to-utf8  [OPTIONEN] DATEI...   stellt die DATEIen auf UTF-8 um: liest jede in ihrer Kodierung,\n"
    "                                 schreibt sie in UTF-8 und lässt ihre Deklaration UTF-8 sagen;\n"
    "                                 Zeilenenden bleiben, eine Datei ohne Änderung wird nicht\n"
    "                                 geschrieben; meldet Seiten mit Formularen oder Links mit Umlauten\n"
    "\n"
    "Optionen (überall nach dem Befehl; \"--\" beendet sie):\n";

constexpr std::string_view kHelpTail =
    "\n"
    "Die Einträge wirken in der Reihenfolge der Optionen; die Liste beginnt leer.\n"
    "Ohne --include-comments bleibt alles in HTML-Kommentaren unberührt.\n"
    "Ohne --include-scripts bleibt der Text von <script>, <style>, <xmp>, <iframe>,\n"
    "<noembed>, <noframes> und <plaintext> unberührt, wie ein Browser ihn liest:\n"
    "vom > des Start-Tags bis zu </NAME mit Leerraum, / oder > dahinter; ebenso ein\n"
    "CDATA-Abschnitt in <svg> und <math> (in XML-Dateien überall).\n"
    "Ohne --include-attributes wirken in Attributwerten nur Einträge, deren Ersatz\n"
    "dasselbe bedeutet (ä-->&auml;), nicht (c)-->&copy;.\n"
    "Ohne --literal-entries wirken Einträge wie (c)-->&copy; nur im Fließtext:\n"
    "nicht direkt nach einem Buchstaben, einer Ziffer oder Klammer zu (501(c)(3),\n"
    "f(c)) und nicht in einer Aufzählung (a), (b), (c).\n"
    "Dateien mit der Endung .xhtml, .xht oder .xml erhalten bei --encoding auto\n"
    "numerische Referenzen (&#252;) statt Namen, die XML nicht kennt.\n"
    "Mit --line-ends keep ändert sich eine Datei nur dort, wo ersetzt wird; eine\n"
    "Datei ohne Treffer wird gar nicht geschrieben. --encoding windows-1252\n"
    "--line-ends crlf --include-scripts --include-attributes --literal-entries\n"
    "ergibt genau die Ausgabe früherer Versionen.\n"
    "\n"
    "Ein Dateiname mit Steuerzeichen (etwa Tabulator oder Zeilenumbruch) erscheint\n"
    "in der Ausgabe von count in Shell-Schreibweise: 'a'$'\\t''b'.\n"
    "\n"
    "Rückgabewert: 0 Erfolg, 1 Dateifehler, 2 falscher Aufruf.\n"
    "check: 1 auch, wenn convert eine Datei ändern würde, 0 nur, wenn keine.\n"
    "check --to-utf8: 1 auch, wenn to-utf8 eine Datei ändern würde, 0 nur, wenn keine.\n";

}  // namespace

std::span<const OptionInfo> Options() { return kOptions; }

const OptionInfo* FindOption(std::string_view arg) {
    for (const OptionInfo& option : kOptions) {
        if (arg == option.longName || (!option.shortName.empty() && arg == option.shortName)) {
            return &option;
        }
        if (option.takesValue && arg.starts_with(option.longName) && arg.size() > option.longName.size() &&
            arg[option.longName.size()] == '=') {
            return &option;
        }
    }
    return nullptr;
}

std::span<const std::string_view> CommandWords() { return kCommandWords; }

std::string HelpText() {
    std::string text(kHelpHead);
    for (const OptionInfo& option : kOptions) {
        text += option.help;
    }
    return text.append(kHelpTail);
}

std::string ManualOptions() {
    std::string text;
    for (const OptionInfo& option : kOptions) {
        if (!text.empty()) {
            text += '\n';
        }
        text += option.manual;
    }
    constexpr std::string_view kVersionMark = "@VERSION@";
    if (const auto at = text.find(kVersionMark); at != std::string::npos) {
        text.replace(at, kVersionMark.size(), kVersion);
    }
    return text;
}

}  // namespace veradiroz::cli
