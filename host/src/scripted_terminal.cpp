/*
 * Plays a terminal from a script: output goes into two captures, prompts take answers from a
 * queue, and screen controls update flags and a history. The operations are const as the interface
 * demands, so the changing parts are mutable and guarded by their own mutexes. No two of these
 * locks are held at once, which rules out a deadlock between them but lets activity from several
 * threads interleave. The inherited `writeln_stdout`, for one, makes two appends, and other text
 * can land between them.
 */
#include "host/src/scripted_terminal.hpp"

namespace host {

namespace {

// Gives owned strings, since the callers pass a temporary copy of the capture. "a\r\n\nb" gives
// "a", "" and "b"; a "\r" with no line feed after it is kept, and empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

ScriptedTerminal::ScriptedTerminal(ScriptedTerminalSetup setup)
    : size_(setup.size),
      answers_(std::make_move_iterator(setup.answers.begin()), std::make_move_iterator(setup.answers.end())),
      is_terminal_(setup.is_terminal),
      supports_color_(setup.supports_color),
      stderr_is_terminal_(setup.stderr_is_terminal) {}

// Written out because a mutex cannot be copied. The size and the terminal facts are read without a
// lock, as they do not change after construction. The other parts are copied one after another, so
// a source in use may yield parts from different moments.
ScriptedTerminal::ScriptedTerminal(const ScriptedTerminal& other)
    : Terminal(other),
      size_(other.size_),
      is_terminal_(other.is_terminal_),
      supports_color_(other.supports_color_),
      stderr_is_terminal_(other.stderr_is_terminal_) {
  stdout_.text = copy(other.stdout_);
  stderr_.text = copy(other.stderr_);
  {
    std::lock_guard lock(other.answers_mutex_);
    answers_ = other.answers_;
  }
  std::lock_guard lock(other.screen_mutex_);
  screen_ = other.screen_;
}

void ScriptedTerminal::append(Capture& capture, std::string_view text) const {
  std::lock_guard lock(capture.mutex);
  capture.text.append(text);
}

std::string ScriptedTerminal::copy(const Capture& capture) {
  std::lock_guard lock(capture.mutex);
  return capture.text;
}

TermResult ScriptedTerminal::write_stdout(std::string_view text) const {
  append(stdout_, text);
  return {};
}

TermResult ScriptedTerminal::write_stderr(std::string_view text) const {
  append(stderr_, text);
  return {};
}

std::expected<std::string, TermError> ScriptedTerminal::answer_prompt(std::string_view prompt) const {
  // Recorded before the queue is looked at, so a cancelled prompt shows in the capture too. The
  // answer itself is not echoed there.
  append(stdout_, prompt);
  std::lock_guard lock(answers_mutex_);
  if (answers_.empty()) return std::unexpected(TermError::canceled());
  std::optional<std::string> answer = std::move(answers_.front());
  // Popped before the absent case is tested: a scripted cancellation is used up, and the next
  // prompt gets the answer after it.
  answers_.pop_front();
  if (!answer) return std::unexpected(TermError::canceled());
  return std::move(*answer);
}

std::expected<std::string, TermError> ScriptedTerminal::read_line(std::string_view prompt) const {
  return answer_prompt(prompt);
}

std::expected<std::string, TermError> ScriptedTerminal::read_secret(std::string_view prompt) const {
  return answer_prompt(prompt);
}

// Sets the flag and logs the event under one lock, so the two agree. A repeated control is logged
// again though its flag stays the same: hiding the cursor twice gives two events.
TermResult ScriptedTerminal::record(ScreenEvent event) const {
  std::lock_guard lock(screen_mutex_);
  switch (event) {
    case ScreenEvent::EnableRawMode: screen_.raw_mode = true; break;
    case ScreenEvent::DisableRawMode: screen_.raw_mode = false; break;
    case ScreenEvent::EnterAlternateScreen: screen_.alternate_screen = true; break;
    case ScreenEvent::LeaveAlternateScreen: screen_.alternate_screen = false; break;
    case ScreenEvent::HideCursor: screen_.cursor_hidden = true; break;
    case ScreenEvent::ShowCursor: screen_.cursor_hidden = false; break;
  }
  screen_.events.push_back(event);
  return {};
}

TermResult ScriptedTerminal::enable_raw_mode() const { return record(ScreenEvent::EnableRawMode); }
TermResult ScriptedTerminal::disable_raw_mode() const { return record(ScreenEvent::DisableRawMode); }
TermResult ScriptedTerminal::enter_alternate_screen() const { return record(ScreenEvent::EnterAlternateScreen); }
TermResult ScriptedTerminal::leave_alternate_screen() const { return record(ScreenEvent::LeaveAlternateScreen); }
TermResult ScriptedTerminal::hide_cursor() const { return record(ScreenEvent::HideCursor); }
TermResult ScriptedTerminal::show_cursor() const { return record(ScreenEvent::ShowCursor); }

void ScriptedTerminal::push_answer(std::optional<std::string> answer) {
  std::lock_guard lock(answers_mutex_);
  answers_.push_back(std::move(answer));
}

std::string ScriptedTerminal::captured_stdout() const { return copy(stdout_); }
std::string ScriptedTerminal::captured_stderr() const { return copy(stderr_); }
std::vector<std::string> ScriptedTerminal::stdout_lines() const { return split_lines(copy(stdout_)); }
std::vector<std::string> ScriptedTerminal::stderr_lines() const { return split_lines(copy(stderr_)); }

// Empties the output captures alone; queued answers, screen flags and the event history stay.
void ScriptedTerminal::clear_captures() {
  // Locked all the same: C++ cannot prove that no other holder is writing.
  {
    std::lock_guard lock(stdout_.mutex);
    stdout_.text.clear();
  }
  std::lock_guard lock(stderr_.mutex);
  stderr_.text.clear();
}

bool ScriptedTerminal::raw_mode_enabled() const {
  std::lock_guard lock(screen_mutex_);
  return screen_.raw_mode;
}

bool ScriptedTerminal::alternate_screen_active() const {
  std::lock_guard lock(screen_mutex_);
  return screen_.alternate_screen;
}

bool ScriptedTerminal::cursor_hidden() const {
  std::lock_guard lock(screen_mutex_);
  return screen_.cursor_hidden;
}

std::vector<ScreenEvent> ScriptedTerminal::screen_events() const {
  std::lock_guard lock(screen_mutex_);
  return screen_.events;
}

}  // namespace host
