// A conversion killed at any moment leaves every file wholly old or wholly
// new: killed right before each of its file system calls in turn, before
// each chosen rename of a 40-file batch, and at random moments while it
// converts those 40 files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <iostream>
#include <set>
#include <sstream>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "robust/robust_support.h"
#include "veradiroz/entries.h"

namespace veradiroz::robust {
namespace {

// A page with something to convert on every line. Converting its new text
// again changes nothing, so a file is either old or new, never in between.
std::string Page(int seed, std::size_t lines) {
    std::ostringstream s;
    for (std::size_t i = 0; i < lines; ++i) {
        s << "<p>Gr\xF6\xDF"
             "e "
          << seed << '.' << i
          << " (c) \xC4rger \xFC"
             "ber Stra\xDF"
             "en</p>"
          << (i % 3 == 0 ? "\n" : "\r\n") << "<!-- \xE4 -->";
    }
    return s.str();
}

struct TrackedFile {
    std::string name;   // as given to the CLI, relative to the folder
    fs::path contents;  // where the bytes live (a link's target)
    std::string old;
    std::string now;  // the converted text
};

class CrashTest : public ::testing::Test {
protected:
    void Add(const std::string& name, const std::string& old, const std::string& contentsName = {}) {
        const std::string where = contentsName.empty() ? name : contentsName;
        files_.push_back({name, dir_ / where, old, Converted(old)});
        WriteAll(dir_ / where, old);
    }
    void ResetAll() {
        for (const auto& leftover : dir_.Leftovers()) {
            fs::remove(dir_ / leftover);
        }
        for (const auto& f : files_) {
            WriteAll(f.contents, f.old);
        }
    }
    std::vector<std::string> Args() const {
        std::vector<std::string> args = {"convert", "--defaults"};
        for (const auto& f : files_) {
            args.push_back((dir_ / f.name).string());
        }
        return args;
    }
    // The number of files that hold their new text; fails the test for a
    // file that holds neither text or is gone.
    int CheckEachFileOldOrNew(const std::string& when) const {
        int converted = 0;
        for (const auto& f : files_) {
            if (!fs::exists(f.contents)) {
                ADD_FAILURE() << f.name << " is gone " << when;
                continue;
            }
            const std::string bytes = ReadAll(f.contents);
            if (bytes == f.now && bytes != f.old) {
                ++converted;
            } else if (bytes != f.old) {
                ADD_FAILURE() << f.name << " is half converted " << when << " (" << bytes.size() << " bytes, old "
                              << f.old.size() << ", new " << f.now.size() << ")";
            }
        }
        return converted;
    }

    ScratchDir dir_;
    std::vector<TrackedFile> files_;
};

TEST_F(CrashTest, KilledBeforeEveryFileSystemCall) {
    fs::create_directory(dir_ / "real");
    Add("a.html",
        "Gr\xF6\xDF"
        "e (c) 2000\n<!-- \xE4 -->\xE4");
    Add("link.html", Page(1, 3), "real/b.html");
    fs::create_symlink("real/b.html", dir_ / "link.html");
    Add("big.html", Page(2, 18000));  // about 1.3 MB: several reads and writes
    Add("d.html", "\xDC\r");
    fs::permissions(dir_ / "a.html", fs::perms(0640));
    const auto names = dir_.Names();

    const fs::path log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".log");
    const CliResult clean = RunCli(Shimmed(Args(), ShimEnv("", 0, "", log)));
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(CheckEachFileOldOrNew("after a clean run"), 4);
    std::vector<std::string> calls;
    {
        std::istringstream in(ReadAll(log));
        for (std::string line; std::getline(in, line);) {
            calls.push_back(line);
        }
        fs::remove(log);
    }
    ASSERT_EQ(std::count(calls.begin(), calls.end(), "rename"), 4) << "the shim must see the conversion's calls";
    ResetAll();

