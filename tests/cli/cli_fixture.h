// Runs the built veradiroz-cli as a separate process, as scripts do, in a
// fresh temporary folder, and collects its status and both outputs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder_test.h"

extern char** environ;

namespace veradiroz::testing {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public TempFolderTest {
protected:
    CliResult Run(const std::vector<std::string>& args) { return RunProgram(VERADIROZ_CLI_PATH, args); }

    // The program as the unprivileged user 65534 when we are root, who
    // ignores permission bits.
    CliResult RunUnprivileged(const std::vector<std::string>& args) {
        if (::geteuid() != 0) {
            return Run(args);
        }
        std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", VERADIROZ_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram("/usr/bin/setpriv", all);
    }

    CliResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
        const std::filesystem::path outPath = dir_ / ".out";
        const std::filesystem::path errPath = dir_ / ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        CliResult r;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = ReadBytes(outPath);
        r.err = ReadBytes(errPath);
        std::filesystem::remove(outPath);
        std::filesystem::remove(errPath);
        return r;
    }
};

}  // namespace veradiroz::testing
