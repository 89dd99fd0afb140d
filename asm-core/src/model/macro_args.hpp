#pragma once

// Macro argument substitution: parameter references become argument texts,
// LOCAL names and unique labels get a form of their own per invocation, and
// the escapes of the three macro syntaxes are resolved. Works on characters
// only; nothing is parsed or evaluated.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asm-core/src/model/macro_table.hpp"

namespace asm_core {

// What one invocation substitutes.
struct MacroInvocation {
    std::span<const std::string> params;
    std::span<const std::optional<std::string>> defaults;  // may be shorter than params
    std::span<const std::string> locals;
    std::span<const std::string> args;
    std::uint32_t number = 0;  // the invocation number
    std::string_view size;     // the call's size letter, or empty
    // The text holds no "NARG" or "narg" before substitution (a body's
    // fact, found once): a line only a replaced parameter or local changed
    // is then not searched for the word.
    bool without_narg = false;
    // "\0" stands for the size alone: empty in a call without one, where
    // other dialects give every argument.
    bool zero_is_size_only = false;
};

// Standard and Madmac bodies. `question_digits`: "?" and a digit is an
// escape; `bare_names`: parameter names without a backslash are replaced.
// `cursor` is the argument cursor shared by the lines of one expansion.
std::string substitute_macro_args(std::string_view text, const MacroInvocation& invocation,
                                  bool question_digits, bool madmac_mode, bool bare_names,
                                  std::uint64_t& cursor, MacroTable& table);
// The same, appended to `out`.
void append_substituted_macro_args(std::string& out, std::string_view text,
                                   const MacroInvocation& invocation, bool question_digits,
                                   bool madmac_mode, bool bare_names, std::uint64_t& cursor,
                                   MacroTable& table);

// GNU-style bodies and IRP / IRPC iterations (named parameters only).
std::string substitute_named_macro_args(std::string_view text, const MacroInvocation& invocation,
                                        bool alternate_mode);

// Replaces every occurrence of `word` that stands as a whole word.
std::string replace_whole_word(std::string_view text, std::string_view word,
                               std::string_view replacement);

// Whether the name stands as a whole word on some line that is not a LOCAL
// declaration.
bool local_name_used(std::string_view text, std::string_view name);

// Whether some non-'*' line holds, outside quotes and before a ';', a
// backslash followed by a digit, a letter, '_' or '{'.
bool body_has_backslash_references(std::string_view text);

// The facts of a body that its expansions ask for.
MacroBodyFacts scan_macro_body(std::string_view body);

struct ParamName {
    std::string_view name;
    std::size_t consumed = 0;  // characters read, braces included
};

// The parameter name after a backslash: an optional '{', then letters,
// digits and '_'; a closing '}' after a braced name is consumed too.
ParamName read_param_name(std::string_view text) noexcept;

// "_" and n + 1 in at least six digits.
std::string unique_macro_label(std::uint32_t n);

} // namespace asm_core
