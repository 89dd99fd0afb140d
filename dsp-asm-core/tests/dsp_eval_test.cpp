/*
 * Runs expression text through the lexer and parser and checks what two evaluators make of the
 * tree. One computes in 64-bit integers, where fractions become 24-bit fixed-point values, and the
 * other computes in doubles. Both look symbols up in a scope, and an expression that can't be
 * computed gives an empty optional instead of an error. Further tests cover the scope's notice
 * about fractions held at the end of their range, functions called directly on numbers, and empty
 * or deeply nested trees.
 */
#include "dsp-asm-core/src/dsp_eval.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_lexer.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core {
namespace {

using testing::MapScope;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// The error check matters for cases that expect no value: a failed parse falls back to an empty
// tree, which has no value either, so such a case would otherwise pass for the wrong reason.
DspExpr parse_for_eval(std::string_view text) {
    DspDiagnosticSink sink;
    const auto tokens = lex_dsp_source(text, "e.asm", ';', sink);
    auto expr = parse_dsp_expression_tokens(tokens, "e.asm", sink);
    EXPECT_EQ(sink.error_count(), 0u) << text;
    return expr.value_or(DspExpr());
}

// `label` is 5 and the location counter $100.
MapScope scope() {
    MapScope s;
    s.values = {{"label", 5}, {"*", 0x100}};
    return s;
}

// A fraction is scaled by 2^23 when it becomes an integer, but an integer is not: "0.5+1" is
// $400000 + 1 = $400001. Function results are scaled too, so "@sqt(0.25)" gives 0.5 and then
// $400000, while "@cvi" yields a plain integer.
TEST(DspEval, IntegerValues) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // Integer division drops the remainder towards zero, so -7/2 is -3. Shifts bind looser than
    // addition, so "1<<2+3" is 1<<5 = 32, and a count of 64 becomes 0 and leaves 1 unchanged. In
    // "2**" the second star is the location counter, giving 2 * $100 = $200. Multiplying an
    // unknown symbol by 0 doesn't rescue it: the result still has no value.
    const Case cases[] = {
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"1|2&3", 3},
        {"6^3", 5},
        {"1+1==2", 1},
        {"3!=3", 0},
        {"-1<0", 1},
        {"2>=3", 0},
        {"8-2-1", 5},
        {"1<<2+3", 32},
        {"-1>>1", -1},
        {"1<<64", 1},
        {"1<<-1", int64_min},  // the count is taken modulo 64
        {"1<<63", int64_min},
        {"(1<<63)/-1", int64_min},
        {"$7FFFFFFFFFFFFFFF+1", int64_min},
        {"7/-2", -3},
        {"-7/2", -3},
        {"5/0", std::nullopt},
        {"0.5", 0x400000},
        {"0.25", 0x200000},
        {"-0.5", -0x400000},
        {"0.5+1", 0x400001},
        {"0.00000005", 0},
        // Half a fraction bit rounds away from zero, on both sides.
        {"0.000000059604644775390625", 1},
        {"-0.000000059604644775390625", -1},
        {"@cvf(-0.000000059604644775390625)", -1},
        // Fractions hold at the ends of -1.0 <= x < 1.0 instead of wrapping.
        {"1.0", 0x7FFFFF},
        {"1.5", 0x7FFFFF},
        {"0.99999999", 0x7FFFFF},
        {"-1.0", -0x800000},
        {"-1.5", -0x800000},
        {"@cvf(-1)", -0x800000},
        {"-@cos(0)", -0x800000},
        {"@cvf(@pow(10,30))", 0x7FFFFF},
        {"@cvf(-@pow(10,30))", -0x800000},
        {"--1.0", 0x7FFFFF},
        {"-label", -5},
        {"*+1", 0x101},
        {"*-2", 0xFE},
        {"2**", 0x200},
        {"~0", -1},
        {"label*2", 10},
        {"nosuch+1", std::nullopt},
        {"1+(nosuch*0)", std::nullopt},
        {"@DEF(label)", 1},
        {"@def(nosuch)", 0},
        {"@def(1)", 0},
        {"@def()", 0},
        {"@def(label+0)", 0},
        {"@cvi(3.9)", 3},
        {"@cvi(-3.9)", -3},
        {"@cvi(2.99)", 2},
        {"@cvi(label)", 5},
        {"@cvi(@pow(2,10))", 1024},
        {"@cvi(@pow(10,30))", int64_max},
        {"@cvi(-@pow(10,30))", int64_min},
        {"@cvi(@sqt(-1))", 0},  // NaN converts to 0
        {"@cvi(3.5,nosuch)", 3},  // @cvi reads its first argument alone here
        {"@int(2.5)", 0x7FFFFF},
        {"@int(0.75)", 0},
        {"@cvi(@int(2.5)*4)", 8},
        {"@sqt(0.25)", 0x400000},
        {"@pow(2,-1)", 0x400000},
        {"@abs(-0.5)", 0x400000},
        {"@sin(0.5235987755982988)", 0x400000},
        {"@cos(0)", 0x7FFFFF},
        {"@cvf(1)", 0x7FFFFF},
        {"@sqt(-1)", 0},
        {"@sqt(0.25,nosuch)", std::nullopt},  // every argument must have a value
        {"@cvi(~0)", std::nullopt},
        {"@cvi()", std::nullopt},
        {"@foo(1)", std::nullopt},
        {"@sqt()", std::nullopt},
        {"@pow(2)", std::nullopt},
        {"@cvi(1&1)", std::nullopt},
        {"@cvi(1/0)", std::nullopt},
        {"@cvi(2<3)", 1},
    };
    const MapScope s = scope();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are optionals, so a missing value matches only a missing value and is never
        // taken for 0.
        EXPECT_EQ(eval_dsp_expr(parse_for_eval(c.text), s), c.value);
    }
}

