/*
 * Drives the host terminal over pipes, a temporary file, a directory opened as a stream and a
 * pseudo-terminal, so no person or real console is needed. `PipeConsole` feeds the input up front
 * and closes it, hands the three streams to a `HostTerminal`, and reads back what was written.
 * From that the tests check line reading, prompts, error kinds and texts, flushing, whole writes
 * from several threads, and the colour decision. The streams stay owned by the test and have to
 * outlive the terminal that uses them.
 */
#include "host/src/host_terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "host/tests/env_vars.hpp"

namespace host {
namespace {

// A pipe whose read end is non-blocking, so that a test can take whatever has
// been written so far.
class Pipe {
 public:
  // A failure aborts the program, as a fatal GoogleTest assertion cannot be used in a constructor.
  // From here on a descriptor of -1 means that this object no longer owns that end.
  Pipe() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    // Applies to the read end alone. The write end still blocks when the pipe is full, so a large
    // write needs someone draining at the same time.
    fcntl(read_fd_, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_fd() const { return read_fd_; }
  int write_fd() const { return write_fd_; }
  // Hands the write end to a stream, which then owns it.
  std::FILE* writer() {
    std::FILE* stream = fdopen(write_fd_, "w");
    // Forgotten here because closing the stream closes the descriptor; the destructor would
    // otherwise close the same number a second time.
    write_fd_ = -1;
    return stream;
  }
  std::FILE* reader() {
    // Back to blocking mode, since a stream treats "nothing there yet" as a read error.
    fcntl(read_fd_, F_SETFL, 0);
    std::FILE* stream = fdopen(read_fd_, "r");
    read_fd_ = -1;
    return stream;
  }
  void close_read() {
    if (read_fd_ >= 0) close(read_fd_);
    read_fd_ = -1;
  }
  void close_write() {
    if (write_fd_ >= 0) close(write_fd_);
    write_fd_ = -1;
  }
  std::string drain() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(read_fd_, buffer, sizeof buffer);
      // Stops both when the pipe is empty for now (-1) and when its write end is closed (0), so a
      // call returns what is there, possibly nothing, and never waits for more.
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// A HostTerminal over three pipes: input fed by the test, output and error
// read back by it.
class PipeConsole {
 public:
  explicit PipeConsole(std::string_view input = {}) {
    // The whole input is written before anyone reads, so it has to fit in the pipe's buffer or
    // this call would block for good.
    if (!input.empty() && write(in_.write_fd(), input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      std::abort();
    }
    // With the write end closed, the terminal sees the end of input after the last byte instead of
    // waiting for more.
    in_.close_write();
    input_ = in_.reader();
    output_ = out_.writer();
    error_ = err_.writer();
  }
  ~PipeConsole() {
    // Closing the streams also closes the descriptors they took over. The `Pipe` members are
    // destroyed after this body and close what is left, the read ends of output and error.
    std::fclose(input_);
    std::fclose(output_);
    std::fclose(error_);
  }

  HostTerminal terminal() const { return HostTerminal(input_, output_, error_); }
  std::FILE* output_stream() const { return output_; }
  std::string output() const { return out_.drain(); }
  std::string error() const { return err_.drain(); }
  Pipe& output_pipe() { return out_; }

 private:
  Pipe in_, out_, err_;
  std::FILE* input_;
  std::FILE* output_;
  std::FILE* error_;
};

TEST(HostTerminal, ReadLineTakesOneLine) {
  struct Case {
    const char* input;
    std::vector<std::string> lines;  // answered in turn, then Canceled
  };
  const Case cases[] = {
      {"abc\r\n", {"abc"}},
      {"abc", {"abc"}},
      {"", {}},
      {"\n", {""}},
      {"abc\r", {"abc\r"}},  // no line feed: the carriage return stays
      {"a\r\r\n", {"a\r"}},
      {"one\ntwo\r\nthree", {"one", "two", "three"}},
      {"Gr\xC3\xBC\xC3\x9F" "e\n", {"Gr\xC3\xBC\xC3\x9F" "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    PipeConsole console(c.input);
    const HostTerminal term = console.terminal();
    std::string prompts;
    // Each call shows its prompt again, the last one that finds no input included: three lines
    // give four prompts in the output.
    for (const std::string& line : c.lines) {
      EXPECT_EQ(term.read_line("> "), line);
      prompts += "> ";
    }
    // Text without a final line feed still counts as a line, so for "abc" the end is reported by
    // this second call and not by the first.
    auto end = term.read_line("> ");
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind(), TermErrorKind::Canceled);
    EXPECT_EQ(end.error().to_string(), "prompt was canceled or EOF reached");
    EXPECT_EQ(console.output(), prompts + "> ");
  }
}

TEST(HostTerminal, ReadLineRejectsBytesThatAreNotText) {
  // The literal is split after \xFF because b, a and d are hex digits and would be taken into the
  // escape.
  PipeConsole console("ok\n\xFF" "bad\nnext\n");
  const HostTerminal term = console.terminal();
  EXPECT_EQ(term.read_line(""), std::string("ok"));
  auto bad = term.read_line("");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), TermErrorKind::Io);
  EXPECT_EQ(bad.error().to_string(), "terminal I/O error: stream did not contain valid UTF-8");
  // The bad line is consumed; the next one reads normally.
  EXPECT_EQ(term.read_line(""), std::string("next"));
}

TEST(HostTerminal, ReadLineTriesAgainAfterTheEndOfInput) {
  // Input that grows after an end was seen, as a user typing again would.
  std::FILE* input = std::tmpfile();
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(std::fputs("one\n", input), 1);
  // Required between writing and reading on one stream; it also sends the buffered text to the
  // file and moves back to its start.
  std::rewind(input);
  PipeConsole console;
  // Input comes from the file and not from the console's pipe, whose write end is closed and could
  // never deliver more.
  const HostTerminal term(input, console.output_stream(), console.output_stream());
  EXPECT_EQ(term.read_line(""), std::string("one"));
  auto end = term.read_line("");
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind(), TermErrorKind::Canceled);
  // Writes at offset 4, right behind "one\n", without moving the file position, which stays where
  // the last read stopped. The end of file seen by the previous call must not keep the next one
  // from reading on.
  ASSERT_EQ(pwrite(fileno(input), "two\n", 4, 4), 4);
  EXPECT_EQ(term.read_line(""), std::string("two"));
  std::fclose(input);
}

TEST(HostTerminal, ReadFailureIsAnIoError) {
  // Linux opens a directory for reading but fails the read itself, which gives a genuine I/O error
  // after a successful open.
  std::FILE* input = std::fopen(std::filesystem::temp_directory_path().c_str(), "r");
  if (input == nullptr) GTEST_SKIP() << "directories cannot be opened as streams here";
  PipeConsole console;
  const HostTerminal term(input, console.output_stream(), console.output_stream());
  auto line = term.read_line("? ");
  std::fclose(input);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().kind(), TermErrorKind::Io);
  EXPECT_EQ(line.error().io_kind(), fs::IoErrorKind::IsADirectory);
  EXPECT_EQ(line.error().to_string(), "terminal I/O error: Is a directory (os error 21)");
  // The prompt had already gone out when the read failed.
  EXPECT_EQ(console.output(), "? ");
}

TEST(HostTerminal, ConfirmOverTheConsole) {
  // The first answer has spaces, capitals and a carriage return around a plain yes. The second is
  // neither yes nor no and gives false, the default passed in.
  PipeConsole console("  YES \r\nmaybe\n");
  const HostTerminal term = console.terminal();
  EXPECT_EQ(term.confirm("Overwrite?", false), true);
  EXPECT_EQ(term.confirm("Again?", false), false);
  EXPECT_EQ(console.output(), "Overwrite? [y/N]: Again? [y/N]: ");
}

TEST(HostTerminal, WritesGoToTheirStreams) {
  PipeConsole console;
  const HostTerminal term = console.terminal();
  ASSERT_TRUE(term.write_stdout("out"));
  ASSERT_TRUE(term.writeln_stdout(" line"));
  ASSERT_TRUE(term.write_stderr("err"));
  // An empty text still ends the line, so the output is "err" and one line feed.
  ASSERT_TRUE(term.writeln_stderr(""));
  // Written and flushed by each call: nothing waits in a buffer.
  EXPECT_EQ(console.output(), "out line\n");
  EXPECT_EQ(console.error(), "err\n");
}

TEST(HostTerminal, TextBufferedInTheStreamGoesFirst) {
  PipeConsole console;
  // A stream on a pipe is fully buffered, so this text is still in memory when the terminal
  // writes. Sending "direct" straight to the descriptor without flushing first would reverse the
  // two.
  std::fputs("buffered ", console.output_stream());
  ASSERT_TRUE(console.terminal().write_stdout("direct"));
  EXPECT_EQ(console.output(), "buffered direct");
}

// Ignores SIGPIPE for one test and then puts the earlier handler back. By default the signal ends
// the process on a write to a pipe nobody reads; when it is ignored, the write fails with an error
// that can be checked.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { previous_ = signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { signal(SIGPIPE, previous_); }

