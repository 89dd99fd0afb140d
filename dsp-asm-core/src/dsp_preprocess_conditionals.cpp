/*
 * Evaluates the preprocessor's integer expressions and keeps the stack of open conditionals. A
 * condition's text has its @def calls replaced, is lexed and parsed with the assembler's own
 * routines, and is evaluated over the values table; the result sets the flags of a new frame. The
 * caller owns the stack and must pass conditional lines even from skipped text, or an inner endif
 * would close the wrong frame.
 */
#include "dsp-asm-core/src/dsp_preprocess_conditionals.hpp"

#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-asm-core/src/dsp_eval.hpp"
#include "dsp-asm-core/src/dsp_lexer.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"

namespace dsp_asm_core {
namespace {

bool condition_holds(IfTest test, std::int64_t value) {
    switch (test) {
    case IfTest::Ne: return value != 0;
    case IfTest::Eq: return value == 0;
    case IfTest::Gt: return value > 0;
    case IfTest::Lt: return value < 0;
    case IfTest::Ge: return value >= 0;
    case IfTest::Le: return value <= 0;
    }
    return false;
}

} // namespace

// The table is only borrowed, so the scope must not outlive it. A missing name gives no value
// rather than zero, which leaves the choice to the caller.
std::optional<std::int64_t> DspPreprocessScope::resolve(std::string_view name) const {
    const auto it = values_->find(name);
    if (it == values_->end()) return std::nullopt;
    return it->second;
}

std::string expand_def_calls(const DspPreprocessor& state, std::string_view text) {
    constexpr std::string_view opener = "@def(";
    if (text.find('@') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '@' && text.size() - i >= opener.size() &&
            dsp56k::equal_ignoring_ascii_case(text.substr(i, opener.size()), opener)) {
            // The name ends at the first ')'. "@def(FOO)+1" becomes "1+1" when FOO is known, while
            // an opener without a ')' is copied as it stands.
            const std::size_t close = text.find(')', i + opener.size());
            if (close != std::string_view::npos) {
                const std::string_view name =
                    trim_dsp(text.substr(i + opener.size(), close - i - opener.size()));
                out += state.values.contains(name) ? '1' : '0';
                i = close + 1;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::optional<std::int64_t> eval_preprocessor_expr(DspPreprocessor& state, std::string_view text,
                                                   const DspSourceLine& at,
                                                   bool report_undefined) {
    const std::string expanded = expand_def_calls(state, text);
    DspDiagnosticSink scratch;
    const std::vector<DspToken> tokens = lex_dsp_source(expanded, "", ';', scratch);
    // Blank text gives no usable token and is reported as a syntax error.
    const bool no_token = tokens.empty() || tokens.front().is(DspTokenKind::Eof);
    std::optional<DspExpr> expr;
    if (scratch.error_count() == 0 && !no_token) {
        expr = parse_dsp_expression_tokens(tokens, "", scratch);
    }
    // Lexer and parser messages stay in the scratch sink; one general error at the source line
    // stands for them.
    if (!expr) {
        state.error(at, "syntax error in preprocessor expression");
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = eval_dsp_expr(*expr, DspPreprocessScope(state.values));
    if (!value && report_undefined) {
        state.error(at, "undefined symbol in preprocessor expression");
    }
    return value;
}

bool handle_dsp_conditional(DspPreprocessor& state, std::vector<ConditionFrame>& conditions,
                            const DspLineKind& kind, bool active, const DspSourceLine& at) {
    if (const auto* line = std::get_if<DspIfLine>(&kind)) {
        bool holds = false;
        // A condition in skipped text is not evaluated, so it reports nothing, but its frame is
        // still pushed to match its endif.
        if (active) {
            const auto value = eval_preprocessor_expr(state, line->condition, at, false);
            // An expression without a value counts as false.
            holds = value && *value != 0;
        }
        conditions.push_back({holds, holds});
        return true;
    }
    if (const auto* line = std::get_if<DspIfCompareLine>(&kind)) {
        bool holds = false;
        if (active) {
            const auto value = eval_preprocessor_expr(state, line->condition, at, false);
            // A missing value compares as 0, so with an undefined symbol `ifeq`, `ifge` and `ifle`
            // hold and the other three do not.
            holds = condition_holds(line->test, value.value_or(0));
        }
        conditions.push_back({holds, holds});
        return true;
    }
    if (std::holds_alternative<DspElseLine>(kind)) {
        if (conditions.empty()) {
            state.error(at, "else without if");
        } else {
            ConditionFrame& top = conditions.back();
            // After a false `if` the frame goes from {false, false} to {true, true}; a second
            // `else` then makes it {false, true}. The flag ignores enclosing frames: an `else`
            // inside a skipped block also turns active, so the top frame alone does not tell
            // whether a line counts.
            top.active = !top.taken;
            top.taken = true;
        }
        return true;
    }
    if (std::holds_alternative<DspEndifLine>(kind)) {
        if (conditions.empty()) {
            // Reported, yet still answered with true, since the line has been dealt with.
            state.error(at, "endif without if");
        } else {
            conditions.pop_back();
        }
        return true;
    }
    return false;
}

} // namespace dsp_asm_core
