#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>

#include "engine/test_support.h"
#include "support/temp_folder_test.h"
#include "veradiroz/convert_memory.h"
#include "veradiroz/entity_sets.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"
#include "files/descriptors.h"
#include "files/single_file.h"

namespace veradiroz {
namespace {

namespace fs = std::filesystem;
using testing::kAuml;

class FilesTest : public testing::TempFolderTest {
protected:
    const MatchRules rules_{testing::AsUnicode({kAuml}), true};
};

// Runs fn in a child as the unprivileged user 65534 when we are root (root
// ignores permission bits). Gives fn's result, or -1 when it cannot run.
int AsUnprivileged(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0)) {
            ::_exit(255);
        }
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

int ConvertCode(const std::string& path, const MatchRules& rules) {
    try {
        ConvertFile(path, rules);
        return 0;
    } catch (const FileError& e) {
        return e.Code();
    }
}

TEST_F(FilesTest, CountMatchesOfFilesAndNonFiles) {
    const std::string file = Write("a.html", "\xE4\xE4<!--\xE4-->");
    EXPECT_EQ(CountMatches(file, rules_), 2u);
    EXPECT_EQ(CountMatches("", rules_), 0u);
    EXPECT_EQ(CountMatches((dir_ / "missing.html").string(), rules_), 0u);
    EXPECT_EQ(CountMatches(dir_.string(), rules_), 0u);  // a folder is no file
    EXPECT_EQ(CountMatches(file + "/below", rules_), 0u);

    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        (void)CountMatches(fifo, rules_);
        ADD_FAILURE() << "a FIFO must raise a file error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Code(), 5);
        EXPECT_EQ(e.Path(), fifo) << "the error names the file";
    }
    EXPECT_THROW((void)CountMatches("/dev/zero", rules_), FileError);
}

TEST_F(FilesTest, ConvertWritesTheBytesAndKeepsTheMode) {
    const std::string file = Write("a.html", "Gr\xE4\xE4<!--\xE4-->\n\x1A\xE4");
    ::chmod(file.c_str(), 0754);
    ConvertFile(file, rules_);
    EXPECT_EQ(Read(file), "Gr&auml;&auml;<!--\xE4-->\n\r\n\x1A\xE4");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0754u);
    EXPECT_EQ(Names(), std::vector<std::string>{"a.html"}) << "no temporary file may be left";
}

TEST_F(FilesTest, ConvertThroughASymbolicLinkKeepsTheLink) {
    fs::create_directory(dir_ / "real");
    const std::string target = Write("real/t.html", "\xE4");
    fs::create_symlink("real/t.html", dir_ / "link.html");
    ConvertFile((dir_ / "link.html").string(), rules_);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.html"));
    EXPECT_EQ(Read(target), "&auml;\r\n");
}

TEST_F(FilesTest, ConvertAHardLinkOnlyAtTheGivenName) {
    const std::string a = Write("a.html", "\xE4");
    fs::create_hard_link(a, dir_ / "b.html");
    ConvertFile(a, rules_);
    EXPECT_EQ(Read(a), "&auml;\r\n");
    EXPECT_EQ(Read((dir_ / "b.html").string()), "\xE4");
}

TEST_F(FilesTest, ConvertLeavesAUserFileNamedTempAlone) {
    const std::string temp = Write("TEMP.HTML", "keep \xE4");
    const std::string a = Write("a.html", "\xE4");
    EXPECT_TRUE(ConvertFiles(std::vector<std::string>{a, "", temp}, rules_).failures.empty());
    EXPECT_EQ(Read(a), "&auml;\r\n");
    EXPECT_EQ(Read(temp), "keep &auml;\r\n");
}

TEST_F(FilesTest, ConvertRefusesWhatItMustNotTouch) {
    fs::create_directory(dir_ / "folder");
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("nowhere.html", dir_ / "dangling.html");
    fs::create_symlink("loop2.html", dir_ / "loop1.html");
    fs::create_symlink("loop1.html", dir_ / "loop2.html");
    struct Case {
        std::string path;
        int code;
    };
    const std::vector<Case> cases = {
        {(dir_ / "missing.html").string(), 2},  {(dir_ / "folder").string(), 5},     {fifo, 5},
        {(dir_ / "dangling.html").string(), 2}, {(dir_ / "loop1.html").string(), 3},
    };
    const auto before = Names();
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertCode(c.path, rules_), c.code) << c.path;
    }
    EXPECT_EQ(Names(), before);
}

