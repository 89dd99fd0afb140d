#pragma once

// Small services of the directive executor, the statement executor and the
// encoders: local-name keys, section-name normalisation, a block body's
// source text, constants with a fallback, repeat counts and their limits,
// operand counts, and the words that stand in the mnemonic column without
// being instructions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asm-core/src/model/builtin_section.hpp"
#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/expr_value.hpp"

namespace asm_core {

struct Diagnostics;
struct PassState;
struct Statement;

// The largest count REPT takes.
inline constexpr std::int64_t rept_count_limit = 0x100000;

// The symbol-table key of a local label under the current scope and the
// dialect's file-global rule.
std::string qualify_local_name(const PassState& state, std::string_view local);

// Blanks and then double quotes trimmed at both ends, leading dots removed,
// ASCII letters lower-cased.
std::string normalize_section_name(std::string_view text);

// Text for "text" and "code", Data for "data", Bss for "bss" after
// normalising; else none.
std::optional<BuiltinSection> builtin_section_kind(std::string_view text);

// A line feed, then the source from the start of the line holding the first
// statement up to the end of the last; empty without statements or when an
// offset is no character boundary of the source.
std::string block_body_text(std::span<const Statement> statements, std::string_view source);

// The low 32 bits of an integer value; otherwise `fallback`, with the
// warning "{description} does not evaluate to a constant; using {fallback}"
// (expr-fallback, at its level) when `warn` is set.
std::uint32_t eval_const_or_fallback(const EvalContext& context, const Expr& expr,
                                     std::uint32_t fallback, std::string_view description,
                                     bool warn, Diagnostics& sink, std::string_view file);

// The count of a REPT whose count was deferred: an integer value, else none,
// reported when `reporting` is set (the evaluator's message, or that the count
// must be an absolute integer).
std::optional<std::int64_t> forward_rept_count(const ExprValue& value, bool reporting,
                                               Diagnostics& sink, std::string_view file,
                                               std::uint32_t start, std::uint32_t end);

// A count above the limit reports "REPT count too large" and gives 0; a
// negative count gives 0.
std::uint32_t clamp_rept_count(std::int64_t count, Diagnostics& sink, std::string_view file,
                               std::uint32_t start, std::uint32_t end);

// Whether an instruction statement has at least n operands; otherwise
// reports "instruction requires {n} operand(s)" at the statement.
bool require_operand_count(const Statement& statement, std::size_t n, Diagnostics& sink,
                           std::string_view file);

// Directive-like words in the mnemonic column that never trigger the even
// alignment before code (any case, exact length).
bool match_special_directive_word(std::string_view word) noexcept;

// The words above and PUSH, POP, PUSHALL, POPALL: never an encodable
// instruction.
bool is_non_instruction_word(std::string_view word) noexcept;

bool is_vsync_word(std::string_view word) noexcept;

} // namespace asm_core
