/*
 * Exercises expression evaluation at three levels: the binary operator table on ready values,
 * expression trees evaluated against a context, and the string operators with their shared
 * definitions. Trees are built by hand and passed to evaluate_expr, which reads the symbol table,
 * section, location counter, flags and label lists from the context. Evaluation also leaves
 * traces, such as reference marks in the symbol table and entries in a recorder, so the order of
 * calls inside a test matters. Very deep trees check that the walk does not depend on the call
 * stack, and the last test covers the wrapper that reports values which are not absolute.
 */
#include "asm-core/src/eval/evaluator.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/tests/support/expr_builders.hpp"
#include "asm-core/tests/support/expr_value_printer.hpp"

namespace asm_core {
namespace {

// The ends of the 64-bit range, used by the rows in which arithmetic wraps or a float saturates.
constexpr std::int64_t min_i64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max_i64 = std::numeric_limits<std::int64_t>::max();

using expr_builders::bin;
using expr_builders::num;
using expr_builders::sym;
// Builds the chain from the last item back to the first, so each StrList node has one item on its
// left and the rest of the list on its right. Two items a and b give StrList(a, StrList(b,
// empty)), and no items give the empty expression alone. The vector is taken by value because its
// elements are moved out.
Expr list_of(std::vector<Expr> items) {
    Expr chain = Expr::empty();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        chain = bin(BinaryOp::StrList, std::move(*it), std::move(chain));
    }
    return chain;
}

// Fixture with a fresh symbol table and context for each test. Tests change the context directly
// between evaluations, so a flag or section set for one check stays in force for the next until it
// is set again.
class EvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.symbols = &symbols;
        // Section numbers in the context: 0 is outside any section, 1 is text, 3 is bss, and 4 + n
        // is the named section n.
        context.section = 1;  // text is current
    }

    // Not free of side effects: evaluating a name marks it as referenced in symbols, which later
    // checks can observe.
    ExprValue eval(const Expr& e) { return evaluate_expr(e, context); }

    // Declared before context, which holds a pointer to it, so the table is destroyed last.
    SymbolTable symbols;
    EvalContext context;
};

