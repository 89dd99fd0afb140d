// Runs of the built program, where a capture inside the process would
// change what is tested: the real console streams, closed pipes and full
// devices.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "asm/tests/program_run.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace {

using asm_tool::test::StdoutTo;
using ProgramRun = asm_tool::test::ChildRun;

// The program with `words`, in `cwd` when one is named.
ProgramRun run_program(std::vector<std::string> words, StdoutTo target = StdoutTo::Pipe,
                       const std::string& cwd = {}) {
    // An empty cwd leaves the child in the test's own folder, since run_program_in changes folder
    // only for a non-empty name. The folder comes first there but last here, so most calls can
    // leave it out.
    return asm_tool::test::run_program_in(cwd, std::move(words), target);
}

TEST(Program, VersionOnStandardOutput) {
    const ProgramRun run = run_program({"--version"});
    // The status is the raw value from waitpid, and WEXITSTATUS means something only after a
    // normal exit. The assertion ends the test first if a signal ended the child.
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, "re-rov 0.9.11\n");
    EXPECT_EQ(run.err, "");
}

TEST(Program, AClosedReaderIsNoFailure) {
    // The read end is closed before the fork, so no process holds a reader when the child writes.
    // Such a write raises SIGPIPE, or fails with EPIPE where that signal is ignored.
    const ProgramRun run = run_program({"--version"}, StdoutTo::ClosedPipe);
    // A child killed by SIGPIPE would fail here, and the message would name signal 13. The
    // streamed text is evaluated only on failure, so WTERMSIG is not applied to a normal exit.
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.err, "");
}

TEST(Program, AFullDeviceFailsTheRun) {
    // The first element spells out its type because the loop cannot deduce one from a nested
    // braced list; the others then convert to it.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--version"},
                                                  {"--json", "--version"},
                                                  {"--list-warnings"},
                                                  {"-h"}}) {
        // Only the first word is traced, so the second row shows up as --json in a failure.
        SCOPED_TRACE(words.front());
        // Opening /dev/full succeeds and each write to it fails with ENOSPC, so the child learns
        // of the trouble only when its output is really written, which may be as late as a flush.
        const ProgramRun run = run_program(words, StdoutTo::DevFull);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        // Only the prefix is compared, which leaves the reason after the last colon free to vary.
        // Standard error is still an ordinary pipe in this run, so the message arrives.
        EXPECT_TRUE(run.err.starts_with("re-rov: error: failed to write to stdout: ")) << run.err;
    }
}

