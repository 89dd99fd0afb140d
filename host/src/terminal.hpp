#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fs/src/io_error.hpp"

namespace host {

enum class TermErrorKind : std::uint8_t {
  Io,
  Canceled,
  Unsupported,
};

// The failure of a Terminal operation.
class TermError {
 public:
  static TermError io(std::string message);
  // A console failure: displays the failure's text and keeps its kind, so a
  // caller can tell a reader that went away (BrokenPipe) from other faults.
  static TermError io(const fs::IoError& error);
  static TermError canceled();
  static TermError unsupported(std::string capability);

  TermErrorKind kind() const { return kind_; }
  // The message of Io, or the capability's name of Unsupported.
  const std::string& message() const { return text_; }
  // The kind of the console failure behind an Io error, when there was one.
  std::optional<fs::IoErrorKind> io_kind() const { return io_kind_; }

  std::string to_string() const;

  friend bool operator==(const TermError&, const TermError&) = default;

 private:
  TermError(TermErrorKind kind, std::string text, std::optional<fs::IoErrorKind> io_kind)
      : kind_(kind), text_(std::move(text)), io_kind_(io_kind) {}

  TermErrorKind kind_;
  std::string text_;
  std::optional<fs::IoErrorKind> io_kind_;
};

struct TerminalSize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

using TermResult = std::expected<void, TermError>;

// All console input and output: the two output streams, prompts, terminal
// facts and the screen controls of full-screen programs.
class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual TermResult write_stdout(std::string_view text) const = 0;
  // `write_stdout` of the text, then of "\n" if that succeeded.
  virtual TermResult writeln_stdout(std::string_view text) const;
  virtual TermResult write_stderr(std::string_view text) const = 0;
  // `write_stderr` of the text, then of "\n" if that succeeded.
  virtual TermResult writeln_stderr(std::string_view text) const;
  virtual std::expected<std::string, TermError> read_line(std::string_view prompt) const = 0;
  virtual std::expected<std::string, TermError> read_secret(std::string_view prompt) const = 0;
  // Asks "<question> [Y/n]: " or "<question> [y/N]: " once; y/yes and n/no in
  // any case and with white space around them decide, anything else gives
  // `default_yes`.
  virtual std::expected<bool, TermError> confirm(std::string_view question, bool default_yes) const;
  // Whether standard output is an interactive console.
  virtual bool is_terminal() const = 0;
  // Whether standard error is an interactive console (progress lines and
  // colour follow it, while `is_terminal` decides what goes to standard output).
  virtual bool is_stderr_terminal() const = 0;
  virtual std::optional<TerminalSize> terminal_size() const = 0;
  virtual bool supports_color() const = 0;
  virtual TermResult enable_raw_mode() const = 0;
  virtual TermResult disable_raw_mode() const = 0;
  virtual TermResult enter_alternate_screen() const = 0;
  virtual TermResult leave_alternate_screen() const = 0;
  virtual TermResult hide_cursor() const = 0;
  virtual TermResult show_cursor() const = 0;
};

}  // namespace host
