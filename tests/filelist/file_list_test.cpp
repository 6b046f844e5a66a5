#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "veradiroz/file_error.h"
#include "veradiroz/file_list.h"

namespace veradiroz {
namespace {

namespace fs = std::filesystem;

const std::string kAuml = "\xC3\xA4-->&auml;";

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "veradiroz-filelist-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A file with `umlauts` times the byte for "ä".
    std::string Write(const std::string& name, int umlauts) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(umlauts), '\xE4');
        return path;
    }

    // A list of the given number of files, file i holding i umlauts.
    FileList Filled(int files) {
        std::vector<std::string> paths;
        for (int i = 1; i <= files; ++i) {
            paths.push_back(Write("f" + std::to_string(i) + ".html", i));
        }
        FileList list;
        list.AddFiles(paths, rules_);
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

TEST_F(FileListTest, StartsAsOneEmptyRow) {
    const FileList list;
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Rows().front(), FileRow{});
    EXPECT_EQ(list.FileName(0), "");
    EXPECT_EQ(list.FileName(5), "");
}

TEST_F(FileListTest, AddingFillsTheEmptyRowFirstThenAppendsInOrder) {
    const FileList list = Filled(3);
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(fs::path(list.FileName(0)).filename(), "f1.html");
    EXPECT_EQ(fs::path(list.FileName(2)).filename(), "f3.html");
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(FileListTest, TheSameFileTwiceGivesTwoRowsWithOneCount) {
    const std::string path = Write("same.html", 4);
    FileList list;
    list.AddFiles(std::vector<std::string>{path, path}, rules_);
    EXPECT_EQ(list.FileNames(), (std::vector<std::string>{path, path}));
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"4", "4"}));
}

TEST_F(FileListTest, ACountFailureKeepsThePathWithoutCountAndStopsTheAdding) {
    const std::string good = Write("good.html", 2);
    const std::string fifo = (dir_ / "pipe.html").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string never = Write("never.html", 1);

    FileList list;
    EXPECT_THROW(list.AddFiles(std::vector<std::string>{good, fifo, never}, rules_), FileError);
    EXPECT_EQ(list.FileNames(), (std::vector<std::string>{good, fifo}));
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"2", ""}));
}

TEST_F(FileListTest, RecountFollowsTheRulesAndTheDisk) {
    FileList list = Filled(2);
    fs::remove(list.FileName(0));  // a file deleted after being added counts 0
    list.RecountAll(MatchRules(std::vector<std::string>{kAuml, "\xC3\xA4-->ae"}, true));
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"0", "4"}));
}

TEST_F(FileListTest, RecountLeavesTheEmptyRowEmpty) {
    FileList list;
    list.RecountAll(rules_);
    EXPECT_EQ(list.Rows().front(), FileRow{});
}

TEST_F(FileListTest, ARecountFailureKeepsEarlierNewCountsAndTheOldCountOfTheFailingRow) {
    FileList list = Filled(3);
    const std::string second = list.FileName(1);
    fs::remove(second);
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    EXPECT_THROW(list.RecountAll(MatchRules(std::vector<std::string>{kAuml, "\xC3\xA4-->ae"}, true)), FileError);
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"2", "2", "3"}));
}

TEST_F(FileListTest, RemoveRows) {
    struct Case {
        const char* name;
        int files;
        std::size_t top, bottom, current;
        std::vector<std::string> leftCounts;  // counts identify the files
        std::size_t newCurrent;
    };
    const std::vector<Case> cases = {
        {"only file", 1, 0, 0, 0, {""}, 0},
        {"middle rows, started from the top", 6, 1, 3, 1, {"1", "5", "6"}, 1},
        {"middle rows, started from the bottom", 6, 3, 1, 3, {"1", "5", "6"}, 2},
        {"every row", 6, 0, 5, 5, {""}, 0},
        {"every row, started from the bottom", 6, 5, 0, 0, {""}, 0},
        {"first row", 3, 0, 0, 0, {"2", "3"}, 0},
        {"last row", 3, 2, 2, 2, {"1", "2"}, 1},
        {"bottom beyond the list", 3, 1, 9, 1, {"1"}, 0},
    };
    for (const Case& c : cases) {
        FileList list = Filled(c.files);
        const std::size_t current = list.RemoveRows(c.top, c.bottom, c.current);
        EXPECT_EQ(Counts(list), c.leftCounts) << c.name;
        EXPECT_EQ(current, c.newCurrent) << c.name;
        if (c.leftCounts == std::vector<std::string>{""}) {
            EXPECT_EQ(list.Rows().front(), FileRow{}) << c.name;
        }
    }
}

TEST_F(FileListTest, AddingAfterRemovingEverythingStartsAgainInTheFirstRow) {
    FileList list = Filled(2);
    (void)list.RemoveRows(0, 1, 0);
    const std::string path = Write("again.html", 5);
    list.AddFiles(std::vector<std::string>{path}, rules_);
    EXPECT_EQ(list.FileNames(), (std::vector<std::string>{path}));
    EXPECT_EQ(Counts(list), (std::vector<std::string>{"5"}));
}

}  // namespace
}  // namespace veradiroz
