// Failures of the system while a file is converted: a full disk, failing
// flushes, renames and permission changes, interrupted and short reads and
// writes, and another program changing the file meanwhile. Whatever fails,
// the file is wholly old or wholly new and no temporary file is left.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "robust/robust_support.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "files/single_file.h"
#include "veradiroz/files.h"

namespace veradiroz::robust {
namespace {

const std::string kOld =
    "Gr\xF6\xDF"
    "e (c) 2000\n\xC4rger \xFC"
    "ber Stra\xDF"
    "en\r\n";
const std::string kFull = "Kapazit\xC3\xA4t der Diskette/Festplatte ersch\xC3\xB6pft.\n";

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = dir_.Write("a.html", kOld);
        b_ = dir_.Write("b.html", kOld);
        fs::permissions(a_, fs::perms(0640));
    }
    // The CLI's line for an error about a.html.
    std::string AboutA(const std::string& message) const { return "veradiroz-cli: " + a_.string() + ": " + message; }
    std::vector<std::string> Args() const { return {"convert", "--defaults", a_.string(), b_.string()}; }
    std::vector<std::string> CleanCalls() {
        const fs::path log = dir_ / "calls.log";
        const CliResult r = RunCli(Shimmed(Args(), ShimEnv("", 0, "", log)));
        std::vector<std::string> calls;
        std::istringstream in(ReadAll(log));
        for (std::string line; std::getline(in, line);) {
            calls.push_back(line);
        }
        fs::remove(log);
        WriteAll(a_, kOld);
        WriteAll(b_, kOld);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return calls;
    }

    ScratchDir dir_;
    fs::path a_;
    fs::path b_;
};

enum class State { Old, New };

TEST_F(FaultTest, InjectedFailuresLeaveTheFileWhole) {
    struct Case {
        const char* name;
        std::string call;
        std::string action;
        std::string after;  // count calls of `call` only from the first call named so; the first when empty
        int exitCode;
        std::string err;
        State a;
    };
    const std::vector<Case> cases = {
        {"disk full while writing", "write", "errno=28", "", 1, kFull, State::Old},
        {"quota exceeded while writing", "write", "errno=122", "", 1, kFull, State::Old},
        {"file too large", "write", "errno=27", "", 1,
         "Datei zu gro\xC3\x9F: Gr\xC3\xB6\xC3\x9F"
         "engrenze erreicht.\n",
         State::Old},
        {"I/O error while writing", "write", "errno=5", "", 1, "I/O-Fehler 5: Ein-/Ausgabefehler.\n", State::Old},
        {"disk full on creating the copy", "open_tmpfile", "errno=28", "", 1, kFull, State::Old},
        {"no unnamed files here: a named copy instead", "open_tmpfile", "errno=95", "", 0, "", State::New},
        {"disk full on naming the copy", "link", "errno=28", "", 1, kFull, State::Old},
        {"I/O error while reading", "read", "errno=5", "", 1, "I/O-Fehler 5: Ein-/Ausgabefehler.\n", State::Old},
        {"flush of the file fails", "fsync", "errno=5", "", 1, "I/O-Fehler 5: Ein-/Ausgabefehler.\n", State::Old},
        {"flush finds the disk full", "fsync", "errno=28", "", 1, kFull, State::Old},
        {"closing the written file fails", "close", "errno=5", "fsync", 1, "I/O-Fehler 5: Ein-/Ausgabefehler.\n",
         State::Old},
        {"setting the permissions fails", "fchmod", "errno=1", "", 1, kDenied, State::Old},
        {"rename across filesystems", "rename", "errno=18", "", 1,
         "I/O-Fehler 18: Verschieben \xC3\xBC"
         "ber Dateisystemgrenzen nicht m\xC3\xB6glich.\n",
         State::Old},
        {"rename finds the disk full", "rename", "errno=28", "", 1, kFull, State::Old},
        {"rename refused", "rename", "errno=13", "", 1, kDenied, State::Old},
        {"file busy when opened", "open", "errno=26", "", 1, kDenied, State::Old},
        {"name too long", "open", "errno=36", "", 1, "Dateiname zu lang.\n", State::Old},
        // The new name is in place before the folder's flush; the error is
        // still reported, as the rename may not last a power cut.
        {"flush of the folder fails", "fsync", "errno=5", "rename", 1, "I/O-Fehler 5: Ein-/Ausgabefehler.\n",
         State::New},
        {"interrupted read is retried", "read", "errno=4", "", 0, "", State::New},
        {"interrupted write is retried", "write", "errno=4", "", 0, "", State::New},
        {"short writes are completed", "write", "short", "", 0, "", State::New},
        {"short reads are completed", "read", "short", "", 0, "", State::New},
    };
    const std::vector<std::string> calls = CleanCalls();
    for (const auto& c : cases) {
        long at = 1;
        if (!c.after.empty()) {
            const auto from = std::find(calls.begin(), calls.end(), c.after);
            ASSERT_NE(from, calls.end()) << c.name;
            at += std::count(calls.begin(), from, c.call);
        }
        const CliResult r = RunCli(Shimmed(Args(), ShimEnv(c.call, at, c.action)));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.err, c.err.empty() ? "" : AboutA(c.err)) << c.name;
        EXPECT_EQ(ReadAll(a_), c.a == State::Old ? kOld : Converted(kOld)) << c.name;
        EXPECT_EQ(ReadAll(b_), c.exitCode == 0 ? Converted(kOld) : kOld)
            << c.name << ": the run goes on only after success";
        EXPECT_EQ(fs::status(a_).permissions(), fs::perms(0640)) << c.name;
        EXPECT_EQ(dir_.Leftovers(), std::vector<std::string>{}) << c.name;
        WriteAll(a_, kOld);
        WriteAll(b_, kOld);
    }
}

