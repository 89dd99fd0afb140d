#pragma once

// Matches an argument list against the command's argument definitions.
// Failures are values: a usage error or a help request comes back as the
// text to print, its stream and the exit code.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "asm/src/cli/arg_def.hpp"
#include "asm/src/cli/arg_matches.hpp"

namespace asm_tool {

enum class OutputStream : std::uint8_t { Stdout, Stderr };

// What ends a run before a record exists: help (stdout, 0) or a usage error
// (stderr, 2).
struct CliExit {
    OutputStream stream;
    int exit_code;
    std::string text;
    bool operator==(const CliExit&) const = default;
};

inline constexpr int kExitUsage = 2;

struct CliCommand {
    std::string_view name;
    std::string_view about = {};
    std::string_view version = {};  // printed by the driver for --version, never by the parse
    // The arguments are those of arg_table(), in its order.
};

// Completes `command` with the about and version texts. Its arguments are
// always those of arg_table(), and the only help and version arguments are
// the program's own, so nothing else is left to add.
CliCommand augment_cli_args(CliCommand command);

// The command `re-rov` with all its arguments.
CliCommand build_cli_command();

// The same for refreshing an existing record (update_cli_from_arg_matches).
// No argument is required in either form, so these return the normal form.
CliCommand augment_cli_args_for_update(CliCommand command);
CliCommand build_cli_command_for_update();

// The name shown in usage lines: the last path component of the first
// element of the argument list.
std::string program_name(std::span<const std::string> args, std::string_view fallback);

// Parses `args`, whose first element is the invocation name. Arguments are
// examined in order: a help request ends the parse at once, so a usage error
// after it goes unreported, and one before it is reported instead.
std::expected<ArgMatches, CliExit> get_arg_matches(const CliCommand& command,
                                                   std::span<const std::string> args);

}  // namespace asm_tool
