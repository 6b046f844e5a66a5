#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_fixture.h"
#include "veradiroz/entries.h"
#include "veradiroz/matching.h"
#include "walk/walks.h"

namespace {

namespace fs = std::filesystem;

using Result = veradiroz::testing::CliResult;
using veradiroz::testing::CliTest;
using veradiroz::testing::ReadBytes;

TEST_F(CliTest, CountPrintsOneLinePerFileInOrder) {
    const auto a = Write("a.html", "\xE4<!--\xE4-->\xF6");
    const auto b = Write("b.html", "(c)");
    const auto missing = (dir_ / "missing.html").string();
    const Result r = Run({"count", "--defaults", a, missing, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\t" + a + "\n0\t" + missing + "\n1\t" + b + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, OptionsAnywhereAndInOrder) {
    const auto a = Write("a.html", "\xE4<!--\xE4-->");
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    // The entry given first wins at a position. Written the classic way.
    const std::vector<Case> cases = {
        {{"convert", "--entry", "ä-->ae", a, "--defaults"}, "ae<!--\xE4-->\r\n"},
        {{"convert", "--defaults", a, "--entry=ä-->ae"}, "&auml;<!--\xE4-->\r\n"},
        {{"convert", a, "--include-comments", "--defaults"}, "&auml;<!--&auml;-->\r\n"},
        {{"convert", "--all-numeric", a, "--defaults"}, "&#228;<!--\xE4-->\r\n"},
        {{"convert", "--defaults", "--all-numeric", a}, "&auml;<!--\xE4-->\r\n"},
    };
    for (auto c : cases) {
        c.args.insert(c.args.end(), {"--line-ends", "crlf", "--include-scripts"});
        Write("a.html", "\xE4<!--\xE4-->");
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadBytes(a), c.file) << c.args[1];
    }
}

TEST_F(CliTest, DoubleDashEndsOptions) {
    const auto dashed = Write("--defaults", "\xE4");
    fs::current_path(dir_);
    const Result r = Run({"count", "--entry", "ä-->x", "--", "--defaults"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\t--defaults\n");
}

TEST_F(CliTest, EntryWithEmptySearchTextIsTakenAsGiven) {
    const auto a = Write("a.html", "ab");
    const Result r = Run({"convert", "--entry", "-->x", a, "--line-ends", "crlf", "--include-scripts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(a), "xaxb\r\n");
}

TEST_F(CliTest, DuplicateEntryWarnsAndGoesOn) {
    const auto a = Write("a.html", "\xE4");
    const Result r = Run({"count", "--defaults", "--entry", "ä-->&auml;", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Eintrag bereits vorhanden!\n");
    EXPECT_EQ(r.out, "1\t" + a + "\n");
}

TEST_F(CliTest, FullSetsSkipEntriesAlreadyPresentWithoutWarning) {
    // A second "ä" entry would count that character twice.
    const auto a = Write("a.html", "\xE4\x80 (c)");
    const Result r = Run({"count", "--defaults", "--all-named", "--all-named", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "3\t" + a + "\n");
}

TEST_F(CliTest, MatchesPrintsTheViewerRecords) {
    const auto a = Write("a.html", "\xE4\n<!--\xE4-->\xE4");
    const Result r = Run({"matches", "--defaults", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0=1\n11=1\n");
}

TEST_F(CliTest, MatchesOfAMissingFile) {
    const Result r = Run({"matches", "--defaults", (dir_ / "missing.html").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "FEHLER: \"Datei kann nicht geöffnet werden.\"\n");
}

TEST_F(CliTest, FileErrorStopsWithEarlierFilesConverted) {
    const auto a = Write("a.html", "\xE4");
    const auto c = Write("c.html", "\xE4");
    const Result r =
        Run({"convert", "--defaults", "--line-ends", "crlf", "--include-scripts", a, (dir_ / "b.html").string(), c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veradiroz-cli: " + (dir_ / "b.html").string() + ": Datei nicht gefunden.\n");
    EXPECT_EQ(ReadBytes(a), "&auml;\r\n");
    EXPECT_EQ(ReadBytes(c), "\xE4");
}

TEST_F(CliTest, UsageErrors) {
    const auto a = Write("a.html", "\xE4");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", a},
        {"count"},
        {"count", "--defaults"},
        {"count", "--bogus", a},
        {"count", "--entry"},
        {"count", "--entry", "no arrow", a},
        {"count", "--entry", "\xE4-->x", a},  // not UTF-8
        {"count", "--encoding", a},
        {"count", "--encoding=latin1", a},  // a label, but no choice
        {"matches", "--defaults", a, a},
        {"convert", "--defaults", a, "--line-ends"},
        {"convert", "--defaults", "--line-ends", "lf", a},
        {"convert", "--defaults", "--line-ends=", a},
        {"convert", "--defaults", ""},  // an empty name names no file
        {"count", "--defaults", a, ""},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]) << " " << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("veradiroz-cli: "), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(a), "\xE4");
}

// An option whose value is missing at the end of the line says which value it wants.
TEST_F(CliTest, MissingValueNamesTheOption) {
    const auto a = Write("a.html", "\xE4");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--line-ends", "--line-ends erwartet keep oder crlf."},
        {"--entry", "--entry erwartet einen Eintrag VON-->NACH."},
        {"--encoding", "--encoding erwartet auto, windows-1252, iso-8859-15 oder utf-8."},
        {"--backup", "--backup erwartet eine Endung, etwa \".bak\"."},
    };
    for (const auto& [option, message] : cases) {
        const Result r = Run({"convert", "--defaults", a, option});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(r.err, "veradiroz-cli: " + message + "\nHilfe: veradiroz-cli --help\n");
    }
    EXPECT_EQ(ReadBytes(a), "\xE4");
}

// Help wins over any mistake elsewhere on the line.
TEST_F(CliTest, HelpIsGerman) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"-h"},
        {"convert", "--help"},
        {"count", "--help", "--bogus"},
        {"count", "--bogus", "-h"},
        {"frobnicate", "--help"},
        {"convert", "--backup", "", "--help"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Aufruf: veradiroz-cli"), std::string::npos);
        EXPECT_NE(r.out.find("--include-comments"), std::string::npos);
        EXPECT_NE(r.out.find("--all-named"), std::string::npos);
        EXPECT_NE(r.out.find("--all-numeric"), std::string::npos);
        EXPECT_NE(r.out.find("--backup ENDUNG"), std::string::npos);
    }
}

TEST_F(CliTest, BackupKeepsTheOriginalsBesideTheFiles) {
    const auto a = Write("a.html", "\xE4");
    const auto b = Write("b.html", "(c)");
    Write("b.html~", "older");
    const Result r = Run({"convert", "--defaults", "--line-ends", "crlf", "--include-scripts", "--backup", "~", a, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(a), "&auml;\r\n");
    EXPECT_EQ(ReadBytes(a + "~"), "\xE4");
    EXPECT_EQ(ReadBytes(b + "~"), "(c)");
    const auto c = Write("c.html", "(c)");
    EXPECT_EQ(Run({"convert", "--defaults", "--backup=.bak", c}).status, 0);
    EXPECT_EQ(ReadBytes(c), "&copy;");
    EXPECT_EQ(ReadBytes(c + ".bak"), "(c)");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", "--backup=", a},
                                                 {"convert", "--backup", "x/y", a},
                                                 {"count", "--backup", ".bak", a}}) {
        EXPECT_EQ(Run(args).status, 2) << args[1];
    }
}

// Without --keep-going the first failure ends the run, as it always did;
// with it every other file is converted and each failure gets its line.
TEST_F(CliTest, KeepGoingConvertsEveryFileItCan) {
    const auto a = Write("a.html", "\xE4");
    const auto koi8 = Write("koi8.html", "<meta charset=koi8-r>\xE4");
    const auto b = Write("b.html", "\xE4");
    const auto missing = (dir_ / "missing.html").string();
    const auto c = Write("c.html", "\xE4");
    const std::string refused =
        "veradiroz-cli: " + koi8 + ": \xE2\x80\x9EKodierung nicht unterst\xC3\xBCtzt: koi8-r\xE2\x80\x9C.\n";
    const std::string notFound = "veradiroz-cli: " + missing + ": Datei nicht gefunden.\n";

    Result r = Run({"convert", "--defaults", a, koi8, b, missing, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(ReadBytes(a), "&auml;");
    EXPECT_EQ(ReadBytes(b), "\xE4");

    r = Run({"convert", "--keep-going", "--defaults", a, koi8, b, missing, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused + notFound);
    EXPECT_EQ(ReadBytes(b), "&auml;");
    EXPECT_EQ(ReadBytes(c), "&auml;");
    EXPECT_EQ(ReadBytes(koi8), "<meta charset=koi8-r>\xE4");

    // A folder is named as one wherever it stands.
    fs::create_directory(dir_ / "folder");
    const std::string folder = (dir_ / "folder").string();
    r = Run({"convert", "--keep-going", "--defaults", folder, missing});
    EXPECT_EQ(r.err, "veradiroz-cli: " + folder + ": Ist ein Ordner (mit -r durchsuchen).\n" + notFound);

    EXPECT_EQ(Run({"convert", "--keep-going", "--defaults", a, c}).status, 0);
    EXPECT_EQ(Run({"matches", "--keep-going", a}).status, 2);
}

// A limit met by one file (the process's file size limit, a backup name
// longer than the folder takes) fails that file with its own words, leaves
// nothing of it behind, and --keep-going converts the files around it.
TEST_F(CliTest, AFileBeyondALimitFailsAloneAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string page;                // the file at fault, by name
        std::string text;                // and its text
        std::vector<std::string> flags;  // before the paths
        const char* fileSizeLimit;       // `ulimit -f` in 512-byte blocks, when not null
        const char* message;
    };
    const std::string manyUmlauts(20000, '\xE4');
    const std::vector<Case> cases = {
        {"file size limit",
         "big.html",
         manyUmlauts,
         {},
         "16",
         "Datei zu gro\xC3\x9F: Gr\xC3\xB6\xC3\x9F"
         "engrenze erreicht."},
        {"backup name too long",
         std::string(250, 'n') + ".html",
         "\xE4",
         {"--backup", ".orig"},
         nullptr,
         "Dateiname zu lang."},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        const auto a = Write("a.html", "\xE4");
        const auto page = Write(c.page, c.text);
        const auto z = Write("z.html", "\xE4");
        std::vector<std::string> args = {"convert", "--keep-going", "--defaults"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.end(), {a, page, z});
        Result r;
        if (c.fileSizeLimit != nullptr) {
            std::vector<std::string> shell = {
                "-c", std::string("ulimit -f ") + c.fileSizeLimit + " && exec \"$0\" \"$@\"", VERADIROZ_CLI_PATH};
            shell.insert(shell.end(), args.begin(), args.end());
            r = RunProgram("/bin/sh", shell);
        } else {
            r = Run(args);
        }
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "veradiroz-cli: " + page + ": " + c.message + "\n") << c.name;
        EXPECT_EQ(ReadBytes(page), c.text) << c.name;
        EXPECT_EQ(ReadBytes(a), "&auml;") << c.name;
        EXPECT_EQ(ReadBytes(z), "&auml;") << c.name;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> wanted = {"a.html", c.page, "z.html"};
        if (!c.flags.empty()) {
            wanted = {"a.html", "a.html.orig", c.page, "z.html", "z.html.orig"};
        }
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(names, wanted) << c.name;
    }
}

// Under a memory limit (ulimit -v) count and convert take fewer threads or
// one walk: more room never fails where less room passes, and a failure
// names the page.
TEST_F(CliTest, MoreMemoryNeverFailsWhereLessPasses) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address space limit";
#else
    std::string page;
    while (page.size() < (std::size_t{4} << 20)) {
        page +=
            "<p>Gr\xF6\xDF"
            "e \xC4rger \xFC"
            "ber Stra\xDF"
            "en (c)</p>\r\n";
    }
    const auto path = Write("long.html", page);
    const Result unlimited = Run({"count", "--defaults", path});
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    for (const char* command : {"count", "convert"}) {
        bool passed = false;
        for (int megabytes = 8; megabytes <= 64; megabytes += 4) {
            const std::string name = std::string(command) + " under " + std::to_string(megabytes) + " MiB";
            Write("long.html", page);
            const Result r =
                RunProgram("/bin/sh", {"-c", "ulimit -v " + std::to_string(megabytes << 10) + " && exec \"$0\" \"$@\"",
                                       VERADIROZ_CLI_PATH, command, "--defaults", path});
            if (r.status == 0) {
                passed = true;
                EXPECT_EQ(r.out, std::string(command) == "count" ? unlimited.out : "") << name;
                continue;
            }
            EXPECT_FALSE(passed) << name << ": failed where less memory passed: " << r.err;
            EXPECT_EQ(r.err, "veradiroz-cli: " + path + ": Nicht genug Arbeitsspeicher.\n") << name;
            EXPECT_EQ(ReadBytes(path), page) << name;
        }
        EXPECT_TRUE(passed) << command << " failed even with 64 MiB";
    }
#endif
}

// COUNT<TAB>FILE stays one line per file: a name holding a control
// character is written in shell quoting; other names byte for byte.
TEST_F(CliTest, CountQuotesNamesThatWouldBreakTheLine) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain name.html", "plain name.html"},
        {"caf\xE9.html", "caf\xE9.html"},
        {"a\tb.html", "'a'$'\\t''b.html'"},
        {"two\nlines.html", "'two'$'\\n''lines.html'"},
        {"it's\x01.html", "'it'\\''s'$'\\001''.html'"},
        {"'quoted'", "\\''quoted'\\'"},
    };
    fs::current_path(dir_);
    for (const auto& c : cases) {
        Write(c.name, "\xE4");
        const Result r = Run({"count", "--defaults", c.name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "1\t" + c.shown + "\n") << c.shown;
    }
}

// Each file in its own encoding: a table of pages, what `encoding` says of
// them and what `convert --defaults` leaves on disk.
TEST_F(CliTest, EachFileIsReadInItsOwnEncoding) {
    const std::string utf16(std::string_view("\xFF\xFE<\0p\0>\0\xE4\0", 8));
    const std::string koi8 = "<meta charset=koi8-r><p>\xE4\xC1</p>";
    struct Case {
        const char* what;
        std::string page;
        std::string decision;
        std::string converted;  // empty: refused, the file stays as it was
    };
    const Case cases[] = {
        {"UTF-8: other scripts stay beside the converted umlauts",
         "<p>Gr\xC3\xBC\xC3\x9F"
         "e, Y\xC4\xB1ld\xC4\xB1z Do\xC4\x9F"
         "an, \xC4\x8C"
         "apek (c)</p>",
         "utf-8",
         "<p>Gr&uuml;&szlig;e, Y\xC4\xB1ld\xC4\xB1z Do\xC4\x9F"
         "an, \xC4\x8C"
         "apek &copy;</p>"},
        {"UTF-8 declared iso-8859-1", "<meta charset=iso-8859-1>\xC3\xA4", "utf-8", "<meta charset=iso-8859-1>&auml;"},
        {"the mark stays", "\xEF\xBB\xBF\xC3\xA4", "utf-8-bom", "\xEF\xBB\xBF&auml;"},
        {"Windows-1252", "<p>\xE4\xDF</p>", "windows-1252", "<p>&auml;&szlig;</p>"},
        {"ISO-8859-15", "<meta charset=ISO-8859-15><p>\xE4 \xA4</p>", "iso-8859-15",
         "<meta charset=ISO-8859-15><p>&auml; \xA4</p>"},
        {"koi8-r refused", koi8, "unsupported:koi8-r", ""},
        {"UTF-16 refused", utf16, "unsupported:utf-16le", ""},
    };
    for (const auto& c : cases) {
        const auto page = Write("page.html", c.page);
        const Result decided = Run({"encoding", page});
        EXPECT_EQ(decided.status, 0) << c.what << ": " << decided.err;
        EXPECT_EQ(decided.out, c.decision + "\t" + page + "\n") << c.what;
        const Result converted = Run({"convert", "--defaults", page});
        if (c.converted.empty()) {
            EXPECT_EQ(converted.status, 1) << c.what;
            EXPECT_NE(converted.err.find("\xE2\x80\x9EKodierung nicht unterst\xC3\xBCtzt: " + c.decision.substr(12)),
                      std::string::npos)
                << c.what << ": " << converted.err;
            EXPECT_EQ(ReadBytes(page), c.page) << c.what;
        } else {
            EXPECT_EQ(converted.status, 0) << c.what << ": " << converted.err;
            EXPECT_EQ(ReadBytes(page), c.converted) << c.what;
        }
    }
}

TEST_F(CliTest, ChosenEncodingOverridesTheDecision) {
    // "Č" is C4 8C in UTF-8; C4 is "Ä" in Windows-1252, as the program
    // always read it.
    const std::string page = "\xC4\x8C\xC3\xA4";
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string converted;
    };
    const Case cases[] = {
        {{}, 0, "\xC4\x8C&auml;"},
        {{"--encoding", "auto"}, 0, "\xC4\x8C&auml;"},
        {{"--encoding=utf-8"}, 0, "\xC4\x8C&auml;"},
        {{"--encoding", "UTF-8"}, 0, "\xC4\x8C&auml;"},
        {{"--encoding", "windows-1252"}, 0, "&Auml;\x8C\xC3\xA4"},
        {{"--encoding", "iso-8859-15"}, 0, "&Auml;\x8C\xC3\xA4"},
        {{"--encoding", "Windows-1252"}, 0, "&Auml;\x8C\xC3\xA4"},
    };
    for (const auto& c : cases) {
        const auto a = Write("a.html", page);
        std::vector<std::string> args = {"convert", "--defaults"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(a);
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(ReadBytes(a), c.converted) << (c.options.empty() ? "auto" : c.options.back());
    }
    // UTF-8 chosen for bytes that are no UTF-8 is refused, not corrupted.
    const auto b = Write("b.html", "\xE4");
    const Result r = Run({"convert", "--defaults", "--encoding", "utf-8", b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadBytes(b), "\xE4");
    EXPECT_EQ(Run({"encoding", "--encoding", "utf-8", b}).out, "unsupported:utf-8\t" + b + "\n");
}

TEST_F(CliTest, EntriesAreUnicodeAndWrittenAsReferencesWhereTheFileCannotHoldThem) {
    const auto latin = Write("latin.html", "<p>\xE4 L/</p>");
    const auto utf8 = Write("utf8.html", "<p>\xC3\xA4 L/ \xC5\x81</p>");
    const Result r =
        Run({"convert", "--defaults", "--entry", "L/-->\xC5\x81", "--entry", "\xC5\x81-->&#321;", latin, utf8});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(latin), "<p>&auml; &#321;</p>");
    // In UTF-8 the inserted "Ł" is a character like any other: the next
    // entry replaces it. Pure ASCII now, the page declares the UTF-8 its
    // bytes showed.
    EXPECT_EQ(ReadBytes(utf8), "<meta charset=\"utf-8\"><p>&auml; &#321; &#321;</p>");
}

TEST_F(CliTest, MatchesGiveByteOffsetsIntoTheFilesOwnText) {
    const auto a = Write("a.html", "\xEF\xBB\xBF\xC3\xA4x\r\n\xE2\x82\xAC\xC3\x9F");
    const Result r = Run({"matches", "--defaults", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3=2\n11=2\n");
}

// The new defaults and the options that turn them off, on a page with LF
// line ends and a script: line ends kept and the script left alone.
TEST_F(CliTest, LineEndsAndScripts) {
    const std::string page = "<script>var s = \"\xE4\";</script>\n<p>\xE4</p>\n";
    struct Case {
        std::vector<std::string> options;
        std::string file;
        std::string count;
    };
    const std::vector<Case> cases = {
        {{}, "<script>var s = \"\xE4\";</script>\n<p>&auml;</p>\n", "1"},
        {{"--line-ends", "keep"}, "<script>var s = \"\xE4\";</script>\n<p>&auml;</p>\n", "1"},
        {{"--include-scripts"}, "<script>var s = \"&auml;\";</script>\n<p>&auml;</p>\n", "2"},
        {{"--line-ends", "crlf"}, "<script>var s = \"\xE4\";</script>\n<p>&auml;</p>\n\r\n", "1"},
        {{"--line-ends=crlf", "--include-scripts"}, "<script>var s = \"&auml;\";</script>\n<p>&auml;</p>\n\r\n", "2"},
    };
    for (const auto& c : cases) {
        const auto a = Write("a.html", page);
        std::vector<std::string> args = {"count", "--defaults", a};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = Run(args);
        EXPECT_EQ(r.out, c.count + "\t" + a + "\n") << args.back();
        args[0] = "convert";
        r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(a), c.file) << args.back();
    }
}

// --encoding windows-1252 --line-ends crlf --include-scripts
// --include-attributes --literal-entries is the classic conversion, byte for byte, on real
// pages and those at the edges of the standard, under their own names (an
// XHTML page too).
TEST_F(CliTest, ClassicFlagsGiveTheClassicOutput) {
    const veradiroz::MatchRules classic(veradiroz::DefaultEntries(), true);
    for (const auto& page : fs::directory_iterator(VERADIROZ_PAGES_DIR)) {
        const std::string before = ReadBytes(page.path().string());
        const auto a = Write(page.path().filename().string(), before);
        const Result r = Run({"convert", "--defaults", "--encoding", "windows-1252", "--line-ends", "crlf",
                              "--include-scripts", "--include-attributes", "--literal-entries", a});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(a), veradiroz::ConvertText(before, classic)) << page.path();
    }
}

TEST_F(CliTest, AttributesXmlAndBinaryFiles) {
    const std::string page = "<a onclick=\"f(c)\">(c) \xE4</a>";
    const auto html = Write("a.html", page);
    const auto xhtml = Write("a.xhtml", page);
    const auto utf8 = Write("u.html", "<meta charset=utf-8><p>\xC3\xA4");
    const auto binary = Write("b.html", std::string("\xFF\xD8\xFF\0JFIF (c)", 12));

    Result r = Run({"encoding", html, xhtml, utf8, binary});
    EXPECT_EQ(r.out, "windows-1252\t" + html + "\nwindows-1252\t" + xhtml + "\nutf-8\t" + utf8 +
                         "\nunsupported:binary\t" + binary + "\n");
    r = Run({"encoding", "--details", html, xhtml, binary});
    EXPECT_EQ(r.out, "windows-1252\t-\t" + html + "\nwindows-1252\txml\t" + xhtml + "\nunsupported:binary\t-\t" +
                         binary + "\n");
    r = Run({"encoding", "--details", "--encoding", "windows-1252", utf8, xhtml});
    EXPECT_EQ(r.out, "windows-1252\tfile-is-utf-8\t" + utf8 + "\nwindows-1252\t-\t" + xhtml + "\n");
    EXPECT_EQ(Run({"count", "--details", html}).status, 2);

    r = Run({"count", "--defaults", html, xhtml, binary});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2\t" + html + "\n2\t" + xhtml + "\n");
    EXPECT_EQ(r.err, "veradiroz-cli: " + binary + ": Keine Textdatei.\n");
    EXPECT_EQ(Run({"count", "--defaults", "--include-attributes", "--literal-entries", html}).out, "3\t" + html + "\n");

    r = Run({"convert", "--defaults", html, xhtml});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(html), "<a onclick=\"f(c)\">&copy; &auml;</a>");
    EXPECT_EQ(ReadBytes(xhtml), "<a onclick=\"f(c)\">&#169; &#228;</a>");
    const auto again = Write("c.html", page);
    EXPECT_EQ(Run({"convert", "--defaults", "--include-attributes", "--literal-entries", again}).status, 0);
    EXPECT_EQ(ReadBytes(again), "<a onclick=\"f&copy;\">&copy; &auml;</a>");
    const std::string binaryBefore = ReadBytes(binary);
    EXPECT_EQ(Run({"convert", "--defaults", binary}).status, 1);
    EXPECT_EQ(ReadBytes(binary), binaryBefore);
}

}  // namespace
