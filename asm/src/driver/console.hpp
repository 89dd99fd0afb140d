#pragma once

// The driver's console writers and the per-thread output capture.
//
// print_text and eprint_text write one line on standard output or standard
// error, or, while the calling thread captures its output, append it to the
// capture. Everything else that must reach the console at once (the
// spinner, the masthead, log lines of the assembler) writes directly with
// write_console_stdout / write_console_stderr and is never captured.

#include <string>
#include <string_view>

#include "host/src/terminal.hpp"

namespace asm_tool {

struct CapturedText {
    std::string stdout_text;
    std::string stderr_text;
    bool operator==(const CapturedText&) const = default;
};

// Starts capture on the calling thread with two empty texts, discarding a
// capture already active there.
void begin_output_capture();
// Ends capture and returns its texts; two empty texts without a capture.
CapturedText take_captured_output();
bool is_output_captured();

// Append to the capture when one is active, else do nothing.
void append_captured_stdout(std::string_view text);
void append_captured_stderr(std::string_view text);
void append_captured_stdout_line(std::string_view text);
void append_captured_stderr_line(std::string_view text);
void append_captured_stdout_text(std::string_view text);

// Direct writes to the process's standard streams, each under the stream's
// process-wide lock; a closed reader fails with kind BrokenPipe.
host::TermResult write_console_stdout(std::string_view text);
host::TermResult write_console_stderr(std::string_view text);

// Holds the process-wide lock of standard output, so that several writes
// come out together.
class StdoutLock {
public:
    StdoutLock();
    ~StdoutLock();
    StdoutLock(const StdoutLock&) = delete;
    StdoutLock& operator=(const StdoutLock&) = delete;
};

// The text as it is (no line end added) on standard output or standard
// error, or into the capture; failures as for print_text and eprint_text.
void print_raw_stdout(std::string_view text);
void print_raw_stderr(std::string_view text);

// One line on standard output. A reader that went away is not an error;
// any other failure prints "re-rov: error: failed to write to stdout: …" on
// standard error and is remembered for the thread (see take_stdout_failure).
void print_text(std::string_view text);
// One line on standard error; failures are ignored.
void eprint_text(std::string_view text);

// Whether a print_text of this thread failed other than by a closed reader
// since the last call; clears the mark.
bool take_stdout_failure();
// Marks such a failure (for writers other than print_text).
void note_stdout_failure(const host::TermError& error);

// The assembler's log callback: "[re-rov] ", the text and a line end,
// straight to standard error.
void log_line_callback(std::string_view text);
// The text and a line end, straight to standard error.
void eprint_owned_line(std::string text);

}  // namespace asm_tool