 private:
  void (*previous_)(int);
};

TEST(HostTerminal, WriteToAClosedPipeIsBrokenPipe) {
  IgnoreSigpipe ignore;
  PipeConsole console;
  console.output_pipe().close_read();
  const HostTerminal term = console.terminal();
  // Tried twice so that the first failure cannot leave the stream in a state where the next write
  // seems to succeed or reports something else.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    TermResult written = term.write_stdout("nobody reads this");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), TermErrorKind::Io);
    EXPECT_EQ(written.error().io_kind(), fs::IoErrorKind::BrokenPipe);
    EXPECT_EQ(written.error().to_string(), "terminal I/O error: Broken pipe (os error 32)");
  }
  // A prompt that cannot be shown fails before any input is read.
  auto line = term.read_line("? ");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().io_kind(), fs::IoErrorKind::BrokenPipe);
}

TEST(HostTerminal, ConcurrentWritesAreNotInterleaved) {
  PipeConsole console;
  const HostTerminal term = console.terminal();
  constexpr int writers = 4;
  constexpr int texts = 20;
  // Larger than the pipe's atomic write size, so only the lock keeps a text whole.
  constexpr std::size_t text_size = 16384;

  // Touched by the reader thread alone until `join`, so it needs no lock.
  std::string collected;
  std::atomic<bool> done{false};
  // Has to run alongside the writers. They send 4 * 20 * 16384 = 1310720 bytes, more than a pipe
  // normally holds, and would block for good if nobody drained it.
  std::thread reader([&] {
    for (;;) {
      // Read before draining, and the order matters: if the flag was already set, the writers have
      // finished, so an empty drain proves nothing is left. Checked afterwards, it could turn true
      // just after an empty drain and the last text would be lost.
      const bool finished = done.load();
      std::string part = console.output();
      collected += part;
      if (finished && part.empty()) break;
      if (part.empty()) std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&term, w] {
      const std::string text(text_size, static_cast<char>('a' + w));
      // A failed assertion here leaves this thread's function only; the other writers go on, and
      // the size check below notices the missing text.
      for (int i = 0; i < texts; ++i) ASSERT_TRUE(term.write_stdout(text));
    });
  }
  for (auto& t : threads) t.join();
  // Set after the writers are joined, which is what lets the reader trust it.
  done = true;
  reader.join();

  ASSERT_EQ(collected.size(), writers * texts * text_size);
  // Each text is 16384 copies of one letter from a to d, so every block of that size must hold a
  // single letter. A block with two letters means that one write broke into another.
  for (std::size_t start = 0; start < collected.size(); start += text_size) {
    const std::string_view text(collected.data() + start, text_size);
    ASSERT_EQ(text.find_first_not_of(text.front()), std::string_view::npos) << "text cut at " << start;
  }
}

