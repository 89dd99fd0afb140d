/*
 * Checks what the parser can know while it is still reading: the value of an expression and the
 * truth of a condition. evaluate_statically returns no value when something is unknown, and
 * condition_truth turns that into a third answer, Unknown, beside True and False. Names come from
 * the parser's definition table, label sets and macro sets and, if a pass context is given, from
 * its symbol table, which is asked first. The last tests cover texts in square brackets, which are
 * replaced by a string symbol's text unless they are quoted in the source.
 */
#include "asm-core/src/parse/static_eval.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::lex_text;

using testing_support::define_number;
using testing_support::define_string;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// Parses the text as one expression and evaluates it at parse time, with
// x = 7, s = "5" (a string symbol) and the list l = (10, 20).
std::optional<std::int64_t> value_of(std::string_view text, Dialect dialect = Dialect::Vasm) {
    // Every call builds a new parser, so no definition carries over from one expression to the
    // next.
    auto lexed = lex_text(" " + std::string(text), dialect);
    Parser& parser = lexed->parser;
    define_number(parser, "x", 7);
    define_string(parser, "s", StringValue::from_bytes("5"));
    define_string(parser, "l", StringValue::from_list({"10", "20"}));
    Expr expr = parse_expression(parser, 0, lexed->sink);
    // A message here would mean that the text did not parse as intended, and the value checked by
    // the caller would prove nothing.
    EXPECT_TRUE(lexed->sink.records.empty()) << text;
    return evaluate_statically(parser, expr, nullptr, lexed->sink);
}

TEST(EvaluateStatically, OperatorRules) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // A left shift by 40 or by a negative count gives 0, and a right shift by a negative count
    // leaves the value alone. A value that fits in 32 bits is shifted right as a signed 32-bit
    // number: $80000000 is -2147483648, and a sixteenth of that is -134217728; $180000000 does not
    // fit and is shifted as it is. True is -1. Arithmetic wraps, so dividing the smallest 64-bit
    // value by -1 gives it back, where plain C++ division would overflow.
    const Case cases[] = {
        {"1+2*3", 7},
        {"1 << 40", 0},
        {"1 << -1", 0},
        {"3 << 2", 12},
        {"$80000000 >> 4", -134217728},
        {"$180000000 >> 4", 0x18000000},
        {"-16 >> 100", -1},
        {"8 >> -3", 8},
        {"(3 > 2)", -1},
        {"(3 < 2)", 0},
        {"(3 <> 2)", -1},
        {"1/0", std::nullopt},
        {"1%0", std::nullopt},
        {"-7/2", -3},
        {"-7%2", -1},
        {"$8000000000000000/-1", int64_min},
        {"x%-1", 0},
        {"-x%-1", 0},
        {"$7FFFFFFFFFFFFFFF+1", int64_min},
        {"-$8000000000000000", int64_min},
        {"$8000000000000000*-1", int64_min},
        {"~0", -1},
        {">$12345678", 0x1234},
        {"<$1234", 0x34},
        {"x*2", 14},
        {"s+1", 6},
        {"undefined+1", std::nullopt},
        {"l:1", 20},
        {"1:l", '1'},
        {"2:s", 0},
        {"1:s", '5'},
        {"2+*", std::nullopt},
        {"1.5", std::nullopt},
        {"^^date", std::nullopt},
    };
    // In the table, s holds the text 5 and counts as that number, so s+1 is 6. `l:1` counts list
    // entries from 0 and gives 20, while `1:s` counts bytes from 1 and gives the code of the
    // character 5; `2:s` is past the end and gives 0. The current location is not known at parse
    // time, so `2+*` has no value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value_of(c.text), c.value);
    }
}

