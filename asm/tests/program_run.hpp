#pragma once

// Runs the built program as a child in a given folder, standard input from
// /dev/null, and collects both streams and the exit status.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace asm_tool::test {

struct ChildRun {
    int status = 0;
    std::string out;
    std::string err;

    int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
};

// Where the child's standard output goes: a pipe the run reads, a pipe
// whose reader is already gone, or a device that is always full.
enum class StdoutTo : std::uint8_t { Pipe, ClosedPipe, DevFull };

// Both pipes are read as they fill, so that a run writing much to one
// stream never waits on the other. A descriptor of -1 is not read.
inline void drain_both(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* texts[2] = {&out, &err};
    int open = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// The program with `words`, in `folder` when one is named.
inline ChildRun run_program_in(const std::string& folder, std::vector<std::string> words,
                               StdoutTo target = StdoutTo::Pipe) {
    std::vector<std::string> args{RE_ROV_PROGRAM};
    args.insert(args.end(), words.begin(), words.end());
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    if (target == StdoutTo::ClosedPipe) {
        ::close(out[0]);
        out[0] = -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        if (target == StdoutTo::DevFull) {
            ::dup2(::open("/dev/full", O_WRONLY), 1);
        } else {
            ::dup2(out[1], 1);
        }
        ::dup2(err[1], 2);
        if (out[0] >= 0) ::close(out[0]);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildRun run;
    drain_both(out[0], err[0], run.out, run.err);
    ::waitpid(child, &run.status, 0);
    return run;
}

}  // namespace asm_tool::test
