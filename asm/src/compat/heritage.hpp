#pragma once

// Heritage command lines: whether the program was started as one of the old
// assemblers, and that tool's command line rewritten into the program's own.

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// No heritage tool is translated yet: every command line stays as given.
CompatOutcome translate_heritage_argv(std::span<const std::string> args, CompatMode mode);

// Whether the path's extension, in any case, is one of an assembler source:
// s, i, q, sa, asm, inc, s68, 68k, mac, src, s56, p56, a56, dsp, asm56.
bool is_source_path(std::string_view path);

}  // namespace asm_tool
