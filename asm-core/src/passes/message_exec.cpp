/*
 * Runs the statements through which a source speaks to its user: a failure message, which a user
 * macro may take over, an assertion over a list of conditions, and a printed line joined from
 * literals and evaluated expressions. Failures and assertions go to the diagnostics sink, while
 * printed text is queued for the host in pass 1 only. Assertions and the built-in failure message
 * are silent while the state is replaying. Expressions are evaluated in a context built for the
 * current location.
 */
#include "asm-core/src/passes/message_exec.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

bool assert_is_error(Dialect dialect) noexcept {
    return dialect == Dialect::Vasm || dialect == Dialect::Genpc;
}

// `lower` must be a lower-case ASCII letter, since its capital is computed by offset: 'x' is 120,
// and 120 - 97 + 65 gives 88, 'X'.
bool contains_letter(std::string_view text, char lower) noexcept {
    for (char c : text) {
        if (c == lower || c == static_cast<char>(lower - 'a' + 'A')) {
            return true;
        }
    }
    return false;
}

// An x anywhere in the format wins over a u, and both read the value as unsigned 64-bit. So -1
// prints as FFFFFFFFFFFFFFFF with x, as 18446744073709551615 with u, and as -1 otherwise.
std::string format_print_value(std::int64_t value, std::string_view format) {
    if (contains_letter(format, 'x')) {
        return fmt::format("{:X}", static_cast<std::uint64_t>(value));
    }
    if (contains_letter(format, 'u')) {
        return fmt::format("{}", static_cast<std::uint64_t>(value));
    }
    return fmt::format("{}", value);
}

EvalContext message_context(PassState& state, bool pass2) {
    EvalContext base = make_location_context(state, pass2 ? 1 : 0);
    return refresh_encode_context(state, base);
}

// A user macro named fail or error takes the place of the directive: true
// when one ran (or was refused as too deep).
bool run_fail_macro(PassState& state, const UserErrorBody& body, const Statement& statement,
                    bool pass2, Diagnostics& sink) {
    // The order decides when both macros exist: the loop returns at the first one found, so fail
    // runs and error is not tried, whichever directive was written.
    static constexpr std::array<std::string_view, 2> hooks = {"fail", "error"};
    for (std::string_view hook : hooks) {
        if (!find_macro(state.model.macros, hook)) {
            continue;
        }
        // The request holds only a span of this array, so the invocation must finish before the
        // array leaves scope. An empty message passes no argument at all, not an empty pair of
        // quotes.
        std::array<std::string, 1> quoted = {fmt::format("\"{}\"", body.message)};
        MacroCallRequest request;
        request.name = hook;
        if (!body.message.empty()) {
            request.arguments = quoted;
        }
        request.start = statement.start;
        request.end = statement.end;
        request.form = MacroCallForm::Hook;
        // A refusal for depth counts as handled, because it has been reported already and the
        // directive's own message would be a second one.
        return invoke_macro(state, request, pass2, sink) != InvocationOutcome::NotAMacro;
    }
    return false;
}

} // namespace

void report_fail_message(PassState& state, std::string_view text, bool dotted,
                         std::uint32_t start, std::uint32_t end, Diagnostics& sink) {
    if (state.control.replaying) {
        return;
    }
    std::string message = fmt::format("fail: {}", text);
    bool error = dialect_statement_profile(state.settings.dialect).fail_is_error != 0 ||
                 (dotted && state.settings.dialect == Dialect::Gas);
    if (error) {
        report(sink, ReportLevel::Error, WarningCategory::DirectiveIgnored,
               {state.inputs.file_name, start, end}, std::move(message));
    } else {
        report(sink, ReportLevel::AtLeastWarning, WarningCategory::DirectiveIgnored,
               {state.inputs.file_name, start, end}, std::move(message));
    }
}

void execute_user_error(PassState& state, const Statement& statement, bool pass2,
                        Diagnostics& sink) {
    const auto& body = *body_payload<UserErrorBody>(statement.body);
    // Only the undotted spelling is offered to a macro. The replay check sits in
    // report_fail_message, so this offer is made during a replay too.
    if (body.dotted == 0 && run_fail_macro(state, body, statement, pass2, sink)) {
        return;
    }
    report_fail_message(state, body.message, body.dotted != 0, statement.start, statement.end,
                        sink);
}

void execute_assert(PassState& state, const Statement& statement, bool pass2,
                    Diagnostics& sink) {
    if (state.control.replaying) {
        return;
    }
    const auto& body = *body_payload<AssertBody>(statement.body);
    EvalContext context = message_context(state, pass2);
    // Each condition is judged by itself, so one statement can report several failures.
    for (const Expr& condition : body.conditions) {
        ExprValue value = evaluate_expr(condition, context);
        // A value still unknown in pass 1 may depend on something defined later, so it is reported
        // only in pass 2. A zero is reported in whichever pass finds it.
        if (!value.is_int()) {
            if (pass2) {
                report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveDropped,
                       {state.inputs.file_name, statement.start, statement.end},
                       "assert: expression could not be evaluated");
            }
        } else if (value.int_value == 0) {
            if (assert_is_error(state.settings.dialect)) {
                report(sink, ReportLevel::Error, WarningCategory::DirectiveDropped,
                       {state.inputs.file_name, statement.start, statement.end},
                       "assertion failed");
            } else {
                report(sink, ReportLevel::ByCategory, WarningCategory::DirectiveDropped,
                       {state.inputs.file_name, statement.start, statement.end}, "assert failure");
            }
        }
    }
}

void execute_print(PassState& state, const Statement& statement, bool pass2) {
    // Pass 2 runs the statement again, and without this return the same text would be queued a
    // second time.
    if (pass2) {
        return;
    }
    EvalContext context = message_context(state, pass2);
    // With these lists emptied, an expression in a printed line finds no numeric label through
    // them.
    context.backward_labels = {};
    context.forward_labels = {};
    std::string text;
    for (const PrintItem& item : body_payload<PrintBody>(statement.body)->items) {
        if (const auto* literal = std::get_if<std::string_view>(&item.value)) {
            text.append(*literal);
            continue;
        }
        ExprValue value = evaluate_expr(std::get<Expr>(item.value), context);
        // An expression that gives no integer prints as 0, without a diagnostic.
        text.append(format_print_value(value.is_int() ? value.int_value : 0, item.format));
    }
    queue_host_text(state, std::move(text));
}

} // namespace asm_core