TEST(EvaluateStatically, NamesAndOperatorsWithoutASource) {
    Parser parser = new_parser({}, "t.s", "", ParseOptions{});
    Diagnostics sink;
    // The name is defined as local to main, so the plain symbol x below does not find it, and both
    // spellings of the local symbol do.
    define_number(parser, "x", 3, true, "main");
    parser.label_scope = "main";
    // A local name is looked up with one '.' in front, under the scope.
    EXPECT_EQ(evaluate_statically(parser, Expr::local_symbol("x"), nullptr, sink), 3);
    EXPECT_EQ(evaluate_statically(parser, Expr::local_symbol(".x"), nullptr, sink), 3);
    EXPECT_FALSE(evaluate_statically(parser, Expr::symbol("x"), nullptr, sink).has_value());
    // An operator without a parse-time rule leaves the value unknown even though its operand is a
    // constant.
    EXPECT_FALSE(evaluate_statically(parser, Expr::unary(UnaryOp::HighBit, Expr::integer(8)), nullptr,
                                     sink)
                     .has_value());
    // ':' with an unknown index and no string symbols is 0, not unknown.
    Expr select = Expr::binary(BinaryOp::StrSelect, Expr::symbol("nowhere"), Expr::symbol("x"));
    EXPECT_EQ(evaluate_statically(parser, select, nullptr, sink), 0);
    Expr list = Expr::binary(BinaryOp::StrList, Expr::integer(1), Expr::empty());
    EXPECT_FALSE(evaluate_statically(parser, list, nullptr, sink).has_value());
    EXPECT_TRUE(sink.records.empty());
}

// The same sum is unknown without the context and 0x101 with it, because base exists only in the
// pass's symbol table.
TEST(EvaluateStatically, ThePassContextAnswersFirst) {
    Parser parser = new_parser({}, "t.s", "", ParseOptions{});
    Diagnostics sink;
    SymbolTable symbols;
    define_symbol_str(symbols, "base", 0x100, SymSection::absolute(), 0, 0);
    define_symbol_str(symbols, "a", 8, SymSection::text(), 0, 0);
    define_symbol_str(symbols, "b", 20, SymSection::text(), 0, 0);
    EvalContext context;
    context.symbols = &symbols;
    context.section = 1;
    Expr sum = Expr::binary(BinaryOp::Add, Expr::symbol("base"), Expr::integer(1));
    EXPECT_FALSE(evaluate_statically(parser, sum, nullptr, sink).has_value());
    EXPECT_EQ(evaluate_statically(parser, sum, &context, sink), 0x101);
    // The difference of two labels of one section is known to the evaluator;
    // a shift of it then follows the parse-time rules.
    Expr difference = Expr::binary(BinaryOp::Shl,
                                   Expr::binary(BinaryOp::Sub, Expr::symbol("b"), Expr::symbol("a")),
                                   Expr::integer(1));
    EXPECT_EQ(evaluate_statically(parser, difference, &context, sink), 24);
    // A parse-time definition still counts where the evaluator knows nothing.
    define_number(parser, "later", 5);
    // `a` is a label of the text section, so a product with it has no fixed value, even though
    // `later` is known. With the constant 1 in its place, the definition table is enough: 5 + 1 =
    // 6.
    Expr later = Expr::binary(BinaryOp::Mul, Expr::symbol("later"), Expr::symbol("a"));
    EXPECT_FALSE(evaluate_statically(parser, later, &context, sink).has_value());
    EXPECT_EQ(evaluate_statically(parser, Expr::binary(BinaryOp::Add, Expr::symbol("later"), Expr::integer(1)),
                                  &context, sink),
              6);
}

// The operands are joined as text and the result is read as a number: x is 7, so x::"2" gives 72,
// and joining "3" gives 723. For s, the text 5 and "0" give 50.
TEST(EvaluateStatically, StringExpressionsInsideExpressions) {
    EXPECT_EQ(value_of("\"12\"::\"3\"", Dialect::Easyrider), 123);
    EXPECT_EQ(value_of("s::\"0\"", Dialect::Easyrider), 50);
    EXPECT_EQ(value_of("(x::\"2\")::\"3\"", Dialect::Easyrider), 723);
    // A text whose own reading holds itself again: the nesting is bounded and
    // the value is not known.
    EXPECT_EQ(value_of("-x::\"2\"", Dialect::Easyrider), std::nullopt);
    // A name the definition table does not know leaves the value unknown.
    auto lexed = lex_text(" nowhere::\"3\"", Dialect::Easyrider);
    Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
    EXPECT_FALSE(evaluate_statically(lexed->parser, expr, nullptr, lexed->sink).has_value());
    // An unknown name is an ordinary outcome at parse time, so it must not produce a message.
    EXPECT_TRUE(lexed->sink.records.empty());
}

