#pragma once

#include <cstdio>

#include "host/src/terminal.hpp"

namespace host {

// The terminal of the process console. Each operation holds the stream's
// process-wide lock for its whole length, so texts written by different
// threads are never interleaved. A write to a stream whose reader has gone
// fails with an Io error of kind BrokenPipe (the process must ignore SIGPIPE).
class HostTerminal final : public Terminal {
 public:
  // Over the process's standard input, output and error.
  HostTerminal();
  // Over the given streams, which the caller keeps open for the terminal's life.
  HostTerminal(std::FILE* input, std::FILE* output, std::FILE* error);

  TermResult write_stdout(std::string_view text) const override;
  TermResult write_stderr(std::string_view text) const override;
  // Writes the prompt, then reads one line; one trailing "\n" or "\r\n" is
  // removed. End of input before any byte gives Canceled; a line that is not
  // UTF-8 is an Io error.
  std::expected<std::string, TermError> read_line(std::string_view prompt) const override;
  std::expected<std::string, TermError> read_secret(std::string_view prompt) const override;
  bool is_terminal() const override;
  bool is_stderr_terminal() const override;
  std::optional<TerminalSize> terminal_size() const override { return std::nullopt; }
  // NO_COLOR set (to anything) turns colour off, else CLICOLOR_FORCE set (to
  // anything) turns it on, else colour follows `is_terminal`.
  bool supports_color() const override;
  TermResult enable_raw_mode() const override;
  TermResult disable_raw_mode() const override;
  TermResult enter_alternate_screen() const override;
  TermResult leave_alternate_screen() const override;
  TermResult hide_cursor() const override;
  TermResult show_cursor() const override;

 private:
  std::FILE* input_;
  std::FILE* output_;
  std::FILE* error_;
};

}  // namespace host
