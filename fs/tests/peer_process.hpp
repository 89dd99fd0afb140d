#pragma once

// Runs an installed peer tool (binutils for m68k, qemu, Hatari) from a test:
// finds it on PATH, starts it with extra environment variables and collects
// its exit status and everything it printed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fs/tests/scratch_dir.hpp"

extern char** environ;

namespace fs::testing {

// The full path of a program found on PATH; empty when there is none.
inline std::string find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = std::string(dir) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

struct PeerResult {
    bool started = false;
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs argv[0] (looked up on PATH) with argv, the process environment plus
// `env` ("NAME=value" entries replace the inherited ones), standard input
// from /dev/null and both output streams into a file of `dir`.
inline PeerResult run_peer(const std::vector<std::string>& argv, const ScratchDir& dir,
                           const std::vector<std::string>& env = {}) {
    PeerResult result;
    if (argv.empty()) return result;
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry = *e;
        bool replaced = false;
        for (const std::string& extra : env) {
            const std::size_t eq = extra.find('=');
            if (entry.substr(0, entry.find('=') + 1) == std::string_view(extra).substr(0, eq + 1)) {
                replaced = true;
            }
        }
        if (!replaced) environment.emplace_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const std::string output_path = dir / "peer-output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    result.started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.output = dir.read("peer-output.txt");
    return result;
}

// Runs a GEMDOS program under Hatari without TOS and gives its Pterm code
// (-1 when Hatari did not end normally). `machine` picks the machine
// ("tt" for the 68020 and later); empty keeps Hatari's ST.
inline int run_in_hatari(const ScratchDir& dir, const std::string& program,
                         const std::string& machine = {}) {
    dir.mkdir("hatari-home");
    std::vector<std::string> argv{"timeout", "60", "hatari"};
    if (!machine.empty()) {
        argv.insert(argv.end(), {"--machine", machine});
    }
    argv.insert(argv.end(), {"--tos", "none", "--confirm-quit", "no", "--sound", "off",
                             "--log-level", "error", "--fast-forward", "yes", "--run-vbls",
                             "500", program});
    const PeerResult run = run_peer(argv, dir,
                                    {"HOME=" + (dir / "hatari-home"), "SDL_VIDEODRIVER=dummy",
                                     "SDL_AUDIODRIVER=dummy"});
    return run.exit_code;
}

}  // namespace fs::testing

// Skips the running test, with the package to install, when a peer tool is
// missing from PATH.
#define SKIP_WITHOUT_PEER(tool, package)                                                  \
    if (::fs::testing::find_on_path(tool).empty()) {                                      \
        GTEST_SKIP() << (tool) << " is not installed (package " << (package)              \
                     << "); skipping the peer check";                                     \
    }
