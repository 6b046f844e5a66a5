/*
 * Runs the command-line program and pieces of test code in child processes and brings back their
 * exit status, signal and output. A run is described first by Plain or by Shimmed with ShimEnv's
 * settings; RunCli then forks, executes it and polls until it ends. PausedRun puts RunCli on its
 * own thread and talks to the child through two FIFOs, so a test calls WaitForPause, acts, then
 * calls Finish, which joins the thread. ScratchDir holds the files all this needs.
 */
#include "robust/robust_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/reference_walk.h"
#include "engine/test_support.h"
#include "files/single_file.h"
#include "veradiroz/entries.h"
#include "veradiroz/file_error.h"
#include "veradiroz/files.h"

extern char** environ;

namespace veradiroz::robust {

// A file that cannot be opened gives an empty string, not an error, so RunCli reports empty output
// when its child failed before creating the files.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings write errors out while they can still be reported; the stream's
    // destructor would swallow them. A failed open ends here too, because the stream stays in its
    // failed state.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

ScratchDir::ScratchDir(const fs::path& base) {
    std::string tmpl = (base / "veradiroz-robust-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so tmpl must be writable and holds the real folder name
    // afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp in " + base.string() + ": " + std::strerror(errno));
    }
    path_ = tmpl;
    // mkdtemp creates the folder for its owner alone; without this, a child that InChild moved to
    // another user could not work in it.
    fs::permissions(path_, fs::perms::all);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A test may have taken permissions away; give them back to clean up.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Rights are added before the iterator steps on, which is when it descends into the
        // folder. Links are skipped because changing permissions follows them and could reach a
        // folder outside this one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

fs::path ScratchDir::Write(const std::string& name, const std::string& bytes) const {
    const fs::path path = path_ / name;
    WriteAll(path, bytes);
    return path;
}

std::vector<std::string> ScratchDir::Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(path_)) {
        names.push_back(fs::relative(e.path(), path_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ScratchDir::Leftovers() const {
    std::vector<std::string> left;
    for (const auto& name : Names()) {
        if (name.find(".veradiroz-") != std::string::npos) {
            left.push_back(name);
        }
    }
    return left;
}

CliResult RunCli(const CliRun& run) {
    ScratchDir io;
    const std::string outPath = (io / "out").string();
    const std::string errPath = (io / "err").string();

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        // An entry without an equals sign becomes a key with an empty value.
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    // The run's settings replace inherited ones of the same name. The shim's LD_PRELOAD is set
    // after them and so wins over both.
    for (const auto& [key, value] : run.env) {
        env[key] = value;
    }
    if (run.withShim) {
        env["LD_PRELOAD"] = VERADIROZ_FAULT_SHIM_PATH;
        // A sanitized program wants its runtime first in the list of libraries.
        env["ASAN_OPTIONS"] += (env["ASAN_OPTIONS"].empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    }
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : env) {
        envStrings.push_back(key + "=" + value);
    }
    // These pointers lead into envStrings, which must not change until the exec. Both arrays are
    // built before the fork because PausedRun calls this from a second thread, and a child forked
    // from a threaded process should not allocate memory before it executes.
    std::vector<char*> envp;
    for (auto& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {VERADIROZ_CLI_PATH};
    argStrings.insert(argStrings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Output goes to files instead of pipes, so the child cannot block on a full pipe while
        // the parent only polls. Exit code 126 means this setup failed, 127 that the exec did;
        // _exit keeps the child from running the test program's own exit handlers.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        if (run.cwd && ::chdir(run.cwd->c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    CliResult result;
    int status = 0;
    bool killed = false;
    // Polling lets one loop watch both time limits. After a kill it keeps going until waitpid has
    // collected the child, so status is always filled in and no zombie stays behind.
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // A planned kill is not a timeout: with killAfter at 500 microseconds and the default
        // timeout, the child gets SIGKILL and timedOut stays false, since killed blocks the second
        // check.
        if (!killed && run.killAfter && elapsed >= *run.killAfter) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (!killed && elapsed >= run.timeout) {
            ::kill(pid, SIGKILL);
            killed = true;
            result.timedOut = true;
        }
        // The shorter sleep makes a planned kill land closer to the requested moment.
        std::this_thread::sleep_for(std::chrono::microseconds(run.killAfter ? 20 : 200));
    }
    // The status decides, not the killed flag: a child that exited just before SIGKILL arrived
    // still reports its exit code.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

CliRun Plain(std::vector<std::string> args) {
    CliRun run;
    run.args = std::move(args);
    return run;
}

CliRun Shimmed(std::vector<std::string> args, std::map<std::string, std::string> shimEnv) {
    CliRun run = Plain(std::move(args));
    run.env = std::move(shimEnv);
    run.withShim = true;
    return run;
}

// Empty arguments leave their setting out, and at = 0 leaves out the action as well. An empty call
// with at = 0 and a log path therefore sets VERADIROZ_FAULT_LOG alone.
std::map<std::string, std::string> ShimEnv(const std::string& call, long at, const std::string& action,
                                           const fs::path& log, const fs::path& path) {
    std::map<std::string, std::string> env;
    if (!call.empty()) {
        env["VERADIROZ_FAULT_CALL"] = call;
    }
    if (at > 0) {
        env["VERADIROZ_FAULT_AT"] = std::to_string(at);
        env["VERADIROZ_FAULT_ACTION"] = action;
    }
    if (!log.empty()) {
        env["VERADIROZ_FAULT_LOG"] = log.string();
    }
    if (!path.empty()) {
        env["VERADIROZ_FAULT_PATH"] = path.string();
    }
    return env;
}

int InChild(const std::function<int()>& fn, std::optional<uid_t> asUser, const std::vector<gid_t>& groups) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once the user id is dropped, the process may no longer change its
        // groups. The group id takes the same number as the user id.
        if (asUser && (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(*asUser, *asUser, *asUser) != 0 ||
                       ::setresuid(*asUser, *asUser, *asUser) != 0)) {
            ::_exit(250);
        }
        int code = 251;
        try {
            // Only the low eight bits reach the parent, so 256 would read as 0. fn should also
            // keep clear of 250 (dropping rights failed) and 252 (it threw).
            code = fn();
        } catch (...) {
            // An exception must not leave the child, or a second copy of the test program would
            // carry on with the remaining tests.
            code = 252;
        }
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RerunUnderShim(const std::string& test, std::map<std::string, std::string> shimEnv,
                   const std::map<std::string, std::string>& env) {
    // insert keeps keys that exist, so shimEnv wins over env where both set the same name.
    shimEnv.insert(env.begin(), env.end());
    shimEnv["LD_PRELOAD"] = VERADIROZ_FAULT_SHIM_PATH;
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Extends this process's own options, so "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0"; a value passed in shimEnv is replaced.
    shimEnv["ASAN_OPTIONS"] =
        (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
    const std::string filter = "--gtest_filter=" + test;
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [key, value] : shimEnv) {
            ::setenv(key.c_str(), value.c_str(), 1);
        }
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
        }
        ::execl("/proc/self/exe", "robust_tests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(253);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* RerunScenario() { return std::getenv("VERADIROZ_RERUN"); }

}  // namespace veradiroz::robust

namespace veradiroz::robust {

// Creates pause.paused and pause.go, then starts the run. base_ is built from fifos_, so fifos_
// has to be declared before it.
PausedRun::PausedRun(std::vector<std::string> args, const std::string& call, long at,
                     const std::map<std::string, std::string>& extraShim)
    : base_(fifos_ / "pause") {
    for (const char* end : {".paused", ".go"}) {
        const std::string fifo = base_.string() + end;
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo " + fifo + ": " + std::strerror(errno));
        }
    }
    // Open before the run starts, so that the shim's open for writing never
    // waits for the test.
    paused_ = ::open((base_.string() + ".paused").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (paused_ < 0) {
        throw std::runtime_error("cannot open the pause FIFO");
    }
    std::map<std::string, std::string> shim = ShimEnv(call, at, "pause", {}, base_);
    shim.insert(extraShim.begin(), extraShim.end());
    CliRun run = Shimmed(std::move(args), std::move(shim));
    // The run is captured by value because the constructor returns while the thread still uses it.
    runner_ = std::thread([this, run] {
        result_ = RunCli(run);
        // Set only after result_ is stored; Finish reads result_ after the join, so it needs no
        // lock.
        ended_ = true;
    });
}

PausedRun::~PausedRun() {
    // A test that returns early still releases and joins its run here; destroying a joinable
    // thread would end the whole program.
    if (runner_.joinable()) {
        static_cast<void>(Finish());
    }
    ::close(paused_);
}

bool PausedRun::WaitForPause() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in steps of 100 ms so that a run ending without a pause is noticed through ended_.
        pollfd p{paused_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
            char byte = 0;
            // Takes the byte out of the FIFO, so a second call waits for another one.
            if (::read(paused_, &byte, 1) == 1) {
                return true;
            }
        }
        if (ended_) {
            return false;
        }
    }
    return false;
}

CliResult PausedRun::Finish() {
    // The shim opens its end of the FIFO once it waits; until then a
    // non-blocking open for writing fails. A run that never pauses ends.
    while (!ended_) {
        const int fd = ::open((base_.string() + ".go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            static_cast<void>(::write(fd, "g", 1));
            ::close(fd);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Finish works once per object: joining a second time throws.
    runner_.join();
    return result_.value_or(CliResult{});
}

std::string Converted(const std::string& old) {
    // The defaults end on every page; the step limit is only a guard
    // against entry lists that never do, so it scales with the page.
    const auto converted = reference::Convert(old, testing::AsCp1252(DefaultEntries()), WalkOptions{},
                                              std::max<std::uint64_t>(10'000'000, 4 * (old.size() + 1)));
    if (!converted) {
        throw std::logic_error("the reference walk did not end");
    }
    return *converted;
}

// Built on the first call and kept until the program ends, so the reference stays valid.
const MatchRules& Defaults() {
    static const MatchRules rules(DefaultEntries(), WalkOptions{});
    return rules;
}

// Only FileError becomes a code; other exceptions pass through, and InChild turns them into 252.
int ConvertCode(const std::filesystem::path& path) {
    try {
        ConvertFile(path.string(), Defaults());
        return 0;
    } catch (const FileError& e) {
        return e.Code();
    }
}

}  // namespace veradiroz::robust
