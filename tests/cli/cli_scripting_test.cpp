// The commands and options for scripts, CI jobs and pre-commit hooks:
// --version, folders with and without -r, and check with each exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "veradiroz/version.h"

namespace {

namespace fs = std::filesystem;

using veradiroz::testing::CliResult;
using veradiroz::testing::CliTest;

constexpr const char* kOnlyTheSite = "site";

struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

class CliScriptingTest : public CliTest {
protected:
    // A site as it lies in a repository: pages at two levels, a page in
    // every letter case, files that are no pages, a hidden folder and a
    // hidden page that hold something to convert, a link back up the tree
    // and a second name of one page.
    void SetUp() override {
        CliTest::SetUp();
        fs::current_path(dir_);
        fs::create_directories("site/sub");
        fs::create_directories("site/.git");
        Write("site/a.html", "<p>\xE4</p>");
        Write("site/b.htm", "<p>plain</p>");
        Write("site/notes.txt", "\xE4");
        Write("site/.hidden.html", "\xE4");
        Write("site/.git/x.html", "\xE4");
        Write("site/sub/C.XHTML", "<p>(c) \xFC\xFC</p>");
        fs::create_directory_symlink("..", "site/sub/up");
        fs::create_symlink("a.html", "site/z-link.html");
        Write("clean.html", "<p>&auml;</p>");
    }

    void ExpectCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const CliResult r = Run(c.args);
            EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
            EXPECT_EQ(r.out, c.out) << c.what;
            EXPECT_EQ(r.err, c.err) << c.what;
        }
    }
};

const std::string kVersionLine = std::string("veradiroz-cli ") + veradiroz::kVersion + "\n";
const std::string kFolderError = "veradiroz-cli: site: Ist ein Ordner (mit -r durchsuchen).\n";
const std::string kUsageHint = "Hilfe: veradiroz-cli --help\n";

TEST_F(CliScriptingTest, Version) {
    EXPECT_EQ(std::string(veradiroz::kVersion).find_first_not_of("0123456789."), std::string::npos);
    const std::vector<Case> cases = {
        {"long", {"--version"}, 0, kVersionLine, ""},
        {"short", {"-V"}, 0, kVersionLine, ""},
        {"after a command", {"count", "--defaults", "-V"}, 0, kVersionLine, ""},
        {"wins over a mistake", {"check", "--bogus", "--version"}, 0, kVersionLine, ""},
        {"a file after --", {"count", "--", "-V"}, 0, "0\t-V\n", ""},
    };
    ExpectCases(cases);
    // Help wins over it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"count", "--version", "--help"}, {"-V", "-h"}}) {
        const CliResult help = Run(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Aufruf: veradiroz-cli")) << args[0];
    }
}

TEST_F(CliScriptingTest, FolderWithAndWithoutRecursive) {
    const std::vector<Case> cases = {
        {"count: a folder without -r",
         {"count", "--defaults", "clean.html", kOnlyTheSite},
         1,
         "0\tclean.html\n",
         kFolderError},
        {"convert: a folder without -r", {"convert", "--defaults", kOnlyTheSite, "site/a.html"}, 1, "", kFolderError},
        {"encoding: a folder without -r", {"encoding", kOnlyTheSite}, 1, "", kFolderError},
        {"check: a folder without -r", {"check", "--defaults", kOnlyTheSite}, 1, "", kFolderError},
        {"a link to a folder is a folder",
         {"count", "site/sub/up"},
         1,
         "",
         "veradiroz-cli: site/sub/up: Ist ein Ordner (mit -r durchsuchen).\n"},
        {"count -r: pages sorted by path; hidden entries, other files, the link loop and the second name passed over",
         {"count", "-r", "--defaults", kOnlyTheSite},
         0,
         "1\tsite/a.html\n0\tsite/b.htm\n3\tsite/sub/C.XHTML\n",
         ""},
        {"the same file named twice and inside a folder is taken once",
         {"count", "--recursive", "--defaults", "site/a.html", kOnlyTheSite, "site/z-link.html"},
         0,
         "1\tsite/a.html\n0\tsite/b.htm\n3\tsite/sub/C.XHTML\n",
         ""},
        {"a file named alone is taken whatever its name",
         {"count", "-r", "--defaults", "site/notes.txt"},
         0,
         "1\tsite/notes.txt\n",
         ""},
        {"a name typed that names nothing counts 0, as without -r",
         {"count", "-r", "--defaults", "missing.html"},
         0,
         "0\tmissing.html\n",
         ""},
        {"encoding -r",
         {"encoding", kOnlyTheSite, "-r"},
         0,
         "windows-1252\tsite/a.html\nwindows-1252\tsite/b.htm\nwindows-1252\tsite/sub/C.XHTML\n",
         ""},
        {"matches takes no folder",
         {"matches", "-r", "--defaults", "site/a.html"},
         2,
         "",
         "veradiroz-cli: -r gilt nur f\xC3\xBCr count, convert, encoding und check.\n" + kUsageHint},
        {"matches of a folder as before",
         {"matches", "--defaults", kOnlyTheSite},
         1,
         "",
         "FEHLER: \"Datei kann nicht ge\xC3\xB6"
         "ffnet werden.\"\n"},
    };
    ExpectCases(cases);
    EXPECT_EQ(Read("clean.html"), "<p>&auml;</p>");
    EXPECT_EQ(Read("site/a.html"), "<p>\xE4</p>");
}

