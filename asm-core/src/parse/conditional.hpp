#pragma once

// Conditional-assembly blocks (IF ... ELSEIF ... ELSE ... ENDC, the GenPC
// brace form, and the one-line IIF) as one `Conditional` statement whose
// arms are complete statement lists. Every arm is parsed and kept; each
// line-form arm keeps its own diagnostics, which count only when that arm
// is assembled. ELSEIF arms are folded into nested two-armed conditionals.
// The condition is judged at parse time only to keep the knowledge of
// names true across the arms and to mark arms that cannot be assembled.

#include <optional>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The condition of IF, IFNE and IIF: one expression, or two joined by
// '=', '>', '<', '>=' or '<=' (a test of their difference).
Condition read_comparison_condition(Parser& parser, Diagnostics& sink);

// The line form, with the cursor after what the opening directive's
// operands used; `opening` is remembered when the tokens end first.
StatementBody parse_conditional(Parser& parser, Condition condition, Diagnostics& sink,
                                bool in_macro_body, ExprSpan opening);
ConditionalArms parse_conditional_arms(Parser& parser, const Condition& condition,
                                       Diagnostics& sink, bool in_macro_body, ExprSpan opening);

// The GenPC form 'IF cond { ... } ELSE { ... }'; an empty statement when
// the nesting limit refuses it.
StatementBody parse_brace_conditional(Parser& parser, Condition condition, Diagnostics& sink,
                                      bool in_macro_body);

// IIF: a condition, an optional ',', and the statement on the rest of the
// line as the only statement of the then-arm. None when the nesting limit
// refuses the line.
std::optional<StatementBody> parse_iif(Parser& parser, Diagnostics& sink, bool in_macro_body,
                                       ExprSpan directive);

} // namespace asm_core