TEST(Program, MastheadGoesToStandardError) {
    // With --ascii and --color=never the masthead is plain text that can be compared byte for
    // byte. No source is named, so the run ends with status 1, not the 2 of a usage error.
    const ProgramRun run = run_program({"--banner=logo", "--ascii", "--color=never"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "\n  == QUILLMOOR ==\n  re-rov 0.9.11 - 680x0 & DSP 56k assembler\n\nre-rov: no "
              "input files\n");

    // The one-line banner goes the other way from the logo: it is expected on standard output, and
    // standard error then holds the error message alone.
    const ProgramRun line = run_program({"--banner=line", "--color=never"});
    EXPECT_TRUE(line.out.starts_with("re-rov 0.9.11 ")) << line.out;
    EXPECT_EQ(line.err, "re-rov: no input files\n");
}

TEST(Program, UsageErrorsExitTwo) {
    const ProgramRun run = run_program({"--bogus"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    // This message starts with a bare "error:", without the program name that the other failures
    // in these tests carry.
    EXPECT_TRUE(run.err.starts_with("error: unexpected argument '--bogus'")) << run.err;
}

// In a pseudo-terminal the listing is the framed table, drawn after the
// final progress line, and a line of 120 or more cycles is bold red.
TEST(Program, FramedListingInAPseudoTerminal) {
    // The pipes of run_program are not terminals, so script is needed to give the program a
    // pseudo-terminal. Without it the test is skipped, not failed.
    const std::string script = fs::testing::find_on_path("script");
    if (script.empty()) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // The divs.w is the line that crosses the limit: it is listed at 158 cycles, above 120, while
    // the moveq takes 4 and stays unpainted.
    dir.write("x.s", "\tmoveq\t#1,d0\n\tdivs.w\td1,d0\n\trts\n");
    // The whole command is one string for a shell, so the single quotes keep a path with spaces in
    // one piece. The cd lets x.s be named without its folder.
    const std::string command = fmt::format(
        "cd '{}' && '{}' --banner=none --raw --color=always --listing x.s", dir.path(),
        RE_ROV_PROGRAM);
    // The -e option makes script return the command's own exit status, without which the check
    // below would say nothing about the program. The typescript goes to /dev/null.
    const fs::testing::PeerResult run =
        fs::testing::run_peer({script, "-qec", command, "/dev/null"}, dir, {"TERM=xterm"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::size_t done = run.output.find("assembled 1 file");
    // U+250C is the top left corner of a box, so its first occurrence marks where the frame
    // begins.
    const std::size_t frame = run.output.find("\u250C");
    // Both positions must be found before they are compared: npos is the largest size_t, so a
    // missing frame would otherwise pass as coming after the progress line.
    ASSERT_NE(done, std::string::npos) << run.output;
    ASSERT_NE(frame, std::string::npos) << run.output;
    EXPECT_LT(done, frame);
    // The number is padded to five columns inside the colour codes, so the two spaces before 158
    // are part of the match.
    EXPECT_NE(run.output.find("\x1b[1m\x1b[31m  158\x1b[0m"), std::string::npos) << run.output;
    // The framed table, not the listing file's plain rows.
    EXPECT_EQ(run.output.find("  00000000    4"), std::string::npos) << run.output;
}

// An output named "-" or ":stdout:" is alone on standard output: the banner
// line and the "wrote" lines move to standard error, and -q prints neither.
TEST(Program, StandardOutputCarriesOnlyTheProduct) {
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.s", "start:\tmoveq\t#1,d0\n\trts\n");
    // The four bytes are the two instructions in big-endian order: moveq #1,d0 is 70 01 and rts is
    // 4E 75. This is also the "4 bytes" of the "wrote" lines below.
    const std::string image("\x70\x01\x4e\x75", 4);

    struct Case {
        std::vector<std::string> words;
        std::string out;                      // exact standard output
        std::vector<std::string> err_pieces;  // each found on standard error
        // Rows that leave this out check only their err_pieces; rows that set it demand a silent
        // standard error.
        bool err_empty = false;
    };
    // The last two rows write t.BIN instead, so standard output is free: the "wrote" line appears
    // there, and -q removes it.
    const Case cases[] = {
        {{"--raw", "-o", "-", "t.s"}, image, {"re-rov 0.9.11 ", "wrote - (4 bytes)"}},
        {{"--raw", "-o", ":stdout:", "t.s"}, image, {"re-rov 0.9.11 ", "wrote :stdout: (4 bytes)"}},
        {{"-q", "--raw", "-o", "-", "t.s"}, image, {}, true},
        {{"--quiet", "--raw", "--output=-", "t.s"}, image, {}, true},
        {{"-q", "--raw", "t.s"}, "", {}, true},
        {{"--banner=none", "--raw", "t.s"}, "wrote t.BIN (4 bytes)\n", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.words, " ")));
        const ProgramRun run = run_program(c.words, StdoutTo::Pipe, dir.path());
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        for (const std::string& piece : c.err_pieces) {
            EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
        }
        if (c.err_empty) {
            EXPECT_EQ(run.err, "");
        }
        // The first two bytes of the image must not turn up on standard error, whichever place the
        // row sends the product to.
        EXPECT_EQ(run.err.find("\x70\x01"), std::string::npos);
    }
}

// Every product sent to standard output is the bytes the same run writes to
// a file: objects, executables, raw images and the DSP56000 formats.
TEST(Program, ProductsOnStandardOutputMatchTheirFiles) {
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.s", "start:\tmoveq\t#1,d0\n\trts\n");
    dir.write("d.asm56", "\torg\tp:0\n\tnop\n\trts\n");

    struct Case {
        std::vector<std::string> options;
        std::string source;
        // This name is passed to -o in the reference run, so the default output names are not what
        // is tested here.
        std::string file;
    };
    const Case cases[] = {
        {{"--obj"}, "t.s", "t.o"},
        {{"-c"}, "t.s", "t.o"},
        {{}, "t.s", "t.PRG"},
        {{"--raw"}, "t.s", "t.BIN"},
        {{}, "d.asm56", "d.lod"},
        {{"--format=p56"}, "d.asm56", "d.p56"},
        {{"--format=bin"}, "d.asm56", "d.bin"},
        {{"--banner=none", "--format=p56"}, "d.asm56", "d.p56"},
        {{"--banner=none", "--format=bin"}, "d.asm56", "d.bin"},
    };
    for (const Case& c : cases) {
        for (const std::string_view stdout_name : {"-", ":stdout:"}) {
            SCOPED_TRACE(fmt::format("{} {} -o {}", fmt::join(c.options, " "), c.source,
                                     stdout_name));
            std::vector<std::string> to_file = c.options;
            to_file.insert(to_file.end(), {"-o", c.file, c.source});
            // The file is written anew just before each comparison, so rows that share a name,
            // such as the two for t.o, do not read each other's result.
            const ProgramRun written = run_program(to_file, StdoutTo::Pipe, dir.path());
            ASSERT_TRUE(WIFEXITED(written.status));
            ASSERT_EQ(WEXITSTATUS(written.status), 0) << written.err;
            const std::string expected = dir.read(c.file);
            // Two empty products would compare equal and prove nothing, so an empty reference
            // stops the test.
            ASSERT_FALSE(expected.empty());

            std::vector<std::string> to_stdout = c.options;
            to_stdout.insert(to_stdout.end(), {"-o", std::string(stdout_name), c.source});
            const ProgramRun run = run_program(to_stdout, StdoutTo::Pipe, dir.path());
            ASSERT_TRUE(WIFEXITED(run.status));
            EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
            EXPECT_EQ(run.out, expected);
            // The line repeats the name as it was given, - or :stdout:. The match stops at the
            // bracket because the size differs between formats.
            EXPECT_NE(run.err.find(fmt::format("wrote {} (", stdout_name)), std::string::npos)
                << run.err;
        }
    }
}

// A listing or cycle snapshot sent to standard output is alone there too.
TEST(Program, ListingOnStandardOutputIsAlone) {
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.s", "start:\tmoveq\t#1,d0\n\trts\n");
    // One run writes both reference files. The runs in the loop give the options no file name, so
    // they leave these two files as they are.
    const ProgramRun to_file =
        run_program({"--listing=t.lst", "--cycles=t.cyc", "--raw", "t.s"}, StdoutTo::Pipe,
                    dir.path());
    ASSERT_TRUE(WIFEXITED(to_file.status));
    ASSERT_EQ(WEXITSTATUS(to_file.status), 0) << to_file.err;

    struct Case {
        std::string option;
        std::string file;
    };
    for (const Case& c : {Case{"--listing", "t.lst"}, Case{"--cycles", "t.cyc"}}) {
        SCOPED_TRACE(c.option);
        const ProgramRun run = run_program({c.option, "--raw", "t.s"}, StdoutTo::Pipe, dir.path());
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
        EXPECT_EQ(run.out, dir.read(c.file));
        EXPECT_NE(run.err.find("re-rov 0.9.11 "), std::string::npos) << run.err;
        // The "wrote" line is on standard error although the image went to a file, because the
        // listing or snapshot now holds standard output.
        EXPECT_NE(run.err.find("wrote t.BIN (4 bytes)"), std::string::npos) << run.err;
    }
}

// A product on standard output beside the JSON report, a listing or a
// snapshot there is refused before anything is assembled.
TEST(Program, AProductCannotShareStandardOutput) {
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("t.s", "start:\tmoveq\t#1,d0\n\trts\n");
    dir.write("d.asm56", "\tnop\n");
    // The text says "-o -" even for the row that names :stdout:. It is compared as an ending,
    // since a banner may come before it.
    const std::string message =
        "re-rov: -o - cannot share standard output with --json, a listing or a cycle snapshot; "
        "name a file for one of them\n";
    const std::vector<std::string> refused[] = {
        {"--raw", "-o", "-", "--listing", "t.s"},
        {"--raw", "-o", "-", "--listing=:stdout:", "t.s"},
        {"--raw", "-o", ":stdout:", "--cycles", "t.s"},
        {"--banner=none", "-o", "-", "--cycles=-", "t.s"},
    };
    for (const std::vector<std::string>& words : refused) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(words, " ")));
        const ProgramRun run = run_program(words, StdoutTo::Pipe, dir.path());
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.ends_with(message)) << run.err;
        // The folder is shared by the rows, so a t.BIN left by any earlier row would also fail
        // here.
        EXPECT_FALSE(dir.has("t.BIN"));
    }

    for (const std::string_view source : {"t.s", "d.asm56"}) {
        SCOPED_TRACE(source);
        const ProgramRun run =
            run_program({"--json", "--raw", "-o", "-", std::string(source)}, StdoutTo::Pipe,
                        dir.path());
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        // The false turns off exceptions, so bad input gives a discarded value. Stray bytes after
        // the document, such as an image, also make the parse fail.
        const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << run.out;
        EXPECT_EQ(document["status"], "error");
        EXPECT_EQ(document["error"]["code"], "ambiguous_output");
        // A missing "outputs" and an empty one both pass. The contains check must come first,
        // because a const document may not be indexed with an absent key.
        EXPECT_FALSE(document.contains("outputs") && !document["outputs"].empty());
    }

    // With the listing in a file, or the JSON report alone, nothing is refused.
    const ProgramRun listed =
        run_program({"--raw", "-o", "-", "--listing=t.lst", "-q", "t.s"}, StdoutTo::Pipe,
                    dir.path());
    EXPECT_EQ(WEXITSTATUS(listed.status), 0) << listed.err;
    EXPECT_EQ(listed.out, std::string("\x70\x01\x4e\x75", 4));
    const ProgramRun reported =
        run_program({"--json", "--raw", "--listing", "t.s"}, StdoutTo::Pipe, dir.path());
    // No -o is given, so no product claims standard output. A failure prints that stream because
    // the JSON report is on it.
    EXPECT_EQ(WEXITSTATUS(reported.status), 0) << reported.out;
}

