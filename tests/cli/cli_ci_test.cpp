// What scripts and CI jobs rely on beyond the classic commands: check
// counting the places convert replaces, its line and JSON forms, runs that
// keep going past a bad file, shadowed entries named, and the table of
// options agreeing with what the parser takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "options.h"

namespace {

namespace fs = std::filesystem;

using veradiroz::testing::CliResult;
using veradiroz::testing::CliTest;
using veradiroz::testing::ReadBytes;

// One run of the tool in a table: the arguments, and the exit status and both output streams it
// must give. The streams are compared whole, so an empty string demands silence there. The first
// member only labels a failure.
struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

class CliCiTest : public CliTest {
protected:
    // The base goes first because its directory is entered here. The tests then pass bare names
    // such as page.html, which keeps the expected messages free of a path. The current directory
    // belongs to the whole process, so code run during a test sees it as well.
    void SetUp() override {
        CliTest::SetUp();
        fs::current_path(dir_);
    }

    // Runs the cases in order over the files the test wrote beforehand; nothing is reset between
    // them, so a case that changed a file would alter what later ones see. A mismatch does not
    // stop the loop, and a wrong status also prints the error text, which usually tells why.
    void ExpectCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const CliResult r = Run(c.args);
            EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
            EXPECT_EQ(r.out, c.out) << c.what;
            EXPECT_EQ(r.err, c.err) << c.what;
        }
    }
};

// Builds the closing line of check on the error stream. Noun and verb come from the caller because
// both change with the number in German: "2 Dateien würden" and "3 Stellen" give "2 Dateien würden
// geändert (3 Stellen)."
std::string WouldChange(const std::string& files, const std::string& places) {
    return "veradiroz-cli: " + files + " geändert (" + places + ").\n";
}

// check says how many places convert replaces, and convert then leaves
// exactly that many replacements in the file, where count counts every
// entry that matches at a position.
TEST_F(CliCiTest, CheckCountsThePlacesConvertReplaces) {
    // The numbers are kept as strings because they are compared as printed, and the check figure
    // also goes into the expected closing line.
    struct PlaceCase {
        const char* what;
        std::string page;
        std::vector<std::string> entries;
        std::string count;  // the matches, as count gives them
        std::string check;  // the places
        std::string converted;
    };
    // The two figures part in both directions. For "ab", both entries match in the text (2), but
    // replacing ab uses up the b (1 place). For "a", only one entry matches the file (1), yet the
    // inserted b is itself replaced by cd, which makes 2 places and "acd". In the last page the
    // literal is split after \xDF because a hex escape swallows following hex digits, and the e is
    // one.
    const std::vector<PlaceCase> cases = {
        {"both full sets", "<p>\xE4\xFC</p>", {"--all-named", "--all-numeric"}, "4", "2", "<p>&auml;&uuml;</p>"},
        {"two entries for one letter",
         "\xE4 \xE4",
         {"--entry", "ä-->&auml;", "--entry", "ä-->ae"},
         "4",
         "2",
         "&auml; &auml;"},
        {"an entry taking text another would match", "ab", {"--entry", "ab-->X", "--entry", "b-->Y"}, "2", "1", "X"},
        {"a replacement replaced again", "a", {"--entry", "a-->ab", "--entry", "b-->cd"}, "1", "2", "acd"},
        {"the defaults alone",
         "Gr\xFC\xDF"
         "e (c)",
         {"--defaults"},
         "3",
         "3",
         "Gr&uuml;&szlig;e &copy;"},
    };
    for (const PlaceCase& c : cases) {
        // The page is written anew for each case, since convert at the end of the previous round
        // rewrote it.
        Write("page.html", c.page);
        std::vector<std::string> count = {"count"};
        count.insert(count.end(), c.entries.begin(), c.entries.end());
        count.push_back("page.html");
        // Copied from the finished count arguments with only the command word swapped, so the
        // three commands get the same entries in the same order, on which the results depend.
        std::vector<std::string> check = count;
        check[0] = "check";
        std::vector<std::string> convert = count;
        convert[0] = "convert";
        EXPECT_EQ(Run(count).out, c.count + "\tpage.html\n") << c.what;
        const CliResult checked = Run(check);
        EXPECT_EQ(checked.out, c.check + "\tpage.html\n") << c.what;
        // Only the end of the error text is compared, because notices may stand before the closing
        // line, for instance about an entry that never applies. The file part stays singular, as
        // there is one page.
        EXPECT_TRUE(
            checked.err.ends_with(WouldChange("1 Datei würde", c.check + (c.check == "1" ? " Stelle" : " Stellen"))))
            << c.what << "\n"
            << checked.err;
        // convert has to run last: count and check must see the page before it is changed.
        EXPECT_EQ(Run(convert).status, 0) << c.what;
        EXPECT_EQ(ReadBytes(dir_ / "page.html"), c.converted) << c.what;
    }
}

