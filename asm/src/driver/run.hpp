#pragma once

// The front door of a run: heritage translation, the normalisation of GCC-
// and vasm-style forms into long options, the parse, and the dispatcher.

#include <span>
#include <string>
#include <vector>

#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/host_context.hpp"

namespace asm_tool {

// -M, -MD, -MP, -MF, -MMD, "--color WHEN", "--banner KIND", -depend and
// -depfile rewritten into the long options the parser knows.
std::vector<std::string> normalize_cli_args(std::span<const std::string> args);

// The whole run for an argument list whose first element is the invocation
// name; the result is the process exit code.
int run(std::vector<std::string> args, const AsmContext& context);

// The dispatcher: one mode of the parsed command line; the exit code.
int run_cli(Cli cli, const AsmContext& context);

}  // namespace asm_tool
