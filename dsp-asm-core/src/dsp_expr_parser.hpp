#pragma once

// The expression parser of DSP56000 sources: precedence climbing over the
// tokens at the parser's cursor, with an explicit operator stack so that
// input cannot exhaust the call stack. Parentheses, prefix operators and
// @-function calls nest at most `dsp_expr_nesting_limit` deep.

#include <optional>

#include "dsp-asm-core/src/dsp_expr.hpp"
#include "dsp-asm-core/src/dsp_parser_state.hpp"

namespace dsp_asm_core {

inline constexpr int dsp_expr_nesting_limit = 255;

// Binary operators bind from 1 (comparisons) to 7 (* and /); prefix operators
// bind tighter than all of them.
inline constexpr int dsp_unary_precedence = 8;

// One expression whose binary operators all bind at least as tightly as
// `min_precedence` (0 for a whole expression). The token that ends it is not
// consumed. On a syntax error one diagnostic is reported and none returned.
std::optional<DspExpr> parse_dsp_expr(DspParser& parser, int min_precedence = 0);

// One operand with its prefix operators, and no binary operator after it.
inline std::optional<DspExpr> parse_dsp_unary(DspParser& parser) {
    return parse_dsp_expr(parser, dsp_unary_precedence);
}

} // namespace dsp_asm_core