TEST_F(FilesTest, ConvertStopsAtTheFirstErrorWithEarlierFilesConverted) {
    const std::string a = Write("a.html", "\xE4");
    const std::string c = Write("c.html", "\xE4");
    const std::vector<std::string> paths = {a, (dir_ / "b.html").string(), c};
    const ConvertSummary summary = ConvertFiles(paths, rules_);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].Path(), paths[1]);
    EXPECT_EQ(Read(a), "&auml;\r\n");
    EXPECT_EQ(Read(c), "\xE4");
}

TEST_F(FilesTest, ConvertRefusesAFileTheUserMayNotWrite) {
    const std::string file = Write("ro.html", "\xE4");
    ::chmod(file.c_str(), 0444);
    const int code = AsUnprivileged([&] { return ConvertCode(file, rules_); });
    if (code < 0) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(code, 5);
    EXPECT_EQ(Read(file), "\xE4");
    EXPECT_EQ(Names(), std::vector<std::string>{"ro.html"});
}

// The hash that tells undo whether a page is still what the run left or
// read: the same for any split of the bytes into pieces, and changed by a
// change of any one byte, in a full stripe or in any part of the tail.
TEST(ContentHashTest, AnyPiecesSameValueAnyByteChangesIt) {
    EXPECT_EQ(files::ContentHash().Value(), 0xEF46DB3751D8E999ull);  // XXH64 of nothing
    std::string bytes;
    for (int i = 0; i < 101; ++i) {
        bytes += static_cast<char>(i * 37 + 11);
    }
    const auto whole = [](std::string_view text) {
        files::ContentHash hash;
        hash.Add(text.data(), text.size());
        return hash.Value();
    };
    for (const std::size_t length : {0, 1, 3, 4, 7, 8, 31, 32, 33, 63, 64, 101}) {
        const std::string_view text = std::string_view(bytes).substr(0, length);
        for (const std::size_t piece : {1, 5, 31, 32, 40}) {
            files::ContentHash hash;
            for (std::size_t at = 0; at < length; at += piece) {
                hash.Add(text.data() + at, std::min(piece, length - at));
            }
            EXPECT_EQ(hash.Value(), whole(text)) << length << " bytes in pieces of " << piece;
        }
        for (std::size_t at = 0; at < length; ++at) {
            std::string changed(text);
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            EXPECT_NE(whole(changed), whole(text)) << length << " bytes, byte " << at << " changed";
        }
        if (length > 0) {
            EXPECT_NE(whole(text.substr(0, length - 1)), whole(text)) << length << " bytes, last one cut";
        }
    }
}

TEST_F(FilesTest, ViewerReadsFilesAndKnowsMissingOnes) {
    const std::string file = Write("a.html", "\xE4\n");
    EXPECT_EQ(ReadFileForView(file), std::optional<std::string>("\xE4\n"));
    EXPECT_EQ(ReadFileForView((dir_ / "missing").string()), std::nullopt);
    EXPECT_EQ(ReadFileForView(dir_.string()), std::nullopt);
    std::vector<ViewMatch> matches;
    EXPECT_TRUE(ForEachViewMatchInFile(file, rules_, [&](const ViewMatch& m) { matches.push_back(m); }));
    EXPECT_EQ(matches, (std::vector<ViewMatch>{{0, 1}}));
    EXPECT_FALSE(ForEachViewMatchInFile((dir_ / "missing").string(), rules_, [](const ViewMatch&) {}));
}