// One line per place as linters write them: lines end at CR, LF or CR LF,
// columns count characters, the byte-order mark takes none, and the texts
// are shown in UTF-8 whatever the file's encoding.
TEST_F(CliCiTest, CheckNamesEachPlaceByLineAndColumn) {
    // Four lines: CR LF ends the first as one line end, a lone CR the second and a lone LF the
    // third. The second ä is at column 2 although two bytes precede it.
    Write("lines.html", "\xC3\xA4\xC3\xA4x\r\n\xC3\xBC\r(c)\n\xC3\x9F");
    Write("bom.html", "\xEF\xBB\xBF\xC3\xA4");
    // The ten characters up to the opening quote put ä at column 11; the quote, the bracket and
    // "Gr" follow, so ü is at 16 and ß at 17.
    Write("latin.html", "<p title=\"\xE4\">Gr\xFC\xDF</p>");
    Write("clean.html", "<p>&auml;</p>");
    Write("gone.html", "x");
    // Status 1 means that something would change, 0 that nothing would, 2 that the arguments were
    // refused. In the case with the deletion, a becomes ab and the inserted b becomes cd. The
    // report splits this by what came from the file: a at column 5 is left as "a", and cd is an
    // insertion at column 6, where nothing of the file is taken.
    ExpectCases({
        {"utf-8 over every kind of line end",
         {"check", "--defaults", "--format=lines", "lines.html"},
         1,
         "lines.html:1:1: \"ä\" wird zu \"&auml;\"\n"
         "lines.html:1:2: \"ä\" wird zu \"&auml;\"\n"
         "lines.html:2:1: \"ü\" wird zu \"&uuml;\"\n"
         "lines.html:3:1: \"(c)\" wird zu \"&copy;\"\n"
         "lines.html:4:1: \"ß\" wird zu \"&szlig;\"\n",
         WouldChange("1 Datei würde", "5 Stellen")},
        {"the mark takes no column, and files with nothing to do give no line",
         {"check", "--defaults", "--format", "lines", "clean.html", "bom.html"},
         1,
         "bom.html:1:1: \"ä\" wird zu \"&auml;\"\n",
         WouldChange("1 Datei würde", "1 Stelle")},
        {"windows-1252, in an attribute too",
         {"check", "--defaults", "--format=lines", "latin.html"},
         1,
         "latin.html:1:11: \"ä\" wird zu \"&auml;\"\n"
         "latin.html:1:16: \"ü\" wird zu \"&uuml;\"\n"
         "latin.html:1:17: \"ß\" wird zu \"&szlig;\"\n",
         WouldChange("1 Datei würde", "3 Stellen")},
        {"a deletion, and a replacement inside inserted text",
         {"check", "--entry", "x-->", "--entry", "a-->ab", "--entry", "b-->cd", "--format=lines", "gone.html",
          "clean.html"},
         1,
         "gone.html:1:1: \"x\" wird entfernt\n"
         "clean.html:1:5: \"a\" wird zu \"a\"\n"
         "clean.html:1:6: \"cd\" wird eingefügt\n",
         WouldChange("2 Dateien würden", "3 Stellen")},
        {"an empty search text takes nothing of the file",
         {"check", "--entry", "-->x", "--format=lines", "gone.html"},
         1,
         "gone.html:1:1: \"x\" wird eingefügt\n",
         WouldChange("1 Datei würde", "1 Stelle")},
        {"nothing to do", {"check", "--defaults", "--format=lines", "clean.html"}, 0, "", ""},
        {"an unknown form",
         {"check", "--format=sarif", "clean.html"},
         2,
         "",
         "veradiroz-cli: --format \"sarif\": erwartet counts, lines oder json.\nHilfe: veradiroz-cli --help\n"},
    });
}

