#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <stop_token>

#include "engine/test_support.h"
#include "support/temp_folder_test.h"
#include "veradiroz/file_error.h"
#include "files/undo_kept.h"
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

// Without keepGoing a fault ends the run at its file; with it, every other
// file is converted. Either way the summary says what was done.
TEST_F(ConvertFilesTest, AFaultStopsTheRunOrIsPassedOver) {
    const MatchRules rules(testing::AsUnicode({testing::kAuml}), true);
    constexpr std::size_t kFiles = 300;
    for (const bool keepGoing : {false, true}) {
        for (const std::size_t fault :
             {std::size_t{0}, std::size_t{127}, std::size_t{128}, std::size_t{200}, kFiles - 1}) {
            fs::remove_all(dir_);
            fs::create_directory(dir_);
            std::vector<std::string> paths;
            std::size_t emptyBefore = 0;
            std::size_t emptyAll = 0;
            for (std::size_t i = 0; i < kFiles; ++i) {
                const std::string name = Numbered("f", i, ".html");
                paths.push_back(i == fault ? PathOf(name) : Write(name, Numbered("\xE4", i)));
                if (i % 50 == 0) {
                    paths.emplace_back();  // empty rows are passed over
                    emptyBefore += i < fault ? 1 : 0;
                    ++emptyAll;
                }
            }
            const auto before = Names();
            ConvertControl control;
            control.keepGoing = keepGoing;
            const ConvertSummary summary = ConvertFiles(paths, rules, control);
            const std::string what = Numbered(keepGoing ? "keep going, fault at " : "fault at ", fault);
            ASSERT_EQ(summary.failures.size(), 1u) << what;
            EXPECT_EQ(summary.failures[0].Fault(), FileFault::NotFound) << what;
            EXPECT_EQ(summary.failures[0].Path(), PathOf(Numbered("f", fault, ".html"))) << what;
            EXPECT_EQ(summary.StoppedBy(keepGoing) != nullptr, !keepGoing) << what;
            const std::size_t written = keepGoing ? kFiles - 1 : fault;
            EXPECT_EQ(summary.filesWritten, written) << what;
            EXPECT_EQ(summary.filesUnchanged, keepGoing ? emptyAll : emptyBefore) << what;
            EXPECT_EQ(summary.placesReplaced, written) << what;
            EXPECT_EQ(Names(), before) << what << ": no temporary file may stay behind";
            for (std::size_t i = 0; i < kFiles; ++i) {
                if (i == fault) {
                    continue;
                }
                const std::string path = PathOf(Numbered("f", i, ".html"));
                const bool converted = keepGoing || i < fault;
                const std::string expected = converted ? Numbered("&auml;", i, "\r\n") : Numbered("\xE4", i);
                ASSERT_EQ(Read(path), expected) << "file " << i << ", " << what;
            }
        }
    }
}

// Each file once, whatever names reach it: another pass would convert the
// converted text again.
TEST_F(ConvertFilesTest, AFileListedAgainIsConvertedOnce) {
    // "a-->ab" is not idempotent, so every pass would show in the result.
    const MatchRules rules(std::vector<std::string>{"a-->ab"}, false);
    const std::string a = Write("a.html", "a");
    const std::string other = Write("other.html", "a");
    fs::create_symlink("a.html", dir_ / "link.html");
    const std::string dotted = (dir_ / "." / "a.html").string();
    const std::vector<std::string> paths = {a, other, a, PathOf("link.html"), dotted};
    std::vector<std::pair<std::string, std::string>> same;
    std::size_t done = 0;
    ConvertControl control;
    control.onSameFile = [&](const std::string& path, const std::string& sameAs) { same.emplace_back(path, sameAs); };
    control.onProgress = [&](std::size_t filesDone, std::size_t) { done = filesDone; };
    const ConvertSummary summary = ConvertFiles(paths, rules, control);
    EXPECT_EQ(Read(a), "ab\r\n");
    EXPECT_EQ(Read(other), "ab\r\n");
    EXPECT_EQ(summary.filesWritten, 2u);
    EXPECT_EQ(done, paths.size()) << "every row is finished, the ones passed over too";
    EXPECT_EQ(same, (std::vector<std::pair<std::string, std::string>>{{a, a}, {PathOf("link.html"), a}, {dotted, a}}));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.html"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.html", "link.html", "other.html"}));

    // Going on past a failing file starts afresh after it; the files seen
    // before must still count.
    Write("a.html", "a");
    same.clear();
    control.keepGoing = true;
    const std::vector<std::string> past = {a, PathOf("missing.html"), PathOf("link.html")};
    const ConvertSummary kept = ConvertFiles(past, rules, control);
    EXPECT_EQ(Read(a), "ab\r\n");
    EXPECT_EQ(kept.failures.size(), 1u);
    EXPECT_EQ(same, (std::vector<std::pair<std::string, std::string>>{{PathOf("link.html"), a}}));
}

