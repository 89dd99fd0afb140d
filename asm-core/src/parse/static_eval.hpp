#pragma once

// What an expression or a condition is worth at parse time, from the
// definition table and the parser's label and macro sets, or that it cannot
// be told yet. The parser uses the answers to decide dialect questions and
// to keep its knowledge of names true across conditional arms; they never
// change which statements are kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

enum class StaticTruth : std::uint8_t {
    False = 0,
    True = 1,
    Unknown = 2,
};

// The value, or none when it is not known. With the pass driver's context
// the evaluator's integer answer wins; the parse-time rules cover the rest.
// Reports nothing itself except the diagnostics of a string expression
// inside the tree that cannot be evaluated.
std::optional<std::int64_t> evaluate_statically(Parser& parser, const Expr& expr,
                                                const EvalContext* context, Diagnostics& sink);

StaticTruth condition_truth(Parser& parser, const Condition& condition, Diagnostics& sink);

// The text operand of IFC, IFNC, IFB and IFNB: a bracketed name of a string
// symbol stands for the symbol's text.
std::string resolve_text_operand(const Parser& parser, std::string_view text);

// The name inside "[name]" (blanks trimmed), unless the text is too short,
// not bracketed, or quoted in the source.
std::optional<std::string_view> strip_name_brackets(std::string_view text, std::string_view source);

} // namespace asm_core