// Pins the whole document byte for byte, including the order of the keys, so any change to the
// JSON form shows up here.
TEST_F(CliCiTest, CheckAsJson) {
    Write("latin.html", "Gr\xFC\xDF");
    // The quote in the name must come out escaped in the JSON.
    Write("quote\".html", "\xE4");
    Write("clean.html", "plain");
    // Lines and columns start at 1 but offsets at 0, so the ü after "Gr" has column 3 and offset
    // 2. Files without places are left out of the list, and the closing line still goes to the
    // error stream, apart from the document.
    ExpectCases({
        {"each file with its places",
         {"check", "--defaults", "--format=json", "latin.html", "clean.html", "quote\".html"},
         1,
         "{\"files\":[{\"file\":\"latin.html\",\"encoding\":\"windows-1252\",\"places\":2,\"at\":["
         "{\"line\":1,\"column\":3,\"offset\":2,\"text\":\"ü\",\"replacement\":\"&uuml;\"},"
         "{\"line\":1,\"column\":4,\"offset\":3,\"text\":\"ß\",\"replacement\":\"&szlig;\"}]},"
         "{\"file\":\"quote\\\".html\",\"encoding\":\"windows-1252\",\"places\":1,\"at\":["
         "{\"line\":1,\"column\":1,\"offset\":0,\"text\":\"ä\",\"replacement\":\"&auml;\"}]}],\"places\":3}\n",
         WouldChange("2 Dateien würden", "3 Stellen")},
        {"nothing to do is an empty list",
         {"check", "--defaults", "--format=json", "clean.html"},
         0,
         "{\"files\":[],\"places\":0}\n",
         ""},
        // A run that ends early writes no half document.
        {"a run that stops writes no document",
         {"check", "--defaults", "--format=json", "latin.html", "missing.html"},
         1,
         "",
         "veradiroz-cli: missing.html: Datei nicht gefunden.\n"},
    });
}

// Without --keep-going the first bad file ends the run; with it every file
// is reported, each bad one in a line of its own, and the status is 1.
TEST_F(CliCiTest, KeepGoingReportsEveryFile) {
    Write("ok.html", "\xE4");
    // The length is given because the text holds zero bytes; without it the string would end after
    // the a.
    Write("binary.html", std::string("a\0\0\1\2b", 6));
    Write("changed.html", "\xFC\xFC");
    fs::create_directory("folder");
    // The messages are shared by the cases and joined in the order of the arguments, since each
    // bad file is reported when its turn comes.
    const std::string binary = "veradiroz-cli: binary.html: Keine Textdatei.\n";
    const std::string folder = "veradiroz-cli: folder: Ist ein Ordner (mit -r durchsuchen).\n";
    const std::string missing = "veradiroz-cli: missing.html: Datei nicht gefunden.\n";
    // A stopped run keeps the lines already printed, as count does for ok.html, but check then
    // gives no closing line. When check goes on, that line follows the errors and adds up the
    // readable files only: 1 place in ok.html and 2 in changed.html make 3. Status 1 has two
    // causes for check, a bad file or a pending change, so it also appears with good files only.
    ExpectCases({
        {"count stops", {"count", "--defaults", "ok.html", "binary.html", "changed.html"}, 1, "1\tok.html\n", binary},
        {"count goes on",
         {"count", "--keep-going", "--defaults", "ok.html", "binary.html", "folder", "changed.html"},
         1,
         "1\tok.html\n2\tchanged.html\n",
         binary + folder},
        {"count with nothing wrong", {"count", "--keep-going", "--defaults", "ok.html"}, 0, "1\tok.html\n", ""},
        {"encoding stops", {"encoding", "folder", "ok.html"}, 1, "", folder},
        {"encoding goes on",
         {"encoding", "--keep-going", "folder", "ok.html", "missing.html", "changed.html"},
         1,
         "windows-1252\tok.html\nwindows-1252\tchanged.html\n",
         folder + missing},
        {"check stops", {"check", "--defaults", "missing.html", "ok.html"}, 1, "", missing},
        {"check goes on",
         {"check", "--keep-going", "--defaults", "missing.html", "ok.html", "binary.html", "changed.html"},
         1,
         "1\tok.html\n2\tchanged.html\n",
         missing + binary + WouldChange("2 Dateien würden", "3 Stellen")},
        {"check going on over good files only is a plain check",
         {"check", "--keep-going", "--defaults", "ok.html"},
         1,
         "1\tok.html\n",
         WouldChange("1 Datei würde", "1 Stelle")},
        {"matches takes one file and does not go on",
         {"matches", "--keep-going", "ok.html"},
         2,
         "",
         "veradiroz-cli: --keep-going gilt nur für count, convert, encoding und check.\nHilfe: veradiroz-cli --help\n"},
    });
}