// A fault when putting a batch's copies in place drops the rows after it
// as they were; going on past the fault, those files are converted, not
// taken for files the run has already seen.
TEST_F(ConvertFilesTest, GoingOnPastAFaultAtTheRenameConvertsTheRowsAfterIt) {
    const MatchRules rules(testing::AsUnicode({testing::kAuml}), WalkOptions{});
    // a.html's backup would replace a listed file: refused when a.html is put in place.
    const std::string a = Write("a.html", "\xE4");
    const std::string aBackup = Write("a.html.bak", "x");
    const std::string b = Write("b.html", "\xE4");
    const std::string c = Write("c.html", "y");
    std::vector<std::pair<std::string, std::string>> same;
    ConvertControl control;
    control.keepGoing = true;
    control.backupSuffix = ".bak";
    control.onSameFile = [&](const std::string& path, const std::string& sameAs) { same.emplace_back(path, sameAs); };
    const ConvertSummary summary = ConvertFiles(std::vector<std::string>{a, aBackup, b, c}, rules, control);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].Path(), a);
    EXPECT_EQ(Read(a), "\xE4");
    EXPECT_EQ(Read(aBackup), "x");
    EXPECT_EQ(Read(b), "&auml;");
    EXPECT_EQ(Read(b + ".bak"), "\xE4");
    EXPECT_EQ(Read(c), "y");
    EXPECT_EQ(summary.filesWritten, 1u);
    EXPECT_EQ(summary.filesUnchanged, 2u);
    EXPECT_TRUE(same.empty()) << same.front().first;
}

// Progress comes once per row, in order, and stopping leaves every file
// either converted (the rows reported) or as it was (the rest).
TEST_F(ConvertFilesTest, ProgressAndCancelBetweenFiles) {
    const MatchRules rules(testing::AsUnicode({testing::kAuml}), true);
    constexpr std::size_t kFiles = 40;
    for (const std::size_t stopAt : {std::size_t{1}, std::size_t{7}, std::size_t{20}, kFiles}) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < kFiles; ++i) {
            paths.push_back(i == 3 ? std::string() : Write(Numbered("f", i, ".html"), "\xE4\xE4"));
        }
        std::vector<std::size_t> reported;
        ConvertControl control;
        std::stop_source cancel;
        control.stop = cancel.get_token();
        control.onProgress = [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, kFiles);
            reported.push_back(done);
            if (done >= stopAt && stopAt != kFiles) {
                cancel.request_stop();
            }
        };
        const ConvertSummary summary = ConvertFiles(paths, rules, control);
        ASSERT_EQ(reported.size(), stopAt) << "stop at " << stopAt;
        for (std::size_t i = 0; i < reported.size(); ++i) {
            EXPECT_EQ(reported[i], i + 1);
        }
        const std::size_t converted = stopAt > 3 ? stopAt - 1 : stopAt;  // row 3 is passed over
        EXPECT_EQ(summary.filesWritten, converted) << "stop at " << stopAt;
        EXPECT_EQ(summary.placesReplaced, 2 * converted) << "stop at " << stopAt;
        EXPECT_EQ(summary.cancelled, stopAt < kFiles) << "stop at " << stopAt;
        for (std::size_t i = 0; i < kFiles; ++i) {
            if (i != 3) {
                EXPECT_EQ(Read(paths[i]), i < stopAt ? "&auml;&auml;\r\n" : "\xE4\xE4") << i << ", stop at " << stopAt;
            }
        }
        fs::remove_all(dir_);
        fs::create_directory(dir_);
    }
}