// A label counts as defined if it is in defined_labels or has a value in the definition table. One
// that is only in maybe_defined_labels gives Unknown for both the test and its negation, so
// neither branch may be ruled out.
TEST(ConditionTruth, DefinedNames) {
    Parser parser = new_parser({}, "t.s", "", ParseOptions{});
    Diagnostics sink;
    parser.defined_labels.insert({"", "start", 0});
    parser.maybe_defined_labels.insert({"", "maybe", 0});
    // A local name in a condition is looked up under the last global label: `.loop` becomes the
    // local name loop in main, which the next line defines.
    parser.last_global_label = "main";
    parser.defined_labels.insert({"main", "loop", 1});
    define_number(parser, "count", 4);
    struct Case {
        ConditionTag tag;
        const char* name;
        StaticTruth truth;
    };
    const Case cases[] = {
        {ConditionTag::Defined, "START", StaticTruth::True},
        {ConditionTag::NotDefined, "start", StaticTruth::False},
        {ConditionTag::Defined, "maybe", StaticTruth::Unknown},
        {ConditionTag::NotDefined, "maybe", StaticTruth::Unknown},
        {ConditionTag::Defined, "nowhere", StaticTruth::False},
        {ConditionTag::NotDefined, "nowhere", StaticTruth::True},
        {ConditionTag::Defined, ".loop", StaticTruth::True},
        {ConditionTag::Defined, "count", StaticTruth::True},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(condition_truth(parser, Condition::name(c.tag, c.name), sink), c.truth);
    }
    // Once the enclosing global label is in doubt, names that depend on it can no longer be
    // decided, among them numbered locals such as `1$`. Global names are not affected.
    parser.scope_uncertain = true;
    EXPECT_EQ(condition_truth(parser, Condition::name(ConditionTag::Defined, ".loop"), sink),
              StaticTruth::Unknown);
    EXPECT_EQ(condition_truth(parser, Condition::name(ConditionTag::Defined, "1$"), sink),
              StaticTruth::Unknown);
    EXPECT_EQ(condition_truth(parser, Condition::name(ConditionTag::Defined, "start"), sink),
              StaticTruth::True);
}

// The condition's name is turned to upper case before the lookup, so both sets must hold
// upper-case names; an entry stored in lower case would not be found.
TEST(ConditionTruth, MacroNamesAreComparedUpperCased) {
    Parser parser = new_parser({}, "t.s", "", ParseOptions{});
    Diagnostics sink;
    add_known_macro(parser, "MYMAC");
    parser.maybe_defined_macros.insert("PERHAPS");
    auto truth = [&](ConditionTag tag, std::string_view name) {
        return condition_truth(parser, Condition::name(tag, name), sink);
    };
    EXPECT_EQ(truth(ConditionTag::MacroDefined, "mymac"), StaticTruth::True);
    EXPECT_EQ(truth(ConditionTag::MacroNotDefined, "mymac"), StaticTruth::False);
    EXPECT_EQ(truth(ConditionTag::MacroDefined, "other"), StaticTruth::False);
    EXPECT_EQ(truth(ConditionTag::MacroNotDefined, "other"), StaticTruth::True);
    EXPECT_EQ(truth(ConditionTag::MacroDefined, "Perhaps"), StaticTruth::Unknown);
}