    std::set<int> convertedCounts;
    for (long n = 1; n <= static_cast<long>(calls.size()) + 1; ++n) {
        const std::string when = "after a kill before call " + std::to_string(n) + " (" +
                                 (n <= static_cast<long>(calls.size()) ? calls[n - 1] : "none") + ")";
        const CliResult r = RunCli(Shimmed(Args(), ShimEnv("", n, "kill")));
        if (n <= static_cast<long>(calls.size())) {
            EXPECT_EQ(r.signal, SIGKILL) << when;
        } else {
            EXPECT_EQ(r.exitCode, 0) << when << ": " << r.err;
        }
        convertedCounts.insert(CheckEachFileOldOrNew(when));
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.html")) << when;
        EXPECT_EQ(fs::status(dir_ / "a.html").permissions(), fs::perms(0640)) << when;
        auto now = dir_.Names();
        EXPECT_LE(dir_.Leftovers().size(), 1u) << when;
        for (const auto& leftover : dir_.Leftovers()) {
            now.erase(std::find(now.begin(), now.end(), leftover));
        }
        EXPECT_EQ(now, names) << when;
        ResetAll();
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(convertedCounts, (std::set<int>{0, 1, 2, 3, 4})) << "the kills must fall all through the run";
}

// Data reaches the disk before the new name does, and the new name is made
// lasting too: a power cut cannot leave an empty or partial file under the
// original name.
TEST_F(CrashTest, FlushesTheDataBeforeTheRenameAndTheFolderAfterIt) {
    Add("a.html", Page(3, 10));
    const fs::path log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".log");
    const CliResult r = RunCli(Shimmed(Args(), ShimEnv("", 0, "", log)));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> calls;
    std::istringstream in(ReadAll(log));
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    fs::remove(log);
    const auto at = [&](const std::string& name, std::size_t from = 0) {
        return static_cast<std::size_t>(std::find(calls.begin() + static_cast<long>(from), calls.end(), name) -
                                        calls.begin());
    };
    const std::size_t temp = at("open_tmpfile");
    const std::size_t rename = at("rename");
    ASSERT_LT(rename, calls.size());
    const auto lastWrite = static_cast<std::size_t>(
        calls.rend() - std::find(calls.rbegin() + static_cast<long>(calls.size() - rename), calls.rend(), "write"));
    EXPECT_LT(temp, lastWrite);
    EXPECT_LT(at("fsync", lastWrite), at("link", lastWrite)) << "the copy must be flushed before it gets a name";
    EXPECT_LT(at("link", lastWrite), rename);
    EXPECT_LT(at("fsync", rename), calls.size()) << "the folder must be flushed after the rename";
}

class FortyFiles : public CrashTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            Add("page" + std::to_string(i) + ".html", Page(i, 100 + 10 * static_cast<std::size_t>(i)));
        }
        names_ = dir_.Names();
    }
    // What must hold after any kill: every file wholly old or new (checked
    // by CheckEachFileOldOrNew), every name kept, and at most one stray copy,
    // which is removed. Gives the number of converted files.
    int CheckAfterKill(const std::string& when, std::size_t& strays) {
        const int converted = CheckEachFileOldOrNew(when);
        auto now = dir_.Names();
        const auto leftovers = dir_.Leftovers();
        // Copies have no name until right before their rename, so a kill
        // leaves at most the one being put in place.
        EXPECT_LE(leftovers.size(), 1u) << when;
        strays += leftovers.size();
        for (const auto& leftover : leftovers) {
            now.erase(std::find(now.begin(), now.end(), leftover));
            fs::remove(dir_ / leftover);
        }
        EXPECT_EQ(now, names_) << when;
        return converted;
    }

    std::vector<std::string> names_;
};

// Files are replaced together at the end of a batch, so only a kill among
// the renames leaves some files old and some new. Aimed at the k-th rename,
// it must leave exactly the k-1 files renamed before it converted.
TEST_F(FortyFiles, KilledAtTheKthRename) {
    std::size_t strays = 0;
    for (const long k : {1L, 2L, 3L, 13L, 20L, 39L, 40L}) {
        const std::string when = "after a kill before rename " + std::to_string(k);
        const CliResult r = RunCli(Shimmed(Args(), ShimEnv("rename", k, "kill")));
        EXPECT_EQ(r.signal, SIGKILL) << when << ": " << r.err;
        EXPECT_EQ(CheckAfterKill(when, strays), k - 1) << when;
        ResetAll();
        if (HasFailure()) {
            break;
        }
    }
}

// Kills at random moments of a whole run; whatever they hit, nothing is lost.
// Where they fall depends on how busy the machine is, so only what must hold
// after every kill is asserted; how many fell among the renames is reported.
TEST_F(FortyFiles, RandomKills) {
    // The median of three clean runs, so that one slow start does not send
    // most kills past the end of the run.
    std::vector<std::chrono::microseconds> runs;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const CliResult clean = RunCli(Plain(Args()));
        runs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
        ASSERT_EQ(clean.exitCode, 0) << clean.err;
        ASSERT_EQ(CheckEachFileOldOrNew("after a clean run"), 40);
        ResetAll();
    }
    std::sort(runs.begin(), runs.end());
    const auto full = runs[1];

    // After kills spread over the whole run the rest follow a staircase:
    // later after a kill that left every file old, earlier after one that
    // came too late, which keeps them near the renames when the machine
    // allows.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<long> spread(0, full.count() * 11 / 10);
    constexpr int kSpreadRounds = 100;
    long aim = full.count() * 9 / 10;
    long step = std::max(full.count() / 50, 100L);
    int lastMove = 0;
    int mixed = 0;
    int kills = 0;
    std::size_t strays = 0;
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        CliRun run = Plain(Args());
        run.killAfter = std::chrono::microseconds(round < kSpreadRounds ? spread(rng) : std::max(aim, 0L));
        kills += RunCli(run).signal == SIGKILL;
        const std::string when = "after the kill of round " + std::to_string(round) + " at " +
                                 std::to_string(run.killAfter->count()) + " us";
        const int converted = CheckAfterKill(when, strays);
        mixed += converted > 0 && converted < 40;
        if (round >= kSpreadRounds && (converted == 0 || converted == 40)) {
            const int move = converted == 0 ? 1 : -1;
            if (move != lastMove && lastMove != 0) {
                step = std::max(step * 3 / 4, 20L);
            }
            aim += move * step;
            lastMove = move;
        }
        if (converted > 0) {
            ResetAll();
        }
    }
    EXPECT_LE(strays, static_cast<std::size_t>(kills));
    RecordProperty("kills", kills);
    RecordProperty("strays", static_cast<int>(strays));
    RecordProperty("mixed", mixed);
    std::cout << kills << " kills left " << strays << " stray files; " << mixed
              << " left some files old and some new (a full run takes " << full.count() << " us)\n";
}

}  // namespace
}  // namespace veradiroz::robust