TEST_F(ConvertFilesTest, AnErrorNamesItsFileAfterTheFilesBeforeItAreReported) {
    const MatchRules rules(testing::AsUnicode({testing::kAuml}), true);
    const std::vector<std::string> paths = {Write("a.html", "\xE4"), "", PathOf("gone.html"), Write("c.html", "\xE4")};
    std::size_t reported = 0;
    ConvertControl control;
    control.onProgress = [&](std::size_t done, std::size_t) { reported = done; };
    const ConvertSummary summary = ConvertFiles(paths, rules, control);
    ASSERT_NE(summary.StoppedBy(false), nullptr);
    EXPECT_EQ(summary.StoppedBy(false)->Path(), paths[2]);
    EXPECT_EQ(summary.StoppedBy(false)->Code(), 2);
    EXPECT_EQ(summary.FilesFinished(), 2u);
    EXPECT_EQ(reported, 2u);
    EXPECT_EQ(Read(paths[3]), "\xE4");
}

TEST_F(ConvertFilesTest, BackupKeepsEachOriginalBesideItsFile) {
    const MatchRules rules(testing::AsUnicode({testing::kAuml}), true);
    const std::string a = Write("a.html", "\xE4 one");
    Write("a.html.orig", "an older backup");
    fs::permissions(a, fs::perms(0640));
    ConvertControl control;
    control.backupSuffix = ".orig";
    (void)ConvertFiles(std::vector<std::string>{a}, rules, control);
    EXPECT_EQ(Read(a), "&auml; one\r\n");
    EXPECT_EQ(Read(a + ".orig"), "\xE4 one");
    EXPECT_EQ(fs::status(a + ".orig").permissions(), fs::perms(0640));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.html", "a.html.orig"}));
}

class UndoTest : public ConvertFilesTest {
protected:
    const MatchRules rules_{std::vector<std::string>{"a-->ab"}, false};
};

