/*
 * Tests the progress display, first as pure text functions and then as a live spinner that writes
 * to standard error. A status line is composed from glyph, verb, detail and size, and is redrawn
 * over the previous one after a carriage return. The spinner tests capture the real file
 * descriptor, because the drawing happens on a thread of its own. Calls follow the order status,
 * advance, finish, and a counter of started threads shows whether a run animated at all.
 */
#include "asm/src/driver/spinner.hpp"

#include <gtest/gtest.h>

#include "asm/src/driver/captured_run.hpp"
#include "asm/src/driver/run.hpp"
#include "asm/tests/cli_test_support.hpp"
#include "asm/tests/driver_test_support.hpp"
#include "asm/tests/fd_capture.hpp"

namespace asm_tool {
namespace {

using namespace std::chrono_literals;

TEST(SpinnerText, ByteCounts) {
    EXPECT_EQ(byte_count_text(999), "999 bytes");
    EXPECT_EQ(byte_count_text(1000), "1,000 bytes");
    EXPECT_EQ(byte_count_text(0), "0 bytes");
    EXPECT_EQ(byte_count_text(1234567), "1,234,567 bytes");
}

TEST(SpinnerText, ElapsedTimes) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        const char* text;
    };
    // From one second on, two decimals are shown and minutes are not split off, so 61s stays
    // "61.00s". Below that, whole milliseconds are used, then whole microseconds; 999us is still
    // in microseconds and zero reads "0µs".
    const Case cases[] = {{1230ms, "1.23s"},     {1s, "1.00s"},         {15ms, "15ms"},
                          {999us, "999\u00B5s"}, {250us, "250\u00B5s"}, {1ms, "1ms"},
                          {0ns, "0\u00B5s"},     {61s, "61.00s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_elapsed(c.elapsed), c.text);
    }
}

TEST(SpinnerText, FramesAndGlyphs) {
    EXPECT_EQ(spinner_frame(false, 0), "|");
    EXPECT_EQ(spinner_frame(false, 1), "/");
    EXPECT_EQ(spinner_frame(false, 2), "-");
    EXPECT_EQ(spinner_frame(false, 3), "\\");
    // The frame number just keeps counting up; the ASCII set has four frames, so frame 4 is the
    // first one again.
    EXPECT_EQ(spinner_frame(false, 4), "|");
    EXPECT_EQ(spinner_frame(true, 0), "\u280B");
    EXPECT_EQ(spinner_frame(true, 19), "\u280F");
}

TEST(SpinnerText, ComposedLines) {
    const StatusLine plain =
        compose_status_line(false, "*", &bold_green, "Assembling", "x.s", "12 bytes");
    EXPECT_EQ(plain.plain, "  * Assembling x.s (12 bytes)");
    // With colour off, both forms are identical. The plain form carries no escape codes.
    EXPECT_EQ(plain.styled, plain.plain);
    const StatusLine failed = compose_status_line(true, "\u2717", &bold_red, "Loading", "", "");
    EXPECT_EQ(failed.plain, "  \u2717 Loading");
    // The glyph takes the style passed in, while the verb is bold green even on a failed line. An
    // empty detail and an empty size leave out their blank and parentheses too.
    EXPECT_EQ(failed.styled, "  \x1b[1m\x1b[31m\u2717\x1b[0m \x1b[1m\x1b[32mLoading\x1b[0m");
    // A shorter line over a longer one leaves no characters of the old one.
    EXPECT_EQ(overdraw_text("  | Linking", 11, 25), "\r  | Linking" + std::string(14, ' '));
    // The line is 11 characters wide: over 25 old ones it gets 14 blanks, over 5 it gets none.
    EXPECT_EQ(overdraw_text("  | Linking", 11, 5), "\r  | Linking");
}

UiSettings ascii_progress() {
    UiSettings ui;
    ui.unicode = false;
    ui.progress = true;
    return ui;
}

TEST(ProgressSpinner, StepsAndTheClosingLineOnStandardError) {
    // The capture is created before the spinner and read only after the inner block has destroyed
    // it, so nothing is still being drawn when the text is taken.
    test::FdCapture err(2);
    {
        ProgressSpinner spinner(ascii_progress());
        EXPECT_TRUE(spinner.has_thread());
        // This name has 20 characters and the next one, "b.s", has 3, which is where the 17 blanks
        // expected below come from.
        set_progress_status(spinner, "Assembling", "a_long_source_name.s");
        set_progress_status(spinner, "Assembling", "b.s");
        advance_progress(spinner, true, true, 1000);
        set_progress_status(spinner, "Loading", "x.o");
        // A failed step closes its line with `x` instead of `*`, and no size is given.
        advance_progress(spinner, false, false, 0);
        finish_progress_with_message(spinner, "assembled 1 file");
        // Finishing already ends the thread; it does not wait for the destructor.
        EXPECT_FALSE(spinner.has_thread());
    }
    const std::string text = err.take();
    const std::string first = "\r  | Assembling a_long_source_name.s";
    ASSERT_TRUE(text.starts_with(first)) << text;
    // The shorter status is padded over the longer one it replaces.
    EXPECT_NE(text.find("\r  | Assembling b.s" + std::string(17, ' ')), std::string::npos) << text;
    EXPECT_NE(text.find("\r  * Assembling b.s (1,000 bytes)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r  x Loading x.o\n"), std::string::npos) << text;
    // The elapsed time differs from run to run, so only the text before it and the final newline
    // are checked.
    const std::size_t closing = text.rfind("  * assembled 1 file in ");
    ASSERT_NE(closing, std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(ProgressSpinner, DisabledDoesNothingAndStartsNoThread) {
    test::FdCapture err(2);
    // The count carries over between tests in the same process, so it is compared with its value
    // at the start and not with zero.
    const std::uint64_t before = spinner_threads_started();
    {
        ProgressSpinner spinner(UiSettings{});
        EXPECT_FALSE(spinner.has_thread());
        set_progress_status(spinner, "Assembling", "x.s");
        advance_progress(spinner, true, true, 3);
        finish_progress_with_message(spinner, "assembled 1 file");
    }
    EXPECT_EQ(spinner_threads_started(), before);
    EXPECT_EQ(err.take(), "");
}

TEST(ProgressSpinner, DroppedUnfinishedLeavesItsLine) {
    test::FdCapture err(2);
    {
        ProgressSpinner spinner(ascii_progress());
        set_progress_status(spinner, "Linking", "(no-emit)");
    }
    const std::string text = err.take();
    // Destroying an unfinished spinner adds neither a newline nor a closing message; the last
    // status stays as drawn.
    EXPECT_TRUE(text.ends_with("Linking (no-emit)")) << text;
}

TEST(ProgressSpinner, NoThreadForQuietJsonOrRedirectedRuns) {
    struct Case {
        std::vector<std::string> words;
        bool stderr_terminal;
    };
    // The first three rows have a terminal and are silenced by their option alone; the last has no
    // option and is silenced by the missing terminal.
    const Case cases[] = {{{"--json"}, true}, {{"--quiet"}, true}, {{"-q"}, true}, {{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(test::joined(c.words));
        const test::MemoryHost host(
            host::ScriptedTerminalSetup{.stderr_is_terminal = c.stderr_terminal});
        std::vector<std::string> args{"re-rov", "--banner=none", "x.s"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const std::uint64_t before = spinner_threads_started();
        test::FdCapture out(1);
        test::FdCapture err(2);
        EXPECT_EQ(run(args, host.context), 1);
        EXPECT_EQ(spinner_threads_started(), before);
        (void)out.take();
        // Each redraw begins with a carriage return, so its absence shows that no status line was
        // drawn. The error about `x.s` may still appear in the text.
        EXPECT_EQ(err.take().find('\r'), std::string::npos);
    }
    // The same run on an interactive standard error does start one.
    const test::MemoryHost tty(host::ScriptedTerminalSetup{.stderr_is_terminal = true});
    const std::uint64_t before = spinner_threads_started();
    test::FdCapture err(2);
    EXPECT_EQ(run({"re-rov", "--banner=none", "x.s"}, tty.context), 1);
    (void)err.take();
    // The counterpart to the rows above: without it, a counter that never moved would let them all
    // pass.
    EXPECT_EQ(spinner_threads_started(), before + 1);
}

}  // namespace
}  // namespace asm_tool
