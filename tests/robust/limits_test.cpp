// Runs near the system's limits that one file at a time would pass: a
// nearly full disk, few file descriptors, and one file under two paths.
// Each runs in a child: the mounts in a mount namespace of its own (they
// vanish with it), the limits without touching the test process.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "robust/robust_support.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"
#include "count/chunked_count.h"
#include "files/releaser.h"

// Positioned reads of this program pass through here: while
// failPositionedReads is above zero, that many fail with ENOMEM, as a read
// under memory pressure may. The reads of the counting threads are the only
// ones of the engine that go by offset.
namespace {
std::atomic<int> failPositionedReads{0};
}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    for (int left = failPositionedReads.load(); left > 0;) {
        if (failPositionedReads.compare_exchange_weak(left, left - 1)) {
            errno = ENOMEM;
            return -1;
        }
    }
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, size, offset));
}

namespace veradiroz::robust {
namespace {

// A child's exit status when it cannot set up its mounts.
constexpr int kCannotMount = 77;

// Gives the child a mount namespace of its own, so that nothing it mounts
// is seen outside it.
bool PrivateMounts() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The file error's code, or 0 when the run succeeded.
int ConvertCode(const std::vector<std::string>& paths, const MatchRules& rules, const ConvertControl& control = {}) {
    const ConvertSummary summary = ConvertFiles(paths, rules, control);
    return summary.failures.empty() ? 0 : summary.failures.front().Code();
}

std::string Page(std::size_t bytes) {
    std::string page;
    while (page.size() < bytes) {
        page +=
            "<p>Gr\xF6\xDF"
            "e \xC4rger \xFC"
            "ber Stra\xDF"
            "en (c)</p>\r\n";
    }
    return page;
}

// Eight pages of 300 KB (about 550 KB converted) on a 5 MiB file system:
// one at a time they fit, all copies at once would not.
TEST(Limits, NearlyFullDisk) {
    struct Case {
        const char* name;
        std::uint64_t freeLeft;  // bytes left free before the run, at most
        bool lateRelease;        // replaced originals, with their blocks, are closed only when asked
        int code;                // of the run; 0: every page converted
    };
    const std::vector<Case> cases = {
        {"room for one copy at a time", UINT64_MAX, false, 0},
        {"room for one copy once the originals are freed", UINT64_MAX, true, 0},
        {"no room even for one copy", 64 << 10, false, 101},
    };
    const std::string old = Page(300 << 10);
    for (const auto& c : cases) {
        ScratchDir dir;
        const int result = InChild([&] {
            if (!PrivateMounts() || ::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=5m") != 0) {
                return kCannotMount;
            }
            std::vector<std::string> paths;
            for (int i = 0; i < 8; ++i) {
                paths.push_back(dir.Write("page" + std::to_string(i) + ".html", old).string());
            }
            struct statvfs fsStats {};
            if (::statvfs(dir.Path().c_str(), &fsStats) != 0) {
                return 200;
            }
            const std::uint64_t free = fsStats.f_bavail * fsStats.f_frsize;
            if (free > c.freeLeft) {
                dir.Write("filler", std::string(free - c.freeLeft, 'x'));
            }
            files::Releaser::PauseForTests(c.lateRelease);
            const int code = ConvertCode(paths, MatchRules(DefaultEntries(), true));
            for (const auto& path : paths) {
                const std::string now = ReadAll(path);
                if (code == 0 ? now == old : now != old) {
                    return 201;  // not converted, or changed by a failed run
                }
            }
            if (!dir.Leftovers().empty()) {
                return 202;
            }
            return code;
        });
        if (result == kCannotMount) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount namespaces)";
        }
        EXPECT_EQ(result, c.code) << c.name;
    }
}

// Undo on a nearly full disk puts back every file that fits, names each
// one that does not, and keeps those for a later try.
TEST(Limits, UndoOnANearlyFullDisk) {
    ScratchDir dir;
    const int result = InChild([&] {
        if (!PrivateMounts() || ::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=5m") != 0) {
            return kCannotMount;
        }
        const std::string small = Page(1 << 10);
        const std::string big = Page(1 << 20);
        const std::vector<std::string> paths = {dir.Write("a.html", small).string(), dir.Write("b.html", big).string(),
                                                dir.Write("c.html", small).string()};
        UndoRecord record;
        ConvertControl control;
        control.undo = &record;
        if (ConvertCode(paths, MatchRules(DefaultEntries(), true), control) != 0) {
            return 200;
        }
        struct statvfs fsStats {};
        if (::statvfs(dir.Path().c_str(), &fsStats) != 0) {
            return 201;
        }
        const std::uint64_t free = fsStats.f_bavail * fsStats.f_frsize;
        const fs::path filler = dir.Write("filler", std::string(free - (64 << 10), 'x'));
        UndoSummary undone = UndoRun(record);
        if (undone.filesRestored != 2 || undone.failures.size() != 1 || undone.failures[0].Path() != paths[1] ||
            undone.failures[0].Code() != 101) {
            return 202;
        }
        if (ReadAll(paths[0]) != small || ReadAll(paths[2]) != small || ReadAll(paths[1]) == big) {
            return 203;
        }
        if (record.Size() != 1 || !dir.Leftovers().empty()) {
            return 204;
        }
        fs::remove(filler);
        undone = UndoRun(record);
        if (undone.filesRestored != 1 || !undone.failures.empty() || ReadAll(paths[1]) != big || !record.Empty()) {
            return 205;
        }
        return 0;
    });
    if (result == kCannotMount) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount namespaces)";
    }
    EXPECT_EQ(result, 0);
}

