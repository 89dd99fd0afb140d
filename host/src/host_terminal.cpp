#include "host/src/host_terminal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fs/src/utf8.hpp"

namespace host {

namespace {

// Holds a stdio stream's own lock, which every other user of the stream in
// the process also takes.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* stream) : stream_(stream) { flockfile(stream_); }
  ~StreamLock() { funlockfile(stream_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  std::FILE* stream_;
};

// Writes the whole text and flushes. Text already buffered in the stream by
// other code goes out first, so the order of output is kept; the text itself
// goes straight to the descriptor so that a failure is seen at once.
TermResult write_and_flush(std::FILE* stream, std::string_view text) {
  StreamLock lock(stream);
  clearerr_unlocked(stream);
  if (fflush_unlocked(stream) != 0) return std::unexpected(TermError::io(fs::IoError::last_os_error()));

  const int fd = fileno_unlocked(stream);
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(TermError::io(fs::IoError::last_os_error()));
    }
    if (written == 0) {
      return std::unexpected(
          TermError::io(fs::IoError(fs::IoErrorKind::WriteZero, "failed to write whole buffer")));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

HostTerminal::HostTerminal() : HostTerminal(stdin, stdout, stderr) {}

HostTerminal::HostTerminal(std::FILE* input, std::FILE* output, std::FILE* error)
    : input_(input), output_(output), error_(error) {}

TermResult HostTerminal::write_stdout(std::string_view text) const {
  return write_and_flush(output_, text);
}

TermResult HostTerminal::write_stderr(std::string_view text) const {
  return write_and_flush(error_, text);
}

std::expected<std::string, TermError> HostTerminal::read_line(std::string_view prompt) const {
  if (auto written = write_stdout(prompt); !written) return std::unexpected(std::move(written.error()));

  std::string line;
  {
    StreamLock lock(input_);
    // An end of input seen by an earlier prompt must not answer this one
    // without reading: an interactive user may type again.
    clearerr_unlocked(input_);
    for (;;) {
      int c = getc_unlocked(input_);
      if (c == EOF) {
        if (ferror_unlocked(input_) == 0) break;
        if (errno == EINTR) {
          clearerr_unlocked(input_);
          continue;
        }
        return std::unexpected(TermError::io(fs::IoError::last_os_error()));
      }
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
  }

  if (line.empty()) return std::unexpected(TermError::canceled());
  if (!fs::is_valid_utf8(line)) {
    return std::unexpected(TermError::io(
        fs::IoError(fs::IoErrorKind::InvalidData, "stream did not contain valid UTF-8")));
  }
  if (line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return line;
}

std::expected<std::string, TermError> HostTerminal::read_secret(std::string_view) const {
  return std::unexpected(TermError::unsupported("secret input"));
}

bool HostTerminal::is_terminal() const { return isatty(fileno(output_)) == 1; }

bool HostTerminal::is_stderr_terminal() const { return isatty(fileno(error_)) == 1; }

bool HostTerminal::supports_color() const {
  if (std::getenv("NO_COLOR") != nullptr) return false;
  if (std::getenv("CLICOLOR_FORCE") != nullptr) return true;
  return is_terminal();
}

TermResult HostTerminal::enable_raw_mode() const {
  return std::unexpected(TermError::unsupported("raw mode"));
}

TermResult HostTerminal::disable_raw_mode() const {
  return std::unexpected(TermError::unsupported("raw mode"));
}

TermResult HostTerminal::enter_alternate_screen() const {
  return std::unexpected(TermError::unsupported("alternate screen"));
}

TermResult HostTerminal::leave_alternate_screen() const {
  return std::unexpected(TermError::unsupported("alternate screen"));
}

TermResult HostTerminal::hide_cursor() const {
  return std::unexpected(TermError::unsupported("cursor control"));
}

TermResult HostTerminal::show_cursor() const {
  return std::unexpected(TermError::unsupported("cursor control"));
}

}  // namespace host