TEST_F(CliScriptingTest, ConvertRecursiveLeavesHiddenAndOtherFilesAlone) {
    const CliResult r = Run({"convert", "-r", "--defaults", kOnlyTheSite});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(Read("site/a.html"), "<p>&auml;</p>");
    EXPECT_EQ(Read("site/sub/C.XHTML"), "<p>&#169; &#252;&#252;</p>");
    EXPECT_EQ(Read("site/notes.txt"), "\xE4");
    EXPECT_EQ(Read("site/.hidden.html"), "\xE4");
    EXPECT_EQ(Read("site/.git/x.html"), "\xE4");
    EXPECT_TRUE(fs::is_symlink("site/z-link.html"));
}

const std::string kOutside = "Verknüpfung führt aus dem Ordner hinaus, übergangen.\n";
const std::string kAround = "Verknüpfung auf einen Ordner, der den gewählten enthält, übergangen.\n";

// -r takes what lies below the folder: links whose file or folder lies
// elsewhere are passed over with a line each, the way out is a flag.
TEST_F(CliScriptingTest, RecursiveStaysInsideTheFolder) {
    fs::create_directories("other");
    Write("other/o.html", "<p>\xF6</p>");
    Write("secret.html", "<p>\xDF</p>");
    fs::create_directory_symlink("../other", "site/shared");
    fs::create_symlink("../secret.html", "site/evil.html");
    fs::create_directory_symlink("/", "site/root");
    fs::create_directory_symlink("sub", "site/in");  // inside: followed as before
    const std::string passedOver = "veradiroz-cli: site/evil.html: " + kOutside +
                                   "veradiroz-cli: site/root: " + kAround + "veradiroz-cli: site/shared: " + kOutside;
    const std::vector<Case> cases = {
        {"count -r",
         {"count", "-r", "--defaults", kOnlyTheSite},
         0,
         "1\tsite/a.html\n0\tsite/b.htm\n3\tsite/in/C.XHTML\n",
         passedOver},
        {"check -r",
         {"check", "-r", "--defaults", kOnlyTheSite},
         1,
         "1\tsite/a.html\n3\tsite/in/C.XHTML\n",
         passedOver + "veradiroz-cli: 2 Dateien würden geändert (4 Stellen).\n"},
        {"--follow-links goes out, but never to a folder around the site",
         {"count", "-r", "--follow-links", "--defaults", kOnlyTheSite},
         0,
         "1\tsite/a.html\n0\tsite/b.htm\n1\tsite/evil.html\n3\tsite/in/C.XHTML\n1\tsite/shared/o.html\n",
         "veradiroz-cli: site/root: " + kAround},
        {"--follow-links without -r",
         {"count", "--follow-links", "--defaults", "site/a.html"},
         2,
         "",
         "veradiroz-cli: --follow-links gilt nur mit -r.\n" + kUsageHint},
    };
    ExpectCases(cases);

    const CliResult r = Run({"convert", "-r", "--backup", ".bak", "--defaults", kOnlyTheSite});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, passedOver);
    EXPECT_EQ(Read("site/a.html"), "<p>&auml;</p>");
    EXPECT_EQ(Read("other/o.html"), "<p>\xF6</p>");
    EXPECT_EQ(Read("secret.html"), "<p>\xDF</p>");
    EXPECT_FALSE(fs::exists("other/o.html.bak"));
    EXPECT_FALSE(fs::exists("secret.html.bak"));
}