// Line ends kept: every line goes back with its own line end, so the file
// differs from before only where something was replaced; CR LF writing
// gives every line CR LF, the classic way.
TEST_F(FilesTest, ConvertKeepsLineEndsOrWritesCrLf) {
    struct Case {
        const char* name;
        std::string before;
        std::string kept;
        std::string crlf;
    };
    const std::vector<Case> cases = {
        {"CR LF", "\xE4\r\nb\r\n", "&auml;\r\nb\r\n", "&auml;\r\nb\r\n"},
        {"CR", "\xE4\rb\r", "&auml;\rb\r", "&auml;\r\nb\r\n"},
        {"LF, an ordinary byte", "\xE4\nb\n", "&auml;\nb\n", "&auml;\nb\n\r\n"},
        {"mixed", "a\r\n\xE4\rb\n\xE4\r\n", "a\r\n&auml;\rb\n&auml;\r\n", "a\r\n&auml;\r\nb\n&auml;\r\n"},
        {"none at the end", "a\r\n\xE4", "a\r\n&auml;", "a\r\n&auml;\r\n"},
        {"empty lines", "\r\n\r\r\n\xE4", "\r\n\r\r\n&auml;", "\r\n\r\n\r\n&auml;\r\n"},
        {"0x1A tail", "\xE4\r\n\xE4\x1A\xE4\r\n", "&auml;\r\n&auml;\x1A\xE4\r\n", "&auml;\r\n&auml;\r\n\x1A\xE4\r\n"},
    };
    for (const auto& c : cases) {
        for (const LineEnds lineEnds : {LineEnds::Keep, LineEnds::CrLf}) {
            const std::string file = Write("a.html", c.before);
            ConvertFile(file, MatchRules(testing::AsUnicode({kAuml}), WalkOptions{true, true, lineEnds}));
            EXPECT_EQ(Read(file), lineEnds == LineEnds::Keep ? c.kept : c.crlf) << c.name;
        }
    }
}

// A file with nothing to replace is not written at all when line ends are
// kept: the same inode, modification time and bytes, and no copy left
// behind. CR LF writing rewrites it as before.
TEST_F(FilesTest, ConvertLeavesAFileWithNothingToReplaceUntouched) {
    const std::vector<std::string> texts = {
        "", "a\nb\n", "<script>var s = \"\xE4\";</script>\r\n", "<!-- \xE4 -->", "a\x1A\xE4",
    };
    for (const auto& text : texts) {
        const std::string file = Write("a.html", text);
        const timespec past{1000000000, 0};
        const timespec times[2] = {past, past};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        ConvertFile(file, MatchRules(testing::AsUnicode({kAuml}), WalkOptions{}));
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << text;
        EXPECT_EQ(after.st_mtim.tv_sec, past.tv_sec) << text;
        EXPECT_EQ(Read(file), text);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << text;

        ConvertFile(file, MatchRules(testing::AsUnicode({kAuml}), WalkOptions{true, true, LineEnds::CrLf}));
        struct stat rewritten {};
        ASSERT_EQ(::stat(file.c_str(), &rewritten), 0);
        EXPECT_NE(rewritten.st_mtim.tv_sec, past.tv_sec) << "CR LF rewrites: " << text;
    }
}

