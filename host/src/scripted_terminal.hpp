#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "host/src/terminal.hpp"

namespace host {

// A screen control asked of a terminal, by its fixed code.
enum class ScreenEvent : std::uint8_t {
  EnableRawMode = 0,
  DisableRawMode = 1,
  EnterAlternateScreen = 2,
  LeaveAlternateScreen = 3,
  HideCursor = 4,
  ShowCursor = 5,
};

// How a new ScriptedTerminal answers. An absent answer stands for a prompt
// the user cancelled.
struct ScriptedTerminalSetup {
  std::optional<TerminalSize> size = std::nullopt;
  std::vector<std::optional<std::string>> answers = {};
  bool is_terminal = false;
  bool supports_color = false;
  bool stderr_is_terminal = false;
};

// A terminal that captures both output streams, answers prompts from a queue
// of scripted answers and records the screen controls asked of it. Each
// changing part has a lock of its own, held for one append, pop, event or copy.
class ScriptedTerminal final : public Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(ScriptedTerminalSetup setup);
  // Copies every part, each read under its own lock; the copy has its own locks.
  ScriptedTerminal(const ScriptedTerminal& other);
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  TermResult write_stdout(std::string_view text) const override;
  TermResult write_stderr(std::string_view text) const override;
  // Appends the prompt to the stdout capture, then takes the next answer
  // exactly as scripted; an empty queue or an absent answer gives Canceled.
  std::expected<std::string, TermError> read_line(std::string_view prompt) const override;
  // The same as `read_line`.
  std::expected<std::string, TermError> read_secret(std::string_view prompt) const override;
  bool is_terminal() const override { return is_terminal_; }
  bool is_stderr_terminal() const override { return stderr_is_terminal_; }
  std::optional<TerminalSize> terminal_size() const override { return size_; }
  bool supports_color() const override { return supports_color_; }
  TermResult enable_raw_mode() const override;
  TermResult disable_raw_mode() const override;
  TermResult enter_alternate_screen() const override;
  TermResult leave_alternate_screen() const override;
  TermResult hide_cursor() const override;
  TermResult show_cursor() const override;

  // Adds an answer at the end of the queue.
  void push_answer(std::optional<std::string> answer);

  std::string captured_stdout() const;
  std::string captured_stderr() const;
  // The capture split at line feeds, each line without its "\n" or "\r\n";
  // no empty last line after a final line feed.
  std::vector<std::string> stdout_lines() const;
  std::vector<std::string> stderr_lines() const;
  void clear_captures();

  bool raw_mode_enabled() const;
  bool alternate_screen_active() const;
  bool cursor_hidden() const;
  std::vector<ScreenEvent> screen_events() const;

 private:
  struct Screen {
    std::vector<ScreenEvent> events;
    bool raw_mode = false;
    bool alternate_screen = false;
    bool cursor_hidden = false;
  };

  struct Capture {
    mutable std::mutex mutex;
    std::string text;
  };

  void append(Capture& capture, std::string_view text) const;
  static std::string copy(const Capture& capture);
  std::expected<std::string, TermError> answer_prompt(std::string_view prompt) const;
  TermResult record(ScreenEvent event) const;

  std::optional<TerminalSize> size_;
  mutable Capture stdout_;
  mutable Capture stderr_;
  mutable std::mutex answers_mutex_;
  mutable std::deque<std::optional<std::string>> answers_;
  mutable std::mutex screen_mutex_;
  mutable Screen screen_;
  bool is_terminal_ = false;
  bool supports_color_ = false;
  bool stderr_is_terminal_ = false;
};

}  // namespace host
