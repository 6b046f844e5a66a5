#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/test_support.h"
#include "support/temp_folder_test.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

namespace veradiroz {
namespace {

namespace fs = std::filesystem;

// ConvertFiles makes many files durable together; these runs are long
// enough to span several such groups.
class ConvertFilesTest : public testing::TempFolderTest {};

// Built by appending: GCC 12 warns falsely about operator+ on these.
std::string Numbered(std::string_view before, std::size_t i, std::string_view after = {}) {
    std::string s(before);
    s.append(std::to_string(i)).append(after);
    return s;
}

TEST_F(ConvertFilesTest, AnErrorStopsTheRunAtThatFile) {
    const MatchRules rules(testing::AsUnicode({testing::kAuml}), true);
    constexpr std::size_t kFiles = 300;
    for (const std::size_t fault : {std::size_t{0}, std::size_t{127}, std::size_t{128}, std::size_t{200},
                                    kFiles - 1}) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < kFiles; ++i) {
            const std::string name = Numbered("f", i, ".html");
            paths.push_back(i == fault ? PathOf(name) : Write(name, Numbered("\xE4", i)));
            if (i % 50 == 0) {
                paths.emplace_back();  // empty rows are passed over
            }
        }
        const auto before = Names();
        try {
            ConvertFiles(paths, rules);
            ADD_FAILURE() << "the missing file " << fault << " must stop the run";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Code(), 2) << "fault at " << fault;
        }
        EXPECT_EQ(Names(), before) << "fault at " << fault << ": no temporary file may stay behind";
        for (std::size_t i = 0; i < kFiles; ++i) {
            if (i == fault) {
                continue;
            }
            const std::string path = PathOf(Numbered("f", i, ".html"));
            const std::string expected = i < fault ? Numbered("&auml;", i, "\r\n") : Numbered("\xE4", i);
            ASSERT_EQ(Read(path), expected) << "file " << i << ", fault at " << fault;
        }
    }
}

TEST_F(ConvertFilesTest, AFileListedAgainIsConvertedAgain) {
    // "a-->ab" is not idempotent, so every pass shows in the result.
    const MatchRules rules(std::vector<std::string>{"a-->ab"}, false);
    const std::string a = Write("a.html", "a");
    const std::string other = Write("other.html", "a");
    fs::create_symlink("a.html", dir_ / "link.html");
    const std::vector<std::string> paths = {a, other, a, PathOf("link.html"), (dir_ / "." / "a.html").string()};
    ConvertFiles(paths, rules);
    EXPECT_EQ(Read(a), "abbbb\r\n");
    EXPECT_EQ(Read(other), "ab\r\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.html"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.html", "link.html", "other.html"}));
}

}  // namespace
}  // namespace veradiroz
