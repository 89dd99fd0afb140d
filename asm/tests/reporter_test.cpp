/*
 * Checks how the driver's messages reach the console, the errors file and the JSON report. The
 * fixture tests send diagnostics, link messages and output records through a shared reporter, then
 * compare the captured streams or the parsed document. Machine mode moves messages from the
 * console into the report, so a test covering both takes the console text first, begins a new
 * capture and then switches. The remaining tests call the text helpers directly: token dumps, DSP
 * message text and the mapping of lines in a combined source back to the files they came from.
 */
#include "asm/src/driver/reporter.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/report/summary.hpp"
#include "asm-core/src/parse/token.hpp"
#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/tests/driver_test_support.hpp"

namespace asm_tool {
namespace {

using Json = nlohmann::ordered_json;

struct Reporting : test::ReporterTest {
    // Finishing prints the document to standard output and the whole captured text is parsed, so
    // machine mode must be on and nothing else may have been printed there since the capture
    // began. It also empties reporter.report; anything read from the report directly has to be
    // read before this call.
    Json finished(int status) {
        (void)finish_json_report(reporter, status);
        return Json::parse(take_captured_output().stdout_text);
    }
};

// The column is fixed at 2, which is where the ":2:" in the expected texts comes from. The start
// offset is left at its default, so tests that depend on it set it themselves.
asm_core::Diagnostic warning_at(std::string file, std::uint32_t line, std::string message) {
    asm_core::Diagnostic d;
    d.file = std::move(file);
    d.line = line;
    d.col = 2;
    d.severity = asm_core::Severity::Warning;
    d.category = asm_core::WarningCategory::SymbolRedef;
    d.message = std::move(message);
    return d;
}

TEST_F(Reporting, DiagnosticsGoToTheConsoleOrTheReportAndAlwaysToTheErrorsFile) {
    reporter.errors_path = "errors.txt";
    // Existing content shows that the errors file is appended to: the earlier line must still be
    // there after both modes have written.
    host.write("errors.txt", "earlier run\n");
    emit_diagnostic(reporter, warning_at("a.s", 3, "again"), "");
    EXPECT_EQ(take_captured_output().stderr_text, "a.s:3:2: warning: again\n");

    begin_output_capture();
    machine_mode();
    emit_diagnostic(reporter, warning_at("b.s", 1, "twice"), "");
    EXPECT_EQ(take_captured_output(), CapturedText{});
    // Only the second warning is counted, since the first was emitted before the report existed.
    EXPECT_EQ(reporter.report->diagnostics().size(), 1u);
    EXPECT_EQ(host.read("errors.txt"),
              "earlier run\na.s:3:2: warning: again\nb.s:1:2: warning: twice\n");
}

TEST_F(Reporting, ErrorsFileFailuresAreSaidButChangeNothingElse) {
    reporter.errors_path = "missing/errors.txt";
    // Two warnings are sent because the failure is repeated after each one; the first failure does
    // not silence the next. The warning itself is still printed, ahead of the complaint.
    emit_diagnostic(reporter, warning_at("a.s", 1, "one"), "");
    emit_diagnostic(reporter, warning_at("a.s", 2, "two"), "");
    const std::string err = take_captured_output().stderr_text;
    // The text is matched only as far as the colon after the path, as what follows is the reason
    // for the failure and its wording is not fixed here.
    EXPECT_EQ(
        err.find("a.s:1:2: warning: one\nre-rov: cannot write --errors file missing/errors.txt: "),
        0u)
        << err;
    EXPECT_NE(err.find("a.s:2:2: warning: two\nre-rov: cannot write --errors file"),
              std::string::npos)
        << err;

    // A file that opens but cannot take the line is reported the same way.
    begin_output_capture();
    reporter.errors_path = "full.txt";
    host.write("full.txt", "");
    // With no capacity left the file can be opened but not written, which reaches the failure
    // after the open and not the one for a missing directory.
    host.fs->set_capacity_limit(0);
    emit_diagnostic(reporter, warning_at("a.s", 3, "three"), "");
    const std::string full = take_captured_output().stderr_text;
    EXPECT_NE(full.find("re-rov: cannot write --errors file full.txt: "), std::string::npos)
        << full;

    // In machine mode nothing is said.
    begin_output_capture();
    machine_mode();
    reporter.errors_path = "missing/errors.txt";
    emit_diagnostic(reporter, warning_at("a.s", 4, "four"), "");
    EXPECT_EQ(take_captured_output(), CapturedText{});
}

// Two rules for the run's single error: set_first_report_error keeps what is already there, so
// io_error survives assembly_failed, while report_driver_error overwrites it with link_failed.
TEST_F(Reporting, FirstErrorStaysDriverErrorReplaces) {
    machine_mode();
    set_first_report_error(reporter, "io_error", "failed to read input");
    set_first_report_error(reporter, "assembly_failed", "assembly failed");
    EXPECT_EQ(reporter.report->error()->code, "io_error");
    report_driver_error(reporter, "link_failed", "link failed");
    const Json document = finished(1);
    EXPECT_EQ(document["status"], "error");
    EXPECT_EQ(document["error"]["code"], "link_failed");
}

// Only a leading "re-rov:" with its colon is painted, and only with colour on; "re-rov" alone
// passes through unchanged. report_driver_error adds that prefix itself and leaves its code,
// no_inputs, off the console.
TEST_F(Reporting, DriverLinesOnTheConsole) {
    reporter.ui.colour = true;
    report_driver_error(reporter, "no_inputs", "no input files");
    print_driver_message(reporter, "re-rov: -D X: bad");
    print_driver_message(reporter, "plain text");
    print_driver_message(reporter, "re-rov");
    reporter.ui.colour = false;
    print_driver_message(reporter, "re-rov: unchanged");
    set_first_report_error(reporter, "io_error", "ignored outside machine mode");
    EXPECT_EQ(take_captured_output().stderr_text,
              "\x1b[1m\x1b[31mre-rov:\x1b[0m no input files\n"
              "\x1b[1m\x1b[31mre-rov:\x1b[0m -D X: bad\n"
              "plain text\n"
              "re-rov\n"
              "re-rov: unchanged\n");
}

TEST_F(Reporting, LinkMessages) {
    const link_core::LinkDiagnostics failure{
        {"", "undefined symbol _main", link_core::LinkSeverity::Error},
        {"crt0.o", "odd alignment", link_core::LinkSeverity::Warning},
        {"b.s", "short branch", link_core::LinkSeverity::Error, 8, 2}};
    EXPECT_EQ(report_link_failure(reporter, failure), failure);
    EXPECT_EQ(take_captured_output().stderr_text,
              "vi-redu: error: undefined symbol _main\ncrt0.o: warning: odd alignment\n"
              "b.s:8:2: error: short branch\n");
    begin_output_capture();
    machine_mode();
    print_link_diagnostic(reporter, failure.front());
    // Finished with status 0 on purpose: the recorded link error alone is enough to make the
    // document's status "error".
    const Json document = finished(0);
    EXPECT_EQ(document["status"], "error");
    EXPECT_EQ(document["diagnostics"][0]["kind"], "link");
}

TEST_F(Reporting, WroteLinesAndOutputEntries) {
    print_wrote_line(reporter, "x.o", 1234);
    reporter.ui.progress = true;
    // With progress on, no line is printed for y.o, so the capture holds x.o alone.
    print_wrote_line(reporter, "y.o", 1);
    EXPECT_EQ(take_captured_output().stdout_text, "wrote x.o (1234 bytes)\n");

    // Beside a product on standard output the line goes to standard error;
    // quiet runs print none.
    begin_output_capture();
    reporter.ui.progress = false;
    reporter.stdout_taken = true;
    print_wrote_line(reporter, "-", 4);
    // Quiet is tried with standard output taken and then free, since the two cases write to
    // different streams and both must stay silent.
    reporter.quiet = true;
    print_wrote_line(reporter, "-", 4);
    reporter.stdout_taken = false;
    print_wrote_line(reporter, "z.o", 4);
    EXPECT_EQ(take_captured_output(), (CapturedText{"", "wrote - (4 bytes)\n"}));
    reporter.quiet = false;

    begin_output_capture();
    machine_mode();
    reporter.run_kind = "raw";
    reporter.dsp = true;
    reporter.raw = true;
    // Apart from the size, these two calls differ only in the name, so the name is what makes
    // x.lst a listing while x.bin takes the kind of the run.
    record_output(reporter, "x.bin", 4);
    record_output(reporter, "x.lst", 5);
    record_dsp_output(reporter, "x.BIN", 6);
    const Json outputs = finished(0)["outputs"];
    EXPECT_EQ(outputs[0]["kind"], "raw");
    EXPECT_EQ(outputs[1]["kind"], "listing");
    // Json is the ordered variant, whose objects compare key by key in sequence, so this also
    // fixes the order path, kind, bytes.
    EXPECT_EQ(outputs[2], (Json{{"path", "x.BIN"}, {"kind", "raw"}, {"bytes", 6}}));
}

TEST_F(Reporting, FinishingMarksFailureAndPrintsOnlyInMachineMode) {
    // The status comes back unchanged, so a caller can return the result directly as its exit
    // code.
    EXPECT_EQ(finish_json_report(reporter, 1), 1);
    EXPECT_EQ(take_captured_output(), CapturedText{});
    begin_output_capture();
    machine_mode();
    // No error was recorded here; the nonzero status by itself marks the document as failed.
    EXPECT_EQ(finished(3)["status"], "error");
    EXPECT_FALSE(reporter.report.has_value());
}

TEST(TokenDump, EntriesAreCutAndEscaped) {
    // Token ranges below are byte offsets into this text with the end excluded: the label takes 0
    // to 7, the newline 7 to 8, the quoted string 8 to 15, the x run 16 to 61 and the last two
    // characters 62 to 65. Any edit to the text shifts them.
    const std::string text = "\tlabel:\n\"a'b\\c\" " + std::string(45, 'x') + " \xC3\xA9\x01";
    std::vector<asm_core::Token> tokens(5);
    tokens[0] = {asm_core::TokenKind(asm_core::TokenTag::Ident), 0, 7};
    tokens[1] = {asm_core::TokenKind(asm_core::TokenTag::Newline), 7, 8};
    tokens[2] = {asm_core::TokenKind(asm_core::TokenTag::Str), 8, 15};
    tokens[3] = {asm_core::TokenKind(asm_core::TokenTag::Ident), 16, 61};
    tokens[4] = {asm_core::TokenKind(asm_core::TokenTag::Eof), 62, 65};
    const std::vector<ReportToken> entries = build_token_dump_entries(tokens, text);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (ReportToken{0, "Ident", "\\tlabel:"}));
    EXPECT_EQ(entries[1], (ReportToken{1, "Newline", "\\n"}));
    EXPECT_EQ(entries[2], (ReportToken{2, "Str", "\\\"a\\'b\\\\c\\\""}));
    // 45 characters are cut to 40, with no mark to show the cut.
    EXPECT_EQ(entries[3].text, std::string(40, 'x'));
    EXPECT_EQ(entries[4], (ReportToken{4, "Eof", "\\u{e9}\\u{1}"}));
}

TEST_F(Reporting, SummaryTablesWithTitlesWhenSeveral) {
    asm_core::BuildSummary summary;
    summary.cpus = {m68k::CpuKind::M68000};
    summary.total_cycles = {4};
    UiSettings ui;
    ui.unicode = false;
    const std::string table = queue_summary_text(false, summary, ui);
    // A single table is printed between blank lines without its name; the name is used as a title
    // only once there are several.
    const std::vector<std::pair<std::string, std::string>> one{{"a.s", table}};
    print_summary_tables(one, false);
    EXPECT_EQ(take_captured_output().stderr_text, "\n" + table + "\n");

    begin_output_capture();
    const std::vector<std::pair<std::string, std::string>> two{{"a.s", "A\n"}, {"b.s", "B\n"}};
    // The second argument turns on colour for the titles. Each table brings its own blank line
    // before and after, so two blank lines separate neighbours.
    print_summary_tables(two, true);
    EXPECT_EQ(take_captured_output().stderr_text,
              "\n  \x1b[1m\x1b[36ma.s\x1b[0m\nA\n\n\n  \x1b[1m\x1b[36mb.s\x1b[0m\nB\n\n");
}

}  // namespace
}  // namespace asm_tool

