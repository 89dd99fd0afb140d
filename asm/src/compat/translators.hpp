#pragma once

// One translator per heritage tool family: each takes the arguments that
// followed the tool's program name and answers the program's own options
// for the same job ("--dialect=" first), or a "re-rov compat: " message.

#include <span>
#include <string>

#include "asm/src/compat/arg_lists.hpp"
#include "asm/src/compat/tool_kind.hpp"

namespace asm_tool {

// Atari-hosted tools.
Translation translate_gst_argv(std::span<const std::string> args);
Translation translate_devpac_argv(std::span<const std::string> args, ToolKind kind);
Translation translate_brainstorm_argv(std::span<const std::string> args);
Translation translate_as68_argv(std::span<const std::string> args);
Translation translate_genpc_as68_argv(std::span<const std::string> args);
Translation translate_pasm_argv(std::span<const std::string> args);
Translation translate_metacomco_argv(std::span<const std::string> args);

// Cross tools.
Translation translate_rmac_argv(std::span<const std::string> args, ToolKind kind);
Translation translate_vasm_argv(std::span<const std::string> args);
Translation translate_gas_argv(std::span<const std::string> args, ToolKind kind);

}  // namespace asm_tool
