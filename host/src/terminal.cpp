/*
 * Builds and words terminal errors, and supplies the line-writing and yes/no helpers that concrete
 * terminals inherit. The helpers work through the virtual write and read calls, and hand their
 * errors back unchanged.
 */
#include "host/src/terminal.hpp"

#include "host/src/whitespace.hpp"

namespace host {

TermError TermError::io(std::string message) {
  return TermError(TermErrorKind::Io, std::move(message), std::nullopt);
}

// The text is rendered now and the kind is kept beside it, so errors with equal text but different
// kinds compare unequal.
TermError TermError::io(const fs::IoError& error) {
  return TermError(TermErrorKind::Io, error.to_string(), error.kind());
}

TermError TermError::canceled() { return TermError(TermErrorKind::Canceled, {}, std::nullopt); }

TermError TermError::unsupported(std::string capability) {
  return TermError(TermErrorKind::Unsupported, std::move(capability), std::nullopt);
}

std::string TermError::to_string() const {
  switch (kind_) {
    case TermErrorKind::Io:
      return "terminal I/O error: " + text_;
    case TermErrorKind::Canceled:
      return "prompt was canceled or EOF reached";
    case TermErrorKind::Unsupported:
      return "unsupported terminal capability: " + text_;
  }
  return text_;
}

TermResult Terminal::writeln_stdout(std::string_view text) const {
  // An error from the second write means that the text went out without its line feed.
  if (auto written = write_stdout(text); !written) return written;
  return write_stdout("\n");
}

TermResult Terminal::writeln_stderr(std::string_view text) const {
  if (auto written = write_stderr(text); !written) return written;
  return write_stderr("\n");
}

std::expected<bool, TermError> Terminal::confirm(std::string_view question, bool default_yes) const {
  std::string prompt;
  prompt.reserve(question.size() + 8);
  prompt.append(question);
  prompt.append(default_yes ? " [Y/n]: " : " [y/N]: ");
  auto answer = read_line(prompt);
  // A cancelled or failed read is passed on as an error, not taken as the default answer.
  if (!answer) return std::unexpected(std::move(answer.error()));

  // An owned copy, as the trimmed view cannot be changed in place. " YES\r" becomes "yes"; an
  // empty answer or "yep" falls through to `default_yes`.
  std::string word(trim_unicode_whitespace(*answer));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (word == "y" || word == "yes") return true;
  if (word == "n" || word == "no") return false;
  return default_yes;
}

}  // namespace host
