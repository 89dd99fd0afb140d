/*
 * Routes what a run has to say either to a JSON report or to the console, according to the
 * reporter's machine mode. Assembler diagnostics are first traced back through the include map and
 * then emitted; assembler and DSP failure diagnostics are also appended to the errors file, in
 * both modes. The functions share the RunReporter, whose report collects diagnostics, outputs and
 * the run's error until finish_json_report moves it out and prints it. That call therefore has to
 * come last, after everything that records into the report.
 */
#include "asm/src/driver/reporter.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/source/source_loading.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/report/summary.hpp"
#include "asm-core/src/parse/token.hpp"
#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "asm/src/cli/characters.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/render/style.hpp"
#include "asm/src/render/table.hpp"

namespace asm_tool {
namespace {

// Ends in the colon without a space: report_driver_error adds the space itself, while
// print_driver_message keeps the one already in its text.
constexpr std::string_view kToolPrefix = "re-rov:";
// Counted in source characters, not in output bytes, so a token full of escapes can give a much
// longer text than this.
constexpr std::size_t kTokenTextLimit = 40;

// Call it only after machine_mode() has been tested, since a reporter without a report ends the
// process here.
JsonReport& report_of(RunReporter& reporter) {
    // Machine mode always has a report; anything else is a fault of the driver.
    if (!reporter.report) std::abort();
    return *reporter.report;
}

std::string painted_prefix(bool colour) { return paint_styled(colour, bold_red, kToolPrefix); }

// Goes straight to the console and not through append_errors_file, so a failing errors file cannot
// cause another write to itself. In machine mode the failure is left unmentioned.
void print_errors_file_failure(const RunReporter& reporter, std::string_view path,
                               std::string_view reason) {
    if (reporter.machine_mode()) return;
    eprint_text(fmt::format("{} cannot write --errors file {}: {}",
                            painted_prefix(reporter.ui.colour), display_text(path), reason));
}

// Appends a token's text on one printable ASCII line, escaping quotes, backslashes and control
// characters. Text past the limit is cut without a mark. Each continue in the switch belongs to
// the for loop, so an escaped character still counts as one.
void append_token_text(std::string& out, std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < text.size() && characters < kTokenTextLimit; ++characters) {
        const std::size_t end = character_end(text, pos);
        const std::string_view character = text.substr(pos, end - pos);
        pos = end;
        if (character.size() == 1) {
            const char c = character[0];
            switch (c) {
                case '\t':
                    out.append("\\t");
                    continue;
                case '\n':
                    out.append("\\n");
                    continue;
                case '\r':
                    out.append("\\r");
                    continue;
                case '"':
                    out.append("\\\"");
                    continue;
                case '\'':
                    out.append("\\'");
                    continue;
                case '\\':
                    out.append("\\\\");
                    continue;
                default:
                    break;
            }
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte <= 0x7E) {
                out.push_back(c);
                continue;
            }
        }
        // Outside printable ASCII: the code point in \u{…}; a stray byte that
        // begins no character stands for itself.
        std::uint32_t code = static_cast<unsigned char>(character[0]);
        if (character.size() > 1) {
            const unsigned lead_bits = character.size() == 2   ? 0x1Fu
                                       : character.size() == 3 ? 0x0Fu
                                                               : 0x07u;
            code &= lead_bits;
            for (std::size_t i = 1; i < character.size(); ++i) {
                code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3Fu);
            }
        }
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", code);
    }
}

// The byte offset where a line (counted from 1) starts; the text's length
// for a line beyond the last.
std::size_t line_start_offset(std::string_view text, std::uint64_t line) {
    asm_core::SourceLineCursor cursor{text, 0};
    std::uint64_t number = 0;
    while (const auto found = asm_core::next_source_line(cursor)) {
        if (++number == line) return found->start;
    }
    return text.size();
}

// The decimal line number of "<digits>:" at the start of `rest`, and where
// the text after its colon begins. Nothing for anything else.
struct LineField {
    std::uint64_t line = 1;
    std::size_t after = 0;
};

std::optional<LineField> read_line_field(std::string_view rest) {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = rest.substr(0, colon);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.empty()) return std::nullopt;
    }
    std::uint64_t line = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because line * 10 + digit would wrap around in 64 bits. A
        // number that does not fit is refused, not cut down.
        if (line > (UINT64_MAX - digit) / 10) return std::nullopt;
        line = line * 10 + digit;
    }
    return LineField{line == 0 ? 1 : line, colon + 1};
}

}  // namespace

