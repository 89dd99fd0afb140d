#pragma once

// The body of a DSP56000 run: every input assembled on its own and written
// in the chosen output form, with no linking and no progress line.

#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/host_context.hpp"
#include "asm/src/driver/reporter.hpp"

namespace asm_tool {

class RunFileSystem;

// The exit code of the run; the report is finished.
// `run_fs` is the view of `context.fs` that notes each file read.
int run_dsp_inputs(const Cli& cli, const AsmContext& context, RunReporter& reporter,
                   const RunFileSystem& run_fs);

}  // namespace asm_tool