// Converts a.html and b.html of dir undoably (going on after faults) and
// undoes the run; phase names the run whose first folder flush the shim
// fails ("log": none; the line "undo" goes to the shim's log between the
// two runs). Gives 0 when each file came out finished as it should, or the
// number of the first check that failed.
int FolderFlushScenario(const std::string& phase, const fs::path& dir) {
    const std::vector<std::string> paths = {(dir / "a.html").string(), (dir / "b.html").string()};
    UndoRecord record;
    ConvertControl control;
    control.undo = &record;
    control.keepGoing = true;
    const ConvertSummary converted = ConvertFiles(paths, MatchRules(DefaultEntries(), WalkOptions{}), control);
    // A file in place counts as converted and can be undone; the flush's
    // error names it, as ever.
    const std::size_t convertFailures = phase == "convert" ? 1 : 0;
    if (converted.filesWritten != 2 || converted.failures.size() != convertFailures || record.Size() != 2) {
        return 10;
    }
    if (convertFailures == 1 && (converted.failures[0].Path() != paths[0])) {
        return 11;
    }
    if (phase == "log") {
        const int log = ::open(std::getenv("VERADIROZ_FAULT_LOG"), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (log < 0 || ::write(log, "undo\n", 5) != 5) {
            return 12;
        }
        ::close(log);
    }
    UndoSummary undone = UndoRun(record);
    // A file whose bytes are back is restored and leaves the record; the
    // error names the folder whose flush failed.
    const std::size_t undoFailures = phase == "undo" ? 1 : 0;
    if (undone.filesRestored != 2 || !undone.leftAlone.empty() || undone.failures.size() != undoFailures ||
        !record.Empty()) {
        return 20;
    }
    if (undoFailures == 1 && (undone.failures[0].Path() != fs::canonical(dir).string())) {
        return 21;
    }
    if (ReadAll(paths[0]) != kOld || ReadAll(paths[1]) != kOld) {
        return 22;
    }
    undone = UndoRun(record);
    if (undone.filesRestored != 0 || !undone.leftAlone.empty() || !undone.failures.empty()) {
        return 23;
    }
    return 0;
}

// A folder's flush that fails right after a file was put in place, in a
// batch of a few files: the file is finished all the same.
TEST_F(FaultTest, AFolderFlushFailingAfterAFileIsInPlaceFinishesThatFile) {
    if (const char* phase = RerunScenario()) {
        ::_exit(FolderFlushScenario(phase, std::getenv("VERADIROZ_DIR")));
    }
    const std::string test = "FaultTest.AFolderFlushFailingAfterAFileIsInPlaceFinishesThatFile";
    const std::map<std::string, std::string> env = {{"VERADIROZ_DIR", dir_.Path().string()}};
    const fs::path log = dir_ / "calls.log";
    std::map<std::string, std::string> logged = env;
    logged["VERADIROZ_RERUN"] = "log";
    ASSERT_EQ(RerunUnderShim(test, ShimEnv("fsync", 0, "", log), logged), 0);
    // Each run flushes both copies, then renames a.html, flushes the folder,
    // renames b.html and flushes the folder again.
    std::vector<std::string> calls;
    std::istringstream in(ReadAll(log));
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    fs::remove(log);
    const auto undoFrom = std::find(calls.begin(), calls.end(), "undo");
    ASSERT_NE(undoFrom, calls.end());
    ASSERT_EQ(std::count(undoFrom, calls.end(), "fsync"), 4);
    const long convertFlushes = undoFrom - calls.begin();
    struct Case {
        const char* phase;
        long at;  // the fsync that fails: the folder's, right after a.html's rename
    };
    for (const Case c : {Case{"convert", 3}, Case{"undo", convertFlushes + 3}}) {
        WriteAll(a_, kOld);
        WriteAll(b_, kOld);
        std::map<std::string, std::string> run = env;
        run["VERADIROZ_RERUN"] = c.phase;
        EXPECT_EQ(RerunUnderShim(test, ShimEnv("fsync", c.at, "errno=5"), run), 0) << c.phase;
        EXPECT_EQ(dir_.Leftovers(), std::vector<std::string>{}) << c.phase;
    }
}

// With --backup the original is linked under its backup name before the
// copy is renamed over it; when that rename fails, the backup goes again
// (an older one is put back), so the failed file leaves nothing behind.
TEST_F(FaultTest, AFailedRenameTakesItsBackupBack) {
    for (const bool olderBackup : {false, true}) {
        const std::string name = olderBackup ? "over an older backup" : "no older backup";
        const fs::path backup = a_.string() + ".bak";
        if (olderBackup) {
            WriteAll(backup, "older");
        }
        std::vector<std::string> args = {"convert", "--defaults", "--backup", ".bak", a_.string()};
        // The backup's own rename comes first where no older one is swapped.
        const CliResult r = RunCli(Shimmed(args, ShimEnv("rename", olderBackup ? 1 : 2, "errno=28")));
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.err, AboutA(kFull)) << name;
        EXPECT_EQ(ReadAll(a_), kOld) << name;
        EXPECT_EQ(fs::exists(backup), olderBackup) << name;
        if (olderBackup) {
            EXPECT_EQ(ReadAll(backup), "older") << name;
            fs::remove(backup);
        }
        EXPECT_EQ(dir_.Leftovers(), std::vector<std::string>{}) << name;
    }
}