// The operator table on plain values: wrapping, division, shifts, truth
// values, and the order in which unknown and error operands win.
TEST(ApplyBinaryOp, IntegerAndFloatRules) {
    // One row is one call of apply_binary_op; what goes into the failure trace to tell the rows
    // apart.
    struct Case {
        const char* what;
        BinaryOp op;
        ExprValue left;
        ExprValue right;
        ExprValue expected;
    };
    // Operands that are not plain numbers. A zero factor beats an unknown or relocatable one, but
    // an error survives it; in a sum, an unknown on the left wins over an error on the right.
    const ExprValue unknown = ExprValue::unknown();
    const ExprValue label = ExprValue::reloc(8, SymSection::text());
    const ExprValue div_error = ExprValue::error(division_by_zero_message);
    // A left shift operand that fits in 32 bits is first sign-extended from there: 0xFFFFFFFF
    // counts as -1, so shifting it by 4 gives -16, while 1 << 31 stays positive. Left shifts by
    // -1, 32 or 64 give 0. Right shifts extend the same way, so 0x80000000 >> 31 is -1; a negative
    // count leaves the value alone and a huge one leaves just the sign. Floats are cut to integers
    // before the operation, so 1.5 + 2.7 is 1 + 2 = 3, and NaN counts as 0. The minimum divided by
    // -1 needs its own handling, as C++ leaves that division undefined.
    const Case cases[] = {
        {"0 * undefined", BinaryOp::Mul, ExprValue::integer(0), unknown, ExprValue::integer(0)},
        {"undefined * 0", BinaryOp::Mul, unknown, ExprValue::integer(0), ExprValue::integer(0)},
        {"0 * label", BinaryOp::Mul, ExprValue::integer(0), label, ExprValue::integer(0)},
        {"0 * float", BinaryOp::Mul, ExprValue::integer(0), ExprValue::floating(2.5), ExprValue::integer(0)},
        {"0 * error keeps the error", BinaryOp::Mul, ExprValue::integer(0), div_error, div_error},
        {"error * 0 keeps the error", BinaryOp::Mul, div_error, ExprValue::integer(0), div_error},
        {"3 * undefined", BinaryOp::Mul, ExprValue::integer(3), unknown, unknown},
        {"undefined + error", BinaryOp::Add, unknown, div_error, unknown},
        {"error + 1", BinaryOp::Add, div_error, ExprValue::integer(1), div_error},
        {"1 / 0", BinaryOp::Div, ExprValue::integer(1), ExprValue::integer(0), div_error},
        {"1 mod 0", BinaryOp::Mod, ExprValue::integer(1), ExprValue::integer(0), div_error},
        {"min / -1", BinaryOp::Div, ExprValue::integer(min_i64), ExprValue::integer(-1), ExprValue::integer(min_i64)},
        {"min mod -1", BinaryOp::Mod, ExprValue::integer(min_i64), ExprValue::integer(-1), ExprValue::integer(0)},
        {"7 mod -1", BinaryOp::Mod, ExprValue::integer(7), ExprValue::integer(-1), ExprValue::integer(0)},
        {"-7 / 2", BinaryOp::Div, ExprValue::integer(-7), ExprValue::integer(2), ExprValue::integer(-3)},
        {"-7 mod 2", BinaryOp::Mod, ExprValue::integer(-7), ExprValue::integer(2), ExprValue::integer(-1)},
        {"7 mod -2", BinaryOp::Mod, ExprValue::integer(7), ExprValue::integer(-2), ExprValue::integer(1)},
        {"max + 1 wraps", BinaryOp::Add, ExprValue::integer(max_i64), ExprValue::integer(1), ExprValue::integer(min_i64)},
        {"min - 1 wraps", BinaryOp::Sub, ExprValue::integer(min_i64), ExprValue::integer(1), ExprValue::integer(max_i64)},
        {"min * -1 wraps", BinaryOp::Mul, ExprValue::integer(min_i64), ExprValue::integer(-1), ExprValue::integer(min_i64)},
        {"0xFFFFFFFF << 4", BinaryOp::Shl, ExprValue::integer(0xFFFFFFFF), ExprValue::integer(4), ExprValue::integer(-16)},
        {"1 << 31", BinaryOp::Shl, ExprValue::integer(1), ExprValue::integer(31), ExprValue::integer(2147483648LL)},
        {"1 << 32", BinaryOp::Shl, ExprValue::integer(1), ExprValue::integer(32), ExprValue::integer(0)},
        {"1 << -1", BinaryOp::Shl, ExprValue::integer(1), ExprValue::integer(-1), ExprValue::integer(0)},
        {"1 << 64", BinaryOp::Shl, ExprValue::integer(1), ExprValue::integer(64), ExprValue::integer(0)},
        {"-1 << 31", BinaryOp::Shl, ExprValue::integer(-1), ExprValue::integer(31), ExprValue::integer(-2147483648LL)},
        {"0x100000000 << 4 is not sign-extended", BinaryOp::Shl, ExprValue::integer(0x100000000LL), ExprValue::integer(4), ExprValue::integer(0x1000000000LL)},
        {"0x80000000 >> 31", BinaryOp::Shr, ExprValue::integer(0x80000000LL), ExprValue::integer(31), ExprValue::integer(-1)},
        {"0xFFFFFFFF >> 4", BinaryOp::Shr, ExprValue::integer(0xFFFFFFFFLL), ExprValue::integer(4), ExprValue::integer(-1)},
        {"16 >> -3", BinaryOp::Shr, ExprValue::integer(16), ExprValue::integer(-3), ExprValue::integer(16)},
        {"0x100000000 >> 4", BinaryOp::Shr, ExprValue::integer(0x100000000LL), ExprValue::integer(4), ExprValue::integer(0x10000000)},
        {"min >> 200", BinaryOp::Shr, ExprValue::integer(min_i64), ExprValue::integer(200), ExprValue::integer(-1)},
        {"min >> min", BinaryOp::Shr, ExprValue::integer(min_i64), ExprValue::integer(min_i64), ExprValue::integer(min_i64)},
        {"1.5 + 2.7", BinaryOp::Add, ExprValue::floating(1.5), ExprValue::floating(2.7), ExprValue::integer(3)},
        {"-2.9 * 1", BinaryOp::Mul, ExprValue::floating(-2.9), ExprValue::integer(1), ExprValue::integer(-2)},
        {"NaN + 1", BinaryOp::Add, ExprValue::floating(std::nan("")), ExprValue::integer(1), ExprValue::integer(1)},
        {"1e300 saturates", BinaryOp::Or, ExprValue::floating(1e300), ExprValue::integer(0), ExprValue::integer(max_i64)},
        {"-1e300 saturates", BinaryOp::Or, ExprValue::floating(-1e300), ExprValue::integer(0), ExprValue::integer(min_i64)},
        {"3 > 2", BinaryOp::Gt, ExprValue::integer(3), ExprValue::integer(2), ExprValue::integer(-1)},
        {"2 > 3", BinaryOp::Gt, ExprValue::integer(2), ExprValue::integer(3), ExprValue::integer(0)},
        {"-1 < 0 is signed", BinaryOp::Lt, ExprValue::integer(-1), ExprValue::integer(0), ExprValue::integer(-1)},
        {"5 >= 5", BinaryOp::Ge, ExprValue::integer(5), ExprValue::integer(5), ExprValue::integer(-1)},
        {"5 <= 4", BinaryOp::Le, ExprValue::integer(5), ExprValue::integer(4), ExprValue::integer(0)},
        {"5 != 4", BinaryOp::Ne, ExprValue::integer(5), ExprValue::integer(4), ExprValue::integer(-1)},
        {"5 = 5", BinaryOp::Eq, ExprValue::integer(5), ExprValue::integer(5), ExprValue::integer(-1)},
        {"6 ^ 3", BinaryOp::Xor, ExprValue::integer(6), ExprValue::integer(3), ExprValue::integer(5)},
    };
    // The current section is fixed at text because no row here subtracts a label from an integer,
    // the form in which it would matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(apply_binary_op(c.op, c.left, c.right, SymSection::text()), c.expected);
    }
}

