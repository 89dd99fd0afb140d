#pragma once

// Macro expansion by text substitution. Standard-style bodies are expanded
// line by line, and an expanded line that calls a known macro is expanded in
// place, so the pass driver receives a whole nest of calls as one text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/macro_table.hpp"

namespace asm_core {

// Limits of inline expansion: nested calls are expanded while fewer than
// this many levels are open...
inline constexpr std::uint32_t macro_inline_depth_limit = 64;
// ...and while one top-level call has expanded fewer nested calls than this;
inline constexpr std::uint32_t macro_nested_call_limit = 0x10000;
// a standard-style expansion stops once its text passes this size.
inline constexpr std::size_t macro_expansion_text_limit = 0x40000;

// The expanded text of a call, or none when the name is no macro (nor a
// valid built-in make_com call). `size` is the call's size letter without
// the dot, or empty; `zero_is_size_only`: "\0" is the size alone, and
// empty without one (the calls it makes in turn are read so too).
std::optional<std::string> expand_macro(MacroTable& table, std::string_view name,
                                        std::span<const std::string> args, std::string_view size,
                                        bool zero_is_size_only = false);

// One IRP / IRPC iteration: the body with the parameter bound to the value.
std::string expand_irp_iteration(MacroTable& table, std::string_view body,
                                 std::string_view parameter, std::string_view value);

// The same, but only when the text does not depend on the alternate macro
// mode; otherwise none and nothing changes.
std::optional<std::string> expand_irp_iteration_if_unambiguous(MacroTable& table,
                                                                std::string_view body,
                                                                std::string_view parameter,
                                                                std::string_view value);

// Every ".size" (any letter case) becomes "." and the size, or goes when the
// size is empty.
std::string substitute_size_placeholder(std::string_view body, std::string_view size);

// The operand field of a call cut into its arguments as a call in the
// source is: at each ',' outside quotes, parentheses and a `<...>` group
// that starts an argument, up to a ';' comment; each argument trimmed, and
// a group's brackets dropped.
std::vector<std::string> split_call_arguments(std::string_view text);

} // namespace asm_core
