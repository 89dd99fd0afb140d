/*
 * Exercises the helpers that read an operand's expression tree: whether it mentions symbols or the
 * program counter, which names it holds, and whether it reduces to a symbol with a sign, scale,
 * offset or divisor. A typical test builds a tree with the small constructors below, passes it to
 * a helper together with the fixture's context, and compares the structured result; an empty
 * optional means that the tree has no such form. The context points at the fixture's symbol table,
 * so names defined in a test's body are seen by its later calls. The pinning test depends on
 * object lifetimes, and the stress tests on tree depth.
 */
#include "asm-core/src/isa/operand_eval.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/tests/support/expr_builders.hpp"
#include "asm-core/tests/support/expr_value_printer.hpp"

namespace asm_core {
namespace {

using expr_builders::bin;
using expr_builders::num;
using expr_builders::sym;
Expr loc(std::string_view name) { return Expr::local_symbol(name); }
Expr add(Expr l, Expr r) { return bin(BinaryOp::Add, std::move(l), std::move(r)); }
Expr sub(Expr l, Expr r) { return bin(BinaryOp::Sub, std::move(l), std::move(r)); }
Expr mul(Expr l, Expr r) { return bin(BinaryOp::Mul, std::move(l), std::move(r)); }

// GoogleTest builds a new fixture object for each test, so a symbol that one test adds to the
// table is not there for the next.
class OperandEvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        define_symbol_str(symbols, "label", 0x10, SymSection::text(), 0, 0);
        define_symbol_str(symbols, "label1", 0x20, SymSection::text(), 0, 0);
        define_symbol_str(symbols, "label2", 0x30, SymSection::text(), 0, 0);
        // Unlike the text labels, an absolute symbol folds into the constant part of an
        // expression, which the split tests rely on.
        define_symbol_str(symbols, "equ", 7, SymSection::absolute(), 0, 0);
        // A local's table key is its scope, a space, a dot and its name, so loc("x") finds this
        // entry while context.scope is main.
        define_symbol_str(symbols, "main .x", 4, SymSection::text(), 0, 0);
        context.symbols = &symbols;
        context.section = 1;
        context.scope = "main";
    }

    // Declared before context, which points at it, so that it is destroyed after it.
    SymbolTable symbols;
    EvalContext context;
};

TEST_F(OperandEvalTest, TreeTests) {
    // No context is passed and "a" is not in the table: the answer depends on the tree alone, here
    // on a symbol below a unary node.
    EXPECT_TRUE(expr_references_symbol(add(num(1), Expr::unary(UnaryOp::Neg, sym("a")))));
    EXPECT_TRUE(expr_references_symbol(Expr::low_byte(loc("x"))));
    // The name inside a query does not count as a symbol reference, and neither does a numeric
    // label.
    EXPECT_FALSE(expr_references_symbol(Expr::query_name(QueryKind::Defined, "a")));
    EXPECT_FALSE(expr_references_symbol(Expr::numeric_label_ref(1, Direction::Backward)));
    EXPECT_TRUE(expr_references_pc(sub(Expr::pc(), sym("a"))));
    EXPECT_FALSE(expr_references_pc(sym("a")));

    EXPECT_FALSE(references_undeclared_symbol(context, add(sym("label"), loc("x"))));
    EXPECT_TRUE(references_undeclared_symbol(context, add(sym("label"), sym("nope"))));
    EXPECT_TRUE(references_undeclared_symbol(context, loc("y")));
    SymbolTable empty;
    EvalContext bare;
    bare.symbols = &empty;
    // The same name is declared in the fixture's table, so the answer comes from the table of the
    // context passed in.
    EXPECT_TRUE(references_undeclared_symbol(bare, sym("label")));
}