// Each condition compares the value with 0, so Gt asks whether it is greater than 0. An expression
// without a value, such as `1/0` or an undefined name, gives Unknown rather than False.
TEST(ConditionTruth, Values) {
    auto truth = [](ConditionTag tag, std::string_view text) {
        auto lexed = lex_text(" " + std::string(text));
        Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
        return condition_truth(lexed->parser, Condition::value(tag, std::move(expr)), lexed->sink);
    };
    struct Case {
        ConditionTag tag;
        const char* text;
        StaticTruth truth;
    };
    const Case cases[] = {
        {ConditionTag::Eq, "1/0", StaticTruth::Unknown},
        {ConditionTag::Eq, "0", StaticTruth::True},
        {ConditionTag::Ne, "0", StaticTruth::False},
        {ConditionTag::Gt, "1", StaticTruth::True},
        {ConditionTag::Gt, "0", StaticTruth::False},
        {ConditionTag::Ge, "0", StaticTruth::True},
        {ConditionTag::Lt, "-1", StaticTruth::True},
        {ConditionTag::Le, "1", StaticTruth::False},
        {ConditionTag::Ne, "unknown", StaticTruth::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(truth(c.tag, c.text), c.truth);
    }
}

TEST(ConditionTruth, TextOperands) {
    // The texts are views of this source: the second pair is quoted.
    const std::string source = "[a] [b] \"[a]\" \"[b]\"    ";
    Parser parser = new_parser({}, "t.s", source, ParseOptions{});
    Diagnostics sink;
    define_string(parser, "a", StringValue::from_bytes("same"));
    // A list with one entry resolves to that entry's text, so the bare [a] and [b] compare equal.
    // The quoted pair is compared as written, and [a] differs from [b].
    define_string(parser, "b", StringValue::from_list({"same"}));
    std::string_view view(source);
    auto truth = [&](ConditionTag tag, std::string_view first, std::string_view second) {
        return condition_truth(parser, Condition::texts(tag, first, second), sink);
    };
    EXPECT_EQ(truth(ConditionTag::StringsEqual, view.substr(0, 3), view.substr(4, 3)), StaticTruth::True);
    EXPECT_EQ(truth(ConditionTag::StringsEqual, view.substr(9, 3), view.substr(15, 3)), StaticTruth::False);
    EXPECT_EQ(truth(ConditionTag::StringsDiffer, view.substr(9, 3), view.substr(15, 3)), StaticTruth::True);
    // Unlike label and macro names, texts are compared with case.
    EXPECT_EQ(truth(ConditionTag::StringsEqual, "Same", "same"), StaticTruth::False);
    EXPECT_EQ(condition_truth(parser, Condition::text(ConditionTag::Blank, view.substr(19)), sink),
              StaticTruth::True);
    EXPECT_EQ(condition_truth(parser, Condition::text(ConditionTag::NotBlank, view.substr(19)), sink),
              StaticTruth::False);
    EXPECT_EQ(condition_truth(parser, Condition::text(ConditionTag::Blank, "[a]"), sink),
              StaticTruth::False);
    // Blanks inside the brackets are dropped before the lookup. A name without a string symbol
    // gives the text back unchanged, brackets included.
    EXPECT_EQ(resolve_text_operand(parser, "[ a ]"), "same");
    EXPECT_EQ(resolve_text_operand(parser, "[c]"), "[c]");
}

// The result is the name without brackets and surrounding blanks. There is none if a bracket is
// missing, if nothing stands between them, or if the text is quoted in the source.
TEST(StripNameBrackets, Forms) {
    // The first view covers positions 1 to 3, right behind the quote at 0; the second covers 6 to
    // 10, with a blank before it.
    const std::string source = "'[q]' [ n ]";
    struct Case {
        std::string_view text;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {"[x]", "x"},
        {"[ x ]", "x"},
        {"[]", std::nullopt},
        {"x]", std::nullopt},
        {"[x", std::nullopt},
        {std::string_view(source).substr(1, 3), std::nullopt},  // quoted in the source
        {std::string_view(source).substr(6, 5), "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strip_name_brackets(c.text, source), c.name);
    }
}

} // namespace
} // namespace asm_core
