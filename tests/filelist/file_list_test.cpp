#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "veradiroz/file_list.h"
#include "veradiroz/file_walk.h"

namespace veradiroz {
namespace {

namespace fs = std::filesystem;

const std::string kAuml = "\xC3\xA4-->&auml;";  // entries are UTF-8

// How a file of plain bytes without a declaration is read.
const EncodingDecision kCp1252{};

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "veradiroz-filelist-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // A file with `umlauts` times the byte for "ä"; folders on the way are made.
    std::string Write(const std::string& name, int umlauts = 1) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(umlauts), '\xE4');
        return path.string();
    }

    // Builds a tree from lines "name" (a file), "name/" (a folder) and
    // "name -> target" (a symbolic link, target as written).
    void Build(const std::vector<std::string>& tree) {
        for (const std::string& line : tree) {
            const std::size_t arrow = line.find(" -> ");
            if (arrow != std::string::npos) {
                const fs::path link = dir_ / line.substr(0, arrow);
                fs::create_directories(link.parent_path());
                fs::create_symlink(line.substr(arrow + 4), link);
            } else if (line.back() == '/') {
                fs::create_directories(dir_ / line);
            } else {
                Write(line);
            }
        }
    }

    // The paths below the test folder, without it.
    std::vector<std::string> Relative(const std::vector<std::string>& paths) const {
        std::vector<std::string> names;
        for (const std::string& path : paths) {
            names.push_back(fs::path(path).lexically_relative(dir_).string());
        }
        return names;
    }

    // Counts every path and keeps the outcomes.
    std::vector<CountOutcome> CountAll(const std::vector<std::string>& paths, WhenMissing missing) const {
        std::vector<CountOutcome> outcomes;
        CountEach(paths, rules_, missing, [&](std::size_t, const CountOutcome& outcome) {
            outcomes.push_back(outcome);
            return true;
        });
        return outcomes;
    }

    // A list of the given number of files, file i holding i umlauts.
    FileList Filled(int files) {
        FileList list;
        for (int i = 1; i <= files; ++i) {
            list.Append(Write("f" + std::to_string(i) + ".html", i),
                        CountOutcome{static_cast<std::uint64_t>(i), {}, {}});
        }
        return list;
    }

    const MatchRules rules_{std::vector<std::string>{kAuml}, true};
    fs::path dir_;
};

std::vector<std::string> Counts(const FileList& list) {
    std::vector<std::string> counts;
    for (const FileRow& row : list.Rows()) {
        counts.push_back(CountText(row));
    }
    return counts;
}

TEST(FileNames, HtmlNamesInAnyLetterCase) {
    for (const char* name : {"a.htm", "a.html", "a.HTML", "a.Htm", "a.shtml", "a.XHTML", "b.tar.html", ".html"}) {
        EXPECT_TRUE(IsHtmlFileName(name)) << name;
    }
    for (const char* name : {"a.txt", "html", "a.html~", "a.htmlx", "a.html.bak", "a.", "a.xht"}) {
        EXPECT_FALSE(IsHtmlFileName(name)) << name;
    }
}

