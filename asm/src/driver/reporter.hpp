#pragma once

// The reporting state of one run and the operations through which the
// driver tells the user about it: on the console, or, in machine mode
// (--json), in the JSON report. Every diagnostic line also goes to the
// --errors file when one is named.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm/src/driver/ui_settings.hpp"
#include "asm/src/json_report.hpp"
#include "fs/src/traits.hpp"
#include "link-core/src/link_diagnostic.hpp"

namespace asm_core {
struct BuildSummary;
struct Diagnostic;
struct SourceMap;
struct Token;
}  // namespace asm_core

namespace dsp_asm_core {
struct DspDiagnostic;
}

namespace asm_tool {

struct RunReporter {
    std::string run_kind;              // "executable", "object", "raw" or "dsp"
    std::optional<JsonReport> report;  // present exactly in machine mode
    std::vector<std::string> deferred_stdout;
    std::optional<std::string> errors_path;
    std::shared_ptr<fs::FileSystem> fs;
    bool json = false;
    bool quiet = false;
    bool dsp = false;
    bool raw = false;              // a DSP run writing the bin format
    bool stdout_terminal = false;  // standard output is an interactive console
    // An output of the run (product, listing, cycle snapshot) goes to
    // standard output, which then carries nothing else: the banner line and
    // the "wrote" lines go to standard error.
    bool stdout_taken = false;
    UiSettings ui;

    bool machine_mode() const { return json; }
};

// "file:line:col: severity: message" on standard error, or the diagnostic in
// the report; then the text into the errors file.
void emit_diagnostic(RunReporter& reporter, const asm_core::Diagnostic& diagnostic,
                     std::string_view source_text);

// An assembler diagnostic of a source whose text carries an include map
// (a header before it, or a mixed pre-pass): a diagnostic placed in the
// source itself is moved to the file and line the map leads to; any other
// is printed as the assembler gave it.
void print_assembler_diagnostic(RunReporter& reporter, const asm_core::Diagnostic& diagnostic,
                                std::string_view source_text,
                                const asm_core::SourceMap* include_map,
                                std::string_view source_path);
// The diagnostic as print_assembler_diagnostic places it.
asm_core::Diagnostic locate_assembler_diagnostic(const asm_core::Diagnostic& diagnostic,
                                                 std::string_view source_text,
                                                 const asm_core::SourceMap* include_map,
                                                 std::string_view source_path);

// A message beginning "<source path>:<line>:" has its file and line moved
// through the include map; any other comes back unchanged.
std::string relocate_message(std::string_view message, std::string_view source_text,
                             const asm_core::SourceMap* include_map, std::string_view source_path);

// A linker message, on standard error or in the report.
void print_link_diagnostic(RunReporter& reporter, const link_core::LinkDiagnostic& diagnostic);

// Prints every message of a failed link, in order, and hands them back.
link_core::LinkDiagnostics report_link_failure(RunReporter& reporter,
                                               link_core::LinkDiagnostics failure);
void print_link_message(RunReporter& reporter, std::string_view origin, bool is_warning,
                        std::string_view message);

// "file:line: severity: message", or "file: severity: message" without a line.
std::string format_dsp_diagnostic(const dsp_asm_core::DspDiagnostic& diagnostic);

// A diagnostic of a failed DSP56000 assembly: in the report as an error
// whatever its flag (the run's first error "assembly_error"), else its text
// on standard error; then the text into the errors file.
void report_dsp_failure_diagnostic(RunReporter& reporter,
                                   const dsp_asm_core::DspDiagnostic& diagnostic);

// Appends the text and a line end to the --errors file, opened and closed
// for every line. A file that cannot be opened or written is reported on
// standard error outside machine mode; the exit code stays.
void append_errors_file(RunReporter& reporter, std::string_view text);

// Outside machine mode, the text as one line on standard error, a leading
// "re-rov:" painted bold red.
void print_driver_message(const RunReporter& reporter, std::string_view text);

// The run's own error: the report's error in machine mode (replacing an
// earlier one), else "re-rov: <message>" on standard error.
void report_driver_error(RunReporter& reporter, std::string_view code, std::string_view message);

// In machine mode the report's error when it has none yet, else only marks
// the report failed; nothing on the console.
void set_first_report_error(RunReporter& reporter, std::string_view code, std::string_view message);

// A detail of a failure: "re-rov: <text>" on the console, an "error" message
// diagnostic "<text>" in machine mode.
void report_error_detail(RunReporter& reporter, std::string_view text);

// The output entry of the report (machine mode only).
void record_output(RunReporter& reporter, std::string_view path, std::uint64_t bytes);
// record_output, then "wrote <path> (<n> bytes)" unless machine mode,
// quiet, or the progress line shows it: on standard output, or on standard
// error when an output of the run is on standard output.
void print_wrote_line(RunReporter& reporter, std::string_view path, std::uint64_t bytes);
// The same under the run kind label.
void record_dsp_output(RunReporter& reporter, std::string_view path, std::uint64_t bytes);

// The token entries of a dump: index, kind name and the token's text cut
// to 40 characters and escaped.
std::vector<ReportToken> build_token_dump_entries(std::span<const asm_core::Token> tokens,
                                                  std::string_view source_text);

// The summary tables of a source, under the run's settings.
std::string queue_summary_text(bool with_functions, const asm_core::BuildSummary& summary,
                               const UiSettings& ui);
// After the run: each queued table on standard error, with its title when
// there are several.
void print_summary_tables(std::span<const std::pair<std::string, std::string>> tables, bool colour);

// Prints and empties the deferred standard-output texts: each preceded by
// a line end, all under one lock of standard output.
void flush_deferred_stdout(RunReporter& reporter);

// Ends the report: marks it failed for a non-zero status, then prints the
// document on standard output. Returns the status.
int finish_json_report(RunReporter& reporter, int status);

}  // namespace asm_tool
