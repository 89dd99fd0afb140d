/*
 * Fills a Cli record by walking arg_table() and letting each definition's store function write its
 * own field. A new record and an update share this loop, but the update passes over absent
 * arguments. parse_command_line chains the scan, the parse and the record building, and a failure
 * of either of the last two leaves as a CliExit.
 */
#include "asm/src/cli/command_line.hpp"

#include <utility>

#include "asm/src/cli/usage_error.hpp"

namespace asm_tool {
namespace {

CliError field_without_value(const ArgDef& def) {
    return {"the following required argument was not provided: " + std::string(def.name)};
}

}  // namespace

std::expected<Cli, CliError> cli_from_arg_matches(const ArgMatches& matches) {
    Cli cli;
    for (const ArgDef& def : arg_table()) {
        if (!def.store(cli, matches[def.id])) return std::unexpected(field_without_value(def));
    }
    return cli;
}

std::expected<Cli, CliError> cli_from_arg_matches(ArgMatches&& matches) {
    // Moving into a local is what consumes the caller's matches; the call below then picks the
    // const overload, not this one again.
    const ArgMatches consumed = std::move(matches);
    return cli_from_arg_matches(consumed);
}

std::expected<void, CliError> update_cli_from_arg_matches(Cli& cli, const ArgMatches& matches) {
    for (const ArgDef& def : arg_table()) {
        const ArgMatch& match = matches[def.id];
        // Storing an absent match would not be neutral: store_field would clear a list and reset
        // an optional field.
        if (match.source == ValueSource::Absent) continue;
        // Fields stored before a failure keep their new values.
        if (!def.store(cli, match)) return std::unexpected(field_without_value(def));
    }
    return {};
}

CliExit format_cli_error(const CliError& error) {
    const CliCommand command = build_cli_command();
    return {OutputStream::Stderr, kExitUsage,
            render_usage_error(UsageError{error.message, std::nullopt, true}, command.name)};
}

bool dialect_given_in(std::span<const std::string> args) {
    // The dialect takes its value only joined with "=", so this is the form
    // of every explicit choice.
    const std::string prefix = "--" + std::string(arg_def(ArgId::dialect).long_name) + "=";
    // Element 0 is the invocation name, so a "--" there does not end the scan.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Every word after "--" is an input file, whatever it looks like.
        if (i > 0 && args[i] == "--") return false;
        if (args[i].starts_with(prefix)) return true;
    }
    return false;
}

std::expected<Cli, CliExit> parse_command_line(std::span<const std::string> args) {
    const bool dialect_given = dialect_given_in(args);
    const CliCommand command = build_cli_command();
    auto matches = get_arg_matches(command, args);
    if (!matches) return std::unexpected(std::move(matches.error()));
    auto cli = cli_from_arg_matches(std::move(*matches));
    if (!cli) return std::unexpected(format_cli_error(cli.error()));
    cli->dialect_given = dialect_given;
    return std::move(*cli);
}

}  // namespace asm_tool
