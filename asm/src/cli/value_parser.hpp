#pragma once

// Turns the text given to an argument into its values: paths, texts,
// numbers, listing paths and members of a value set.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "asm/src/cli/arg_def.hpp"
#include "asm/src/cli/arg_matches.hpp"
#include "asm/src/cli/usage_error.hpp"

namespace asm_tool {

// Parses one occurrence's value, split at the argument's delimiter if it has
// one, and appends the results to `out`.
std::expected<void, UsageError> parse_arg_value(const ArgDef& def, std::string_view raw,
                                                std::vector<ArgValue>& out);

// An unsigned decimal number of at most 64 bits with an optional leading "+".
// The error is the reason shown after the refused value.
std::expected<std::uint64_t, std::string_view> parse_u64(std::string_view text);

// The value parser of `--listing`: any text but "-".
std::expected<std::string_view, UsageError> parse_listing_path(const ArgDef& def,
                                                               std::string_view raw);

}  // namespace asm_tool
