#include "host/src/scripted_terminal.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

using Lines = std::vector<std::string>;

// The scripted "y" overrides the default of false, and the nullopt behind it cancels the second
// prompt. The question is written before the answer is taken, so the capture holds it twice.
TEST(ScriptedTerminal, ConfirmThenCanceledPrompt) {
  ScriptedTerminal term(ScriptedTerminalSetup{.answers = {"y", std::nullopt}});
  auto first = term.confirm("Q", false);
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto second = term.confirm("Q", false);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), TermErrorKind::Canceled);
  EXPECT_EQ(second.error().to_string(), "prompt was canceled or EOF reached");
  EXPECT_EQ(term.captured_stdout(), "Q [y/N]: Q [y/N]: ");
}

// Answers reach the caller as scripted: spaces and the "\r\n" are not trimmed, and an empty string
// is a valid answer, not a cancellation. push_answer adds behind the answers given at setup, so
// "secret" comes third.
TEST(ScriptedTerminal, AnswersComeInOrderAsScripted) {
  ScriptedTerminal term(ScriptedTerminalSetup{.answers = {" raw \r\n", ""}});
  term.push_answer("secret");
  EXPECT_EQ(term.read_line("1> "), std::string(" raw \r\n"));
  EXPECT_EQ(term.read_line("2> "), std::string(""));
  EXPECT_EQ(term.read_secret("3> "), std::string("secret"));
  // The queue is empty: canceled, but the prompt is still shown.
  auto none = term.read_line("4> ");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), TermErrorKind::Canceled);
  EXPECT_EQ(term.captured_stdout(), "1> 2> 3> 4> ");
  EXPECT_EQ(term.captured_stderr(), "");
}