// A page that browsers read as UTF-8 only because of its bytes beyond ASCII
// would read as Windows-1252 once they are all references, and its links'
// query strings would change: it gains a declaration. The conversion in
// memory (the preview) gives the same bytes.
TEST_F(FilesTest, APageThatReadsAsUtf8ByItsBytesAloneKeepsReadingAsUtf8) {
    const std::string meta = "<meta charset=\"utf-8\">";
    const std::string head = "<!DOCTYPE html>\n<html>\n<head>\n  <title>";
    struct Case {
        const char* what;
        std::string page;
        std::string converted;
        const char* name = "page.html";
    };
    const Case cases[] = {
        {"undeclared, every umlaut converted",
         head + "Gr\xC3\xB6\xC3\x9F"
                "e</title>",
         "<!DOCTYPE html>\n<html>\n<head>\n  " + meta + "\n  <title>Gr&ouml;&szlig;e</title>"},
        {"undeclared, a character left", "<p>\xC3\xA4 \xE2\x82\xAC</p>", "<p>&auml; \xE2\x82\xAC</p>"},
        {"undeclared, left in a comment", "<!-- \xC3\xA4 --><p>\xC3\xA4</p>", "<!-- \xC3\xA4 --><p>&auml;</p>"},
        {"declared", "<meta charset=utf-8><p>\xC3\xA4</p>", "<meta charset=utf-8><p>&auml;</p>"},
        {"declared late in the head", "<head>" + std::string(2000, ' ') + "<meta charset=utf-8><p>\xC3\xA4",
         "<head>" + std::string(2000, ' ') + "<meta charset=utf-8><p>&auml;"},
        {"a byte-order mark", "\xEF\xBB\xBF<p>\xC3\xA4</p>", "\xEF\xBB\xBF<p>&auml;</p>"},
        {"XML is UTF-8 undeclared", "<p>\xC3\xA4</p>", "<p>&#228;</p>", "page.xhtml"},
        {"Windows-1252", "<p>\xE4</p>", "<p>&auml;</p>"},
        {"nothing replaced", "<p>\xC3\xA9</p>", "<p>\xC3\xA9</p>"},
        {"a line end kept before the next tag", "<html>\r\n<head>\r\n\t<title>\xC3\xA4</title>",
         "<html>\r\n<head>\r\n\t" + meta + "\r\n\t<title>&auml;</title>"},
    };
    const MatchRules rules(DefaultEntries(), WalkOptions{}, EncodingChoice::Automatic);
    for (const auto& c : cases) {
        const std::string path = Write(c.name, c.page);
        ConvertFile(path, rules);
        EXPECT_EQ(Read(path), c.converted) << c.what;
        const auto inMemory = ConvertInMemory(c.page, rules, {}, ReadAsXmlByName(c.name));
        ASSERT_TRUE(inMemory.has_value()) << c.what;
        EXPECT_EQ(inMemory->text, c.converted) << c.what;
        fs::remove(path);
    }
    // No entry is tried in the declaration written.
    const std::vector<ReplacementEntry> own = {"\xC3\xA4-->&#228;", "t-->T"};
    const MatchRules ownRules(own, WalkOptions{}, EncodingChoice::Automatic);
    const std::string path = Write("own.html", "<p>\xC3\xA4 t</p>");
    ConvertFile(path, ownRules);
    EXPECT_EQ(Read(path), meta + "<p>&#228; T</p>");
    const auto inMemory = ConvertInMemory("<p>\xC3\xA4 t</p>", ownRules);
    ASSERT_TRUE(inMemory.has_value());
    EXPECT_EQ(inMemory->text, meta + "<p>&#228; T</p>");
    EXPECT_EQ(inMemory->places.size(), 2u);
}

// Counting and converting read a file once, starting from what its first
// block shows; where the rest of the file decides otherwise they start again
// and nothing of the first attempt is left.
// A long file is counted in chunks on several threads, with the same
// decisions.
TEST_F(FilesTest, DecisionsThatTheEndOfTheFileChangesAreRedone) {
    const MatchRules rules(DefaultEntries(), true, EncodingChoice::Automatic);
    for (const std::size_t startSize : {std::size_t{600} << 10, std::size_t{5} << 20}) {
        SCOPED_TRACE(std::to_string(startSize) + " bytes first");
        const std::string utf8Start(startSize, 'a');
        struct Case {
            const char* what;
            std::string page;
            std::uint64_t count;  // or refused when converted is empty
            std::string converted;
        };
        const Case cases[] = {
            // A page that reads as UTF-8 by its bytes alone and becomes
            // pure ASCII declares UTF-8, here at its start.
            {"UTF-8 throughout", utf8Start + "\xC3\xA4", 1, "<meta charset=\"utf-8\">" + utf8Start + "&auml;\r\n"},
            {"UTF-8 first, a Windows-1252 byte late", "\xC3\xA4\xC3\xA4" + utf8Start + "\xE4", 1,
             "\xC3\xA4\xC3\xA4" + utf8Start + "&auml;\r\n"},
            {"ASCII first, UTF-8 late", utf8Start + "\xC3\x84", 1,
             "<meta charset=\"utf-8\">" + utf8Start + "&Auml;\r\n"},
            {"a mark, then a broken byte late", "\xEF\xBB\xBF" + utf8Start + "\xE4", 0, ""},
            {"a mark, then UTF-8", "\xEF\xBB\xBF\xC3\xA4" + utf8Start + "\xC3\xA4", 2,
             "\xEF\xBB\xBF&auml;" + utf8Start + "&auml;\r\n"},
            {"a NUL late", utf8Start + "\xC3\xA4" + std::string(1, '\0'), 0, ""},
        };
        for (const auto& c : cases) {
            const std::string path = Write("page.html", c.page);
            if (c.converted.empty()) {
                EXPECT_THROW((void)CountMatches(path, rules), FileError) << c.what;
                EXPECT_THROW(ConvertFile(path, rules), FileError) << c.what;
                EXPECT_EQ(Read(path), c.page) << c.what;
                continue;
            }
            EXPECT_EQ(CountMatches(path, rules), c.count) << c.what;
            ConvertFile(path, rules);
            EXPECT_EQ(Read(path), c.converted) << c.what;
        }
    }
}

