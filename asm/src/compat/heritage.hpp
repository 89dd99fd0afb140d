#pragma once

// Heritage command lines: whether the program was started as one of the old
// assemblers, and that tool's command line rewritten into the program's own.
// Translation is a pure function of the argument texts and the mode.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asm/src/compat/arg_lists.hpp"
#include "asm/src/compat/tool_kind.hpp"
#include "asm/src/driver/host_context.hpp"

namespace asm_tool {

// The command line is used as given.
struct CompatUnchanged {
    bool operator==(const CompatUnchanged&) const = default;
};
// The new command line, "re-rov" first.
struct CompatReplaced {
    std::vector<std::string> args;
    bool operator==(const CompatReplaced&) const = default;
};
// A translation error; the message begins "re-rov compat: ".
struct CompatFailed {
    std::string message;
    bool operator==(const CompatFailed&) const = default;
};

using CompatOutcome = std::variant<CompatUnchanged, CompatReplaced, CompatFailed>;

// The whole argument list, program name first: translated when the program
// name is a heritage tool's, or, when translation is forced, when the
// arguments carry no option of the program's own and one tool's flags.
CompatOutcome translate_heritage_argv(std::span<const std::string> args, CompatMode mode);

// translate_heritage_argv with the mode read from the environment.
CompatOutcome translate_heritage_argv_from_env(std::span<const std::string> args,
                                               const host::Environment& env);

// The kind's translator over the arguments after the program, its list behind
// "re-rov"; with no kind the program and arguments decide it, and a program
// that names no tool fails.
Translation translate_for_tool(std::string_view program, std::span<const std::string> args,
                               std::optional<ToolKind> kind);

// translate_for_tool with the kind left to detection.
Translation translate_for_program(std::string_view program, std::span<const std::string> args);

// Whether the argument is written as one of the program's own options
// (a long option, a -W warning switch, a dependency flag), which keeps a
// forced translation from guessing a tool.
bool has_native_option_shape(std::string_view arg);

// Whether the path's extension, in any case, is one of an assembler source:
// s, i, q, sa, asm, inc, s68, 68k, mac, src, s56, p56, a56, dsp, asm56.
bool is_source_path(std::string_view path);

}  // namespace asm_tool
