/*
 * These tests cover the error type of the terminal interface and the behavior its base class
 * builds on the virtual calls. The line writers run against a small subclass that can fail at a
 * chosen write, which shows how far they got. The confirm prompt runs against the scripted
 * terminal, where the answer is fixed and the question can be read back.
 */
#include "host/src/terminal.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "host/src/scripted_terminal.hpp"

namespace host {
namespace {

TEST(TermError, DisplaysEachVariant) {
  struct Case {
    TermError error;
    TermErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {TermError::io("disk on fire"), TermErrorKind::Io, "terminal I/O error: disk on fire"},
      {TermError::io(fs::IoError::from_os_error(32)), TermErrorKind::Io,
       "terminal I/O error: Broken pipe (os error 32)"},
      {TermError::canceled(), TermErrorKind::Canceled, "prompt was canceled or EOF reached"},
      {TermError::unsupported("raw mode"), TermErrorKind::Unsupported,
       "unsupported terminal capability: raw mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.to_string(), c.text);
  }
  // An error made from an OS error keeps its kind for callers to branch on; one made from text
  // alone has none to give.
  EXPECT_EQ(TermError::io(fs::IoError::from_os_error(32)).io_kind(), fs::IoErrorKind::BrokenPipe);
  EXPECT_EQ(TermError::io("text only").io_kind(), std::nullopt);
}

// Keeps the default line writers; the write with the given number fails.
class CountingTerminal : public Terminal {
 public:
  // Writes are counted from 1, so 0 matches no write and lets them all succeed.
  explicit CountingTerminal(int failing_write) : failing_write_(failing_write) {}

  // Both streams go into the same record under the same count, so one table of cases serves stdout
  // and stderr.
  TermResult write_stdout(std::string_view text) const override { return write(text); }
  TermResult write_stderr(std::string_view text) const override { return write(text); }
  std::expected<std::string, TermError> read_line(std::string_view) const override {
    return std::unexpected(TermError::canceled());
  }
  std::expected<std::string, TermError> read_secret(std::string_view) const override {
    return std::unexpected(TermError::canceled());
  }
  bool is_terminal() const override { return false; }
  bool is_stderr_terminal() const override { return false; }
  std::optional<TerminalSize> terminal_size() const override { return std::nullopt; }
  bool supports_color() const override { return false; }
  TermResult enable_raw_mode() const override { return {}; }
  TermResult disable_raw_mode() const override { return {}; }
  TermResult enter_alternate_screen() const override { return {}; }
  TermResult leave_alternate_screen() const override { return {}; }
  TermResult hide_cursor() const override { return {}; }
  TermResult show_cursor() const override { return {}; }

  // Mutable because the write methods are const in the interface.
  mutable std::vector<std::string> written;

 private:
  TermResult write(std::string_view text) const {
    // The failing text is not recorded, so `written` holds just what got through. The count does
    // not advance either: a further write would fail again.
    if (static_cast<int>(written.size()) + 1 == failing_write_) {
      return std::unexpected(TermError::io("write " + std::to_string(failing_write_)));
    }
    written.emplace_back(text);
    return {};
  }

  int failing_write_;
};

TEST(Terminal, LineWritersStopAtTheFirstFailure) {
  struct Case {
    int failing_write;
    std::vector<std::string> written;
    const char* error;
  };
  // A line goes out as two writes, the text and then "\n". If the first fails the line end must
  // not be tried, so nothing is recorded; if the second fails the text has already gone out. A
  // null error marks the case that succeeds.
  const Case cases[] = {
      {0, {"text", "\n"}, nullptr},
      {1, {}, "terminal I/O error: write 1"},
      {2, {"text"}, "terminal I/O error: write 2"},
  };
  for (bool to_stderr : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "stderr " << to_stderr << ", failing write " << c.failing_write);
      CountingTerminal term(c.failing_write);
      TermResult result = to_stderr ? term.writeln_stderr("text") : term.writeln_stdout("text");
      EXPECT_EQ(term.written, c.written);
      if (c.error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string(), c.error);
      } else {
        EXPECT_TRUE(result);
      }
    }
  }
}

TEST(Terminal, ConfirmReadsOneAnswer) {
  struct Case {
    bool default_yes;
    const char* answer;
    bool expected;
  };
  // Case and outer white space do not matter. An answer that is neither yes nor no falls back to
  // the default, which "maybe" shows with a default of true. An answer of white space alone counts
  // as empty and does the same.
  const Case cases[] = {
      {true, "Y", true},          {true, "  yes  ", true},      {true, "YES", true},
      {true, "n", false},         {true, "No", false},          {true, "", true},
      {true, "maybe", true},      {true, "\t\r\n", true},       {false, "ja", false},
      {false, "y", true},         {false, "", false},           {false, "Yes\n", true},
      {false, "\u3000y\u00A0", true},  // white space beyond ASCII is trimmed too
      {true, "\u2003NO\u205F", false},
      {false, "y e s", false},          // inner space is not trimmed
      {false, "\xFFy", false},          // bytes that are not text are not space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "default " << c.default_yes << ", answer '" << c.answer << "'");
    // With a single answer queued, asking a second time would be canceled and fail the assertion
    // below.
    ScriptedTerminal term(ScriptedTerminalSetup{.answers = {c.answer}});
    auto answer = term.confirm("Go on?", c.default_yes);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.expected);
    // Asked exactly once, with the hint of the default.
    EXPECT_EQ(term.captured_stdout(), c.default_yes ? "Go on? [Y/n]: " : "Go on? [y/N]: ");
  }
}

// No answer is queued, so the read is canceled. Even with a default of yes this must come back as
// an error: the default stands in for an empty answer, not for a missing one.
TEST(Terminal, ConfirmPassesFailuresOn) {
  ScriptedTerminal term;
  auto answer = term.confirm("Q", true);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), TermErrorKind::Canceled);
}

}  // namespace
}  // namespace host
