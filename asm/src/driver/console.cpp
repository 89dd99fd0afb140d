/*
 * Sends text either to the process's streams or into a capture held per thread. The raw printers
 * and the line printers built on them look at t_capture on each call, while the direct writers,
 * the log callback and eprint_owned_line pass it by. A second per-thread value, t_stdout_failed,
 * remembers a failed write to standard output until take_stdout_failure reads it. Both belong to
 * one thread, so text printed by another thread during a capture goes to the console.
 */
#include "asm/src/driver/console.hpp"

#include <cstdio>
#include <optional>

#include "host/src/host_terminal.hpp"

namespace asm_tool {
namespace {

thread_local std::optional<CapturedText> t_capture;
thread_local bool t_stdout_failed = false;

// Built on first use and shared by all threads; C++ makes that first construction thread-safe.
const host::HostTerminal& process_console() {
    static const host::HostTerminal console;
    return console;
}

bool is_broken_pipe(const host::TermError& error) {
    return error.io_kind() == fs::IoErrorKind::BrokenPipe;
}

std::string with_line_end(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    return line;
}

}  // namespace

void begin_output_capture() { t_capture.emplace(); }

CapturedText take_captured_output() {
    if (!t_capture) return {};
    CapturedText texts = std::move(*t_capture);
    t_capture.reset();
    return texts;
}

bool is_output_captured() { return t_capture.has_value(); }

void append_captured_stdout(std::string_view text) {
    if (t_capture) t_capture->stdout_text.append(text);
}

void append_captured_stderr(std::string_view text) {
    if (t_capture) t_capture->stderr_text.append(text);
}

void append_captured_stdout_line(std::string_view text) {
    if (!t_capture) return;
    t_capture->stdout_text.append(text);
    t_capture->stdout_text.push_back('\n');
}

void append_captured_stderr_line(std::string_view text) {
    if (!t_capture) return;
    t_capture->stderr_text.append(text);
    t_capture->stderr_text.push_back('\n');
}

void append_captured_stdout_text(std::string_view text) { append_captured_stdout(text); }

host::TermResult write_console_stdout(std::string_view text) {
    return process_console().write_stdout(text);
}

host::TermResult write_console_stderr(std::string_view text) {
    return process_console().write_stderr(text);
}

// flockfile counts its locks per thread, so the holder may lock stdout again, and other threads
// wait until the count is back to zero.
StdoutLock::StdoutLock() { flockfile(stdout); }
StdoutLock::~StdoutLock() { funlockfile(stdout); }

void note_stdout_failure(const host::TermError& error) {
    // Returns before the message and the mark, so a reader that closes early, as in a pipe into
    // head, leaves no failure behind.
    if (is_broken_pipe(error)) return;
    const std::string detail =
        error.kind() == host::TermErrorKind::Io ? error.message() : error.to_string();
    (void)write_console_stderr("re-rov: error: failed to write to stdout: " + detail + "\n");
    t_stdout_failed = true;
}

void print_raw_stdout(std::string_view text) {
    if (t_capture) {
        append_captured_stdout(text);
        return;
    }
    if (auto written = write_console_stdout(text); !written) note_stdout_failure(written.error());
}

void print_raw_stderr(std::string_view text) {
    if (t_capture) {
        append_captured_stderr(text);
        return;
    }
    (void)write_console_stderr(text);
}

// Text and line end go out in one write, so that no other thread's line can
// come between them.
void print_text(std::string_view text) { print_raw_stdout(with_line_end(text)); }

void eprint_text(std::string_view text) { print_raw_stderr(with_line_end(text)); }

bool take_stdout_failure() {
    const bool failed = t_stdout_failed;
    t_stdout_failed = false;
    return failed;
}

void log_line_callback(std::string_view text) {
    std::string line = "[re-rov] ";
    line.append(text);
    line.push_back('\n');
    (void)write_console_stderr(line);
}

void eprint_owned_line(std::string text) {
    // The parameter is the function's own string, so the line end is added in place and both go
    // out in one write.
    text.push_back('\n');
    (void)write_console_stderr(text);
}

}  // namespace asm_tool
