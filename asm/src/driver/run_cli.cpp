/*
 * Runs one parsed command line from set-up to exit code. run_mode builds the file view, console
 * settings and reporter, answers the modes that need no input, and then checks the request before
 * a DSP or 680x0 run starts. Checks that fail here leave through fail_run, so a --json run still
 * ends with a complete document. Output trouble on the console is added to the exit code at the
 * very end, in run_cli.
 */
#include <fmt/format.h>

#include "asm/src/driver/banner.hpp"
#include "asm/src/driver/console.hpp"
#include "asm/src/driver/dsp_run.hpp"
#include "asm/src/driver/naming.hpp"
#include "asm/src/driver/options.hpp"
#include "asm/src/driver/output_clash.hpp"
#include "asm/src/driver/pipeline.hpp"
#include "asm/src/driver/reporter.hpp"
#include "asm/src/driver/resolve.hpp"
#include "asm/src/driver/run.hpp"
#include "asm/src/driver/run_fs.hpp"
#include "asm/src/driver/spinner.hpp"
#include "asm/src/lsp/server.hpp"

namespace asm_tool {
namespace {

constexpr std::string_view kSharedStdout =
    "-o - cannot share standard output with --json, a listing or a cycle snapshot; name a file "
    "for one of them";

constexpr std::string_view kUnsupportedObjFormat =
    "`--obj-format bin` is not supported \u2014 `bin` is not an object container, it is a raw "
    "flat image. Use `--raw` (with `-o <file>` if you need a specific name).";

// The error has to be recorded first, because finish_json_report prints the document. The result
// is the exit code 1, so callers can return it directly.
int fail_run(RunReporter& reporter, std::string_view code, std::string_view message) {
    report_driver_error(reporter, code, message);
    return finish_json_report(reporter, 1);
}

RunReporter make_reporter(const Cli& cli, const AsmContext& context, const UiSettings& ui,
                          bool dsp_run, bool stdout_terminal) {
    RunReporter reporter;
    reporter.run_kind = std::string(run_kind_label(cli, dsp_run));
    // run_mode dereferences the report after testing cli.json alone, so the two must stay in step.
    if (cli.json) reporter.report.emplace(command_json(cli));
    reporter.errors_path = cli.errors;
    reporter.fs = context.fs;
    reporter.json = cli.json;
    reporter.quiet = cli.quiet || cli.quiet_short;
    reporter.dsp = dsp_run;
    reporter.raw = dsp_run && resolve_dsp_output_format(cli) == DspOutputFormat::Bin;
    reporter.stdout_terminal = stdout_terminal;
    // A listing or other report text counts only without --json. A product counts in both modes,
    // though run_mode later refuses it together with --json.
    reporter.stdout_taken = product_to_stdout(cli, dsp_run) ||
                            (!cli.json && report_text_to_stdout(cli, dsp_run));
    reporter.ui = ui;
    return reporter;
}

// The order of the steps is part of the behaviour: modes without input come before the banner, and
// the cheap checks on options and names come before definitions are loaded and a pipeline starts.
int run_mode(Cli& cli, const AsmContext& host) {
    // Every read of the run goes through a view that refuses devices and
    // FIFOs and remembers what was read.
    const auto run_fs = std::make_shared<RunFileSystem>(host.fs);
    // A copy is changed, so the caller's context keeps its own file system.
    AsmContext context = host;
    context.fs = run_fs;

    // Progress, colour and the banner follow standard error, where they are
    // printed; a capture is never a console.
    const bool captured = is_output_captured();
    const bool stderr_terminal = !captured && context.terminal->is_stderr_terminal();
    const bool stdout_terminal = !captured && context.terminal->is_terminal();
    const bool no_colour = environment_refuses_colour(*context.env);

    // The settings and the reporter of the run.
    const UiSettings ui = compute_ui_settings(cli, stderr_terminal, no_colour);
    const bool dsp_run = is_dsp_run(cli);
    // Built before any mode is handled, since even the version and warning modes finish through
    // the reporter.
    RunReporter reporter = make_reporter(cli, context, ui, dsp_run, stdout_terminal);

    // Language server.
    if (cli.lsp || (cli.inputs.size() == 1 && cli.inputs.front() == "lsp")) {
        // The server gets the host context, not the run's copy, so its reads bypass the
        // RunFileSystem view. It also returns without finish_json_report.
        return static_cast<int>(lsp::run_lsp_server(host));
    }

    // Version.
    if (cli.version_flag || cli.version_short) {
        // With --json, standard output is left to the document alone.
        if (!cli.json) print_text(short_version_text());
        return finish_json_report(reporter, 0);
    }

    // Warning categories.
    if (cli.list_warnings) {
        if (cli.json) {
            reporter.report->fill_warnings_catalog();
        } else {
            for (const std::string& line : warning_category_lines()) print_text(line);
        }
        return finish_json_report(reporter, 0);
    }

    // Banner.
    if (!cli.json) {
        // A captured run gets the one-line form in place of the logo. The logo's write result is
        // discarded, so a failure there does not change the exit code.
        if (ui.banner == BannerKind::Line || (ui.banner == BannerKind::Logo && captured)) {
            if (reporter.stdout_taken) {
                eprint_text(long_version_line());
            } else {
                print_text(long_version_line());
            }
        } else if (ui.banner == BannerKind::Logo) {
            (void)write_console_stderr(print_banner(ui));
        }
    }

    // No inputs.
    if (cli.inputs.empty()) return fail_run(reporter, "no_inputs", "no input files");

    // Accepted for old build lines; the DRI writer has no longer names.
    if (cli.sozobon_long_names && !cli.json) {
        eprint_text(
            "re-rov: warning: --sozobon-long-names has no effect: DRI symbol names are always cut "
            "to 8 characters");
    }

    // A product on standard output would be mixed with the report or with
    // another text there; pipes rely on its bytes alone.
    if (product_to_stdout(cli, dsp_run) && (cli.json || report_text_to_stdout(cli, dsp_run))) {
        // Comes before both kinds of run, so neither has to deal with two writers on standard
        // output.
        return fail_run(reporter, "ambiguous_output", kSharedStdout);
    }

    // DSP56000 run.
    if (dsp_run) return run_dsp_inputs(cli, context, reporter, *run_fs);

    // A 680x0 run: the checks before any source is read.
    const InputPartition inputs = partition_inputs(cli.inputs);
    const OutputKind kind = resolve_output_kind(cli);
    // Refused even when the run would link and resolve_output_kind never looked at the format.
    if (cli.obj_format == ObjFormat::Bin) {
        return fail_run(reporter, "unsupported_obj_format", kUnsupportedObjFormat);
    }
    if (auto message = check_inputs_for_kind(kind, inputs.objects)) {
        return fail_run(reporter, "invalid_inputs", *message);
    }
    // One -o name cannot serve several separate outputs. With a.s and b.s it is accepted when
    // linking, where both end in one program, and refused for object kinds; a single source always
    // passes this test.
    if (!is_linking(kind) && inputs.sources.size() >= 2 && explicit_output_path(cli)) {
        return fail_run(
            reporter, "ambiguous_output",
            "-o with multiple inputs is ambiguous when not linking; omit -o to use per-file names");
    }
    // The same plan is checked for clashes and then handed to the pipeline, so a change to output
    // naming belongs in the plan.
    const RunFiles files = plan_680x0_run_files(cli, inputs, kind);
    if (auto clash = find_output_clash(*context.fs, files)) {
        return fail_run(reporter, "output_clash", *clash);
    }
    // The texts gathered here are what parse_define_list reads, so a failure to load ends the run
    // before any definition is parsed.
    auto texts = load_equ_file(cli, *context.fs);
    if (!texts) return fail_run(reporter, "invalid_equ_file", texts.error());
    const auto definitions = parse_define_list(*texts);
    if (!definitions) {
        // The offending lines appear on the console only; print_driver_message is silent in
        // machine mode, where the error below stands alone.
        for (const std::string& line : invalid_define_lines(cli)) {
            print_driver_message(reporter, line);
        }
        return fail_run(reporter, "invalid_define", "invalid -D define value");
    }

    // Created only after the checks have passed, so a refused command line shows no progress.
    ProgressSpinner spinner(ui);
    // The assembly and link pipeline takes over from here.
    if (reporter.machine_mode()) {
        stop_progress(spinner);
    }
    // The locals passed here live until the pipeline returns, as its result is returned directly.
    return run_680x0_pipeline(
        {cli, context, reporter, spinner, inputs, kind, *definitions, files, *run_fs});
}

}  // namespace

// Repeats the output check made in run, so a caller that enters here directly also gets a failing
// code when standard output failed. A non-zero code from the run itself is kept.
int run_cli(Cli cli, const AsmContext& context) {
    (void)take_stdout_failure();
    int code = run_mode(cli, context);
    if (take_stdout_failure() && code == 0) code = 1;
    return code;
}

}  // namespace asm_tool