// A pinned value answers only for its own expression in its own context,
// only while the pin lives; pins nest; a recording context pins nothing.
TEST_F(OperandEvalTest, PinnedOperandValues) {
    const Expr target = sym("label");
    // Equal in content to target but a separate object: a pin is matched by the identity of the
    // expression, not by its shape.
    const Expr other = sym("label");
    const Expr empty = Expr::empty();
    const ExprValue pinned = ExprValue::integer(0x1234);
    auto value_of = [](const Expr& expr, const EvalContext& in) {
        return evaluate_operand_expression(expr, in);
    };
    EXPECT_EQ(value_of(target, context), ExprValue::reloc(0x10, SymSection::text()));
    EXPECT_EQ(value_of(empty, context), ExprValue::integer(0));
    // Taken before a pin exists, so the copy carries none, and the pins set on context below do
    // not reach it.
    EvalContext copy = context;
    {
        PinnedOperandValue pin(context, target, pinned);
        EXPECT_EQ(value_of(target, context), pinned);
        EXPECT_EQ(value_of(other, context), ExprValue::reloc(0x10, SymSection::text()));
        EXPECT_EQ(value_of(target, copy), ExprValue::reloc(0x10, SymSection::text()));
        {
            PinnedOperandValue inner(context, other, ExprValue::integer(5));
            EXPECT_EQ(value_of(other, context), ExprValue::integer(5));
            // The newest pin displaces the outer one instead of joining it, so target is back to
            // its table value while inner lives.
            EXPECT_EQ(value_of(target, context), ExprValue::reloc(0x10, SymSection::text()));
        }
        // The end of inner's scope brings the outer pin back, so pins must end in the reverse
        // order of their creation.
        EXPECT_EQ(value_of(target, context), pinned);
        EXPECT_EQ(value_of(other, context), ExprValue::reloc(0x10, SymSection::text()));
    }
    EXPECT_EQ(value_of(target, context), ExprValue::reloc(0x10, SymSection::text()));

    ReferenceRecorder recorder;
    copy.recorder = &recorder;
    {
        PinnedOperandValue pin(copy, target, pinned);
        EXPECT_EQ(value_of(target, copy), ExprValue::reloc(0x10, SymSection::text()));
    }
    // The single evaluation made through copy since the recorder was attached leaves one record;
    // an answer taken from the pin would have hidden that reference.
    EXPECT_EQ(recorder.records.size(), 1u);
}

TEST_F(OperandEvalTest, AppendSymbolNames) {
    // The list starts non-empty to show that names are added behind what is there, from left to
    // right and with duplicates kept.
    std::vector<std::string> names = {"first"};
    append_expr_symbol_names(add(sym("a"), add(sym("a"), loc("Lz"))), "main", false, names);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "a", "a", "main .Lz"}));
    names.clear();
    // With the flag set the local keeps its dot but loses the scope prefix.
    append_expr_symbol_names(loc("Lz"), "main", true, names);
    EXPECT_EQ(names, (std::vector<std::string>{".Lz"}));
}