TEST(DspEval, RealValues) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"~0", std::nullopt},
        {"1&1", std::nullopt},
        {"1<<2", std::nullopt},
        {"1/0", std::nullopt},
        {"1/0.0", std::nullopt},
        {"7/2", 3.5},
        {"-0.5*3", -1.5},
        {"label/2", 2.5},
        {"nosuch", std::nullopt},
        {"@def(label)", 1.0},
        {"@def()", 0.0},
        {"@cvi(3.9)", 3.0},
        {"@cvi(3.9,nosuch)", std::nullopt},
        {"@int(2.5)", 2.0},
        {"@pow(2,0.5)*@pow(2,0.5)", std::pow(2.0, 0.5) * std::pow(2.0, 0.5)},
        {"2<3", 1.0},
        {"@sqt(-1)!=@sqt(-1)", 1.0},  // NaN differs from itself
        {"@sqt(-1)==@sqt(-1)", 0.0},
        {"@log(-1)", nan},
    };
    const MapScope s = scope();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = eval_dsp_expr_real(parse_for_eval(c.text), s);
        // This must stop the test on a mismatch, because the code below reads the expected value
        // whenever a result is present.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        // NaN is unequal to itself, so an equality check would fail even on the right result.
        if (value && std::isnan(*c.value)) {
            EXPECT_TRUE(std::isnan(*value));
        } else if (value) {
            EXPECT_EQ(*value, *c.value);
        }
    }
}

// A scope that keeps what the evaluator told it about held fractions.
class NotingScope final : public MapScope {
public:
    void fraction_saturated(std::int64_t value) const override { noted.push_back(value); }
    // The evaluator reports through a const method, so the list has to be mutable to record the
    // call.
    mutable std::vector<std::int64_t> noted;
};

// The note names the end the value was held at, once per evaluation, and
// only when a held fraction reaches the integer value.
TEST(DspEval, SaturatedFractionsAreNoted) {
    struct Case {
        std::string_view text;
        std::vector<std::int64_t> noted;
    };
    // "1.5+2.0" has two operands above the range but leaves a single note. "-1.0" leaves none,
    // since -$800000 represents it exactly, and neither does "@cvi(1.5)+1", where the fraction is
    // converted as a real before it reaches the integer sum.
    const Case cases[] = {
        {"1.0", {0x7FFFFF}},
        {"-1.5", {-0x800000}},
        {"1.5+2.0", {0x7FFFFF}},
        {"-2.0+1.0", {-0x800000}},
        {"@cos(0)", {0x7FFFFF}},
        {"@int(2.5)", {0x7FFFFF}},
        {"-1.0", {}},
        {"0.5", {}},
        {"-@pow(2,-1)", {}},
        {"@cvi(2.0)", {}},     // the argument is read as a real
        {"@cos(2.0)*0", {}},   // in range after the function
        {"@cvi(1.5)+1", {}},
        {"~1.0", {0x7FFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new scope for each case keeps the notes of one expression out of the next comparison.
        NotingScope s;
        (void)eval_dsp_expr(parse_for_eval(c.text), s);
        EXPECT_EQ(s.noted, c.noted);
        // The real evaluator has no fractions to hold.
        s.noted.clear();
        (void)eval_dsp_expr_real(parse_for_eval(c.text), s);
        EXPECT_TRUE(s.noted.empty());
    }
}

// Names match in either letter case but need their "@", so "cvi" is unknown. "@def" has no value
// here because it asks about a symbol, and these arguments are already numbers. Results stay real:
// "@POW" of 2 and 3 is 8.0.
TEST(DspEval, FunctionsOverEvaluatedArguments) {
    const double two[] = {2.0, 3.0};
    EXPECT_EQ(eval_dsp_function("@POW", two), 8.0);
    EXPECT_EQ(eval_dsp_function("@Cvi", std::span<const double>(two, 1)), 2.0);
    EXPECT_EQ(eval_dsp_function("@abs", {}), std::nullopt);
    EXPECT_EQ(eval_dsp_function("@def", two), std::nullopt);
    EXPECT_EQ(eval_dsp_function("cvi", two), std::nullopt);
}

// Code that falls back to a default-built tree after a failed parse gets "no value" from both
// evaluators, not 0.
TEST(DspEval, EmptyExpressionHasNoValue) {
    const MapScope s = scope();
    EXPECT_EQ(eval_dsp_expr(DspExpr(), s), std::nullopt);
    EXPECT_EQ(eval_dsp_expr_real(DspExpr(), s), std::nullopt);
}

// Right-leaning trees need a deep value stack; it grows on the heap.
TEST(DspEval, DeepRightLeaningTree) {
    std::string text;
    // The text becomes "1+(1+(...1))", with 200 opened levels and one innermost 1, hence the sum
    // 201. In operand-first order all 201 numbers come before the first addition.
    for (int i = 0; i < 200; ++i) text += "1+(";
    text += "1";
    text.append(200, ')');
    // 200 levels stay under the nesting limit.
    EXPECT_EQ(eval_dsp_expr(parse_for_eval(text), scope()), 201);
    EXPECT_EQ(eval_dsp_expr_real(parse_for_eval(text), scope()), 201.0);
}

} // namespace
} // namespace dsp_asm_core
