#pragma once

// The one evaluator of expression trees with its operator rules: absolute
// and relocatable arithmetic, wrapping 64-bit integers, truth values, name
// lookup in the symbol table, the string-symbol table and the numeric local
// labels, the "^^" queries and the string operators. Evaluation reports
// nothing itself: it answers Unknown for what a later pass may resolve and
// Error with a fixed message for what can never be evaluated.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/expr_value.hpp"

namespace asm_core {

struct Diagnostics;

ExprValue evaluate_expr(const Expr& expr, const EvalContext& context);

// A second chance for an expression whose tail reads as a comment: a binary
// AND, OR or XOR whose value is Unknown, whose left operand evaluates to an
// integer or a relocatable value, and whose right operand is a name the
// symbol table does not know that evaluates as an implicit external. The
// answer is the left operand and the source offset where the rest begins.
struct PendingDifference {
    const Expr* leading = nullptr;
    std::uint32_t rest_start = 0;
};
std::optional<PendingDifference> evaluate_pending_difference(const EvalContext& context,
                                                             const Expr& expr);

// The operator table for operators Add to Le; `current` is the current
// section (none outside any section).
ExprValue apply_binary_op(BinaryOp op, const ExprValue& left, const ExprValue& right,
                          std::optional<SymSection> current);

// What evaluating a Unary, HighWord or LowByte node gives for the value of
// its child.
ExprValue apply_unary_node(const Expr& node, const ExprValue& child, const EvalContext& context);

// The texts of a string operand, and whether it is a list.
struct StringOperand {
    std::vector<std::string> texts;
    bool is_list = false;
};

// The texts of an operand of the string operators, or the value of the first
// operand that is neither a string symbol, a literal, a list nor an integer.
std::expected<StringOperand, ExprValue> evaluate_string_operand(const Expr& expr,
                                                                const EvalContext& context);

// The 0-based index of the first text equal to `key` after trimming, letters
// compared without regard to ASCII case; an empty key is never found.
std::optional<std::size_t> find_list_position(std::span<const std::string> texts,
                                              std::string_view key);

// The number of a one-text list (0 for none).
std::int64_t text_element_to_number(std::optional<std::string_view> text);

// Evaluates in a minimal context and demands an absolute value; failures are
// reported (category expr-error) and give 0.
std::int64_t evaluate_absolute(const Expr& expr, SymbolTable& symbols, std::uint32_t pc,
                               std::uint32_t start, std::uint32_t end, Diagnostics& sink,
                               std::string_view file);

// A minimal context as `evaluate_absolute` builds it.
EvalContext make_absolute_context(SymbolTable& symbols, std::uint32_t pc);

} // namespace asm_core