TEST(ScriptedTerminal, CapturesSplitIntoLines) {
  struct Case {
    const char* capture;
    Lines lines;
  };
  // A line ends at "\n", which takes at most one "\r" before it along: "x\r\r\n" gives "x\r". A
  // final "\n" opens no further line, so "a\n\n" gives two lines, not three.
  const Case cases[] = {
      {"", {}},
      {"ab\nc", {"ab", "c"}},
      {"a\r\nb\n", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"a\rb\r", {"a\rb\r"}},  // a carriage return alone ends nothing
      {"x\r\r\n", {"x\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture);
    // A new terminal for each case, since captures add up until they are cleared.
    ScriptedTerminal term;
    ASSERT_TRUE(term.write_stdout(c.capture));
    ASSERT_TRUE(term.write_stderr(c.capture));
    EXPECT_EQ(term.stdout_lines(), c.lines);
    EXPECT_EQ(term.stderr_lines(), c.lines);
  }
}

TEST(ScriptedTerminal, StreamsAreCapturedApart) {
  ScriptedTerminal term;
  ASSERT_TRUE(term.writeln_stdout("ab"));
  ASSERT_TRUE(term.write_stdout("c"));
  ASSERT_TRUE(term.writeln_stderr("oops"));
  EXPECT_EQ(term.stdout_lines(), (Lines{"ab", "c"}));
  EXPECT_EQ(term.captured_stdout(), "ab\nc");
  EXPECT_EQ(term.captured_stderr(), "oops\n");

  term.clear_captures();
  EXPECT_EQ(term.captured_stdout(), "");
  EXPECT_EQ(term.captured_stderr(), "");
  EXPECT_TRUE(term.stdout_lines().empty());
}

TEST(ScriptedTerminal, ScreenEventsSetAndClearTheirFlags) {
  ScriptedTerminal term;
  EXPECT_FALSE(term.raw_mode_enabled());
  EXPECT_FALSE(term.alternate_screen_active());
  EXPECT_FALSE(term.cursor_hidden());

  struct Step {
    // A pointer to member lets each row name its own control call. It must be const-qualified to
    // match the methods, which record their event on a const terminal.
    TermResult (ScriptedTerminal::*control)() const;
    bool raw;
    bool alternate;
    bool hidden;
  };
  // The expected flags are the state after the step, carried on from the rows before. Raw mode is
  // switched off while the alternate screen is still active, which shows that neither flag follows
  // the other.
  const Step steps[] = {
      {&ScriptedTerminal::hide_cursor, false, false, true},
      {&ScriptedTerminal::hide_cursor, false, false, true},
      {&ScriptedTerminal::show_cursor, false, false, false},
      {&ScriptedTerminal::enable_raw_mode, true, false, false},
      {&ScriptedTerminal::enter_alternate_screen, true, true, false},
      {&ScriptedTerminal::disable_raw_mode, false, true, false},
      {&ScriptedTerminal::leave_alternate_screen, false, false, false},
      {&ScriptedTerminal::leave_alternate_screen, false, false, false},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    ASSERT_TRUE((term.*step.control)());
    EXPECT_EQ(term.raw_mode_enabled(), step.raw);
    EXPECT_EQ(term.alternate_screen_active(), step.alternate);
    EXPECT_EQ(term.cursor_hidden(), step.hidden);
  }
  const std::vector<ScreenEvent> events = term.screen_events();
  std::vector<int> codes;
  for (ScreenEvent e : events) codes.push_back(static_cast<int>(e));
  // Calls that change no flag are recorded too, hence 4, 4 for the two hide_cursor calls and 3, 3
  // at the end. Comparing numbers also pins the value of each ScreenEvent enumerator, so
  // reordering the enum fails here.
  EXPECT_EQ(codes, (std::vector<int>{4, 4, 5, 0, 2, 1, 3, 3}));
}

TEST(ScriptedTerminal, TerminalFacts) {
  const ScriptedTerminal plain;
  EXPECT_FALSE(plain.is_terminal());
  EXPECT_FALSE(plain.is_stderr_terminal());
  EXPECT_FALSE(plain.supports_color());
  EXPECT_EQ(plain.terminal_size(), std::nullopt);

  const ScriptedTerminal set_up(ScriptedTerminalSetup{
      .size = TerminalSize{80, 25}, .is_terminal = true, .supports_color = true});
  EXPECT_TRUE(set_up.is_terminal());
  // The two terminal flags are set apart: is_terminal says nothing about stderr, and the case
  // below checks the reverse.
  EXPECT_FALSE(set_up.is_stderr_terminal());
  EXPECT_TRUE(set_up.supports_color());

  const ScriptedTerminal error_only(ScriptedTerminalSetup{.stderr_is_terminal = true});
  EXPECT_FALSE(error_only.is_terminal());
  EXPECT_TRUE(error_only.is_stderr_terminal());
  EXPECT_TRUE(ScriptedTerminal(error_only).is_stderr_terminal());
  EXPECT_EQ(set_up.terminal_size(), (TerminalSize{80, 25}));
}

TEST(ScriptedTerminal, CopyIsIndependent) {
  ScriptedTerminal term(ScriptedTerminalSetup{
      .size = TerminalSize{40, 12}, .answers = {"one", "two"}, .is_terminal = true});
  ASSERT_TRUE(term.write_stdout("out"));
  ASSERT_TRUE(term.write_stderr("err"));
  ASSERT_TRUE(term.hide_cursor());

  // The copy is taken after output and an event but before any answer is read. What happens to the
  // source from here on must not show in the copy, and the source's read of "one" must not use up
  // the copy's.
  ScriptedTerminal copy(term);
  ASSERT_TRUE(term.write_stdout(" more"));
  ASSERT_TRUE(term.show_cursor());
  EXPECT_EQ(term.read_line(""), std::string("one"));

  EXPECT_EQ(copy.captured_stdout(), "out");
  EXPECT_EQ(copy.captured_stderr(), "err");
  EXPECT_TRUE(copy.cursor_hidden());
  EXPECT_EQ(copy.screen_events(), (std::vector<ScreenEvent>{ScreenEvent::HideCursor}));
  EXPECT_EQ(copy.terminal_size(), (TerminalSize{40, 12}));
  EXPECT_TRUE(copy.is_terminal());
  EXPECT_FALSE(copy.supports_color());
  // The copy holds its own queue, from the first answer on.
  EXPECT_EQ(copy.read_line(""), std::string("one"));
  EXPECT_EQ(copy.read_line(""), std::string("two"));
  EXPECT_EQ(term.read_line(""), std::string("two"));
}

}  // namespace
}  // namespace host
