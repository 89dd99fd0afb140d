#pragma once

// The body of a 680x0 run: every source assembled in command-line order,
// objects and raw images written, or objects and object inputs linked into
// one GEMDOS executable and its symbol sidecar.

#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/host_context.hpp"
#include "asm/src/driver/output_clash.hpp"
#include "asm/src/driver/output_kind.hpp"
#include "asm/src/driver/reporter.hpp"
#include "asm/src/driver/resolve.hpp"
#include "asm/src/driver/run_fs.hpp"
#include "asm/src/driver/spinner.hpp"

namespace asm_tool {

struct PipelineRun {
    const Cli& cli;
    const AsmContext& context;
    RunReporter& reporter;
    ProgressSpinner& spinner;
    const InputPartition& inputs;
    OutputKind kind;
    const std::vector<asm_core::PredefinedSymbol>& definitions;
    // The files the command line names, and the view that notes each file
    // read, to keep every output off what the run reads.
    const RunFiles& files;
    const RunFileSystem& run_fs;
};

// The exit code of the run; the report is finished.
int run_680x0_pipeline(const PipelineRun& run);

}  // namespace asm_tool