// The expected result is an added term, a subtracted term and a signed 32-bit constant; a tree
// that does not fit this shape, or has no symbol left, gives nullopt.
TEST_F(OperandEvalTest, SplitSymbolTerms) {
    using Terms = std::optional<SymbolTerms>;
    auto term = [](std::uint32_t kind, std::int32_t sign, std::optional<std::string_view> name) {
        return SymbolTerm{kind, sign, name};
    };
    struct Case {
        const char* what;
        Expr expr;
        Terms expected;
    };
    // Absolute symbols are folded: with equ = 7, x - (3 - equ) is x - (-4), so the constant is 4.
    // A single number too wide for 32 bits is rejected, whereas a sum of fitting numbers wraps:
    // 0x7FFFFFFF + 1 becomes the smallest int32. An undefined name still counts as a global term.
    Case cases[] = {
        {"label + 4", add(sym("label"), num(4)), SymbolTerms{term(term_global, 1, "label"), std::nullopt, 4}},
        {"label2 - label1 + 2", add(sub(sym("label2"), sym("label1")), num(2)),
         SymbolTerms{term(term_global, 1, "label2"), term(term_global, -1, "label1"), 2}},
        {"equ + 3", add(sym("equ"), num(3)), std::nullopt},
        {"three labels", add(add(sym("label"), sym("label1")), sym("label2")), std::nullopt},
        {"label * 2", mul(sym("label"), num(2)), std::nullopt},
        {"pc - label", sub(Expr::pc(), sym("label")),
         SymbolTerms{term(term_pc, 1, std::nullopt), term(term_global, -1, "label"), 0}},
        {"label + 0x100000000", add(sym("label"), num(0x100000000LL)), std::nullopt},
        {"local - (3 - equ)", sub(loc("x"), sub(num(3), sym("equ"))),
         SymbolTerms{term(term_local, 1, "x"), std::nullopt, 4}},
        {"undefined + 1", add(sym("undef"), num(1)), SymbolTerms{term(term_global, 1, "undef"), std::nullopt, 1}},
        {"(pc + 1) * 2 refers to pc", add(sym("label"), mul(add(Expr::pc(), num(1)), num(2))), std::nullopt},
        {"wrapping constant", add(add(sym("label"), num(0x7FFFFFFF)), num(1)),
         SymbolTerms{term(term_global, 1, "label"), std::nullopt, std::numeric_limits<std::int32_t>::min()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split_symbol_terms(context, c.expr), c.expected);
    }
}

TEST_F(OperandEvalTest, SplitSymbolOffset) {
    struct Case {
        const char* what;
        Expr expr;
        std::optional<SymbolOffset> expected;
    };
    // The fields are symbol class (0 global, 1 local), offset and name. There is no room for a
    // sign, so 4 - label is rejected while label - 4 is offset -4; pc and label differences have
    // no such form either.
    Case cases[] = {
        {"plain name", sym("label"), SymbolOffset{0, 0, "label"}},
        {"plain local", loc("x"), SymbolOffset{1, 0, "x"}},
        {"4 + label", add(num(4), sym("label")), SymbolOffset{0, 4, "label"}},
        {"label - 4", sub(sym("label"), num(4)), SymbolOffset{0, -4, "label"}},
        {"4 - label", sub(num(4), sym("label")), std::nullopt},
        {"label + 1 + 2", add(add(sym("label"), num(1)), num(2)), SymbolOffset{0, 3, "label"}},
        {"local + 1 + 2", add(add(loc("x"), num(1)), num(2)), SymbolOffset{1, 3, "x"}},
        {"pc + 2", add(Expr::pc(), num(2)), std::nullopt},
        {"label * 2", mul(sym("label"), num(2)), std::nullopt},
        {"label - label1", sub(sym("label"), sym("label1")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split_symbol_offset(context, c.expr), c.expected);
    }
}

TEST_F(OperandEvalTest, OperandTarget) {
    auto scaled = evaluate_operand_target(
        context, bin(BinaryOp::Div, add(mul(num(2), sym("label")), num(6)), num(2)));
    ASSERT_TRUE(scaled.has_value());
    // The fields after the name are multiplier, offset before the division, divisor and offset
    // after it. The 2 above and the 2 below are not cancelled: (2 * label + 6) / 2 keeps all three
    // numbers.
    EXPECT_EQ(*scaled, (OperandTarget{0, "label", 2, 6, 2, 0}));

    auto shifted = evaluate_operand_target(context, sub(mul(loc("x"), num(4)), num(1)));
    // Without a division the divisor is 1 and the -1 goes into the last field, not into the one
    // applied before dividing.
    EXPECT_EQ(shifted, (OperandTarget{1, "x", 4, 0, 1, -1}));
    // A factor outside a sum is not distributed, so (label + 1) * 2 has no form although 2 * label
    // + 2 would be equal.
    EXPECT_EQ(evaluate_operand_target(context, mul(add(sym("label"), num(1)), num(2))), std::nullopt);
    EXPECT_EQ(evaluate_operand_target(context, num(5)), std::nullopt);
    EXPECT_EQ(evaluate_operand_target(context, bin(BinaryOp::Div, sym("label"), num(0))), std::nullopt);
    EXPECT_EQ(evaluate_operand_target(context, add(sym("label"), sym("label1"))), std::nullopt);
    // For a plain number the coefficient holds the number itself, so symbol_class has to be
    // checked before it is read as a scale.
    EXPECT_EQ(scale_symbol_expr(context, num(5)).coefficient, 5);
    EXPECT_EQ(scale_symbol_expr(context, num(5)).symbol_class, form_constant);
}

TEST_F(OperandEvalTest, OperandTargetEx) {
    auto product = evaluate_operand_target_ex(context, mul(sym("label1"), sym("label2")));
    ASSERT_TRUE(product.has_value());
    // The right factor is reported first, the reverse of the order in the source.
    EXPECT_EQ(product->first_name, "label2");
    EXPECT_EQ(product->second_name, "label1");
    EXPECT_EQ(product->second_class, 0);
    EXPECT_EQ(product->coefficient, 1);

    auto tripled = evaluate_operand_target_ex(context, mul(num(3), mul(sym("label1"), sym("label2"))));
    ASSERT_TRUE(tripled.has_value());
    // A constant factor around the product ends up in the coefficient and leaves the order of the
    // names alone.
    EXPECT_EQ(tripled->coefficient, 3);
    EXPECT_EQ(tripled->first_name, "label2");

    auto single = evaluate_operand_target_ex(context, add(mul(loc("x"), num(2)), num(5)));
    ASSERT_TRUE(single.has_value());
    // With one symbol the second class is -1 and the second name is empty.
    EXPECT_EQ(*single, (OperandTargetEx{1, "x", -1, std::nullopt, 2, 5}));

    EXPECT_EQ(evaluate_operand_target_ex(context, num(3)), std::nullopt);
    // Multiplied out, this is label1 * label2 + label2, and the result has no place for that extra
    // symbol term.
    EXPECT_EQ(evaluate_operand_target_ex(context,
                                         mul(add(sym("label1"), num(1)), sym("label2"))),
              std::nullopt);
    // This result has no divisor field, unlike OperandTarget, so a division has no form here.
    EXPECT_EQ(evaluate_operand_target_ex(context, bin(BinaryOp::Div, sym("label"), num(2))),
              std::nullopt);
}

TEST_F(OperandEvalTest, LongListLiteralIsNoForm) {
    // A list literal with an unknown element: no form, and no walk down the
    // chain (recursion that deep would overflow the stack).
    Expr chain = sym("undefined");
    chain = bin(BinaryOp::StrList, std::move(chain), Expr::empty());
    // Each pass makes the list so far the right operand of a new node, nesting it 200001 list
    // nodes deep with the undefined name at the bottom.
    for (int i = 0; i < 200000; ++i) {
        chain = bin(BinaryOp::StrList, num(i), std::move(chain));
    }
    EXPECT_TRUE(evaluate_expr(chain, context).is_unknown());
    EXPECT_EQ(evaluate_operand_target(context, chain), std::nullopt);
    EXPECT_EQ(evaluate_operand_target_ex(context, chain), std::nullopt);
}

// The operand walks use explicit stacks and visit each node once: a sum of
// a million terms is answered without deep recursion or quadratic work.
TEST_F(OperandEvalTest, MillionTermSums) {
    Expr sum = sym("label");
    // Starting from 1 gives 999999 additions: the label and 999999 ones, nested on the left with
    // the label deepest.
    for (int i = 1; i < 1000000; ++i) {
        sum = add(std::move(sum), num(1));
    }
    EXPECT_TRUE(expr_references_symbol(sum));
    // A negative answer cannot stop early, so this walks the whole tree.
    EXPECT_FALSE(expr_references_pc(sum));
    auto terms = split_symbol_terms(context, sum);
    ASSERT_TRUE(terms.has_value());
    EXPECT_EQ(terms->constant, 999999);
    ScaledSymbol scaled = scale_symbol_expr(context, sum);
    EXPECT_EQ(scaled.symbol_class, form_global);
    EXPECT_EQ(scaled.offset, 999999);
    SymbolProduct product = multiply_symbol_expr(context, sum);
    EXPECT_EQ(product.first_name, "label");
    EXPECT_EQ(product.offset, 999999);
}

TEST_F(OperandEvalTest, FindUnresolvedRightOperand) {
    Expr undeclared = Expr::binary(BinaryOp::Add, sym("label"), Expr::symbol("nope", {5, 9}));
    auto blamed = find_unresolved_right_operand(context, undeclared);
    ASSERT_TRUE(blamed.has_value());
    // The first member points at the left operand inside the caller's tree, so the tree must
    // outlive the result; the second is the span of the blamed right operand.
    EXPECT_EQ(blamed->first, &undeclared.left());
    EXPECT_EQ(blamed->second, (ExprSpan{5, 9}));

    // A label as the right operand of a bitwise operator is blamed too.
    Diagnostics sink = default_diagnostics();
    // Defined as a label rather than through define_symbol_str, because the bitwise rule tells the
    // two apart.
    define_label(symbols, "lbl", 0x50, SymSection::text(), false, 0, 0, sink, "f", false, false);
    Expr masked = Expr::binary(BinaryOp::And, num(0xFF), Expr::symbol("lbl", {3, 8}));
    EXPECT_TRUE(find_unresolved_right_operand(context, masked).has_value());
    // ... but not when the operator could combine it, or the value is known.
    EXPECT_FALSE(find_unresolved_right_operand(context, bin(BinaryOp::Mul, num(3), sym("lbl"))).has_value());
    EXPECT_FALSE(find_unresolved_right_operand(context, add(num(1), num(2))).has_value());
    // The left operand must have a value.
    EXPECT_FALSE(find_unresolved_right_operand(context, add(sym("nope"), sym("nope2"))).has_value());
    // An assignment is not blamed by the bitwise rule.
    define_symbol_str(symbols, "assigned", 0x40, SymSection::text(), 0, 0);
    // Same shape as the masked case, a number and a text symbol under a bitwise operator; what
    // differs is how the symbol was defined.
    EXPECT_FALSE(find_unresolved_right_operand(context, bin(BinaryOp::Or, num(1), sym("assigned"))).has_value());
}

} // namespace
} // namespace asm_core