TEST_F(FileListTest, SearchingAFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> tree;      // below the folder "site"
        std::vector<std::string> expected;  // relative to the test folder
        std::size_t skipped;
        std::vector<std::string> passedOver;  // links not followed
        Links links = Links::StayInside;
    };
    const std::vector<Case> cases = {
        {"HTML names in any case, sorted by path through subfolders",
         {"site/b.HTM", "site/a/z.html", "site/a.shtml", "site/A.xhtml", "site/notes.txt", "site/img/",
          "site/x.html.bak"},
         {"site/A.xhtml", "site/a.shtml", "site/a/z.html", "site/b.HTM"},
         0,
         {}},
        {"hidden folders and hidden files are passed over",
         {"site/.git/index.html", "site/.hidden.html", "site/.cache/deep/a.html", "site/page.html"},
         {"site/page.html"},
         0,
         {}},
        {"a link back up the tree ends there",
         {"site/a.html", "site/sub/b.html", "site/sub/up -> ..", "site/sub/self -> ."},
         {"site/a.html", "site/sub/b.html"},
         0,
         {}},
        {"links to a folder outside are passed over, each named",
         {"other/o.html", "site/l1 -> ../other", "site/l2 -> ../other", "site/a.html"},
         {"site/a.html"},
         0,
         {"site/l1", "site/l2"}},
        {"a link to a page outside is passed over",
         {"secret.html", "site/evil.html -> ../secret.html", "site/sub/deep.html -> ../../secret.html"},
         {},
         0,
         {"site/evil.html", "site/sub/deep.html"}},
        {"links to the root of the machine and to a folder around the chosen one",
         {"site/root -> /", "site/top -> ../..", "site/a.html"},
         {"site/a.html"},
         0,
         {"site/root", "site/top"}},
        {"links judged by where they lead, not by their text",
         {"site/sub/b.html", "site/in -> ../site/sub", "site/b2.html -> ../site/sub/b.html", "site/abs -> /etc"},
         {"site/b2.html"},
         1,
         {"site/abs"}},
        {"a link to a link outside is passed over with it",
         {"x.html", "site/a.html -> b.html", "site/b.html -> ../x.html", "site/c.html -> sub/../../x.html",
          "site/sub/"},
         {},
         0,
         {"site/a.html", "site/b.html", "site/c.html"}},
        {"following all links still ends at folders around the chosen one",
         {"other/o.html", "site/l1 -> ../other", "site/l2 -> ../other", "site/root -> /", "site/up -> .."},
         {"site/l1/o.html"},
         0,
         {"site/root", "site/up"},
         Links::FollowAll},
        {"a file and a link to it make one row", {"site/a.html", "site/b.html -> a.html"}, {"site/a.html"}, 1, {}},
        {"a folder named like a page is searched, not listed",
         {"site/old.html/inner.htm"},
         {"site/old.html/inner.htm"},
         0,
         {}},
        {"a dangling link that looks like a page is listed",
         {"site/gone.html -> nowhere.html"},
         {"site/gone.html"},
         0,
         {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Build(c.tree);
        const AddPlan plan = PlanAdding({}, std::vector<std::string>{PathOf("site")}, {}, c.links);
        EXPECT_EQ(Relative(plan.files), c.expected) << c.name;
        // Shown from the folder's own name on, however the folder was written.
        EXPECT_EQ(plan.shown, c.expected) << c.name;
        EXPECT_EQ(PlanAdding({}, std::vector<std::string>{PathOf("site") + "//"}, {}, c.links).shown, c.expected)
            << c.name;
        EXPECT_EQ(plan.skipped, c.skipped) << c.name;
        std::vector<std::string> passedOver;
        for (const FileFailure& link : plan.passedOver) {
            passedOver.push_back(fs::path(link.path).lexically_relative(dir_).string());
            EXPECT_NE(link.message.find("bergangen"), std::string::npos) << c.name << ": " << link.message;
        }
        EXPECT_EQ(passedOver, c.passedOver) << c.name;
        EXPECT_TRUE(plan.failures.empty()) << c.name;
        EXPECT_FALSE(plan.stopped) << c.name;
    }
}

// Deeper than a path the system takes at once: every folder is opened from
// the one above it.
TEST_F(FileListTest, SearchesDeeperThanAPathCanName) {
    const std::string name(200, 'd');
    const std::size_t levels = PATH_MAX / name.size() + 5;
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::mkdirat(fd, "site", 0755), 0);
    int at = ::openat(fd, "site", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    std::string expected = "site";
    for (std::size_t i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0);
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(at);
        ASSERT_GE(next, 0);
        at = next;
        expected += "/" + name;
    }
    const int page = ::openat(at, "deep.html", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(page, 0);
    ::close(page);
    // Down there too a link out of the site is judged and passed over.
    ASSERT_EQ(::symlinkat("/", at, "root"), 0);
    ::close(at);
    expected += "/deep.html";
    ASSERT_GT(expected.size(), static_cast<std::size_t>(PATH_MAX));

    const AddPlan plan = PlanAdding({}, std::vector<std::string>{PathOf("site")});
    EXPECT_TRUE(plan.failures.empty());
    ASSERT_EQ(plan.shown.size(), 1u);
    EXPECT_EQ(plan.shown.front(), expected);
    ASSERT_EQ(plan.passedOver.size(), 1u);
    EXPECT_TRUE(plan.passedOver.front().path.ends_with("/root"));
    // std::filesystem cannot take such paths to clean up either.
    EXPECT_EQ(std::system(("rm -rf '" + dir_.string() + "/site'").c_str()), 0);
}

TEST_F(FileListTest, OneRowPerFile) {
    Build({"a.html", "b.html", "site/c.html", "site/d.html", "link.html -> a.html", "chosen.txt"});
    ASSERT_EQ(::link(PathOf("b.html").c_str(), PathOf("hard.html").c_str()), 0);
    const std::string a = PathOf("a.html");
    const std::string b = PathOf("b.html");
    const std::string listedInSite = PathOf("site/c.html");
    const std::string missing = PathOf("missing.html");

    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::vector<std::string> chosen;
        std::vector<std::string> expected;
        std::size_t skipped;
    };
    const std::vector<Case> cases = {
        {"the same path twice", {}, {a, a}, {"a.html"}, 1},
        {"a path already listed", {a, b}, {b}, {}, 1},
        {"a symbolic link to a listed file", {a}, {PathOf("link.html")}, {}, 1},
        {"a hard link to a chosen file", {}, {b, PathOf("hard.html")}, {"b.html"}, 1},
        {"a folder with a listed file in it", {listedInSite}, {PathOf("site")}, {"site/d.html"}, 1},
        {"a chosen file is taken whatever its name", {}, {PathOf("chosen.txt")}, {"chosen.txt"}, 0},
        {"a path naming nothing, twice, by its text",
         {missing},
         {missing, PathOf("missing2.html")},
         {"missing2.html"},
         1},
        {"the lone empty row and empty paths count for nothing", {""}, {"", a}, {"a.html"}, 0},
    };
    for (const Case& c : cases) {
        const AddPlan plan = PlanAdding(c.listed, c.chosen);
        EXPECT_EQ(Relative(plan.files), c.expected) << c.name;
        EXPECT_EQ(plan.shown.size(), plan.files.size()) << c.name;
        EXPECT_EQ(plan.skipped, c.skipped) << c.name;
    }
}

