#pragma once

// Whole runs whose console output is captured and returned with the exit
// code; for callers that embed the driver and for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/host_context.hpp"

namespace asm_tool {

struct CapturedRun {
    std::uint32_t exit_code = 0;
    std::string stdout_text;
    std::string stderr_text;
};

// run_cli over a new host context.
CapturedRun run_cli_captured(Cli cli);
CapturedRun run_cli_captured_in(Cli cli, const AsmContext& context);
// run over the argument list, the invocation name first.
CapturedRun run_captured(std::vector<std::string> args, const AsmContext& context);
// run_cli over a new host context, not captured.
int run_cli_with_new_host(Cli cli);

}  // namespace asm_tool