TEST(HostTerminal, ColourFollowsTheVariablesThenTheTerminal) {
  struct Case {
    const char* name;
    const char* no_color;
    const char* clicolor_force;
    bool expected;
  };
  // A null pointer stands for an unset variable and "" for one set to nothing; the two lead to
  // different answers.
  const Case cases[] = {
      {"NO_COLOR empty beats CLICOLOR_FORCE", "", "1", false},
      {"NO_COLOR set", "1", nullptr, false},
      {"CLICOLOR_FORCE=0 still forces", nullptr, "0", true},
      {"CLICOLOR_FORCE empty forces", nullptr, "", true},
      {"neither: a pipe is no terminal", nullptr, nullptr, false},
  };
  PipeConsole console;
  const HostTerminal term = console.terminal();
  EXPECT_FALSE(term.is_terminal());
  EXPECT_FALSE(term.is_stderr_terminal());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedEnv env;
    if (c.no_color) env.set("NO_COLOR", c.no_color); else env.unset("NO_COLOR");
    if (c.clicolor_force) env.set("CLICOLOR_FORCE", c.clicolor_force); else env.unset("CLICOLOR_FORCE");
    EXPECT_EQ(term.supports_color(), c.expected);
  }
}

TEST(HostTerminal, PseudoTerminalIsATerminal) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  // The other side can be opened only after access has been granted and the lock released, in this
  // order.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::FILE* tty = fdopen(slave, "r+");
  ASSERT_NE(tty, nullptr);
  {
    // The inner block ends the terminals and restores the variables before the stream they use is
    // closed.
    const HostTerminal term(tty, tty, tty);
    test_support::ScopedEnv env;
    env.unset("NO_COLOR");
    env.unset("CLICOLOR_FORCE");
    EXPECT_TRUE(term.is_terminal());
    EXPECT_TRUE(term.is_stderr_terminal());
    EXPECT_TRUE(term.supports_color());
    // An empty NO_COLOR is enough to turn colour off, even on a real terminal.
    env.set("NO_COLOR", "");
    EXPECT_FALSE(term.supports_color());
    // The host terminal does not report a size.
    EXPECT_EQ(term.terminal_size(), std::nullopt);

    // Standard output and standard error are asked apart.
    PipeConsole console;
    const HostTerminal output_redirected(tty, console.output_stream(), tty);
    EXPECT_FALSE(output_redirected.is_terminal());
    EXPECT_TRUE(output_redirected.is_stderr_terminal());
    const HostTerminal error_redirected(tty, tty, console.output_stream());
    EXPECT_TRUE(error_redirected.is_terminal());
    EXPECT_FALSE(error_redirected.is_stderr_terminal());
  }
  // Closes the descriptor the stream took over; the master side never had a stream and is closed
  // by itself.
  std::fclose(tty);
  close(master);
}

