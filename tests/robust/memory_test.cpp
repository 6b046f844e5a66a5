// Undo running out of memory at any allocation, after a file could not be
// put back: whatever it did not finish stays in the record for another try.
// This program fails an allocation on demand, so it is a program of its own.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <sstream>

#include "robust/robust_support.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

namespace {

// The allocation (from 0) that fails once; none while negative.
std::atomic<long> failingAllocation{-1};

}  // namespace

void* operator new(std::size_t size) {
    if (failingAllocation.load(std::memory_order_relaxed) >= 0 && failingAllocation.fetch_sub(1) == 0) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Every form that ends in the delete below, so that they all pair malloc and free.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }

namespace veradiroz::robust {
namespace {

const std::string kOld =
    "Gr\xF6\xDF"
    "e (c)\n";
constexpr int kNothingFailed = 100;

// Converts a.html and b.html of dir undoably, then undoes the run with the
// allocation numbered `failing` failing; "log" runs without a failure and
// marks in the shim's log where the undo begins. Undo tried again must then
// put back everything.
int Scenario(const std::string& failing, const fs::path& dir) {
    const std::vector<std::string> paths = {(dir / "a.html").string(), (dir / "b.html").string()};
    UndoRecord record;
    ConvertControl control;
    control.undo = &record;
    const ConvertSummary converted = ConvertFiles(paths, MatchRules(DefaultEntries(), WalkOptions{}), control);
    if (converted.filesWritten != 2 || record.Size() != 2) {
        return 10;
    }
    if (failing == "log") {
        const int log = ::open(std::getenv("VERADIROZ_FAULT_LOG"), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (log < 0 || ::write(log, "undo\n", 5) != 5) {
            return 11;
        }
        ::close(log);
        return UndoRun(record).failures.size() == 0 ? 0 : 12;
    }
    failingAllocation = std::stol(failing);
    try {
        static_cast<void>(UndoRun(record));
    } catch (const std::bad_alloc&) {
    }
    const bool failed = failingAllocation < 0;
    failingAllocation = -1;
    // The full disk comes in the first undo that flushes a copy: this one,
    // or the next when memory ran out before.
    for (int again = 0; again < 2 && !record.Empty(); ++again) {
        static_cast<void>(UndoRun(record));
    }
    if (!record.Empty()) {
        return 20;
    }
    if (ReadAll(paths[0]) != kOld || ReadAll(paths[1]) != kOld) {
        return 21;
    }
    return failed ? 0 : kNothingFailed;
}

TEST(UndoOutOfMemory, KeepsWhatItDidNotFinish) {
    if (const char* failing = RerunScenario()) {
        ::_exit(Scenario(failing, std::getenv("VERADIROZ_DIR")));
    }
    const std::string test = "UndoOutOfMemory.KeepsWhatItDidNotFinish";
    ScratchDir dir;
    dir.Write("a.html", kOld);
    dir.Write("b.html", kOld);
    const fs::path log = dir / "calls.log";
    std::map<std::string, std::string> env = {{"VERADIROZ_DIR", dir.Path().string()}, {"VERADIROZ_RERUN", "log"}};
    ASSERT_EQ(RerunUnderShim(test, ShimEnv("fsync", 0, "", log), env), 0);
    std::vector<std::string> calls;
    std::istringstream in(ReadAll(log));
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    const auto undoFrom = std::find(calls.begin(), calls.end(), "undo");
    ASSERT_NE(undoFrom, calls.end());
    // The undo's first flush, that of a.html's copy, finds the disk full.
    const long full = (undoFrom - calls.begin()) + 1;
    for (long failing = 0;; ++failing) {
        dir.Write("a.html", kOld);
        dir.Write("b.html", kOld);
        env["VERADIROZ_RERUN"] = std::to_string(failing);
        const int result = RerunUnderShim(test, ShimEnv("fsync", full, "errno=28"), env);
        if (result == kNothingFailed) {
            break;
        }
        ASSERT_EQ(result, 0) << "allocation " << failing << " failing";
    }
}

}  // namespace
}  // namespace veradiroz::robust
