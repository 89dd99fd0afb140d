// Runs of the built program, where a capture inside the process would
// change what is tested: the real console streams, closed pipes and full
// devices.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace {

enum class StdoutTo : std::uint8_t { Pipe, ClosedPipe, DevFull };

struct ProgramRun {
    int status = 0;
    std::string out;
    std::string err;
};

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

ProgramRun run_program(std::vector<std::string> words, StdoutTo target = StdoutTo::Pipe) {
    std::vector<std::string> args{RE_ROV_PROGRAM};
    args.insert(args.end(), words.begin(), words.end());
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    if (target == StdoutTo::ClosedPipe) ::close(out[0]);

    const pid_t child = ::fork();
    if (child == 0) {
        if (target == StdoutTo::DevFull) {
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, 1);
        } else {
            ::dup2(out[1], 1);
        }
        ::dup2(err[1], 2);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        if (target != StdoutTo::ClosedPipe) ::close(out[0]);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    if (target != StdoutTo::ClosedPipe) run.out = drain(out[0]);
    run.err = drain(err[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}

TEST(Program, VersionOnStandardOutput) {
    const ProgramRun run = run_program({"--version"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, "re-rov 0.9.11\n");
    EXPECT_EQ(run.err, "");
}

TEST(Program, AClosedReaderIsNoFailure) {
    const ProgramRun run = run_program({"--version"}, StdoutTo::ClosedPipe);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.err, "");
}

TEST(Program, AFullDeviceFailsTheRun) {
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--version"},
                                                  {"--json", "--version"},
                                                  {"--list-warnings"},
                                                  {"-h"}}) {
        SCOPED_TRACE(words.front());
        const ProgramRun run = run_program(words, StdoutTo::DevFull);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        EXPECT_TRUE(run.err.starts_with("re-rov: error: failed to write to stdout: ")) << run.err;
    }
}

TEST(Program, MastheadGoesToStandardError) {
    const ProgramRun run = run_program({"--banner=logo", "--ascii", "--color=never"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "\n  == QUILLMOOR ==\n  re-rov 0.9.11 - 680x0 & DSP 56k assembler\n\nre-rov: no "
              "input files\n");

    const ProgramRun line = run_program({"--banner=line", "--color=never"});
    EXPECT_TRUE(line.out.starts_with("re-rov 0.9.11 ")) << line.out;
    EXPECT_EQ(line.err, "re-rov: no input files\n");
}

TEST(Program, UsageErrorsExitTwo) {
    const ProgramRun run = run_program({"--bogus"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_TRUE(run.err.starts_with("error: unexpected argument '--bogus'")) << run.err;
}

// In a pseudo-terminal the listing is the framed table, drawn after the
// final progress line, and a line of 120 or more cycles is bold red.
TEST(Program, FramedListingInAPseudoTerminal) {
    const std::string script = fs::testing::find_on_path("script");
    if (script.empty()) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("x.s", "\tmoveq\t#1,d0\n\tdivs.w\td1,d0\n\trts\n");
    const std::string command = fmt::format(
        "cd '{}' && '{}' --banner=none --raw --color=always --listing x.s", dir.path(),
        RE_ROV_PROGRAM);
    const fs::testing::PeerResult run =
        fs::testing::run_peer({script, "-qec", command, "/dev/null"}, dir, {"TERM=xterm"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::size_t done = run.output.find("assembled 1 file");
    const std::size_t frame = run.output.find("\u250C");
    ASSERT_NE(done, std::string::npos) << run.output;
    ASSERT_NE(frame, std::string::npos) << run.output;
    EXPECT_LT(done, frame);
    EXPECT_NE(run.output.find("\x1b[1m\x1b[31m  158\x1b[0m"), std::string::npos) << run.output;
    // The framed table, not the listing file's plain rows.
    EXPECT_EQ(run.output.find("  00000000    4"), std::string::npos) << run.output;
}

}  // namespace
