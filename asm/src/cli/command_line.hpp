#pragma once

// From the normalised argument list to the options record.
//
// The calling order: scan for an explicit "--dialect=", build the command,
// parse (help and usage errors end here), build the record (a failure is
// rendered by format_cli_error), then store the scan's answer in the record.
// parse_command_line performs all of it.

#include <expected>
#include <span>
#include <string>

#include "asm/src/cli/arg_matches.hpp"
#include "asm/src/cli/cli.hpp"
#include "asm/src/cli/parser.hpp"

namespace asm_tool {

// A record field that must hold a value found none.
struct CliError {
    std::string message;
    bool operator==(const CliError&) const = default;
};

// Builds the record field by field in declaration order; consumes the matches.
std::expected<Cli, CliError> cli_from_arg_matches(ArgMatches&& matches);

// The same, leaving the caller's matches as they are.
std::expected<Cli, CliError> cli_from_arg_matches(const ArgMatches& matches);

// Overwrites only the fields whose arguments are present in the matches
// (given or defaulted); leaves every other field and dialect_given alone.
std::expected<void, CliError> update_cli_from_arg_matches(Cli& cli, const ArgMatches& matches);

// Renders a record-building failure as a usage error of the command itself.
CliExit format_cli_error(const CliError& error);

// True when an element begins with "--dialect=", wherever it stands. The
// dialect field always holds a value, so only this tells an explicit choice.
bool dialect_given_in(std::span<const std::string> args);

// The whole calling order for `args`, whose first element is the invocation
// name: the record, or what to print and the exit code.
std::expected<Cli, CliExit> parse_command_line(std::span<const std::string> args);

}  // namespace asm_tool