TEST_F(FileListTest, StoppingTheSearchPlansNothing) {
    Build({"site/a.html", "site/sub/b.html", "c.html"});
    int asked = 0;
    const AddPlan plan =
        PlanAdding({}, std::vector<std::string>{PathOf("c.html"), PathOf("site")}, [&] { return ++asked < 2; });
    EXPECT_TRUE(plan.stopped);
    EXPECT_TRUE(plan.files.empty());
    EXPECT_EQ(asked, 2);
}

TEST_F(FileListTest, AFileThatCannotBeCountedDoesNotStopTheOthers) {
    const std::string good = Write("good.html", 2);
    const std::string fifo = PathOf("pipe.html");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string after = Write("after.html", 3);

    const std::vector<CountOutcome> outcomes = CountAll({good, fifo, after}, WhenMissing::Fails);
    EXPECT_EQ(outcomes, (std::vector<CountOutcome>{{2, std::nullopt, kCp1252},
                                                   {std::nullopt, FileError(FileFault::NotRegularFile), {}},
                                                   {3, std::nullopt, kCp1252}}));
}

TEST_F(FileListTest, EachRowHasTheEncodingItWasCountedIn) {
    EncodingDecision utf8;
    utf8.encoding = TextEncoding::Utf8;
    EncodingDecision utf8Bom = utf8;
    utf8Bom.byteOrderMark = true;
    EncodingDecision koi8;
    koi8.verdict = EncodingDecision::Verdict::UnsupportedEncoding;
    koi8.label = "koi8-r";
    EncodingDecision invalidUtf8;
    invalidUtf8.verdict = EncodingDecision::Verdict::InvalidUtf8;
    invalidUtf8.encoding = TextEncoding::Utf8;
    invalidUtf8.label = "utf-8";
    // UTF-8 far into the file, then a byte that is not: counted again as
    // Windows-1252, where "ä" is one byte and C3 A4 counts nothing.
    const std::string lateByte = "\xC3\xA4" + std::string(300 * 1024, 'x') + std::string(1, '\xE4');
    struct Case {
        std::string bytes;
        EncodingChoice choice;
        CountOutcome outcome;
        std::string cell;
    };
    const auto automatic = EncodingChoice::Automatic;
    const std::vector<Case> cases = {
        {"\xE4\xE4", automatic, {2, std::nullopt, kCp1252}, "Windows-1252"},
        {"Gr\xC3\xBC\xC3\x9F \xC3\xA4", automatic, {1, std::nullopt, utf8}, "UTF-8"},
        {"\xEF\xBB\xBF\xC3\xA4", automatic, {1, std::nullopt, utf8Bom}, "UTF-8 mit BOM"},
        {lateByte, automatic, {1, std::nullopt, kCp1252}, "Windows-1252"},
        // A refused file is a failed row whose cell names what it was refused as.
        {"<meta charset=koi8-r>\xE4", automatic, {std::nullopt, FileError(EncodingRefused(koi8)), koi8}, "koi8-r"},
        {"\xE4",
         EncodingChoice::Utf8,
         {std::nullopt, FileError(EncodingRefused(invalidUtf8)), invalidUtf8},
         "UTF-8 ung\xC3\xBCltig"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = PathOf("page" + std::to_string(i) + ".html");
        std::ofstream(path, std::ios::binary) << cases[i].bytes;
        const std::string paths[] = {path};
        const MatchRules rules(std::vector<std::string>{kAuml}, WalkOptions{}, cases[i].choice);
        CountEach(paths, rules, WhenMissing::Fails, [&](std::size_t, const CountOutcome& outcome) {
            EXPECT_EQ(outcome, cases[i].outcome) << "case " << i;
            EXPECT_EQ(EncodingText(FileRow{path, outcome}), cases[i].cell) << "case " << i;
            return true;
        });
    }
}

// The cell tells what the file's name and bytes add to its encoding, and
// "Start !" asks once about the files a chosen encoding gets wrong.
TEST_F(FileListTest, EncodingCellOfXmlBinaryAndContradictedFiles) {
    const struct {
        const char* name;
        std::string bytes;
        EncodingChoice choice;
        std::string cell;
    } cases[] = {
        {"page.xhtml",
         "<p>Gr\xC3\xBC\xC3\x9F"
         "e",
         EncodingChoice::Automatic, "UTF-8, XML"},
        {"strict.xhtml", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"x\"><p>\xE4", EncodingChoice::Automatic,
         "Windows-1252, XHTML"},
        {"picture.html", std::string("\xFF\xD8\xFF\0", 4), EncodingChoice::Automatic, "keine Textdatei"},
        {"utf8.html", "<meta charset=utf-8><p>\xC3\xA4", EncodingChoice::Windows1252,
         "Windows-1252 \xE2\x80\x93 Datei ist UTF-8"},
        {"marked.html", "\xEF\xBB\xBF<p>\xC3\xA4", EncodingChoice::Iso8859_15,
         "ISO-8859-15 \xE2\x80\x93 Datei ist UTF-8"},
        {"plain.html", "<p>\xC3\xA4", EncodingChoice::Windows1252, "Windows-1252"},
    };
    std::vector<FileRow> rows;
    for (const auto& c : cases) {
        const std::string paths[] = {Write(c.name)};
        std::ofstream(paths[0], std::ios::binary) << c.bytes;
        const MatchRules rules(std::vector<std::string>{kAuml}, WalkOptions{}, c.choice);
        CountEach(paths, rules, WhenMissing::Fails, [&](std::size_t, const CountOutcome& outcome) {
            rows.push_back(FileRow{paths[0], outcome});
            EXPECT_EQ(EncodingText(rows.back()), c.cell) << c.name;
            return true;
        });
    }
    EXPECT_EQ(FilesProvingUtf8(rows), 2u);
    EXPECT_EQ(ContradictedEncodingQuestion(2),
              "2 Dateien sind nachweislich UTF-8, die gew\xC3\xA4hlte Kodierung macht daraus falsche Zeichen. "
              "Trotzdem umwandeln?");
}

TEST_F(FileListTest, APathNamingNothing) {
    const std::string missing = PathOf("missing.html");
    const std::string throughFile = Write("file.html") + "/x.html";
    EXPECT_EQ(CountAll({missing, throughFile}, WhenMissing::Fails),
              (std::vector<CountOutcome>{{std::nullopt, FileError(FileFault::NotFound), {}},
                                         {std::nullopt, FileError(FileFault::InvalidName), {}}}));
    // A file deleted after it was listed recounts as 0.
    EXPECT_EQ(CountAll({missing}, WhenMissing::CountsZero), (std::vector<CountOutcome>{{0, std::nullopt, {}}}));
}

TEST_F(FileListTest, CountingStopsWhenTold) {
    const std::vector<std::string> paths = {Write("a.html"), Write("b.html"), Write("c.html")};
    std::vector<std::size_t> seen;
    CountEach(paths, rules_, WhenMissing::Fails, [&](std::size_t index, const CountOutcome&) {
        seen.push_back(index);
        return index < 1;
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
}

TEST_F(FileListTest, StartsEmptyAndAppendsInOrder) {
    EXPECT_TRUE(FileList().Empty());
    EXPECT_EQ(FileList().FileName(0), "");
    const FileList list = Filled(3);
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(fs::path(list.FileName(0)).filename(), "f1.html");
    EXPECT_EQ(fs::path(list.FileName(2)).filename(), "f3.html");
    EXPECT_EQ(list.FileName(5), "");
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(FileListTest, AFailedRowShowsFehlerAndKeepsItsMessage) {
    FileList list = Filled(2);
    list.SetCounted(1, CountOutcome{std::nullopt, FileError(FileFault::AccessDenied), {}});
    list.Append(PathOf("uncounted.html"), CountOutcome{});
    list.SetCounted(7, CountOutcome{5, std::nullopt, {}});
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"1", "Fehler", ""}));
    // The failure names its row's file, whatever the fault was made with.
    const std::vector<FileError> failures = list.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Fault(), FileFault::AccessDenied);
    EXPECT_EQ(failures[0].Path(), list.FileName(1));
    EXPECT_STREQ(failures[0].what(), "Dateizugriff verweigert");
    EXPECT_EQ(list.Totals().files, 3u);
    EXPECT_EQ(list.Totals().places, 1u);
    EXPECT_EQ(list.Totals().failed, 1u);
}

TEST_F(FileListTest, RemoveRows) {
    struct Case {
        const char* name;
        int files;
        std::size_t first, count;
        std::vector<std::string> leftCounts;  // counts identify the files
    };
    const std::vector<Case> cases = {
        {"only file", 1, 0, 1, {}},
        {"middle rows", 6, 1, 3, {"1", "5", "6"}},
        {"every row", 6, 0, 6, {}},
        {"first row", 3, 0, 1, {"2", "3"}},
        {"last row", 3, 2, 1, {"1", "2"}},
        {"count beyond the list", 3, 1, 9, {"1"}},
        {"first beyond the list", 3, 3, 1, {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        FileList list = Filled(c.files);
        list.Remove(c.first, c.count);
        EXPECT_EQ(Counts(list), c.leftCounts) << c.name;
    }
}

}  // namespace
}  // namespace veradiroz