// A page named beside its folder and the pages -r finds there are one
// run: a backup of the first never takes the name of one found after it.
TEST_F(CliScriptingTest, RecursiveBackupNeverTakesTheNameOfAPageOfTheRun) {
    Write("site/a.html.html", "<p>own \xF6</p>");
    const CliResult r = Run({"convert", "-r", "--backup", ".html", "--defaults", "site/a.html", kOnlyTheSite});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veradiroz-cli: site/a.html: I/O-Fehler 17: Datei existiert bereits.\n");
    EXPECT_EQ(Read("site/a.html.html"), "<p>own \xF6</p>");
    EXPECT_EQ(Read("site/a.html"), "<p>\xE4</p>");
    EXPECT_FALSE(fs::exists("site/a.html.html.html"));
}

// What -r cannot read is one line each and the rest is still done; the run
// then fails, so that no script or check takes a folder as fully handled.
TEST_F(CliScriptingTest, RecursivePassesOverWhatItCannotRead) {
    fs::create_symlink("gone.html", "site/dangling.html");
    fs::create_directories("site/locked");
    Write("site/locked/l.html", "<p>\xE4</p>");
    const std::string dangling = "veradiroz-cli: site/dangling.html: Datei nicht gefunden.\n";
    const std::string locked = "veradiroz-cli: site/locked: Dateizugriff verweigert.\n";
    struct LockedCase {
        const char* what;
        fs::perms lock;  // of site/locked
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::string aHtml;  // site/a.html afterwards
    };
    const std::vector<LockedCase> cases = {
        {"convert -r past a dangling link",
         fs::perms::all,
         {"convert", "-r", "--defaults", kOnlyTheSite},
         1,
         "",
         dangling,
         "<p>&auml;</p>"},
        {"encoding -r past a dangling link",
         fs::perms::all,
         {"encoding", "-r", kOnlyTheSite},
         1,
         "windows-1252\tsite/a.html\nwindows-1252\tsite/b.htm\nwindows-1252\tsite/locked/l.html\n"
         "windows-1252\tsite/sub/C.XHTML\n",
         dangling,
         "<p>\xE4</p>"},
        {"count -r over a locked folder counts the rest",
         fs::perms::none,
         {"count", "-r", "--defaults", kOnlyTheSite},
         1,
         "1\tsite/a.html\n0\tsite/b.htm\n3\tsite/sub/C.XHTML\n",
         locked + dangling,
         "<p>\xE4</p>"},
        {"check -r fails a site it could not fully search",
         fs::perms::none,
         {"check", "-r", "--defaults", "site/b.htm", kOnlyTheSite},
         1,
         "1\tsite/a.html\n3\tsite/sub/C.XHTML\n",
         locked + dangling + "veradiroz-cli: 2 Dateien würden geändert (4 Stellen).\n",
         "<p>\xE4</p>"},
        {"check -r past a folder that may be listed but not searched",
         fs::perms::owner_read | fs::perms::others_read,
         {"check", "-r", "--defaults", "site/b.htm", kOnlyTheSite},
         1,
         "1\tsite/a.html\n3\tsite/sub/C.XHTML\n",
         locked + dangling + "veradiroz-cli: 2 Dateien würden geändert (4 Stellen).\n",
         "<p>\xE4</p>"},
        {"a locked folder named itself fails check at once",
         fs::perms::none,
         {"check", "-r", "--defaults", "site/b.htm", "site/locked"},
         1,
         "",
         locked,
         "<p>\xE4</p>"},
        {"convert -r converts the rest",
         fs::perms::none,
         {"convert", "-r", "--defaults", kOnlyTheSite},
         1,
         "",
         locked + dangling,
         "<p>&auml;</p>"},
        {"a locked folder named itself ends the run before anything is done",
         fs::perms::none,
         {"convert", "-r", "--defaults", "site/locked", kOnlyTheSite},
         1,
         "",
         locked,
         "<p>\xE4</p>"},
        {"... unless --keep-going",
         fs::perms::none,
         {"convert", "-r", "--keep-going", "--defaults", "site/locked", kOnlyTheSite},
         1,
         "",
         locked + dangling,
         "<p>&auml;</p>"},
    };
    for (const LockedCase& c : cases) {
        Write("site/a.html", "<p>\xE4</p>");
        Write("site/sub/C.XHTML", "<p>(c) \xFC\xFC</p>");
        // The unprivileged user may write all the site but what is locked.
        fs::permissions("site", fs::perms::all);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator("site")) {
            if (!entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::all);
            }
        }
        fs::permissions("site/locked", c.lock);
        const CliResult r = RunUnprivileged(c.args);
        fs::permissions("site/locked", fs::perms::owner_all);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(Read("site/a.html"), c.aHtml) << c.what;
    }
}

