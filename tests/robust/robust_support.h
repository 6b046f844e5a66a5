// What the robustness tests share: a scratch folder, running the CLI (with
// the fault shim preloaded when asked), and running code as another user.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "veradiroz/matching.h"

namespace veradiroz::robust {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path);
void WriteAll(const fs::path& path, const std::string& bytes);

// A fresh folder under base (the system's temporary folder by default),
// removed with everything in it at the end. Others may write in it, so that
// tests running as another user can work there.
class ScratchDir {
public:
    explicit ScratchDir(const fs::path& base = fs::temp_directory_path());
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const fs::path& Path() const { return path_; }
    [[nodiscard]] fs::path operator/(const std::string& name) const { return path_ / name; }
    fs::path Write(const std::string& name, const std::string& bytes) const;
    // Names in the folder and its subfolders, relative, sorted.
    [[nodiscard]] std::vector<std::string> Names() const;
    // Names of temporary files the conversion left behind.
    [[nodiscard]] std::vector<std::string> Leftovers() const;

private:
    fs::path path_;
};

struct CliRun {
    std::vector<std::string> args;           // after the program name
    std::map<std::string, std::string> env;  // added to the test's environment
    std::optional<fs::path> cwd;
    bool withShim = false;
    std::chrono::milliseconds timeout{60000};
    // Sends SIGKILL after this long when set.
    std::optional<std::chrono::microseconds> killAfter;
};

struct CliResult {
    int exitCode = -1;  // -1 unless the program exited
    int signal = 0;     // the signal that ended it, 0 if none
    bool timedOut = false;
    std::string out;
    std::string err;
};

CliResult RunCli(const CliRun& run);

// A run of the CLI as it stands, and one with the fault shim and its settings.
CliRun Plain(std::vector<std::string> args);
CliRun Shimmed(std::vector<std::string> args, std::map<std::string, std::string> shimEnv);

// The fault shim's settings for one run: disturb the at-th call named call
// (any call when empty) with action; log every counted call to log.
std::map<std::string, std::string> ShimEnv(const std::string& call, long at, const std::string& action,
                                           const fs::path& log = {}, const fs::path& path = {});

// Runs fn in a forked child and gives its exit status (-1 when it did not
// exit normally). With asUser, the child first drops to that user and group
// (and, of extra groups, only `groups`); root ignores permission bits, so
// that is how the permission cases are made real.
int InChild(const std::function<int()>& fn, std::optional<uid_t> asUser = std::nullopt,
            const std::vector<gid_t>& groups = {});

// Runs the test named test (Suite.Name) of this program again in a child
// process with the fault shim preloaded, shimEnv and env set; the test finds
// itself there through RerunScenario(), does its work and exits with a code,
// which this gives (-1 when the child did not exit). Its output is dropped.
int RerunUnderShim(const std::string& test, std::map<std::string, std::string> shimEnv,
                   const std::map<std::string, std::string>& env);
// In a test run by RerunUnderShim: the value of VERADIROZ_RERUN; null otherwise.
const char* RerunScenario();

// A run of the CLI under the fault shim that stops right before the at-th
// call named call, until the test has done what it wants to do at exactly
// that point. Waiting is bounded by the run's timeout, never timed.
class PausedRun {
public:
    // extraShim: more of the shim's settings (VERADIROZ_FAULT_IGNORE ...).
    PausedRun(std::vector<std::string> args, const std::string& call, long at,
              const std::map<std::string, std::string>& extraShim = {});
    ~PausedRun();
    PausedRun(const PausedRun&) = delete;
    PausedRun& operator=(const PausedRun&) = delete;

    // True once the CLI waits at the call; false when it ended first.
    bool WaitForPause();
    // Lets the CLI go on (once it waits, if it ever does) and gives its result.
    CliResult Finish();

private:
    ScratchDir fifos_;
    fs::path base_;
    int paused_ = -1;
    std::optional<CliResult> result_;
    std::thread runner_;
    std::atomic<bool> ended_{false};
};

inline constexpr uid_t kNobody = 65534;

inline const std::string kDenied = "Dateizugriff verweigert.\n";

// What the default entries make of a Windows-1252 page, by the literal walk.
std::string Converted(const std::string& old);
// The default entries with the default options.
const MatchRules& Defaults();
// The classic code of the file error converting path with the defaults
// raises; 0 when it converts.
int ConvertCode(const std::filesystem::path& path);

}  // namespace veradiroz::robust
