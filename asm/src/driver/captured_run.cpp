/*
 * Wraps a driver run in this thread's output capture: capture starts first, the run finishes as
 * the argument of finish_capture, and only then are the texts taken and joined to the exit code.
 */
#include "asm/src/driver/captured_run.hpp"

#include "asm/src/driver/console.hpp"
#include "asm/src/driver/run.hpp"

namespace asm_tool {
namespace {

CapturedRun finish_capture(int code) {
    CapturedText texts = take_captured_output();
    // A negative code wraps in the cast: -1 becomes 4294967295.
    return CapturedRun{static_cast<std::uint32_t>(code), std::move(texts.stdout_text),
                       std::move(texts.stderr_text)};
}

}  // namespace

CapturedRun run_cli_captured(Cli cli) {
    const AsmContext context = new_host_context();
    return run_cli_captured_in(std::move(cli), context);
}

CapturedRun run_cli_captured_in(Cli cli, const AsmContext& context) {
    begin_output_capture();
    return finish_capture(run_cli(std::move(cli), context));
}

CapturedRun run_captured(std::vector<std::string> args, const AsmContext& context) {
    begin_output_capture();
    return finish_capture(run(std::move(args), context));
}

int run_cli_with_new_host(Cli cli) { return run_cli(std::move(cli), new_host_context()); }

}  // namespace asm_tool