// An --entry that can never replace anything is named once; one that still
// applies somewhere is not.
TEST_F(CliCiTest, ShadowedEntryIsNamed) {
    // The letter stands once in an attribute and once in the text, because the two may take
    // different entries.
    Write("page.html", "<p title=\"\xE4\">\xE4</p>");
    const auto never = [](const std::string& entry) {
        return "veradiroz-cli: --entry \"" + entry +
               "\" wird nie angewandt: ein früherer Eintrag mit demselben Suchtext ersetzt zuerst.\n";
    };
    // Holds no status or output, since a notice must not make the run fail and only the error text
    // matters here.
    struct ShadowCase {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    };
    // An empty text demands that no notice appears. In the last case ä-->ae is given twice: the
    // repetition brings the message about an existing entry, and the notice for it still comes
    // once, in the order of the entries.
    const std::vector<ShadowCase> cases = {
        {"after the defaults", {"--defaults", "--entry", "ä-->ae"}, never("ä-->ae")},
        {"before the defaults", {"--entry", "ä-->ae", "--defaults"}, ""},
        // Attribute values take only the second, which keeps their meaning.
        {"only the second applies in attributes", {"--entry", "ä-->ae", "--entry", "ä-->&auml;"}, ""},
        {"unless attributes take every entry",
         {"--include-attributes", "--entry", "ä-->ae", "--entry", "ä-->&auml;"},
         never("ä-->&auml;")},
        // The first one's replacement leaves the search text in place.
        {"a replacement that begins with its search text", {"--entry", "a-->ab", "--entry", "a-->c"}, ""},
        {"a set shadowing a set names no --entry", {"--all-named", "--all-numeric"}, ""},
        {"each shadowed entry once",
         {"--defaults", "--entry", "ä-->ae", "--entry", "ü-->ue", "--entry", "ä-->ae"},
         "Eintrag bereits vorhanden!\n" + never("ä-->ae") + never("ü-->ue")},
    };
    for (const ShadowCase& c : cases) {
        std::vector<std::string> args = {"count"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("page.html");
        const CliResult r = Run(args);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

// Each option of the table is taken by exactly the commands it names.
TEST_F(CliCiTest, TheTableOfOptionsIsWhatTheParserTakes) {
    Write("page.html", "plain");
    // Gives an option a value the parser should accept, so that a refusal can only concern the
    // option itself: the first word of its listed values, or the whole list if it has no space,
    // and otherwise a suffix for --backup or an entry.
    const auto value = [](const veradiroz::cli::OptionInfo& option) -> std::string {
        if (!option.values.empty()) {
            return std::string(option.values.substr(0, option.values.find(' ')));
        }
        return option.longName == "--backup" ? ".bak" : "ä-->&auml;";
    };
    const auto commands = veradiroz::cli::CommandWords();
    for (const auto& option : veradiroz::cli::Options()) {
        // The index does two jobs: it picks the command word and, below, the bit for that command
        // in the option's mask, so the order of the words must match the bits.
        for (std::size_t i = 0; i < commands.size(); ++i) {
            for (const std::string_view name : {option.shortName, option.longName}) {
                // An option may lack one of its two names.
                if (name.empty()) {
                    continue;
                }
                std::vector<std::string> args = {std::string(commands[i]), std::string(name)};
                if (option.takesValue) {
                    args.push_back(value(option));
                }
                if (name == "--follow-links") {
                    args.emplace_back("-r");  // it works only with -r
                }
                args.push_back("page.html");
                const CliResult r = Run(args);
                const bool taken = (option.commands & (1U << i)) != 0;
                // Only status 2 counts as a refusal; 0 and 1 both show that the arguments were
                // accepted, whatever the command then found. Comparing for equality tests both
                // sides, so an option accepted by a command outside its mask fails too.
                EXPECT_EQ(r.status != 2, taken) << commands[i] << " " << name << "\n" << r.err;
            }
        }
    }
}

}  // namespace
