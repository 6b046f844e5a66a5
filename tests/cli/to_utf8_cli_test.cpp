/*
 * Runs the command line on small HTML pages and checks exit status, both output streams and the
 * bytes left on disk. The pages are shared constants: one in Windows-1252, the same page moved to
 * UTF-8 and then with its entity decoded, and one that mixes both encodings. Each test writes
 * pages through the fixture, runs a command on their paths and reads the files back. Status 1
 * stands for a refused page or, under check, for a pending change; 2 stands for wrong usage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_fixture.h"

namespace {

using Result = veradiroz::testing::CliResult;
using veradiroz::testing::CliTest;
using veradiroz::testing::ReadBytes;

// The literal is split after \xDF because a hex escape takes in each hex digit that follows, and
// the "e" of "Größe" is one.
const std::string kLatin =
    "<meta charset=\"windows-1252\">\r\n<p>Gr\xF6\xDF"
    "e &auml;</p>\r\n";
const std::string kMoved = "<meta charset=\"utf-8\">\r\n<p>Größe &auml;</p>\r\n";
const std::string kDecoded = "<meta charset=\"utf-8\">\r\n<p>Größe ä</p>\r\n";
// The ü and ß are valid UTF-8, but \xE4 followed by "<" is not, so the page contradicts its own
// declaration.
const std::string kMixed = "<meta charset=\"utf-8\"><p>Grüße \xE4</p>";

TEST_F(CliTest, ToUtf8MovesFilesAndSaysNothingOnSuccess) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string page;
        std::string moved;
        int status;
        std::string err;  // with FILE for the path
    };
    // A notice, not a refusal: the case that expects it still ends with status 0 and a converted
    // page.
    const std::string sends =
        "veradiroz-cli: FILE sendet Formulare oder Links mit Umlauten; der Server erhält "
        "danach UTF-8.\n";
    const std::vector<Case> cases = {
        {"plain", {}, kLatin, kMoved, 0, ""},
        {"decoding", {"--decode-entities"}, kLatin, kDecoded, 0, ""},
        {"a chosen encoding", {"--encoding", "iso-8859-15"}, "<p>\xA4", "<meta charset=\"utf-8\"><p>€", 0, ""},
        {"nothing to change", {}, kDecoded, kDecoded, 0, ""},
        {"a form is named",
         {},
         "<meta charset=latin1><form>\xE4</form>",
         "<meta charset=utf-8><form>ä</form>",
         0,
         sends},
        {"a mixed page is refused",
         {},
         kMixed,
         kMixed,
         1,
         "veradiroz-cli: FILE: „Kodierung nicht unterstützt: UTF-8 gemischt mit Windows-1252“.\n"},
        {"and repaired on request", {"--repair-mixed"}, kMixed, "<meta charset=\"utf-8\"><p>Grüße ä</p>", 0, ""},
        {"double-encoded runs read back",
         {"--repair-double"},
         "<meta charset=utf-8>MÃ¼ller",
         "<meta charset=utf-8>Müller",
         0,
         ""},
        {"a refused encoding stays",
         {},
         "<meta charset=koi8-r>\xE4",
         "<meta charset=koi8-r>\xE4",
         1,
         "veradiroz-cli: FILE: „Kodierung nicht unterstützt: koi8-r“.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("a.html", c.page);
        std::vector<std::string> args = {"to-utf8"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        std::string err = c.err;
        // The path is known only once the page is written, so it is filled in here. Cases that
        // expect no message have no FILE and skip this.
        if (const auto at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, path);
        }
        EXPECT_EQ(r.err, err);
        // For the refused cases the expected bytes equal the input, so this also proves that a
        // refusal leaves the file alone.
        EXPECT_EQ(ReadBytes(path), c.moved);
    }
}

TEST_F(CliTest, ToUtf8KeepsGoingAndBacksUp) {
    const std::string a = Write("a.html", kLatin);
    const std::string bad = Write("b.html", kMixed);
    const std::string c = Write("c.html", kLatin);
    // The refused page stands between two good ones, so a converted c.html shows that the run went
    // on after the failure, though the status still reports it.
    const Result r = Run({"to-utf8", "--keep-going", "--backup", ".bak", a, bad, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veradiroz-cli: " + bad + ": „Kodierung nicht unterstützt: UTF-8 gemischt mit Windows-1252“.\n");
    EXPECT_EQ(ReadBytes(a), kMoved);
    EXPECT_EQ(ReadBytes(c), kMoved);
    EXPECT_EQ(ReadBytes(a + ".bak"), kLatin);
    EXPECT_EQ(ReadBytes(bad), kMixed);
}

TEST_F(CliTest, CheckToUtf8ListsWhatToUtf8WouldChange) {
    const std::string a = Write("a.html", kLatin);
    const std::string done = Write("b.html", kDecoded);
    Result r = Run({"check", "--to-utf8", a, done});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2\t" + a + "\n");  // the declaration and the run "öß"
    EXPECT_EQ(r.err, "veradiroz-cli: 1 Datei würde geändert (2 Stellen).\n");
    // An assertion that stops the test, since the checks below need a.html already converted.
    ASSERT_EQ(Run({"to-utf8", a}).status, 0);
    r = Run({"check", "--to-utf8", a, done});
    EXPECT_EQ(r.status, 0) << r.out;
    // Decoding would still change it.
    r = Run({"check", "--to-utf8", "--decode-entities", a});
    EXPECT_EQ(r.status, 1);
    // The one place left is &auml;, as the declaration and "öß" are already UTF-8.
    EXPECT_EQ(r.out, "1\t" + a + "\n");
    r = Run({"check", "--to-utf8", Write("m.html", kMixed)});
    EXPECT_EQ(r.status, 1);
    // Status 1 alone could also mean a pending change; the message tells the refusal apart.
    EXPECT_NE(r.err.find("UTF-8 gemischt mit Windows-1252"), std::string::npos);
}

TEST_F(CliTest, EncodingDetailsNameMixedAndDoubleEncodedPages) {
    const std::string mixed = Write("m.html", kMixed);
    // The two UTF-8 bytes of ü, C3 BC, were each taken for a character and encoded again. The
    // result is valid UTF-8, hence "utf-8" in the first column below.
    const std::string twice = Write("d.html", "<p>MÃ¼ller</p>");
    const std::string plain = Write("p.html", kLatin);
    const Result r = Run({"encoding", "--details", mixed, twice, plain});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "windows-1252\tutf-8-mixed\t" + mixed + "\nutf-8\tutf-8-double\t" + twice + "\nwindows-1252\t-\t" +
                         plain + "\n");
    // Without --details, as it always was.
    EXPECT_EQ(Run({"encoding", mixed}).out, "windows-1252\t" + mixed + "\n");
}

TEST_F(CliTest, ToUtf8UsageErrors) {
    const std::string a = Write("a.html", kLatin);
    const std::vector<std::vector<std::string>> mistakes = {
        {"to-utf8", "--defaults", a},
        {"to-utf8", "--line-ends", "crlf", a},
        {"convert", "--decode-entities", a},
        {"count", "--to-utf8", a},
        {"check", "--repair-mixed", a},
        {"to-utf8", "--details", a},
        {"to-utf8"},
    };
    for (const auto& args : mistakes) {
        // The modulo keeps the index in range for the lone {"to-utf8"}: 1 % 1 is 0, so the command
        // is named twice.
        SCOPED_TRACE(args.front() + " " + args[1 % args.size()]);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(ReadBytes(a), kLatin);
    }
}

}  // namespace