// Without a map, or for a diagnostic that names another file, the position already stands, and the
// diagnostic is emitted without making a copy.
void print_assembler_diagnostic(RunReporter& reporter, const asm_core::Diagnostic& diagnostic,
                                std::string_view source_text,
                                const asm_core::SourceMap* include_map,
                                std::string_view source_path) {
    if (include_map == nullptr || diagnostic.file != source_path) {
        emit_diagnostic(reporter, diagnostic, source_text);
        return;
    }
    emit_diagnostic(reporter,
                    locate_assembler_diagnostic(diagnostic, source_text, include_map, source_path),
                    source_text);
}

// Turns line and column into a byte range in source_text, the form in which the include map is
// then consulted. The caller's diagnostic is left alone; the copy comes back unchanged when there
// is no map or it names a different file.
asm_core::Diagnostic locate_assembler_diagnostic(const asm_core::Diagnostic& diagnostic,
                                                 std::string_view source_text,
                                                 const asm_core::SourceMap* include_map,
                                                 std::string_view source_path) {
    asm_core::Diagnostic copy = diagnostic;
    if (include_map == nullptr || diagnostic.file != source_path) {
        return copy;
    }
    if (copy.line != 0) {
        const std::size_t line_start = line_start_offset(source_text, copy.line);
        asm_core::SourceLineCursor cursor{source_text, line_start};
        const std::string_view line =
            asm_core::next_source_line(cursor).value_or(asm_core::SourceLine{}).text;
        std::size_t offset = 0;
        // Columns count characters from 1, while offsets count bytes, so each step skips a whole
        // character. With a line starting at byte 100 and column 5, four ASCII characters give
        // start 104 and end 105. A column beyond the line stops at its end.
        for (std::uint32_t column = 1; column < copy.col && offset < line.size(); ++column) {
            offset = character_end(line, offset);
        }
        const std::size_t start = line_start + offset;
        // Capped one below the maximum so that the end, start + 1, cannot wrap to zero.
        copy.start = static_cast<std::uint32_t>(std::min<std::size_t>(start, UINT32_MAX - 1));
        copy.end = copy.start + 1;
    }
    asm_core::locate_diagnostics(std::span(&copy, 1), source_text, *include_map);
    return copy;
}

// Does for a finished message text what locate_assembler_diagnostic does for a structured one.
// With the path "a.s", the message "a.s:12: text" has its path and line replaced by the mapped
// ones, and " text" is kept with its leading space. A message of any other shape is returned as it
// came.
std::string relocate_message(std::string_view message, std::string_view source_text,
                             const asm_core::SourceMap* include_map, std::string_view source_path) {
    // The colon must follow the path directly, or a longer file name beginning with the same
    // characters would match. If the message is just the path, the inner substr is empty and the
    // test fails cleanly.
    if (include_map == nullptr || !message.starts_with(source_path) ||
        message.substr(source_path.size()).substr(0, 1) != ":") {
        return std::string(message);
    }
    const std::string_view rest = message.substr(source_path.size() + 1);
    const auto field = read_line_field(rest);
    if (!field) return std::string(message);
    const std::size_t offset = line_start_offset(source_text, field->line);
    const asm_core::SourceLocation location = asm_core::locate_source_offset(
        *include_map, source_text,
        static_cast<std::uint32_t>(std::min<std::size_t>(offset, UINT32_MAX)));
    return fmt::format("{}:{}:{}", location.file, location.line, rest.substr(field->after));
}

// The errors file receives the same formatted text in both modes; only the other destination
// depends on the mode.
void emit_diagnostic(RunReporter& reporter, const asm_core::Diagnostic& diagnostic,
                     std::string_view source_text) {
    const std::string text = asm_core::format_diagnostic(diagnostic, source_text);
    if (reporter.machine_mode()) {
        report_of(reporter).push_report_diagnostic(diagnostic);
    } else {
        eprint_text(text);
    }
    append_errors_file(reporter, text);
}

// Unlike emit_diagnostic, this adds nothing to the errors file.
void print_link_diagnostic(RunReporter& reporter, const link_core::LinkDiagnostic& diagnostic) {
    if (reporter.machine_mode()) {
        report_of(reporter).push_link_diagnostic(diagnostic);
        return;
    }
    eprint_text(link_core::link_diagnostic_text(diagnostic));
}