// check fails a CI job exactly when convert would still change a page.
TEST_F(CliScriptingTest, CheckExitStatus) {
    const std::vector<Case> before = {
        {"nothing to convert", {"check", "--defaults", "clean.html", "site/b.htm"}, 0, "", ""},
        {"no entries, nothing to convert", {"check", "-r", kOnlyTheSite}, 0, "", ""},
        {"one page to convert",
         {"check", "--defaults", "clean.html", "site/a.html"},
         1,
         "1\tsite/a.html\n",
         "veradiroz-cli: 1 Datei w\xC3\xBCrde ge\xC3\xA4ndert (1 Stelle).\n"},
        {"a site to convert",
         {"check", "-r", "--defaults", kOnlyTheSite},
         1,
         "1\tsite/a.html\n3\tsite/sub/C.XHTML\n",
         "veradiroz-cli: 2 Dateien w\xC3\xBCrden ge\xC3\xA4ndert (4 Stellen).\n"},
        {"comments are left alone as convert leaves them",
         {"check", "--entry", "plain-->x", "--include-comments", "site/b.htm"},
         1,
         "1\tsite/b.htm\n",
         "veradiroz-cli: 1 Datei w\xC3\xBCrde ge\xC3\xA4ndert (1 Stelle).\n"},
        {"a missing file is an error, not a pass",
         {"check", "--defaults", "missing.html"},
         1,
         "",
         "veradiroz-cli: missing.html: Datei nicht gefunden.\n"},
        {"no file", {"check", "--defaults"}, 2, "", "veradiroz-cli: Es fehlt die DATEI.\n" + kUsageHint},
        {"--backup is for convert only",
         {"check", "--defaults", "--backup", ".bak", "clean.html"},
         2,
         "",
         "veradiroz-cli: --backup gilt nur f\xC3\xBCr convert.\n" + kUsageHint},
        {"an unknown option",
         {"check", "--bogus", "clean.html"},
         2,
         "",
         "veradiroz-cli: Unbekannte Option \"--bogus\".\n" + kUsageHint},
    };
    ExpectCases(before);
    ASSERT_EQ(Run({"convert", "-r", "--defaults", kOnlyTheSite}).status, 0);
    const std::vector<Case> after = {
        {"converted", {"check", "-r", "--defaults", kOnlyTheSite}, 0, "", ""},
        {"a full set finds what the defaults leave", {"check", "-r", "--all-named", kOnlyTheSite}, 0, "", ""},
    };
    ExpectCases(after);
    Write("site/sub/new.html", "<p>\xC3\x9F</p>");
    ExpectCases({{"a new page",
                  {"check", "-r", "--defaults", kOnlyTheSite},
                  1,
                  "1\tsite/sub/new.html\n",
                  "veradiroz-cli: 1 Datei w\xC3\xBCrde ge\xC3\xA4ndert (1 Stelle).\n"}});
}

}  // namespace