TEST(HostTerminal, UnsupportedCapabilities) {
  // The input is there to show that the refused calls leave it alone: it must still be readable at
  // the end.
  PipeConsole console("typed\n");
  const HostTerminal term = console.terminal();
  auto secret = term.read_secret("Password: ");
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().kind(), TermErrorKind::Unsupported);
  EXPECT_EQ(secret.error().to_string(), "unsupported terminal capability: secret input");

  struct Case {
    // A pointer to a member function, so that one loop can call the six controls, which share a
    // signature.
    TermResult (HostTerminal::*control)() const;
    const char* text;
  };
  const Case cases[] = {
      {&HostTerminal::enable_raw_mode, "unsupported terminal capability: raw mode"},
      {&HostTerminal::disable_raw_mode, "unsupported terminal capability: raw mode"},
      {&HostTerminal::enter_alternate_screen, "unsupported terminal capability: alternate screen"},
      {&HostTerminal::leave_alternate_screen, "unsupported terminal capability: alternate screen"},
      {&HostTerminal::hide_cursor, "unsupported terminal capability: cursor control"},
      {&HostTerminal::show_cursor, "unsupported terminal capability: cursor control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TermResult result = (term.*c.control)();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), c.text);
  }
  // Nothing was shown and the input is untouched.
  EXPECT_EQ(console.output(), "");
  EXPECT_EQ(term.read_line(""), std::string("typed"));
}

}  // namespace
}  // namespace host
