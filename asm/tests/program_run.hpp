#pragma once

// Runs the built program as a child in a given folder, standard input from
// /dev/null, and collects both streams and the exit status.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

inline std::string drain_fd(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Standard error is read after standard output closes: a run that fills
// the error pipe must be kept small by the test.
inline ChildRun run_program_in(const std::string& folder, std::vector<std::string> words) {
    std::vector<std::string> args{RE_ROV_PROGRAM};
    args.insert(args.end(), words.begin(), words.end());
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildRun run;
    run.out = drain_fd(out[0]);
    run.err = drain_fd(err[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}

}  // namespace asm_tool::test