// Relocatable values: what stays relocatable, what becomes a distance, and
// what cannot be combined.
TEST(ApplyBinaryOp, RelocatableRules) {
    struct Case {
        const char* what;
        BinaryOp op;
        ExprValue left;
        ExprValue right;
        // The section the expression stands in, or nullopt outside any section. It decides whether
        // an integer minus a label counts as a distance.
        std::optional<SymSection> current;
        ExprValue expected;
    };
    // Short forms for a relocatable value at an offset in the text, data or a numbered named
    // section.
    const auto text = [](std::int64_t off) { return ExprValue::reloc(off, SymSection::text()); };
    const auto data = [](std::int64_t off) { return ExprValue::reloc(off, SymSection::data()); };
    const auto named = [](std::uint16_t n, std::int64_t off) {
        return ExprValue::reloc(off, SymSection::named(n));
    };
    const ExprValue ext = ExprValue::reloc(0, SymSection::external(0));
    // Two labels of one section give their distance whatever the current section is: 0x30 - 0x10
    // is 0x20 even with data current. An integer minus a label treats the integer as a position in
    // the current section, so 0x40 - 0x10 is 0x30 in text but unknown in another section or in
    // none. Subtracting two externals is an error, even when both are the same one. A label
    // divided by 0 stays unknown because the relocatable operand is decided before the zero
    // divisor.
    const Case cases[] = {
        {"label + 4", BinaryOp::Add, text(0x10), ExprValue::integer(4), SymSection::text(), text(0x14)},
        {"4 + label", BinaryOp::Add, ExprValue::integer(4), text(0x10), SymSection::text(), text(0x14)},
        {"label - 4", BinaryOp::Sub, text(0x10), ExprValue::integer(4), SymSection::text(), text(0x0C)},
        {"label - label, one section", BinaryOp::Sub, text(0x30), text(0x10), SymSection::data(), ExprValue::integer(0x20)},
        {"named - named, same index", BinaryOp::Sub, named(2, 9), named(2, 4), std::nullopt, ExprValue::integer(5)},
        {"named - named, other index", BinaryOp::Sub, named(2, 9), named(3, 4), std::nullopt, ExprValue::unknown()},
        {"label - label, two sections", BinaryOp::Sub, text(0x30), data(0x10), SymSection::text(), ExprValue::unknown()},
        {"external - external", BinaryOp::Sub, ext, ext, SymSection::text(), ExprValue::error(subtract_externals_message)},
        {"external - label", BinaryOp::Sub, ext, text(4), SymSection::text(), ExprValue::unknown()},
        {"pc-style int - label in current section", BinaryOp::Sub, ExprValue::integer(0x40), text(0x10), SymSection::text(), ExprValue::integer(0x30)},
        {"int - label of another section", BinaryOp::Sub, ExprValue::integer(0x40), data(0x10), SymSection::text(), ExprValue::unknown()},
        {"int - label outside any section", BinaryOp::Sub, ExprValue::integer(0x40), text(0x10), std::nullopt, ExprValue::unknown()},
        {"label + label", BinaryOp::Add, text(1), text(2), SymSection::text(), ExprValue::unknown()},
        {"label + float", BinaryOp::Add, text(1), ExprValue::floating(1.0), SymSection::text(), ExprValue::unknown()},
        {"label * 2", BinaryOp::Mul, text(1), ExprValue::integer(2), SymSection::text(), ExprValue::unknown()},
        {"label & 0xFF", BinaryOp::And, text(1), ExprValue::integer(0xFF), SymSection::text(), ExprValue::unknown()},
        {"label < 3", BinaryOp::Lt, text(1), ExprValue::integer(3), SymSection::text(), ExprValue::unknown()},
        {"label / 0 stays unknown", BinaryOp::Div, text(1), ExprValue::integer(0), SymSection::text(), ExprValue::unknown()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(apply_binary_op(c.op, c.left, c.right, c.current), c.expected);
    }
}

// The flags matter for Not alone in these rows: without logical_not it flips the bits, with it the
// result is a truth value, whose true is -1, or 1 when c_truth is set too.
TEST_F(EvaluatorTest, UnaryOperators) {
    struct Case {
        const char* what;
        UnaryOp op;
        ExprValue child;  // built as a literal below
        std::uint16_t flags;
        ExprValue expected;
    };
    // HighBit gives the index of the highest set bit of the magnitude, so 0x80 and -0x80 both give
    // 7, and the minimum, whose magnitude is 2 to the 63rd, gives 63. Zero has no set bit and
    // gives 0. Negating the minimum wraps back to itself. A float is negated by Neg but passes
    // through Not and HighBit unchanged.
    const Case cases[] = {
        {"neg 5", UnaryOp::Neg, ExprValue::integer(5), 0, ExprValue::integer(-5)},
        {"neg min", UnaryOp::Neg, ExprValue::integer(min_i64), 0, ExprValue::integer(min_i64)},
        {"not 0, bitwise", UnaryOp::Not, ExprValue::integer(0), 0, ExprValue::integer(-1)},
        {"not 5, bitwise", UnaryOp::Not, ExprValue::integer(5), 0, ExprValue::integer(~5LL)},
        {"not 0, logical", UnaryOp::Not, ExprValue::integer(0), eval_flags::logical_not, ExprValue::integer(-1)},
        {"not 0, logical, C truth", UnaryOp::Not, ExprValue::integer(0), eval_flags::logical_not | eval_flags::c_truth, ExprValue::integer(1)},
        {"not 5, logical", UnaryOp::Not, ExprValue::integer(5), eval_flags::logical_not, ExprValue::integer(0)},
        {"highbit 0", UnaryOp::HighBit, ExprValue::integer(0), 0, ExprValue::integer(0)},
        {"highbit 0x80", UnaryOp::HighBit, ExprValue::integer(0x80), 0, ExprValue::integer(7)},
        {"highbit -0x80", UnaryOp::HighBit, ExprValue::integer(-0x80), 0, ExprValue::integer(7)},
        {"highbit min", UnaryOp::HighBit, ExprValue::integer(min_i64), 0, ExprValue::integer(63)},
        {"neg float", UnaryOp::Neg, ExprValue::floating(1.5), 0, ExprValue::floating(-1.5)},
        {"not float", UnaryOp::Not, ExprValue::floating(1.5), 0, ExprValue::floating(1.5)},
        {"highbit float", UnaryOp::HighBit, ExprValue::floating(1.5), 0, ExprValue::floating(1.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row, so the flags of one row cannot reach the next.
        context.flags = c.flags;
        // The evaluator takes trees, not values, so the child is rebuilt as a literal; a row can
        // therefore hold an integer or a float child, but no label or error.
        Expr child = c.child.is_float() ? Expr::floating(c.child.float_value) : num(c.child.int_value);
        EXPECT_EQ(eval(Expr::unary(c.op, std::move(child))), c.expected);
    }
}

// A label has no final value yet, so none of the three operators can be applied to it. They share
// one message, whichever operator was used.
TEST_F(EvaluatorTest, RelocatableOperandsOfUnaryOperatorsAreErrors) {
    define_symbol_str(symbols, "start", 0x20, SymSection::text(), 0, 0);
    for (UnaryOp op : {UnaryOp::Neg, UnaryOp::Not, UnaryOp::HighBit}) {
        SCOPED_TRACE(static_cast<int>(op));
        ExprValue value = eval(Expr::unary(op, sym("start")));
        ASSERT_TRUE(value.is_error());
        EXPECT_EQ(value.message, "cannot negate a relocatable symbol");
    }
    // Unknown passes through unchanged.
    EXPECT_TRUE(eval(Expr::unary(UnaryOp::Neg, sym("nowhere"))).is_unknown());
}

// The high word is bits 16 to 31 without sign extension, so -1 gives 0xFFFF and not -1. Unlike
// under the unary operators, a label keeps its relocatable value here.
TEST_F(EvaluatorTest, HighWordAndLowByte) {
    EXPECT_EQ(eval(Expr::high_word(num(0x12345678))), ExprValue::integer(0x1234));
    EXPECT_EQ(eval(Expr::high_word(num(-1))), ExprValue::integer(0xFFFF));
    EXPECT_EQ(eval(Expr::low_byte(num(0x12345678))), ExprValue::integer(0x78));
    EXPECT_EQ(eval(Expr::high_word(Expr::floating(2.5))), ExprValue::floating(2.5));
    define_symbol_str(symbols, "start", 0x20, SymSection::text(), 0, 0);
    EXPECT_EQ(eval(Expr::low_byte(sym("start"))), ExprValue::reloc(0x20, SymSection::text()));
    // The error from the division has to survive the byte extraction instead of being cut down to
    // a number.
    EXPECT_TRUE(eval(Expr::low_byte(bin(BinaryOp::Div, num(1), num(0)))).is_error());
}

TEST_F(EvaluatorTest, LeavesAndLocationCounter) {
    // A missing operand counts as 0. Text that reads as a number has that number as its value, so
    // "12" is 12 and not 0x3132; other text is packed by character code, first character highest.
    EXPECT_EQ(eval(Expr::empty()), ExprValue::integer(0));
    EXPECT_EQ(eval(Expr::text_literal("AB")), ExprValue::integer(0x4142));
    EXPECT_EQ(eval(Expr::text_literal("12")), ExprValue::integer(12));
    // The location counter is a plain integer outside any section and relocatable inside one, so
    // the same pc is evaluated under three section numbers.
    context.pc = 0x100;
    context.section = 0;
    EXPECT_EQ(eval(Expr::pc()), ExprValue::integer(0x100));
    context.section = 3;
    EXPECT_EQ(eval(Expr::pc()), ExprValue::reloc(0x100, SymSection::bss()));
    // The first four numbers are taken by the fixed cases, so 11 means the named section with
    // index 7.
    context.section = 4 + 7;
    EXPECT_EQ(eval(Expr::pc()), ExprValue::reloc(0x100, SymSection::named(7)));
}

TEST_F(EvaluatorTest, GlobalNameLookup) {
    define_symbol_str(symbols, "start", 0x20, SymSection::text(), 0, 0);
    define_symbol_str(symbols, "count", -5, SymSection::absolute(), 0, 0);
    // The stored 99 must not show up in the result: a global external evaluates to offset 0 of its
    // own external section.
    define_symbol_str(symbols, "ext", 99, SymSection::external(3), 0, 0);
    EXPECT_EQ(eval(sym("start")), ExprValue::reloc(0x20, SymSection::text()));
    EXPECT_EQ(eval(sym("count")), ExprValue::integer(-5));
    EXPECT_EQ(eval(sym("ext")), ExprValue::reloc(0, SymSection::external(3)));
    EXPECT_TRUE(eval(sym("missing")).is_unknown());

    // A reference to a name without an entry is remembered as a forward
    // reference; one to a symbol marks the symbol.
    EXPECT_TRUE(is_symbol_referenced(symbols, "missing"));
    // The mark was left by the evaluation of start above, so this check has to come after it.
    EXPECT_TRUE(lookup_symbol(symbols, "start")->referenced_strong);

    // With implicit externals on, the same name that was unknown a moment ago becomes an external
    // reference with index 0 and offset 0.
    symbols.implicit_extern = true;
    EXPECT_EQ(eval(sym("missing")), ExprValue::reloc(0, SymSection::external(0)));
}

// Only a logic operator whose right operand is a name no table knows, taken
// as an implicit external, yields its left operand.
TEST_F(EvaluatorTest, PendingDifferenceTrimsATrailingName) {
    // Both names must be in the table: loop is the left operand that may be kept, and known shows
    // that a defined name on the right is not dropped.
    define_symbol_str(symbols, "loop", 0x40, SymSection::text(), 0, 0);
    define_symbol_str(symbols, "known", 0x10, SymSection::text(), 0, 0);
    symbols.implicit_extern = true;
    struct PendingDifferenceCase {
        const char* what;
        BinaryOp op;
        Expr right;
        bool trimmed;
    };
    // Not const, because each right operand is moved into the tree of its row. Add is refused even
    // with an unknown name, and so is a logic operator with a number on its right.
    PendingDifferenceCase cases[] = {
        {"or unknown name", BinaryOp::Or, sym("comment"), true},
        {"and unknown name", BinaryOp::And, sym("comment"), true},
        {"xor unknown name", BinaryOp::Xor, sym("comment"), true},
        {"add unknown name", BinaryOp::Add, sym("comment"), false},
        {"or known name", BinaryOp::Or, sym("known"), false},
        {"or number", BinaryOp::Or, num(1), false},
    };
    for (PendingDifferenceCase& test : cases) {
        SCOPED_TRACE(test.what);
        // The spans are given by hand so that rest_start can be checked: the left operand covers 4
        // to 8 and the whole expression 4 to 20, which makes the rest begin at 8.
        Expr expr = Expr::binary(test.op, Expr::symbol("loop", {4, 8}), std::move(test.right),
                                 {4, 20});
        auto pending = evaluate_pending_difference(context, expr);
        // Asserted rather than expected, since a wrong presence would make the remaining checks
        // meaningless.
        ASSERT_EQ(pending.has_value(), test.trimmed);
        if (pending) {
            // Compares addresses: the result points at the left operand inside expr instead of
            // holding a copy, so expr has to outlive it.
            EXPECT_EQ(pending->leading, &expr.left());
            EXPECT_EQ(pending->rest_start, 8u);
        }
    }
    // Without implicit externals the name stays unknown: no second chance.
    symbols.implicit_extern = false;
    Expr expr = bin(BinaryOp::Or, sym("loop"), sym("comment"));
    EXPECT_FALSE(evaluate_pending_difference(context, expr));
}

TEST_F(EvaluatorTest, PendingExportsAndValueOverrides) {
    // Declaring a name as exported gives it no value. It stays unknown until it is defined, or
    // until implicit externals turn it into an external reference.
    declare_exported(symbols, "later");
    EXPECT_TRUE(eval(sym("later")).is_unknown());
    symbols.implicit_extern = true;
    EXPECT_EQ(eval(sym("later")), ExprValue::reloc(0, SymSection::external(0)));
    symbols.implicit_extern = false;

    define_symbol_str(symbols, "base", 0x100, SymSection::absolute(), 0, 0);
    // The override is stored beside the symbol, and the definition is left as it is. Lookups go on
    // returning 0x100 until the context asks for overrides.
    symbols.value_overrides.emplace("base", 0x12345778);
    EXPECT_EQ(eval(sym("base")), ExprValue::integer(0x100));
    context.use_value_overrides = 1;
    EXPECT_EQ(eval(sym("base")), ExprValue::integer(0x12345778));
}

TEST_F(EvaluatorTest, LocalNameLookupUsesTheScope) {
    // Local symbols are keyed by scope, a blank and the dotted name. Looking up loop in scope main
    // therefore searches for "main .loop", and the same name in another scope is a different
    // symbol.
    define_symbol_str(symbols, "main .loop", 0x40, SymSection::text(), 0, 0);
    define_symbol_str(symbols, "main .k", 3, SymSection::absolute(), 0, 0);
    context.scope = "main";
    EXPECT_EQ(eval(Expr::local_symbol("loop")), ExprValue::reloc(0x40, SymSection::text()));
    EXPECT_EQ(eval(Expr::local_symbol("k")), ExprValue::integer(3));
    // Unlike a global external, a local one keeps its stored value as offset.
    define_symbol_str(symbols, "main .e", 9, SymSection::external(2), 0, 0);
    EXPECT_EQ(eval(Expr::local_symbol("e")), ExprValue::reloc(9, SymSection::external(2)));
    context.scope = "other";
    EXPECT_TRUE(eval(Expr::local_symbol("loop")).is_unknown());
    // The failed lookup was recorded under the key of the scope it was made in, with the same
    // spelling as a defined local symbol.
    EXPECT_TRUE(is_symbol_referenced(symbols, "other .loop"));

    // With the file-global style, an L name lives outside every scope.
    define_symbol_str(symbols, ".Lfar", 0x80, SymSection::text(), 0, 0);
    // The scope is still other at this point, yet the symbol is found under the bare key ".Lfar",
    // which shows that the scope plays no part for this name.
    context.flags = eval_flags::local_name_style;
    EXPECT_EQ(eval(Expr::local_symbol("Lfar")), ExprValue::reloc(0x80, SymSection::text()));
}

TEST_F(EvaluatorTest, NumericLabels) {
    // Number 1 is defined three times, with one definition in data lying between the two in text.
    // The rows are in order of offset.
    std::vector<NumericLabelEntry> labels = {
        {SymSection::text(), 1, 0x10},
        {SymSection::data(), 1, 0x14},
        {SymSection::text(), 1, 0x30},
        {SymSection::text(), 2, 0x50},
    };
    // Both directions search the same entries, so pc and the section decide the answer. From 0x20
    // in text, backward finds 0x10, because the nearer 0x14 belongs to data, and forward finds
    // 0x30.
    context.backward_labels = labels;
    context.forward_labels = labels;
    context.pc = 0x20;
    EXPECT_EQ(eval(Expr::numeric_label_ref(1, Direction::Backward)),
              ExprValue::reloc(0x10, SymSection::text()));
    EXPECT_EQ(eval(Expr::numeric_label_ref(1, Direction::Forward)),
              ExprValue::reloc(0x30, SymSection::text()));
    // Outside any section the section is not compared.
    context.section = 0;
    // With no section to compare, the data entry at 0x14 now counts, and it is the nearest one
    // below 0x20.
    EXPECT_EQ(eval(Expr::numeric_label_ref(1, Direction::Backward)),
              ExprValue::reloc(0x14, SymSection::data()));
    context.section = 1;

    // The only definition of 2 lies after pc.
    EXPECT_TRUE(eval(Expr::numeric_label_ref(2, Direction::Backward)).is_unknown());
    // With this flag the position no longer limits the search: a backward reference from 0x20
    // yields the text entry at 0x30, which lies ahead of it. The data entry is still passed over.
    context.flags = eval_flags::any_position_labels;
    EXPECT_EQ(eval(Expr::numeric_label_ref(1, Direction::Backward)),
              ExprValue::reloc(0x30, SymSection::text()));
    context.flags = 0;
    // Implicit externals do not rescue a numeric label, as they do a name. The missing definition,
    // which was unknown before, becomes an error.
    symbols.implicit_extern = true;
    ExprValue missing = eval(Expr::numeric_label_ref(2, Direction::Backward));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.message, undefined_numeric_label_message);
    // The comparison above follows any edit of the shared constant; this one fails when an edit
    // changes the length of the text.
    EXPECT_EQ(missing.message.size(), 112u);
}

TEST_F(EvaluatorTest, Queries) {
    define_symbol_str(symbols, "here", 4, SymSection::text(), 0, 0);
    MacroTable macros;
    // Defined in mixed case so that the query for WAIT can show that macro names are matched
    // without regard to case.
    define_macro(macros, "Wait", MacroDef{});
    FileSizeMap sizes;
    // An entry without a value stands for a file whose size is not known. The query answers 0 for
    // it, as for a name that is not in the map; file names, unlike macro names, must match in
    // case.
    sizes.emplace("data.bin", 1234);
    sizes.emplace("gone.bin", std::nullopt);
    context.macros = &macros;
    context.file_sizes = &sizes;
    context.abscount = 17;
    context.dos_date = 0x5A21;
    context.dos_time = 0x6000;

    struct Case {
        const char* what;
        Expr query;
        std::uint16_t flags;
        std::int64_t expected;
    };
    // True is -1, or 1 under c_truth. A query with the wrong kind of argument or an invalid kind
    // answers 0 instead of failing. Make_Com counts as a macro although the table holds just Wait,
    // so that name is recognised without a definition.
    Case cases[] = {
        {"defined", Expr::query_name(QueryKind::Defined, "here"), 0, -1},
        {"defined, C truth", Expr::query_name(QueryKind::Defined, "here"), eval_flags::c_truth, 1},
        {"not defined", Expr::query_name(QueryKind::Defined, "there"), 0, 0},
        {"defined with a wrong argument", Expr::query_no_arg(QueryKind::Defined), 0, 0},
        {"streq differs in case", Expr::query_text_pair(QueryKind::Streq, "abc", "ABC"), 0, 0},
        {"streq equal", Expr::query_text_pair(QueryKind::Streq, "abc", "abc"), 0, -1},
        {"macdef, any case", Expr::query_name(QueryKind::Macdef, "WAIT"), 0, -1},
        {"macdef make_com", Expr::query_name(QueryKind::Macdef, "Make_Com"), 0, -1},
        {"macdef unknown", Expr::query_name(QueryKind::Macdef, "nope"), 0, 0},
        {"abscount", Expr::query_no_arg(QueryKind::Abscount), 0, 17},
        {"date", Expr::query_no_arg(QueryKind::Date), 0, 0x5A21},
        {"time", Expr::query_no_arg(QueryKind::Time), 0, 0x6000},
        {"filesize", Expr::query_name(QueryKind::Filesize, "data.bin"), 0, 1234},
        {"filesize, unknown size", Expr::query_name(QueryKind::Filesize, "gone.bin"), 0, 0},
        {"filesize, not in the map", Expr::query_name(QueryKind::Filesize, "DATA.BIN"), 0, 0},
        {"invalid", Expr::query_no_arg(QueryKind::Invalid), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.flags = c.flags;
        EXPECT_EQ(eval(c.query), ExprValue::integer(c.expected));
    }

    // Referenced: only after the name was evaluated.
    Expr referenced = Expr::query_name(QueryKind::Referenced, "later");
    // Asking whether a name is referenced must not itself count as a reference, or the answer
    // could never be 0.
    EXPECT_EQ(eval(referenced), ExprValue::integer(0));
    // Evaluated for its side effect alone: the name has no value, but the lookup marks it as
    // referenced.
    eval(sym("later"));
    EXPECT_EQ(eval(referenced), ExprValue::integer(-1));

    // Without a macro table the answer is 0, even for the macro that was found before.
    context.macros = nullptr;
    EXPECT_EQ(eval(Expr::query_name(QueryKind::Macdef, "Wait")), ExprValue::integer(0));
}

// The flag changes the truth value of queries and of logical not from -1 to 1, but comparisons
// keep -1 for true.
TEST_F(EvaluatorTest, ComparisonsIgnoreCTruth) {
    context.flags = eval_flags::c_truth;
    EXPECT_EQ(eval(bin(BinaryOp::Gt, num(3), num(2))), ExprValue::integer(-1));
}

TEST_F(EvaluatorTest, RecorderGetsNamesAndQueriesOnly) {
    ReferenceRecorder recorder;
    context.recorder = &recorder;
    define_symbol_str(symbols, "a", 8, SymSection::text(), 0, 0);
    // The tree has three operands: a name, a query and a numeric label. Each has its own span, so
    // the records can be matched to the operands they came from.
    Expr e = bin(BinaryOp::Add, Expr::symbol("a", {0, 1}),
                 bin(BinaryOp::Mul, Expr::query_no_arg(QueryKind::Abscount, {4, 14}),
                     Expr::numeric_label_ref(1, Direction::Forward, {15, 17})));
    eval(e);
    // The numeric label leaves no record, and the other two are recorded from left to right. The
    // size is asserted first because the lines below index into the records.
    ASSERT_EQ(recorder.records.size(), 2u);
    EXPECT_EQ(recorder.records[0].span, (ExprSpan{0, 1}));
    EXPECT_EQ(recorder.records[0].value, ExprValue::reloc(8, SymSection::text()));
    EXPECT_EQ(recorder.records[1].span, (ExprSpan{4, 14}));
}

// Evaluation walks with an explicit stack: a sum of a million terms (a
// chain a million nodes deep) evaluates, under the sanitizers too.
TEST_F(EvaluatorTest, MillionTermChainsEvaluateWithoutRecursion) {
    define_symbol_str(symbols, "a", 8, SymSection::text(), 0, 0);
    Expr sum = sym("a");
    // Each round makes the old sum the left operand of a new node, so the label sits at the very
    // bottom. It starts at 8 and gains 1 in each of 999999 rounds.
    for (int i = 1; i < 1000000; ++i) {
        sum = bin(BinaryOp::Add, std::move(sum), num(1));
    }
    EXPECT_EQ(eval(sum), ExprValue::reloc(8 + 999999, SymSection::text()));
    Expr negations = num(5);
    // An even number of negations cancels out, which brings back the 5. The chains are also
    // destroyed when the test ends, so freeing an expression has to cope with this depth as well.
    for (int i = 0; i < 1000000; ++i) {
        negations = Expr::unary(UnaryOp::Neg, std::move(negations));
    }
    EXPECT_EQ(eval(negations), ExprValue::integer(5));
}

// Adds a table of shared definitions to the base fixture, which the string symbols of the
// following tests are recorded in.
class StringOperatorTest : public EvaluatorTest {
protected:
    void SetUp() override {
        // The base version has to run too, since it connects the context to the symbol table.
        EvaluatorTest::SetUp();
        symbols.shared_definitions = new_definition_table();
    }

    void define_string(std::string_view name, StringValue value, bool local = false,
                       std::string_view scope = {}) {
        // The definitions are reached through the guard, which keeps them locked while the value
        // is recorded and releases them on return, before the test goes on to evaluate.
        auto guard = lock_definitions(symbols.shared_definitions);
        record_value_definition(*guard, name, local, scope, std::move(value));
    }
};

TEST_F(StringOperatorTest, StringSymbolWinsOverSymbol) {
    define_symbol_str(symbols, "msg", 0x10, SymSection::text(), 0, 0);
    // The label of the same name is at 0x10, so a result of 42 proves that the string definition
    // was consulted first.
    define_string("msg", StringValue::from_list({"42"}));
    EXPECT_EQ(eval(sym("msg")), ExprValue::integer(42));
    EXPECT_EQ(eval(sym("MSG")), ExprValue::integer(42));  // string keys ignore case

    // Local string symbols: one key for no, one or two leading dots.
    define_string("tmp", StringValue::from_bytes("AB"), true, "main");
    context.scope = "main";
    EXPECT_EQ(eval(Expr::local_symbol("tmp")), ExprValue::integer(0x4142));
    EXPECT_EQ(eval(Expr::local_symbol("..tmp")), ExprValue::integer(0x4142));
}

TEST_F(StringOperatorTest, StrSelect) {
    // Positions count in the joined form "ab,7", separator included: byte 2 is b, byte 3 is the
    // comma, and byte 9 lies past the end and gives 0.
    define_string("s", StringValue::from_list({"ab", "7"}));
    // Integer on the left: the byte at that 1-based position.
    EXPECT_EQ(eval(bin(BinaryOp::StrSelect, num(2), sym("s"))), ExprValue::integer('b'));
    EXPECT_EQ(eval(bin(BinaryOp::StrSelect, num(3), sym("s"))), ExprValue::integer(','));
    EXPECT_EQ(eval(bin(BinaryOp::StrSelect, num(9), sym("s"))), ExprValue::integer(0));
    // Integer on the right: the number of that 0-based element.
    EXPECT_EQ(eval(bin(BinaryOp::StrSelect, sym("s"), num(1))), ExprValue::integer(7));
    // Neither side names a string symbol.
    EXPECT_EQ(eval(bin(BinaryOp::StrSelect, num(1), sym("nothing"))), ExprValue::integer(0));
}

TEST_F(StringOperatorTest, StrListAndStrLookup) {
    auto text = [](std::string_view t) { return Expr::text_literal(t); };
    // A list literal used as a number: its first element.
    std::vector<Expr> first_hex;
    // The blanks around the element are ignored when it is read as a number, and $1F is 31.
    first_hex.push_back(text(" $1F "));
    first_hex.push_back(text("x"));
    EXPECT_EQ(eval(list_of(std::move(first_hex))), ExprValue::integer(31));

    struct Case {
        const char* what;
        Expr left;
        Expr right;
        std::int64_t expected;
    };
    // A new chain is built on each call, because expressions are moved into the tree and cannot be
    // shared between rows.
    auto abc = [&] {
        std::vector<Expr> v;
        v.push_back(text("a"));
        v.push_back(text(" B "));
        v.push_back(text("c"));
        return list_of(std::move(v));
    };
    auto one = [&](std::string_view t) {
        std::vector<Expr> v;
        v.push_back(text(t));
        return list_of(std::move(v));
    };
    // A list on the left is a key to look for, and the result is its position counted from 1, or 0
    // if absent; b matches " B " since blanks and case are ignored. Text or an integer before a
    // list is an index, also from 1: 2 picks " B ", whose bytes are 0x204220. 18446744073709551617
    // is 2 to the 64th plus 1 and would pick the first element if it wrapped. Two plain operands
    // are joined as text, so 1 and 2 give 12.
    Case cases[] = {
        {"position of b in (a, B, c)", one("b"), abc(), 2},
        {"position of a missing key", one("z"), abc(), 0},
        // The element is read untrimmed when it is no number.
        {"text 2 picks the second element", text("2"), abc(), 0x204220},
        {"text x is no index", text("x"), abc(), 0},
        {"a plus sign is allowed", text("+2"), abc(), 0x204220},
        {"an index past 64 bits does not wrap", text("18446744073709551617"), abc(), 0},
        {"index 4 is beyond the list", num(4), abc(), 0},
        {"integers 1 and 2 join", num(1), num(2), 12},
        {"list then text", one("5"), text("6"), 5},
        {"empty list then text", Expr::empty(), text("6"), 6},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(eval(bin(BinaryOp::StrLookup, std::move(c.left), std::move(c.right))),
                  ExprValue::integer(c.expected));
    }

    // An operand that is not a string stops the operator with its value.
    EXPECT_TRUE(eval(bin(BinaryOp::StrLookup, sym("undefined"), abc())).is_unknown());
    define_symbol_str(symbols, "lab", 2, SymSection::text(), 0, 0);
    // The label is not a string, so its relocatable value becomes the result, even though the left
    // operand was usable.
    EXPECT_EQ(eval(bin(BinaryOp::StrLookup, num(1), sym("lab"))),
              ExprValue::reloc(2, SymSection::text()));
}

TEST_F(StringOperatorTest, StringOperandOfStringSymbols) {
    define_string("words", StringValue::from_list({"a", "b"}));
    define_string("raw", StringValue::from_bytes("xy"));
    // A list symbol keeps its elements apart and is flagged as a list, while raw bytes arrive as a
    // single text. An integer becomes its decimal text, sign included.
    auto words = evaluate_string_operand(sym("words"), context);
    ASSERT_TRUE(words.has_value());
    EXPECT_TRUE(words->is_list);
    EXPECT_EQ(words->texts, (std::vector<std::string>{"a", "b"}));
    auto raw = evaluate_string_operand(sym("raw"), context);
    ASSERT_TRUE(raw.has_value());
    EXPECT_FALSE(raw->is_list);
    EXPECT_EQ(raw->texts, (std::vector<std::string>{"xy"}));
    auto negative = evaluate_string_operand(num(-12), context);
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ(negative->texts, (std::vector<std::string>{"-12"}));
    // Bytes outside UTF-8 are carried as escape pairs and come back whole.
    auto high = evaluate_string_operand(Expr::text_literal(std::vector<std::uint8_t>{0x8E}), context);
    ASSERT_TRUE(high.has_value());
    // The pair is the marker U+E000 followed by U+E000 plus the byte, here U+E08E for 0x8E.
    EXPECT_EQ(high->texts, (std::vector<std::string>{"\xEE\x80\x80\xEE\x82\x8E"}));
}

TEST_F(StringOperatorTest, LongListLiteralNeedsNoDeepRecursion) {
    std::vector<Expr> items;
    for (int i = 0; i < 100000; ++i) {
        items.push_back(Expr::text_literal("7"));
    }
    // Each item adds one level on the right side of the chain, so this list is a hundred thousand
    // nodes deep.
    Expr list = list_of(std::move(items));
    EXPECT_EQ(eval(list), ExprValue::integer(7));
    // Copying has to manage the same depth as evaluation, so the operand is taken from the clone
    // and not from the original.
    Expr copy = clone_expr(list);
    auto operand = evaluate_string_operand(copy, context);
    ASSERT_TRUE(operand.has_value());
    EXPECT_EQ(operand->texts.size(), 100000u);
}

TEST_F(StringOperatorTest, DeepStringOperatorChainsNeedNoRecursion) {
    // "12" :: "" :: "" ... joins left to right; every join gives 12 again.
    Expr joined = Expr::text_literal("12");
    // Here the depth is on the left side, so the innermost join has to be worked out before any of
    // the outer ones.
    for (int i = 0; i < 200000; ++i) {
        joined = bin(BinaryOp::StrLookup, std::move(joined), Expr::text_literal(""));
    }
    EXPECT_EQ(eval(joined), ExprValue::integer(12));
    // 1:x:x:... selects with an integer that no string symbol answers: 0.
    Expr selects = num(1);
    // The first selection gives 0, as x is no string symbol, and that 0 is then the integer on the
    // left of the next one.
    for (int i = 0; i < 200000; ++i) {
        selects = bin(BinaryOp::StrSelect, std::move(selects), sym("x"));
    }
    EXPECT_EQ(eval(selects), ExprValue::integer(0));
    // A list whose elements are lists, nested a hundred thousand deep.
    Expr nested = Expr::text_literal("5");
    // The nesting is in the element position, not in the rest of the list. The levels collapse,
    // leaving the single text 5 and no empty entries.
    for (int i = 0; i < 100000; ++i) {
        nested = bin(BinaryOp::StrList, std::move(nested), Expr::empty());
    }
    auto operand = evaluate_string_operand(nested, context);
    ASSERT_TRUE(operand.has_value());
    EXPECT_EQ(operand->texts, (std::vector<std::string>{"5"}));
}

TEST(FindListPosition, TrimsAndFoldsAsciiCase) {
    // Positions here count from 0, unlike the result of the lookup operator, which counts from 1
    // so that 0 can mean absent.
    std::vector<std::string> texts = {" Alpha ", "beta", "\xC3\x84"};  // U+00C4
    EXPECT_EQ(find_list_position(texts, "ALPHA"), 0u);
    EXPECT_EQ(find_list_position(texts, "Beta"), 1u);
    EXPECT_EQ(find_list_position(texts, "\xC3\xA4"), std::nullopt);  // no Unicode folding
    EXPECT_EQ(find_list_position(texts, ""), std::nullopt);
    // A missing element reads as 0, which is what an index beyond the list comes down to.
    EXPECT_EQ(text_element_to_number(std::nullopt), 0);
    EXPECT_EQ(text_element_to_number("%101"), 5);
}

TEST(EvaluateAbsolute, ReportsWhatIsNotAbsolute) {
    SymbolTable symbols;
    define_symbol_str(symbols, "lab", 4, SymSection::text(), 0, 0);
    define_symbol_str(symbols, "k", 9, SymSection::absolute(), 0, 0);
    struct Case {
        const char* what;
        Expr expr;
        std::int64_t expected;
        std::string_view message;  // empty: no report
    };
    // Floats are cut toward zero, so -3.7 gives -3, and the location counter comes back as the
    // plain number 0x400. The last three rows fail: each returns 0 and reports its own message.
    Case cases[] = {
        {"absolute", bin(BinaryOp::Add, sym("k"), num(1)), 10, {}},
        {"float truncates", Expr::floating(-3.7), -3, {}},
        {"date is 0", Expr::query_no_arg(QueryKind::Date), 0, {}},
        {"pc is plain", Expr::pc(), 0x400, {}},
        {"unknown", sym("nope"), 0, "undefined symbol in expression"},
        {"relocatable", sym("lab"), 0, "expected absolute expression, got relocatable"},
        {"error", bin(BinaryOp::Mod, num(1), num(0)), 0, "division by zero in expression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sink for each row, so the number of records belongs to that row alone.
        Diagnostics sink = default_diagnostics();
        // 0x400 is the location counter. 3, 9 and the file name are not used for the value but
        // must turn up unchanged in the report.
        EXPECT_EQ(evaluate_absolute(c.expr, symbols, 0x400, 3, 9, sink, "f.s"), c.expected);
        if (c.message.empty()) {
            EXPECT_TRUE(sink.records.empty());
        } else {
            // Asserted so that a missing report ends the test here instead of reading records[0]
            // from an empty list.
            ASSERT_EQ(sink.records.size(), 1u);
            const Diagnostic& d = sink.records[0];
            EXPECT_EQ(d.message, c.message);
            EXPECT_EQ(d.category, WarningCategory::ExprError);
            EXPECT_EQ(d.severity, Severity::Error);
            EXPECT_EQ(d.file, "f.s");
            EXPECT_EQ(d.start, 3u);
            EXPECT_EQ(d.end, 9u);
        }
    }
}

} // namespace
} // namespace asm_core