// A count that runs short of memory in its threads walks the page again
// on its own, deciding its encoding as the threads would have: a NUL far
// into a page read as Windows-1252 still makes it no text where text is
// asked for, and every other page counts the same.
TEST(Limits, CountOutOfMemoryInItsThreadsDecidesAsThey) {
    ScratchDir dir;
    std::string page = Page(std::size_t{3} << 20);
    const std::string withNul = page.substr(0, std::size_t{2} << 20) + '\0' + page.substr(std::size_t{2} << 20);
    if (ChunkThreadsFor(page.size()) == 0) {
        GTEST_SKIP() << "one processor: the page is counted without threads";
    }
    MatchRules rules(DefaultEntries(), WalkOptions{}, EncodingChoice::Windows1252);
    const std::uint64_t expected = CountMatches(dir.Write("text.html", page).string(), rules);
    const struct {
        const char* name;
        const std::string& bytes;
        bool textOnly;
        bool refused;
    } cases[] = {
        {"text", page, false, false},
        {"text, text only", page, true, false},
        {"a NUL", withNul, false, false},
        {"a NUL, text only", withNul, true, true},
    };
    for (const auto& c : cases) {
        rules.SetTextOnly(c.textOnly);
        const std::string path = dir.Write("page.html", c.bytes).string();
        for (const int failing : {0, 1}) {
            const std::string name = std::string(c.name) + (failing ? ", out of memory" : "");
            failPositionedReads = failing;
            try {
                const std::uint64_t counted = CountMatches(path, rules);
                EXPECT_FALSE(c.refused) << name << ": counted " << counted;
                EXPECT_EQ(counted, c.bytes == page ? expected
                                                   : CountMatches(path, MatchRules(DefaultEntries(), WalkOptions{},
                                                                                   EncodingChoice::Windows1252)))
                    << name;
            } catch (const FileError& e) {
                EXPECT_TRUE(c.refused) << name << ": " << e.what();
                EXPECT_EQ(e.Fault(), FileFault::EncodingRefused) << name;
            }
            EXPECT_EQ(failPositionedReads.load(), 0) << name << ": the threads read nothing by offset";
            failPositionedReads = 0;
        }
    }
}

// Few descriptors: a batch must not need one for every pending file, and an
// undo record keeps what does not fit in memory instead.
TEST(Limits, FewFileDescriptors) {
    for (const auto& [undo, lateRelease] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        ScratchDir dir;
        std::vector<std::string> paths;
        for (int i = 0; i < 60; ++i) {
            paths.push_back(dir.Write("page" + std::to_string(i) + ".html", "\xE4 " + std::to_string(i)).string());
        }
        const int result = InChild([&] {
            const rlimit limit{32, 32};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                return 200;
            }
            // Replaced originals closed late hold descriptors the batch
            // needs, as when the thread closing them lags behind.
            files::Releaser::PauseForTests(lateRelease);
            UndoRecord record;
            ConvertControl control;
            control.undo = undo ? &record : nullptr;
            if (const int code = ConvertCode(paths, MatchRules(DefaultEntries(), true), control); code != 0) {
                return code;
            }
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (ReadAll(paths[i]) != "&auml; " + std::to_string(i) + "\r\n") {
                    return 201;
                }
            }
            if (undo) {
                const UndoSummary undone = UndoRun(record);
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    if (ReadAll(paths[i]) != "\xE4 " + std::to_string(i)) {
                        return 202;
                    }
                }
                if (undone.filesRestored != paths.size()) {
                    return 203;
                }
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << (undo ? "with undo" : "without undo") << (lateRelease ? ", released late" : "");
    }
}

// The same page under two paths that no reading of the paths unifies: the
// same device and inode, so converted once.
TEST(Limits, OneFileUnderTwoPathsThroughABindMount) {
    ScratchDir dir;
    fs::create_directory(dir / "site");
    fs::create_directory(dir / "mirror");
    const std::string page = dir.Write("site/a.html", "a").string();
    const int result = InChild([&] {
        if (!PrivateMounts() ||
            ::mount((dir / "site").c_str(), (dir / "mirror").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return kCannotMount;
        }
        // "a-->ab" is not idempotent, so a second pass would show.
        const MatchRules rules(std::vector<std::string>{"a-->ab"}, false);
        const int code = ConvertCode({page, (dir / "mirror/a.html").string()}, rules);
        return code != 0 ? code : ReadAll(page) == "ab\r\n" ? 0 : 201;
    });
    if (result == kCannotMount) {
        GTEST_SKIP() << "cannot bind mount here (needs root and mount namespaces)";
    }
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace veradiroz::robust
