/*
 * Checks where console text goes: into a per-thread capture while one is active, otherwise to the
 * process's own streams. begin_output_capture starts a capture, and take_captured_output returns
 * both texts and ends it, so a test that begins must also take, or later tests on the same thread
 * would start captured. FdCapture watches descriptors 1 and 2 to see what goes past the capture.
 */
#include "asm/src/driver/console.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "asm/src/driver/captured_run.hpp"
#include "asm/src/driver/reporter.hpp"
#include "asm/tests/cli_test_support.hpp"
#include "asm/tests/fd_capture.hpp"

namespace asm_tool {
namespace {

TEST(Capture, TakeWithoutCaptureGivesEmptyTexts) {
    EXPECT_FALSE(is_output_captured());
    EXPECT_EQ(take_captured_output(), CapturedText{});
    // With no capture active the append is discarded, and the text appears in neither take below.
    append_captured_stdout("dropped");

    begin_output_capture();
    EXPECT_TRUE(is_output_captured());
    print_text("one");
    eprint_text("two");
    EXPECT_EQ(take_captured_output(), (CapturedText{"one\n", "two\n"}));
    // The first take ended the capture, so the second finds nothing.
    EXPECT_EQ(take_captured_output(), CapturedText{});
}

TEST(Capture, BeginAgainDiscardsAndEmptyLinesStillEnd) {
    begin_output_capture();
    print_text("lost");
    begin_output_capture();
    print_text("");
    // The _line form adds a line end and the _text form does not, hence "err\n" beside a bare
    // "tail".
    append_captured_stderr_line("err");
    append_captured_stdout_text("tail");
    EXPECT_EQ(take_captured_output(), (CapturedText{"\ntail", "err\n"}));
}

TEST(Capture, CapturesArePerThread) {
    begin_output_capture();
    print_text("main");
    // The new thread starts uncaptured although this one is capturing, and its take leaves "main"
    // in place.
    std::thread other([] {
        EXPECT_FALSE(is_output_captured());
        begin_output_capture();
        print_text("other");
        EXPECT_EQ(take_captured_output().stdout_text, "other\n");
    });
    other.join();
    EXPECT_EQ(take_captured_output().stdout_text, "main\n");
}

TEST(Capture, DeferredTextsFollowALineEndEach) {
    RunReporter reporter;
    reporter.deferred_stdout = {"first\n", "second\n"};
    begin_output_capture();
    flush_deferred_stdout(reporter);
    // The first flush emptied the list, so this one adds nothing.
    flush_deferred_stdout(reporter);
    EXPECT_TRUE(reporter.deferred_stdout.empty());
    EXPECT_EQ(take_captured_output().stdout_text, "\nfirst\n\nsecond\n");
}

TEST(Capture, CapturedRunOfAVersionRecord) {
    // Here --version parses to a record and not to a CliExit, so the version text comes from the
    // run itself.
    auto cli = test::parse({"--version"});
    ASSERT_TRUE(cli);
    const CapturedRun run = run_cli_captured(*cli);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.stdout_text, "re-rov 0.9.11\n");
    EXPECT_EQ(run.stderr_text, "");
}

TEST(Console, UncapturedLinesGoToTheProcessStreams) {
    test::FdCapture out(1);
    test::FdCapture err(2);
    print_text("to stdout");
    eprint_text("to stderr");
    log_line_callback("from a directive");
    RunReporter reporter;
    reporter.deferred_stdout = {"listing\n"};
    flush_deferred_stdout(reporter);
    EXPECT_EQ(err.take(), "to stderr\n[re-rov] from a directive\n");
    EXPECT_EQ(out.take(), "to stdout\n\nlisting\n");
    EXPECT_FALSE(take_stdout_failure());
}

TEST(Console, LogLinesBypassTheCapture) {
    test::FdCapture err(2);
    begin_output_capture();
    // Both calls write to descriptor 2 even during a capture, unlike eprint_text, whose text the
    // capture keeps.
    log_line_callback("message");
    eprint_owned_line("owned");
    EXPECT_EQ(take_captured_output(), CapturedText{});
    EXPECT_EQ(err.take(), "[re-rov] message\nowned\n");
}

}  // namespace
}  // namespace asm_tool