// A real size limit: writes fail with EFBIG once the converted text reaches
// it (the signal that would kill the process is ignored, as a program that
// handles errors does), also for a page whose copy is sent on its way to
// the disk while it is written.
TEST_F(FaultTest, FileSizeLimitReachedWhileWriting) {
    for (const int lines : {20000, 700000}) {
        SCOPED_TRACE(lines);
        const std::string line = "\xE4\xF6\xFC (c)\r\n";
        const std::string convertedLine = Converted(line);
        std::string big;
        std::string converted;
        for (int i = 0; i < lines; ++i) {
            big += line;
            converted += convertedLine;
        }
        WriteAll(a_, big);
        struct Case {
            rlim_t limit;
            int code;
        };
        for (const Case c : {Case{big.size() / 2, 101}, Case{big.size() + 10, 101}, Case{converted.size(), 0}}) {
            const int result = InChild([&] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{c.limit, c.limit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    return 200;
                }
                try {
                    ConvertFile(a_.string(), MatchRules(DefaultEntries(), WalkOptions{}));
                    return 0;
                } catch (const FileError& e) {
                    return e.Code() == 101 && std::string(e.what()) ==
                                                  "Datei zu gro\xC3\x9F: Gr\xC3\xB6\xC3\x9F"
                                                  "engrenze erreicht"
                               ? 101
                               : 199;
                }
            });
            EXPECT_EQ(result, c.code) << "limit " << c.limit;
            // Compared whole, not printed: a page of megabytes.
            EXPECT_TRUE(ReadAll(a_) == (c.code == 0 ? converted : big)) << "limit " << c.limit;
            EXPECT_EQ(dir_.Leftovers(), std::vector<std::string>{}) << "limit " << c.limit;
            WriteAll(a_, big);
        }
    }
}

// Another program deletes, appends to or replaces the file while it is
// converted: its change wins, and the conversion reports an error rather
// than putting back the old text it read.
TEST_F(FaultTest, FileChangedWhileConverting) {
    struct Case {
        std::string call;
        std::string action;
        int exitCode;
        std::string err;
        std::optional<std::string> a;  // nothing: the file stays deleted
    };
    const std::vector<Case> cases = {
        {"read", "delete", 1, "Datei nicht gefunden.\n", std::nullopt},
        {"stat", "delete", 1, "Datei nicht gefunden.\n", std::nullopt},
        {"read", "append", 1, kDenied, kOld + "changed"},
        {"stat", "append", 1, kDenied, kOld + "changed"},
        {"read", "replace", 1, kDenied, "replaced"},
        {"fsync", "replace", 1, kDenied, "replaced"},
        {"stat", "replace", 1, kDenied, "replaced"},
    };
    for (const auto& c : cases) {
        const std::string name = c.action + " before the first " + c.call;
        const CliResult r = RunCli(Shimmed(Args(), ShimEnv(c.call, 1, c.action, {}, a_)));
        EXPECT_EQ(r.exitCode, c.exitCode) << name;
        EXPECT_EQ(r.err, AboutA(c.err)) << name;
        EXPECT_EQ(fs::exists(a_), c.a.has_value()) << name;
        if (c.a) {
            EXPECT_EQ(ReadAll(a_), *c.a) << name;
        }
        EXPECT_EQ(ReadAll(b_), kOld) << name;
        EXPECT_EQ(dir_.Leftovers(), std::vector<std::string>{}) << name;
        WriteAll(a_, kOld);
    }
}

}  // namespace
}  // namespace veradiroz::robust
