/*
 * Takes one conditional block from its test to the end of the chosen arm. execute_conditional gets
 * a yes or no from evaluate_if_condition, logs it, and hands the arm to run_body_in_place, which
 * passes the statements back to the general executor. Name and text tests are answered by lookups
 * and comparisons, and only the remaining ones evaluate an expression. An arm that is left early
 * says so through the shared pass state, not through a return value.
 */
#include "asm-core/src/passes/conditional_exec.hpp"

#include <string>
#include <utility>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/passes/statement_names.hpp"

namespace asm_core {

namespace {

// A name with a leading dot is local, so it is qualified before the lookup; other names are looked
// up as written.
bool name_is_defined(const PassState& state, std::string_view name) {
    if (!name.empty() && name.front() == '.') {
        return is_symbol_defined(state.model.symbols, qualify_local_name(state, name));
    }
    return is_symbol_defined(state.model.symbols, name);
}

bool numeric_test(ConditionTag tag, std::int64_t value) noexcept {
    switch (tag) {
    case ConditionTag::Eq: return value == 0;
    case ConditionTag::Ne: return value != 0;
    case ConditionTag::Gt: return value > 0;
    case ConditionTag::Ge: return value >= 0;
    case ConditionTag::Lt: return value < 0;
    case ConditionTag::Le: return value <= 0;
    // Tags that are not numeric comparisons were answered before this call, so they count as not
    // holding.
    default: return false;
    }
}

// A text operand; a bracketed name of a string definition stands for its
// text.
std::string condition_text(PassState& state, std::string_view text) {
    if (auto defined = lookup_bracket_string(state, text)) {
        return std::move(*defined);
    }
    return std::string(text);
}

} // namespace

bool evaluate_if_condition(PassState& state, const ConditionalBlock& block) {
    const Condition& condition = block.condition;
    switch (condition.tag()) {
    case ConditionTag::Defined: return name_is_defined(state, condition.first_text());
    case ConditionTag::NotDefined: return !name_is_defined(state, condition.first_text());
    case ConditionTag::MacroDefined:
        return is_macro_name(state.model.macros, condition.first_text());
    case ConditionTag::MacroNotDefined:
        return !is_macro_name(state.model.macros, condition.first_text());
    case ConditionTag::StringsEqual:
        return condition_text(state, condition.first_text()) ==
               condition_text(state, condition.second_text());
    case ConditionTag::StringsDiffer:
        return condition_text(state, condition.first_text()) !=
               condition_text(state, condition.second_text());
    case ConditionTag::Blank:
        return trim_unicode_space(condition_text(state, condition.first_text())).empty();
    case ConditionTag::NotBlank:
        return !trim_unicode_space(condition_text(state, condition.first_text())).empty();
    // What remains are the numeric tags, which compare the value of an expression with zero.
    default: break;
    }
    EvalContext base = make_location_context(state, 0);
    base.flags = eval_flags::forward_short_branches;
    EvalContext context = refresh_encode_context(state, base);
    if (state.settings.dialect == Dialect::Madmac || state.settings.dialect == Dialect::Rmac) {
        context.flags |= eval_flags::logical_not;
    }
    // A name defined later reads as unknown: the final pass may take the
    // other arm, and the runs then go again (see resume_assembly_passes).
    ExprValue value = evaluate_expr(condition.expr(), context);
    // A value that is not an integer fails whatever the comparison. For an unknown name both Eq
    // and Ne are false, so the else arm runs in either case.
    return value.is_int() && numeric_test(condition.tag(), value.int_value);
}

void run_body_in_place(PassState& state, std::span<const Statement> statements, bool pass2,
                       Diagnostics& sink) {
    if (state.progress.expansion_depth > 0) {
        run_statement_list(state, statements, pass2, sink);
        return;
    }
    for (const Statement& statement : statements) {
        execute_statement(state, statement, pass2, sink);
        // Checked after each statement, so the one that caused the exit has fully run and those
        // after it are skipped.
        if (leaves_statement_list(state)) {
            return;
        }
    }
}

void execute_conditional(PassState& state, const Statement& statement, bool pass2,
                         Diagnostics& sink) {
    const auto& block = *body_payload<ConditionalBody>(statement.body);
    bool taken = evaluate_if_condition(state, block);
    if (pass2) {
        // Only pass 2 stores outcomes by path. If the same path is reached again, the later
        // outcome replaces the earlier one.
        state.control.conditional_outcomes.insert_or_assign(current_execution_path(state), taken);
    }
    PassDecision decision;
    decision.kind = decision_condition;
    decision.first = statement.start;
    decision.second = statement.end;
    decision.flag = taken ? 1 : 0;
    append_decision(state, pass2, decision);
    // This entry must be matched by the pop below. An exit, GOTO or halt inside the arm only makes
    // run_body_in_place return, so the pop is still reached; a new early return in between would
    // leave a stale depth behind.
    state.control.open_path_depths.push_back(
        static_cast<std::uint32_t>(state.progress.frames.size()));
    const ConditionalArms& arms = block.arms;
    // The parse diagnostics of the arm go in before those its statements produce when run.
    extend_diagnostics(sink, taken ? arms.then_diagnostics : arms.else_diagnostics);
    run_body_in_place(state, taken ? arms.then_statements : arms.else_statements, pass2, sink);
    state.control.open_path_depths.pop_back();
}

} // namespace asm_core
