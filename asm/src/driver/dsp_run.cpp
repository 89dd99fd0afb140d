/*
 * Turns a parsed command line into a finished DSP56000 run and its exit code. The settings are
 * worked out once and then shared read-only, while each input takes its own copy of the assembler
 * options to add its include directory. Output names are planned and checked against the inputs
 * before anything is read, and checked again for each input once the files read are known. For one
 * input, control runs through reading, decoding, assembling, reporting warnings, checking for
 * clashes and writing, and the outcome tells the loop whether to go on. Errors and warnings go
 * through the shared reporter, whose report is finished on every way out.
 */
#include "asm/src/driver/dsp_run.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm/src/driver/console.hpp"
#include "asm/src/driver/naming.hpp"
#include "asm/src/driver/options.hpp"
#include "asm/src/driver/output_clash.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/driver/resolve.hpp"
#include "asm/src/driver/run_fs.hpp"
#include "asm-core/src/source/source_encoding.hpp"
#include "asm/src/dsp/dsp_assemble.hpp"
#include "atari-text/src/codec.hpp"
#include "dsp-asm-core/src/dsp_preprocess_includes.hpp"
#include "fs/src/path.hpp"

namespace asm_tool {
namespace {

using dsp_asm_core::DspDiagnostic;
using dsp_asm_core::DspOptions;

// The extension of an output named after its input, by format, in the
// order of the format list.
constexpr std::array<std::string_view, 11> kDspOutputExtensions = {
    "lod", "out", "p56", "BIN", "DSP", "cld", "cln", "c", "c", "inc", "inc"};
// dsp_target indexes this table with the numeric value of the format, so a format added without an
// extension must not compile. The check covers the count only; the order has to be kept by hand.
static_assert(kDspOutputExtensions.size() == dsp_asm_core::dsp_output_format_names.size());

// The settings every input of the run shares.
struct DspRunSettings {
    DspOptions options;  // include_dirs holds the command-line paths only
    bool show_warnings = true;
    // Has an effect only while show_warnings is true, because run_one_input tests that first:
    // silenced warnings never become errors.
    bool warnings_as_errors = false;
};

// What run_dsp_inputs hands to report_driver_error when the command line cannot be turned into
// settings: the error code and the text.
struct DspSettingsFailure {
    std::string code;
    std::string message;
};

// An option that was not given means origin 0, while text that does not parse is a failure and
// never falls back to 0. `flag` serves the message only: "org-p" with a bad "zz" gives "bad
// --org-p: zz".
std::expected<std::uint32_t, DspSettingsFailure> read_origin(
    const std::optional<std::string>& text, std::string_view flag) {
    if (!text) return 0;
    if (auto origin = parse_hex_origin(*text)) return *origin;
    return std::unexpected(
        DspSettingsFailure{"invalid_origin", fmt::format("bad --{}: {}", flag, *text)});
}

// Stops at the first bad value, in the order defines, P, X, Y, so a command line with several
// mistakes reports one of them.
std::expected<DspRunSettings, DspSettingsFailure> dsp_run_settings(const Cli& cli) {
    DspRunSettings settings;
    DspOptions& options = settings.options;
    for (const std::string& text : collect_define_args(cli)) {
        auto define = parse_dsp_define(text);
        if (!define) {
            return std::unexpected(
                DspSettingsFailure{"invalid_define", fmt::format("bad -D value: {}", text)});
        }
        options.defines.push_back({std::move(define->name), define->value});
    }
    auto org_p = read_origin(cli.org_p, "org-p");
    if (!org_p) return std::unexpected(std::move(org_p.error()));
    auto org_x = read_origin(cli.org_x, "org-x");
    if (!org_x) return std::unexpected(std::move(org_x.error()));
    auto org_y = read_origin(cli.org_y, "org-y");
    if (!org_y) return std::unexpected(std::move(org_y.error()));
    options.org_p = *org_p;
    options.org_x = *org_x;
    options.org_y = *org_y;
    // The cast checks nothing: the enumerators on both sides must keep the same numbers. The
    // result also picks the extension in dsp_target.
    options.format = static_cast<dsp_asm_core::DspOutputFormat>(resolve_dsp_output_format(cli));
    options.include_dirs = cli.include_short;
    // Directories from the short option all come before those from the long one, however the two
    // were mixed on the command line.
    options.include_dirs.insert(options.include_dirs.end(), cli.include.begin(),
                                cli.include.end());
    options.entry_symbol = cli.entry_symbol;
    options.no_emit = cli.no_emit;

    // The strict option cancels only the silent warning level. With either no-warnings flag,
    // warnings stay hidden even in a strict run.
    const bool silenced = cli.no_warnings || cli.no_warnings_short ||
                          (cli.warn_level == WarnLevelChoice::Silent && !cli.strict);
    settings.show_warnings = !silenced;
    for (const std::vector<std::string>* list : {&cli.warn_short, &cli.warn}) {
        for (const std::string& value : *list) {
            // One "error" in either list is enough, and other values have no effect here.
            if (value == "error") settings.warnings_as_errors = true;
        }
    }
    return settings;
}

// The input's own directory leads the search, once.
std::vector<std::string> input_include_dirs(const std::vector<std::string>& dirs,
                                            std::string_view input) {
    const std::string parent = fs::parent_path(input).value_or(std::string());
    for (const std::string& dir : dirs) {
        // A directory already in the list keeps its place. For src/a.asm and the list {inc, src},
        // the result is still {inc, src}; with {inc} alone it becomes {src, inc}.
        if (dsp_asm_core::same_dsp_path(dir, parent)) return dirs;
    }
    std::vector<std::string> out;
    out.reserve(dirs.size() + 1);
    out.push_back(parent);
    out.insert(out.end(), dirs.begin(), dirs.end());
    return out;
}

// An error of one input after it was read: a located diagnostic in machine
// mode (the report's error when it has none), else a "re-rov: " line.
void report_input_error(RunReporter& reporter, std::string_view file, std::string_view code,
                        std::string_view summary, std::string message) {
    // The code and summary reach the machine report only. On the console the message is all the
    // user sees, so it has to name the file itself.
    if (reporter.machine_mode()) {
        reporter.report->push_located_diagnostic("error", std::nullopt, std::string(file), 0, 0,
                                                 std::move(message));
        set_first_report_error(reporter, code, summary);
        return;
    }
    print_driver_message(reporter, "re-rov: " + message);
}

// Both modes also pass the formatted text to the errors file; only the visible channel differs
// between them.
void report_warnings(RunReporter& reporter, const std::vector<DspDiagnostic>& warnings) {
    for (const DspDiagnostic& warning : warnings) {
        const std::string text = format_dsp_diagnostic(warning);
        if (reporter.machine_mode()) {
            reporter.report->push_located_diagnostic("warning", std::nullopt, warning.file,
                                                     warning.line, 0, warning.message);
        } else {
            eprint_text(text);
        }
        append_errors_file(reporter, text);
    }
}

// The report options of 680x0 runs. A DSP56000 run makes no listing, cycle
// count, function list or summary; saying so, rather than refusing, keeps
// scripts that pass them to every run working.
struct IgnoredReportOption {
    std::string_view flag;
    // A lambda without captures converts to a plain function pointer, which lets the table below
    // be constexpr.
    bool (*given)(const Cli& cli);
};

constexpr IgnoredReportOption kIgnoredReportOptions[] = {
    {"--listing", [](const Cli& cli) { return cli.listing.has_value(); }},
    {"--cycles", [](const Cli& cli) { return cli.cycles.has_value(); }},
    {"--functions", [](const Cli& cli) { return cli.functions; }},
    {"--summary", [](const Cli& cli) { return cli.summary; }},
};

// Called once per run, not per input. The settings are not consulted, so these notices appear even
// when warnings are silenced and never count as errors.
void report_ignored_options(const Cli& cli, RunReporter& reporter) {
    for (const IgnoredReportOption& option : kIgnoredReportOptions) {
        if (!option.given(cli)) continue;
        const std::string text = fmt::format("{} ignored for DSP56000 sources", option.flag);
        if (reporter.machine_mode()) {
            reporter.report->push_message_diagnostic("warning", text);
        } else {
            eprint_text("re-rov: " + text);
        }
    }
}

// Done and Failed both let the next input run, but Failed makes the exit code 1. EndRun skips the
// inputs that are left.
enum class InputOutcome : std::uint8_t { Done, Failed, EndRun };

// Planning and writing both get the name from here, so the path checked for clashes is the path
// written. An explicit output path wins over the extension table.
std::string dsp_target(const Cli& cli, const DspOptions& options, std::string_view input) {
    return explicit_output_path(cli).value_or(with_extension(
        input, kDspOutputExtensions[static_cast<std::size_t>(options.format)]));
}

// The run's inputs and the outputs the command line names.
RunFiles plan_dsp_run_files(const Cli& cli, const DspOptions& options) {
    RunFiles files;
    for (const std::string& input : cli.inputs) files.add_input(input);
    // Without a product there is no output name to protect, but the errors file below still
    // counts.
    if (!cli.no_emit) {
        for (const std::string& input : cli.inputs) {
            files.add_output(dsp_target(cli, options, input), "output");
        }
    }
    if (cli.errors) files.add_output(*cli.errors, "errors file");
    return files;
}

InputOutcome run_one_input(const Cli& cli, const AsmContext& context, RunReporter& reporter,
                           const DspRunSettings& settings, const RunFiles& run_files,
                           const RunFileSystem& run_fs, std::string_view input) {
    fs::FileSystem& files = *context.fs;
    // The display form is for messages and diagnostics; file access keeps using the raw `input`.
    const std::string name = display_text(input);
    auto bytes = files.read_file(input);
    if (bytes) {
        // A refused encoding replaces the bytes with its error, so such a source takes the same
        // way out as a file that could not be read.
        if (auto refused = asm_core::refuse_utf16(*bytes); !refused) {
            bytes = std::unexpected(std::move(refused.error()));
        }
    }
    if (!bytes) {
        const std::string message = fmt::format("{}: {}", name, bytes.error().to_string());
        if (reporter.machine_mode()) {
            reporter.report->push_located_diagnostic("error", std::nullopt, name, 0, 0, message);
            set_first_report_error(reporter, "read_error", "cannot read input file");
        } else {
            print_driver_message(reporter, "re-rov: " + message);
        }
        return InputOutcome::EndRun;
    }
    const std::string text = atari_text::decode_atari_text(*bytes).into_string();

    // Copied for each input, since the include list depends on where the input lies. Changing the
    // shared settings would leak one input's directory into the next.
    DspOptions options = settings.options;
    options.include_dirs = input_include_dirs(options.include_dirs, input);
    auto assembled = assemble_dsp_source(text, name, options, files);
    if (!assembled) {
        for (const DspDiagnostic& error : assembled.error().errors) {
            report_dsp_failure_diagnostic(reporter, error);
        }
        return InputOutcome::Failed;
    }
    if (settings.show_warnings && !assembled->warnings.empty()) {
        if (settings.warnings_as_errors) {
            // Taken by value so that the flag can be cleared on the copy. The return below comes
            // before the write, so the input leaves no product.
            for (DspDiagnostic warning : assembled->warnings) {
                warning.is_warning = false;
                report_dsp_failure_diagnostic(reporter, warning);
            }
            return InputOutcome::Failed;
        }
        report_warnings(reporter, assembled->warnings);
    }
    // No output of the run may replace a file this input included.
    if (auto clash = find_output_clash(files, run_files, run_fs.read_paths())) {
        report_driver_error(reporter, "output_clash", *clash);
        // Products of earlier inputs are already written by now and stay in place.
        return InputOutcome::EndRun;
    }
    // Placed after the clash check, so that a run without products still protects included files
    // from the errors file.
    if (cli.no_emit) return InputOutcome::Done;

    const std::string target = dsp_target(cli, options, input);
    if (auto written = write_output_file(files, target, assembled->bytes); !written) {
        report_input_error(
            reporter, name, "io_error", "failed to write output",
            fmt::format("write {}: {}", display_text(target), written.error().to_string()));
        // A failed write costs only this input; the following ones are still tried.
        return InputOutcome::Failed;
    }
    record_dsp_output(reporter, display_text(target), assembled->bytes.size());
    return InputOutcome::Done;
}

}  // namespace

int run_dsp_inputs(const Cli& cli, const AsmContext& context, RunReporter& reporter,
                   const RunFileSystem& run_fs) {
    auto settings = dsp_run_settings(cli);
    if (!settings) {
        report_driver_error(reporter, settings.error().code, settings.error().message);
        return finish_json_report(reporter, 1);
    }
    // All inputs would get the same target from dsp_target, each replacing the product before it.
    if (cli.inputs.size() > 1 && explicit_output_path(cli)) {
        report_driver_error(reporter, "ambiguous_output",
                            "-o with multiple inputs is ambiguous; omit -o to use per-file names");
        return finish_json_report(reporter, 1);
    }
    // A format whose extension is also a source extension (p56), or an -o
    // naming a source, would replace the source with the product.
    const RunFiles files = plan_dsp_run_files(cli, settings->options);
    // Compares only the names known from the command line. Included files are not known yet, which
    // is why run_one_input checks again after assembling.
    if (auto clash = find_output_clash(*context.fs, files)) {
        report_driver_error(reporter, "output_clash", *clash);
        return finish_json_report(reporter, 1);
    }
    report_ignored_options(cli, reporter);
    bool failed = false;
    for (const std::string& input : cli.inputs) {
        switch (run_one_input(cli, context, reporter, *settings, files, run_fs, input)) {
        case InputOutcome::Done: break;
        // Remembered rather than returned: if the second of three inputs fails to assemble, the
        // third is still assembled and the exit code is 1.
        case InputOutcome::Failed: failed = true; break;
        case InputOutcome::EndRun: return finish_json_report(reporter, 1);
        }
    }
    return finish_json_report(reporter, failed ? 1 : 0);
}

}  // namespace asm_tool
