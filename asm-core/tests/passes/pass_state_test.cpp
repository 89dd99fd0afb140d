/*
 * Checks how a pass state is turned into the context in which expressions are evaluated, and how
 * an operand is reduced to a usable alignment. Each test fills a fresh state by hand, builds the
 * context or evaluates through it, and compares the result. Sections, symbols and settings all
 * come from that one state, so it must be set up before the call.
 */
#include "asm-core/src/passes/pass_state.hpp"

#include <string>

#include <gtest/gtest.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/tests/support/expr_value_printer.hpp"

namespace asm_core {
namespace {

TEST(LocationContext, FilledFromThePassState) {
    PassState state;
    state.model.global_scope = "main";
    state.settings.eval_flags = 0x20;
    state.model.backward_labels.push_back({SymSection::data(), 1, 0});
    state.model.sections.current_builtin = BuiltinSection::Data;
    state.model.sections.data.base = 0x100;
    emit_long(state.model.sections, 0);
    state.model.sections.last_offset_counter = 12;

    EvalContext context = make_location_context(state, 1);
    EXPECT_EQ(context.scope, "main");
    EXPECT_EQ(context.pc, 0x104u);
    EXPECT_EQ(context.section, 2);
    // The context carries bit 0x04 on top of the 0x20 stored in the settings.
    EXPECT_EQ(context.flags, 0x24);
    EXPECT_EQ(context.abscount, 12u);
    EXPECT_EQ(context.size_opt_flags, 0x73FEFu);
    EXPECT_EQ(context.carried_words[3], 0xFFFFFFFFu);
    EXPECT_EQ(context.carried_byte, 1);
    EXPECT_EQ(context.symbols, &state.model.symbols);
    EXPECT_EQ(context.macros, &state.model.macros);
    EXPECT_EQ(context.recorder, nullptr);
    EXPECT_EQ(context.backward_labels.size(), 1u);

    // An open offset block takes precedence over last_offset_counter: abscount becomes 40 although
    // the counter still holds 12.
    state.model.sections.offset_block = 40;
    EXPECT_EQ(make_location_context(state, 0).abscount, 40u);
    for (int i = 0; i < 4; ++i) {
        open_named_section(state.model.sections, ".n" + std::to_string(i), BuiltinSection::Text, 0,
                           false, 6, 0);
    }
    // Four sections were opened so that index 3 exists. It is numbered 7, while the built-in data
    // section above is 2.
    state.model.sections.current_named = 3;
    EXPECT_EQ(make_location_context(state, 0).section, 7);
}

TEST(EvalAtLocation, AlignmentOperand) {
    PassState state;
    define_symbol_str(state.model.symbols, "four", 4, SymSection::absolute(), 0, 0);
    define_symbol_str(state.model.symbols, "lab", 4, SymSection::text(), 0, 0);
    struct Case {
        const char* what;
        Expr expr;
        std::uint32_t expected;
    };
    // Whatever cannot serve as an alignment becomes 1. The sign counts before the cut to 32 bits:
    // -8 gives 1, not 0xFFFFFFF8, while 0x100000008 gives 8.
    Case cases[] = {
        {"constant", Expr::integer(16), 16},
        {"symbol", Expr::symbol("four"), 4},
        {"one", Expr::integer(1), 1},
        {"zero", Expr::integer(0), 1},
        {"negative", Expr::integer(-8), 1},
        {"low 32 bits", Expr::integer(0x100000008LL), 8},
        {"unknown", Expr::symbol("nope"), 1},
        {"relocatable", Expr::symbol("lab"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(eval_at_location(state, 0, c.expr), c.expected);
    }
}

TEST(EvalAtLocation, LocationCounterIsRelocatableInTheCurrentSection) {
    PassState state;
    // One word moves the counter to 2, so the expected value is offset 2 in the text section, not
    // a plain number.
    emit_word(state.model.sections, 0);
    EvalContext context = make_location_context(state, 0);
    EXPECT_EQ(evaluate_expr(Expr::pc(), context), ExprValue::reloc(2, SymSection::text()));
}

} // namespace
} // namespace asm_core