// With line ends kept a file with nothing to replace is not written, also
// when the first block's decision differs from the whole file's and the
// conversion starts again: the copy the first attempt began is dropped.
TEST_F(FilesTest, ARedoneConversionThatReplacesNothingLeavesTheFileAlone) {
    const MatchRules rules(testing::AsUnicode({kAuml}), WalkOptions{}, EncodingChoice::Automatic);
    const struct {
        const char* what;
        std::string page;
    } cases[] = {
        // "ä" in UTF-8 at first; the late 0x80 makes the file Windows-1252, where it holds no "ä".
        {"UTF-8 first, a Windows-1252 byte late", "\xC3\xA4" + std::string(600 << 10, 'a') + "\x80"},
        {"ASCII first, UTF-8 late", "<p>" + std::string(300 << 10, 'a') + "\xE2\x80\x94 ok</p>"},
    };
    for (const auto& c : cases) {
        const std::string path = Write("page.html", c.page);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ConvertFile(path, rules);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_TRUE(Read(path) == c.page) << c.what << ": the file is now " << Read(path).size() << " bytes";
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
    }
}

}  // namespace
}  // namespace veradiroz

namespace veradiroz {
namespace {

// What the file's name and bytes tell beyond its encoding: a binary file is
// refused whole, an XHTML file gets references XML knows, a late charset
// decides.
TEST_F(FilesTest, BinaryFilesXhtmlAndLateDeclarations) {
    const MatchRules rules(DefaultEntries(), WalkOptions{}, EncodingChoice::Automatic);
    const std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01(c)\xE4\r\n", 18);
    const std::string picture = Write("picture.html", jpeg);
    EXPECT_EQ(ConvertCode(picture, rules), kEncodingRefusedCode);
    EXPECT_EQ(Read(picture), jpeg);
    try {
        (void)CountMatchesAndEncoding(picture, rules);
        ADD_FAILURE() << "a binary file was counted";
    } catch (const EncodingRefused& refused) {
        EXPECT_STREQ(refused.what(), "Keine Textdatei");
        EXPECT_EQ(DecisionName(refused.Decision()), "unsupported:binary");
    }

    const std::string page =
        "<p>Gr\xFC\xDF"
        "e (c)</p>\r\n";
    const std::string xhtml = Write("page.xhtml", page);
    const std::string html = Write("page.html", page);
    const std::string strict =
        Write("strict.xhtml", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\">\r\n" + page);
    EXPECT_EQ(DecisionDetails(FileEncoding(xhtml, EncodingChoice::Automatic)), "xml");
    EXPECT_EQ(DecisionDetails(FileEncoding(strict, EncodingChoice::Automatic)), "xml-entities");
    EXPECT_EQ(CountMatchesAndEncoding(xhtml, rules).places, 3u);
    EXPECT_TRUE(ConvertFiles(std::vector<std::string>{xhtml, html, strict}, rules).failures.empty());
    EXPECT_EQ(Read(xhtml), "<p>Gr&#252;&#223;e &#169;</p>\r\n");
    EXPECT_EQ(Read(html), "<p>Gr&uuml;&szlig;e &copy;</p>\r\n");
    EXPECT_EQ(Read(strict),
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\">\r\n"
              "<p>Gr&uuml;&szlig;e &copy;</p>\r\n");

    // ISO-8859-15 declared past the first 1,024 bytes: A4 is the euro sign.
    const std::string late = Write("late.html", "<head><style>" + std::string(1500, ' ') +
                                                    "</style><meta charset=iso-8859-15></head><p>\xA4 \xA6");
    EXPECT_EQ(DecisionName(FileEncoding(late, EncodingChoice::Automatic)), "iso-8859-15");
    ConvertFile(late, MatchRules(EntriesOf(EntrySet::AllNamed), WalkOptions{}, EncodingChoice::Automatic));
    EXPECT_TRUE(Read(late).ends_with("<p>&euro; &Scaron;")) << Read(late);
}

}  // namespace
}  // namespace veradiroz