// Each case converts a.html and b.html (b named twice, once through a
// link), does something to a.html afterwards, and undoes the run.
TEST_F(UndoTest, PutsBackWhatTheRunChangedAndLeavesLaterChangesAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> after;  // given a.html
        bool aLeftAlone;
        std::function<void(const std::string&)> before = [](const std::string&) {};  // given a.html
    };
    // A second name of a.html's old inode, which the conversion leaves
    // holding the original bytes; an editor may rewrite it in place.
    const auto linkStaging = [this](const std::string& a) { fs::create_hard_link(a, dir_ / "staging.html"); };
    const std::vector<Case> cases = {
        {"nothing changed since", [](const std::string&) {}, false},
        {"rewritten, same size", [](const std::string& a) { std::ofstream(a, std::ios::binary) << "xb\r\n"; }, true},
        {"permission changed", [](const std::string& a) { fs::permissions(a, fs::perms(0600)); }, true},
        {"deleted", [](const std::string& a) { fs::remove(a); }, true},
        {"original rewritten through a hard link",
         [this](const std::string&) { std::ofstream(PathOf("staging.html"), std::ios::binary) << "staging text"; },
         true, linkStaging},
        {"original rewritten through a hard link, same size",
         [this](const std::string&) { std::ofstream(PathOf("staging.html"), std::ios::binary) << "b"; }, true,
         linkStaging},
        {"original kept under a hard link, untouched", [](const std::string&) {}, false, linkStaging},
    };
    for (const auto& c : cases) {
        const std::string a = Write("a.html", "a");
        const std::string b = Write("b.html", "xa");
        fs::permissions(a, fs::perms(0640));
        fs::permissions(b, fs::perms(0604));
        // Times from long ago, to the nanosecond: undo gives them back.
        const timespec old[2] = {{1683000000, 123456789}, {1683900000, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), old, 0), 0);
        fs::create_symlink("b.html", dir_ / "link.html");
        c.before(a);
        UndoRecord record;
        ConvertControl control;
        control.undo = &record;
        (void)ConvertFiles(std::vector<std::string>{a, b, PathOf("link.html")}, rules_, control);
        ASSERT_EQ(Read(b), "xab\r\n") << c.name;
        EXPECT_EQ(record.Size(), 2u) << c.name << ": one entry per file";
        c.after(a);
        const auto afterChange = fs::exists(a) ? std::optional(Read(a)) : std::nullopt;

        const UndoSummary undone = UndoRun(record);
        // Before anything here reads the file and moves its access time.
        struct stat restored {};
        ASSERT_EQ(::stat(b.c_str(), &restored), 0);
        EXPECT_TRUE(record.Empty()) << c.name;
        EXPECT_EQ(Read(b), "xa") << c.name;
        EXPECT_EQ(fs::status(b).permissions(), fs::perms(0604)) << c.name;
        EXPECT_EQ(restored.st_mtim.tv_sec, old[1].tv_sec) << c.name;
        EXPECT_EQ(restored.st_mtim.tv_nsec, old[1].tv_nsec) << c.name;
        EXPECT_EQ(restored.st_atim.tv_sec, old[0].tv_sec) << c.name;
        if (c.aLeftAlone) {
            EXPECT_EQ(undone.leftAlone, std::vector<std::string>{a}) << c.name;
            EXPECT_EQ(undone.filesRestored, 1u) << c.name;
            EXPECT_EQ(fs::exists(a) ? std::optional(Read(a)) : std::nullopt, afterChange) << c.name;
        } else {
            EXPECT_EQ(undone.leftAlone, std::vector<std::string>{}) << c.name;
            EXPECT_EQ(undone.filesRestored, 2u) << c.name;
            EXPECT_EQ(Read(a), "a") << c.name;
            EXPECT_EQ(fs::status(a).permissions(), fs::perms(0640)) << c.name;
        }
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.html")) << c.name;
        fs::remove_all(dir_);
        fs::create_directory(dir_);
    }
}

// A write through another name of the old inode in the moment between the
// run's last look at the page and the keeping of its original: undo must
// not put that write back as the page's original.
TEST_F(UndoTest, AnOriginalWrittenBeforeItIsKeptIsLeftAlone) {
    struct Case {
        const char* name;
        const char* written;  // through staging.html, just before the original is kept
    };
    static std::string staging;
    static const char* written = nullptr;
    for (const Case c : {Case{"another size", "staging text"}, Case{"the same size", "b"}}) {
        const std::string a = Write("a.html", "a");
        // Times from long ago, so that any write moves them.
        const timespec old[2] = {{1683000000, 0}, {1683900000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), old, 0), 0);
        staging = PathOf("staging.html");
        fs::create_hard_link(a, staging);
        written = c.written;
        files::beforeKeeping = [](const files::PendingFile&) {
            std::ofstream(staging, std::ios::binary | std::ios::in) << written;
        };
        UndoRecord record;
        ConvertControl control;
        control.undo = &record;
        const ConvertSummary converted = ConvertFiles(std::vector<std::string>{a}, rules_, control);
        files::beforeKeeping = nullptr;
        ASSERT_EQ(converted.filesWritten, 1u) << c.name;
        ASSERT_EQ(Read(staging), c.written) << c.name;

        const UndoSummary undone = UndoRun(record);
        EXPECT_EQ(undone.filesRestored, 0u) << c.name;
        EXPECT_EQ(undone.leftAlone, std::vector<std::string>{a}) << c.name;
        EXPECT_TRUE(undone.failures.empty()) << c.name;
        EXPECT_EQ(Read(a), "ab\r\n") << c.name;
        EXPECT_EQ(Read(staging), c.written) << c.name;
        fs::remove_all(dir_);
        fs::create_directory(dir_);
    }
}

}  // namespace
}  // namespace veradiroz
