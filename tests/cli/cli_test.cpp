#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder_test.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

using veradiroz::testing::ReadBytes;

class CliTest : public veradiroz::testing::TempFolderTest {
protected:
    Result Run(const std::vector<std::string>& args) {
        const fs::path outPath = dir_ / ".out";
        const fs::path errPath = dir_ / ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all = {VERADIROZ_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        Result r;
        if (posix_spawn(&pid, VERADIROZ_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = ReadBytes(outPath);
        r.err = ReadBytes(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return r;
    }
};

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
    // The entry given first wins at a position.
    const std::vector<Case> cases = {
        {{"convert", "--entry", "ä-->ae", a, "--defaults"}, "ae<!--\xE4-->\r\n"},
        {{"convert", "--defaults", a, "--entry=ä-->ae"}, "&auml;<!--\xE4-->\r\n"},
        {{"convert", a, "--include-comments", "--defaults"}, "&auml;<!--&auml;-->\r\n"},
        {{"convert", "--all-numeric", a, "--defaults"}, "&#228;<!--\xE4-->\r\n"},
        {{"convert", "--defaults", "--all-numeric", a}, "&auml;<!--\xE4-->\r\n"},
    };
    for (const auto& c : cases) {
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
    const Result r = Run({"convert", "--entry", "-->x", a});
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
    const auto a = Write("a.html", "\xE4\x80(c)");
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
    const Result r = Run({"convert", "--defaults", a, (dir_ / "b.html").string(), c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Datei nicht gefunden.\n");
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
        {"count", "--entry", "→-->x", a},      // not in Windows-1252
        {"count", "--entry", "\xE4-->x", a},   // not UTF-8
        {"matches", "--defaults", a, a},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]) << " " << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("veradiroz-cli: "), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(a), "\xE4");
}

TEST_F(CliTest, HelpIsGerman) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"convert", "--help"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Aufruf: veradiroz-cli"), std::string::npos);
        EXPECT_NE(r.out.find("--include-comments"), std::string::npos);
        EXPECT_NE(r.out.find("--all-named"), std::string::npos);
        EXPECT_NE(r.out.find("--all-numeric"), std::string::npos);
    }
}

}  // namespace