// In a pseudo-terminal, TERM=dumb and NO_COLOR each keep every escape byte
// out of the banner, the progress line, the listing and the messages;
// --color=always still paints.
TEST(Program, DumbTerminalsGetNoEscapes) {
    const std::string script = fs::testing::find_on_path("script");
    if (script.empty()) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("x.s", "\tmoveq\t#1,d0\n\tdivs.w\td1,d0\n\trts\n");
    // Three runs cover a listing, a missing source and a snapshot path that cannot be written. The
    // semicolons let the later runs start after a failure, and the final true makes the shell
    // return 0 although errors are expected.
    const auto command = [&](std::string_view colour) {
        return fmt::format(
            "cd '{0}' && '{1}' {2} --raw --listing x.s; '{1}' {2} --raw missing.s; "
            "'{1}' {2} --cycles=/nonexistent/c.txt x.s; true",
            dir.path(), RE_ROV_PROGRAM, colour);
    };
    struct Case {
        std::string colour;
        std::vector<std::string> env;
        bool painted;
    };
    // The third row keeps TERM=xterm so that NO_COLOR alone has to hold the escapes back.
    const Case cases[] = {
        {"", {"TERM=dumb"}, false},
        {"--color=auto", {"TERM=dumb"}, false},
        {"", {"TERM=xterm", "NO_COLOR="}, false},
        {"--color=always", {"TERM=dumb"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.colour, fmt::join(c.env, " ")));
        const fs::testing::PeerResult run =
            fs::testing::run_peer({script, "-qec", command(c.colour), "/dev/null"}, dir, c.env);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        // The banner, the finished run, the listing and a message were all drawn.
        EXPECT_NE(run.output.find("re-rov 0.9.11"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("assembled 1 file"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("divs.w"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("re-rov"), std::string::npos) << run.output;
        // One comparison serves both outcomes: a single escape byte from any of the three runs
        // fails an unpainted row, and a painted row needs at least one.
        EXPECT_EQ(run.output.find('\x1b') != std::string::npos, c.painted) << run.output;
    }
}

}  // namespace