// Hands the same diagnostics back once they are reported, so a caller can report and return a
// failure in one expression.
link_core::LinkDiagnostics report_link_failure(RunReporter& reporter,
                                               link_core::LinkDiagnostics failure) {
    for (const link_core::LinkDiagnostic& diagnostic : failure) {
        print_link_diagnostic(reporter, diagnostic);
    }
    return failure;
}

// A line of 0 means the diagnostic has no line, and the field is left out instead of printing
// ":0".
std::string format_dsp_diagnostic(const dsp_asm_core::DspDiagnostic& diagnostic) {
    const std::string_view severity = dsp_asm_core::dsp_severity_word(diagnostic);
    if (diagnostic.line != 0) {
        return fmt::format("{}:{}: {}: {}", diagnostic.file, diagnostic.line, severity,
                           diagnostic.message);
    }
    return fmt::format("{}: {}: {}", diagnostic.file, severity, diagnostic.message);
}

void report_dsp_failure_diagnostic(RunReporter& reporter,
                                   const dsp_asm_core::DspDiagnostic& diagnostic) {
    const std::string text = format_dsp_diagnostic(diagnostic);
    if (reporter.machine_mode()) {
        JsonReport& report = report_of(reporter);
        report.push_located_diagnostic("error", std::nullopt, diagnostic.file, diagnostic.line, 0,
                                       diagnostic.message);
        // The report keeps the first error it was given. Later DSP failures add their diagnostic
        // but only mark the run as failed.
        if (report.has_error()) {
            report.mark_failed();
        } else {
            report.set_report_error("assembly_error", "DSP assembly error");
        }
    } else {
        eprint_text(text);
    }
    append_errors_file(reporter, text);
}

// Opens the file anew for each text and appends, so earlier contents survive and the file is
// created on first use. Without a path or a file system it does nothing. A failure is printed but
// not returned, so it does not change the course of the run.
void append_errors_file(RunReporter& reporter, std::string_view text) {
    if (!reporter.errors_path || !reporter.fs) return;
    const std::string& path = *reporter.errors_path;
    fs::OpenOptions options;
    options.write = true;
    options.append = true;
    options.create = true;
    auto handle = reporter.fs->open_with(path, options);
    if (!handle) {
        print_errors_file_failure(reporter, path, handle.error().to_string());
        return;
    }
    std::string line(text);
    line.push_back('\n');
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    // A line that cannot be written is reported like a file that cannot be
    // opened, so a full disk does not silently lose diagnostics.
    if (auto written = (*handle)->write_all(bytes); !written) {
        print_errors_file_failure(reporter, path, written.error().to_string());
    }
}

// Only a tool prefix at the very start is repainted; the text after it is printed unchanged.
// Nothing reaches the report in machine mode, so a message that matters there needs
// report_driver_error or report_error_detail.
void print_driver_message(const RunReporter& reporter, std::string_view text) {
    if (reporter.machine_mode()) return;
    if (text.size() > 6 && text.starts_with(kToolPrefix)) {
        eprint_text(painted_prefix(reporter.ui.colour) +
                    std::string(text.substr(kToolPrefix.size())));
        return;
    }
    eprint_text(text);
}

// Sets the report's error without looking for an earlier one. Use set_first_report_error where the
// first cause must be kept.
void report_driver_error(RunReporter& reporter, std::string_view code, std::string_view message) {
    if (reporter.machine_mode()) {
        report_of(reporter).set_report_error(std::string(code), std::string(message));
        return;
    }
    eprint_text(painted_prefix(reporter.ui.colour) + " " + std::string(message));
}

// Prints nothing in text mode, so the caller has to have told the user by other means.
void set_first_report_error(RunReporter& reporter, std::string_view code,
                            std::string_view message) {
    if (!reporter.machine_mode()) return;
    JsonReport& report = report_of(reporter);
    if (report.has_error()) {
        report.mark_failed();
    } else {
        report.set_report_error(std::string(code), std::string(message));
    }
}

void report_error_detail(RunReporter& reporter, std::string_view text) {
    if (reporter.machine_mode()) {
        report_of(reporter).push_message_diagnostic("error", std::string(text));
        return;
    }
    // The prefix is written plain here because print_driver_message recognises it and paints it.
    print_driver_message(reporter, fmt::format("re-rov: {}", text));
}