namespace asm_tool {
namespace {

// A header of two lines before a source of three, as --header builds them.
struct HeaderedSource {
    std::string text = "H1\nH2\n\nmove.l d0,d1\n\tnop\n";
    asm_core::SourceMap map;
    HeaderedSource() {
        asm_core::add_source_segment(map, 0, "h.i", 1);
        // 6 is the byte offset just after "H1\nH2\n". It has to move with the header's length, or
        // lines would be credited to the wrong file.
        asm_core::add_source_segment(map, 6, "a.s", 1);
    }
};

TEST(Relocation, MessagesOfTheSourceFollowTheMap) {
    const HeaderedSource source;
    struct Case {
        const char* message;
        const char* relocated;
    };
    const Case cases[] = {
        {"a.s:4: bad operand", "a.s:2: bad operand"},
        {"a.s:+5:x", "a.s:3:x"},
        {"a.s:1: in the header", "h.i:1: in the header"},
        {"a.s::no digits", "h.i:1:no digits"},
        {"a.s:0:zero", "h.i:1:zero"},
        {"a.s:99:past the end", "a.s:4:past the end"},
        {"a.s:+:lone plus", "a.s:+:lone plus"},
        {"a.s:-3:minus", "a.s:-3:minus"},
        {"a.s:3", "a.s:3"},
        {"a.s:3x: not a number", "a.s:3x: not a number"},
        {"a.s:99999999999999999999:overflow", "a.s:99999999999999999999:overflow"},
        {"b.s:3: other file", "b.s:3: other file"},
        {"a.sx:3: longer name", "a.sx:3: longer name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(relocate_message(c.message, source.text, &source.map, "a.s"), c.relocated);
    }
    // Without a map there was no header to subtract, so the number already fits the source.
    EXPECT_EQ(relocate_message("a.s:4: x", source.text, nullptr, "a.s"), "a.s:4: x");
}

TEST_F(Reporting, AssemblerDiagnosticsThroughTheHeaderMap) {
    const HeaderedSource source;
    asm_core::Diagnostic in_source = warning_at("a.s", 4, "odd size");
    in_source.col = 7;
    print_assembler_diagnostic(reporter, in_source, source.text, &source.map, "a.s");
    // An included file keeps what the assembler said.
    print_assembler_diagnostic(reporter, warning_at("inc.i", 9, "elsewhere"), source.text,
                               &source.map, "a.s");
    // Without a line the offsets decide.
    asm_core::Diagnostic by_offset = warning_at("a.s", 0, "by offset");
    by_offset.start = 21;
    print_assembler_diagnostic(reporter, by_offset, source.text, &source.map, "a.s");
    // A column past the end of its line stops at the line's end.
    asm_core::Diagnostic wide = warning_at("a.s", 5, "wide");
    // The line "\tnop" has four characters, so column 40 is pulled back to 5, the position just
    // after the last one.
    wide.col = 40;
    print_assembler_diagnostic(reporter, wide, source.text, &source.map, "a.s");
    // Without a map nothing moves.
    print_assembler_diagnostic(reporter, in_source, source.text, nullptr, "a.s");
    EXPECT_EQ(take_captured_output().stderr_text,
              "a.s:2:7: warning: odd size\n"
              "inc.i:9:2: warning: elsewhere\n"
              "a.s:3:2: warning: by offset\n"
              "a.s:3:5: warning: wide\n"
              "a.s:4:7: warning: odd size\n");
}

}  // namespace
}  // namespace asm_tool

namespace asm_tool {
namespace {

TEST(DspReporting, TextWithAndWithoutALine) {
    EXPECT_EQ(format_dsp_diagnostic({"x.asm", "bad register", 12, false}),
              "x.asm:12: error: bad register");
    EXPECT_EQ(format_dsp_diagnostic({"x.asm", "no end", 0, true}), "x.asm: warning: no end");
}

TEST_F(Reporting, DspFailureDiagnostics) {
    reporter.errors_path = "errors.txt";
    // Sent once on the console and again below in machine mode, which is why the errors file ends
    // up with this line twice.
    report_dsp_failure_diagnostic(reporter, {"x.asm", "careful", 3, true});
    EXPECT_EQ(take_captured_output().stderr_text, "x.asm:3: warning: careful\n");

    begin_output_capture();
    machine_mode();
    report_dsp_failure_diagnostic(reporter, {"x.asm", "careful", 3, true});
    report_dsp_failure_diagnostic(reporter, {"y.asm", "broken", 0, false});
    const Json document = finished(1);
    // A warning of a failed assembly is reported as an error; the first sets the run's error.
    EXPECT_EQ(document["diagnostics"][0],
              (Json{{"severity", "error"}, {"file", "x.asm"}, {"line", 3}, {"message", "careful"}}));
    EXPECT_EQ(document["diagnostics"][1],
              (Json{{"severity", "error"}, {"file", "y.asm"}, {"message", "broken"}}));
    EXPECT_EQ(document["error"], (Json{{"code", "assembly_error"}, {"message", "DSP assembly error"}}));
    // The errors file keeps the original severity, so "careful" is still a warning here although
    // the document lists it as an error.
    EXPECT_EQ(host.read("errors.txt"),
              "x.asm:3: warning: careful\nx.asm:3: warning: careful\ny.asm: error: broken\n");
}

}  // namespace
}  // namespace asm_tool
