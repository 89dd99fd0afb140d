#pragma once

// The usage errors of the command line and their printed layout:
//
//   error: <message, continuation lines indented by two spaces>
//   [blank line, "  tip: ..."]
//   [blank line, "Usage: <program> [OPTIONS] [INPUTS]..."]
//   blank line, "For more information, try '--help'."

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asm/src/cli/arg_def.hpp"
#include "asm/src/cli/value_sets.hpp"

namespace asm_tool {

struct UsageError {
    std::string message;
    std::optional<std::string> tip;
    // Errors about a refused value show the possible values instead.
    bool show_usage = true;
};

std::string render_usage_error(const UsageError& error, std::string_view program);

// "Usage: <program> [OPTIONS] [INPUTS]..."
std::string usage_line(std::string_view program);

UsageError unexpected_argument(std::string_view shown, std::optional<std::string_view> similar);
UsageError invalid_enum_value(std::string_view text, const ArgDef& def, const ValueSet& set);
UsageError missing_enum_value(const ArgDef& def, const ValueSet& set);
UsageError missing_value(const ArgDef& def);
UsageError refused_value(std::string_view text, const ArgDef& def, std::string_view reason);
UsageError equals_needed(const ArgDef& def);
UsageError unexpected_value(std::string_view text, const ArgDef& def);
UsageError conflicting_arguments(const ArgDef& def, std::span<const ArgDef* const> others);
UsageError repeated_argument(const ArgDef& def);
UsageError missing_required_arguments(std::span<const ArgDef* const> missing);
UsageError invalid_utf8();

// "[possible values: a, b, c]"
std::string possible_values_line(const ValueSet& set);

}  // namespace asm_tool