void record_output(RunReporter& reporter, std::string_view path, std::uint64_t bytes) {
    if (!reporter.machine_mode()) return;
    std::string kind = output_kind_for_path(path, reporter.dsp);
    // The path alone cannot tell the two apart, so the reporter's raw flag decides.
    if (kind == "dsp" && reporter.raw) kind = "raw";
    report_of(reporter).push_output(path, std::move(kind), bytes);
}

namespace {

void print_wrote_text(const RunReporter& reporter, std::string_view path, std::uint64_t bytes) {
    // Silences only the console line; the callers have already recorded the output in the report.
    if (reporter.machine_mode() || reporter.quiet || reporter.ui.progress) return;
    const std::string line = fmt::format("wrote {} ({} bytes)", display_text(path), bytes);
    // When stdout carries other output, the line moves to eprint_text so that it does not mix with
    // it.
    if (reporter.stdout_taken) {
        eprint_text(line);
    } else {
        print_text(line);
    }
}

}  // namespace

void print_wrote_line(RunReporter& reporter, std::string_view path, std::uint64_t bytes) {
    record_output(reporter, path, bytes);
    print_wrote_text(reporter, path, bytes);
}

// Takes the kind from the run, where record_output derives it from the path.
void record_dsp_output(RunReporter& reporter, std::string_view path, std::uint64_t bytes) {
    if (reporter.machine_mode()) report_of(reporter).push_output(path, reporter.run_kind, bytes);
    print_wrote_text(reporter, path, bytes);
}

std::vector<ReportToken> build_token_dump_entries(std::span<const asm_core::Token> tokens,
                                                  std::string_view source_text) {
    std::vector<ReportToken> entries;
    entries.reserve(tokens.size());
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const asm_core::Token& token = tokens[index];
        // Offsets are limited to the text, start first, so that clamp's lower bound never exceeds
        // its upper one. In a text of 10 bytes, a token at 8 to 15 gives bytes 8 to 10, and one at
        // 12 to 15 gives an empty text.
        const std::size_t start = std::min<std::size_t>(token.start, source_text.size());
        const std::size_t end = std::clamp<std::size_t>(token.end, start, source_text.size());
        std::string text;
        append_token_text(text, source_text.substr(start, end - start));
        entries.push_back(ReportToken{
            index, std::string(asm_core::token_tag_name(token.kind.tag())), std::move(text)});
    }
    return entries;
}

std::string queue_summary_text(bool with_functions, const asm_core::BuildSummary& summary,
                               const UiSettings& ui) {
    return render_summary_table(summary, with_functions, ui);
}

void print_summary_tables(std::span<const std::pair<std::string, std::string>> tables,
                          bool colour) {
    if (tables.empty()) return;
    // A single table needs no title to tell it from others, so its title is dropped.
    if (tables.size() == 1) {
        eprint_text("");
        eprint_text(tables.front().second);
        return;
    }
    for (const auto& [title, text] : tables) {
        eprint_text("");
        eprint_text("  " + paint_styled(colour, bold_cyan, title));
        eprint_text(text);
    }
}

void flush_deferred_stdout(RunReporter& reporter) {
    if (reporter.deferred_stdout.empty()) return;
    // The texts are taken out before anything is written, so a second call, even after a failed
    // write, does not print them again.
    std::vector<std::string> texts = std::move(reporter.deferred_stdout);
    reporter.deferred_stdout.clear();
    if (is_output_captured()) {
        for (const std::string& text : texts) {
            append_captured_stdout("\n");
            append_captured_stdout(text);
        }
        return;
    }
    // Held across the whole loop to keep the blocks together. Each block is joined with its
    // leading newline first, so that both go out in one write.
    StdoutLock lock;
    for (const std::string& text : texts) {
        std::string block;
        block.reserve(text.size() + 1);
        block.push_back('\n');
        block.append(text);
        if (auto written = write_console_stdout(block); !written) {
            // The rest is dropped; only a reader that went away is no error.
            note_stdout_failure(written.error());
            return;
        }
    }
}

int finish_json_report(RunReporter& reporter, int status) {
    if (!reporter.report) return status;
    // The report is moved out and the reporter left without one, so a second call prints nothing
    // and any later use of report_of aborts. The status is returned unchanged; a nonzero one marks
    // the report as failed even if no error was set.
    JsonReport report = std::move(*reporter.report);
    reporter.report.reset();
    if (status != 0) report.mark_failed();
    print_text(write_json_report(std::move(report)));
    return status;
}

}  // namespace asm_tool
