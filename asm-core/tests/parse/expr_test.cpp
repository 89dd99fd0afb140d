/*
 * Checks how operand text becomes an expression tree: what shape the tree takes, at which token
 * the parser stops, and what it reports. The helper lexes a text, parses one expression and
 * renders the result as strings, so table rows can be compared directly. Tests that need spans,
 * evaluation or special parser state lex for themselves and change the parser or its sink between
 * lexing and parsing. A lexed text holds the reading position and the sink collects records, so a
 * second parse on the same object resumes where the first one stopped. The operator table is also
 * queried directly, without a parse.
 */
#include "asm-core/src/parse/expr.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::lex_text;
using testing_support::tree;

// Holds only rendered text and a token tag, so a result stays usable after the lexed source it
// came from is gone.
struct Parsed {
    std::string tree;
    TokenTag stopped_at;
    std::vector<std::string> diagnostics;
};

// Parses one expression from the text (after a leading blank, so that no
// line-start rule of the lexer applies).
Parsed parse(std::string_view text, Dialect dialect = Dialect::Vasm, int scheme = -1) {
    auto lexed = lex_text(" " + std::string(text), dialect);
    // A negative scheme leaves the precedence that the lexed parser already has; 0 and up replace
    // it. This must happen before parsing, as the scheme decides how operators group.
    if (scheme >= 0) {
        lexed->parser.options.precedence_scheme = static_cast<std::uint8_t>(scheme);
    }
    Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
    // The tag is read after parsing, so it names the first token that the expression did not
    // consume. The tree is rendered here because `lexed` is destroyed on return.
    return {tree(expr), current_token(lexed->parser).kind.tag(), described(lexed->sink)};
}

TEST(ParseExpression, TreesAndWhereTheyEnd) {
    struct Case {
        const char* text;
        int scheme;
        const char* tree;
        // Eof means the whole text was used; another tag is the token left for the caller.
        TokenTag stop;
    };
    // Schemes change grouping only: "1+2*3" multiplies first in scheme 0 but adds first in scheme
    // 4. An operator set off by a blank and lacking a usable operand is left unread, so "x +"
    // stops at Plus while "x - y" is read whole. Placeholders stand in for values not known here:
    // "\1+2" adds 2 to 0. Character constants pack their bytes from the high end: 'AB' is 0x41 *
    // 256 + 0x42 = 16706.
    const Case cases[] = {
        {"1+2*3", 0, "Add(1,Mul(2,3))", TokenTag::Eof},
        {"1+2*3", 4, "Mul(Add(1,2),3)", TokenTag::Eof},
        {"1|2+3", 1, "Add(Or(1,2),3)", TokenTag::Eof},
        {"1!2", 0, "Or(1,2)", TokenTag::Eof},
        {"1<<2+3", 0, "Shl(1,Add(2,3))", TokenTag::Eof},
        {"1&2^3|4", 0, "Or(Xor(And(1,2),3),4)", TokenTag::Eof},
        {"7%4/2", 1, "Div(Mod(7,4),2)", TokenTag::Eof},
        // A blank before '*' or '/' starts a comment; "->" after a blank too.
        {"x *2", -1, "x", TokenTag::Star},
        {"x*2", -1, "Mul(x,2)", TokenTag::Eof},
        {"x /2", -1, "x", TokenTag::Slash},
        {"x ->y", -1, "x", TokenTag::Minus},
        {"x - y", -1, "Sub(x,y)", TokenTag::Eof},
        {"x +", -1, "x", TokenTag::Plus},
        {"x + ,", -1, "x", TokenTag::Plus},
        {"x + ^^date", -1, "Add(x,Query(2,5))", TokenTag::Eof},
        {"x &", -1, "x", TokenTag::Amp},
        {"x | (y)", -1, "x", TokenTag::Pipe},
        {"x |y", -1, "Or(x,y)", TokenTag::Eof},
        // Comparisons exist only inside parentheses.
        {"(a=b)", -1, "Eq(a,b)", TokenTag::Eof},
        {"(a==b)", -1, "Eq(a,b)", TokenTag::Eof},
        {"(a<>b)", -1, "Ne(a,b)", TokenTag::Eof},
        {"(a< >b)", -1, "Lt(a,Hi(b))", TokenTag::Eof},
        {"(a>=b)", -1, "Ge(a,b)", TokenTag::Eof},
        {"(a<=b)", -1, "Le(a,b)", TokenTag::Eof},
        {"(a>b)", -1, "Gt(a,b)", TokenTag::Eof},
        {"a=b", -1, "a", TokenTag::Equal},
        {"[1+2]*3", 0, "Mul(Add(1,2),3)", TokenTag::Eof},
        // Prefix operators and placeholders.
        {"!,", -1, "4294967295", TokenTag::Comma},
        {"!x", -1, "Not(x)", TokenTag::Eof},
        {"-~x", -1, "Neg(Not(x))", TokenTag::Eof},
        {"#+5", -1, "5", TokenTag::Eof},
        {">x", -1, "Hi(x)", TokenTag::Eof},
        {"<x", -1, "Lo(x)", TokenTag::Eof},
        {"<a b>", -1, "0", TokenTag::Eof},
        {"<a b>,x", -1, "0", TokenTag::Comma},
        {"$(1,2,3)", -1, "Add(Add(1,2),3)", TokenTag::Eof},
        {"$(7)", -1, "7", TokenTag::Eof},
        {"$()", -1, "0", TokenTag::Eof},
        {"$", -1, "0", TokenTag::Eof},
        {"\\1+2", -1, "Add(0,2)", TokenTag::Eof},
        {"name\\@", -1, "name", TokenTag::Eof},
        {"\\name", -1, "0", TokenTag::Eof},
        // Primaries.
        {"PC+2", -1, "Add(Pc,2)", TokenTag::Eof},
        {"2+*", -1, "Add(2,Pc)", TokenTag::Eof},
        {".loop", -1, "L(loop)", TokenTag::Eof},
        {"'AB'", -1, "16706", TokenTag::Eof},
        {"\"AB\"", -1, "16706", TokenTag::Eof},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = parse(c.text, Dialect::Vasm, c.scheme);
        EXPECT_EQ(parsed.tree, c.tree);
        // Comparing names rather than tags makes a failure print readable text.
        EXPECT_EQ(token_tag_name(parsed.stopped_at), token_tag_name(c.stop));
        // Holds for the rows that stop early too: leaving a tail unread is not reported by the
        // expression parser.
        EXPECT_TRUE(parsed.diagnostics.empty());
    }
}

// Grouping to the right would change the value: (8-2)-1 is 5, but 8-(2-1) is 7.
TEST(ParseExpression, SubtractionIsLeftAssociativeInEveryScheme) {
    for (int scheme = 0; scheme < 5; ++scheme) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(parse("8-2-1", Dialect::Vasm, scheme).tree, "Sub(Sub(8,2),1)");
    }
}

TEST(ParseExpression, DialectForms) {
    struct Case {
        Dialect dialect;
        const char* text;
        const char* tree;
    };
    // The last two rows give the same text to two dialects: "@@skip" is rendered as L(...) in
    // TurboAsm and as a plain name in Vasm. In Gas a digit followed by b or f is a reference, not
    // a number with a suffix.
    const Case cases[] = {
        {Dialect::Gas, ".+4", "Add(Pc,4)"},
        {Dialect::Gas, "1b", "Ref(1b)"},
        {Dialect::Gas, "2f-1b", "Sub(Ref(2f),Ref(1b))"},
        {Dialect::TurboAsm, "@@skip", "L(@@skip)"},
        {Dialect::Vasm, "@@skip", "@@skip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = parse(c.text, c.dialect);
        EXPECT_EQ(parsed.tree, c.tree);
        EXPECT_TRUE(parsed.diagnostics.empty());
    }
}

TEST(ParseExpression, SpansCoverTheirParts) {
    auto lexed = lex_text(" (1+2)*x");
    Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
    // Spans are half-open offsets into the lexed text. The leading blank is offset 0, so '(' is at
    // 1, 'x' at 7, and the whole ends at 8.
    EXPECT_EQ(expr.span, (ExprSpan{1, 8}));
    EXPECT_EQ(expr.left().span, (ExprSpan{1, 6}));  // widened to the parentheses
    EXPECT_EQ(expr.left().left().span, (ExprSpan{2, 3}));
}

TEST(ParseExpression, Queries) {
    struct Case {
        const char* text;
        const char* tree;
        std::vector<std::string> diagnostics;
    };
    // Operator names match in either case, and the arguments of ^^streq may be parted by a comma
    // or a blank. A query that fails still yields a Query node, without arguments, beside its
    // diagnostic, so callers get an expression in each case.
    const Case cases[] = {
        {"^^defined foo", "Query(0,0,foo)", {}},
        {"^^DEFINED \"foo\"", "Query(0,0,foo)", {}},
        {"^^date", "Query(2,5)", {}},
        {"^^abscount", "Query(2,4)", {}},
        {"^^streq a,b", "Query(1,2,a,b)", {}},
        {"^^streq a b", "Query(1,2,a,b)", {}},
        {"^^filesize \"x.bin\"", "Query(0,7,x.bin)", {}},
        {"^^BOGUS", "Query(2,8)", {"error expr-error: unknown MADMAC/RMAC operator ^^ BOGUS"}},
        {"^^streq a", "Query(2,2)", {"error syntax-error: ^^streq requires two string/ident arguments"}},
        {"^^Referenced", "Query(2,1)", {"error syntax-error: ^^ Referenced requires a name argument"}},
        {"^^filesize", "Query(2,7)", {"error syntax-error: ^^filesize requires a path string argument"}},
        {"^^ 1", "Query(2,8)",
         {"error syntax-error: expected operator name after ^^ (e.g. defined, referenced, streq, macdef)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = parse(c.text, Dialect::Madmac);
        EXPECT_EQ(parsed.tree, c.tree);
        EXPECT_EQ(parsed.diagnostics, c.diagnostics);
    }
    auto lexed = lex_text(" ^^defined foo+1", Dialect::Madmac);
    Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
    // The query takes just its name argument and ends at offset 14, before the '+'; the "+1"
    // belongs to the sum around it.
    EXPECT_EQ(expr.left().span, (ExprSpan{1, 14}));
    EXPECT_EQ(expr.left().query_label(), "^^unknown");
    auto bare = lex_text(" ^^", Dialect::Madmac);
    EXPECT_EQ(parse_expression(bare->parser, 0, bare->sink).query_label(), "^^");
}

TEST(ParseExpression, WideCharacterConstants) {
    Parsed wide = parse("\"ABCDE\"");
    // The first four bytes, A to D, are kept and E is dropped. The tree prints integers in
    // decimal, hence the conversion.
    EXPECT_EQ(wide.tree, std::to_string(0x41424344));
    EXPECT_EQ(wide.diagnostics,
              (std::vector<std::string>{"warning syntax-error: char literal too wide for expression (max 4 bytes)"}));

    auto lexed = lex_text(" \"ABCDE\"");
    // With this flag the value is cut to the same four bytes, but no warning is recorded.
    lexed->parser.unknown_mnemonic_operands = true;
    Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
    EXPECT_EQ(expr.int_value(), 0x41424344);
    EXPECT_TRUE(lexed->sink.records.empty());

    // The MADMAC family decodes escapes, and warns of unknown ones.
    Parsed escaped = parse("\"a\\n\"", Dialect::Madmac);
    // The escape becomes the single byte 0x0A after 'a' (0x61).
    EXPECT_EQ(escaped.tree, std::to_string(0x610A));
    Parsed unknown = parse("\"a\\q\"", Dialect::Madmac);
    // An unknown escape keeps its backslash: 0x61, 0x5C and 0x71 are all packed.
    EXPECT_EQ(unknown.tree, std::to_string(0x615C71));
    EXPECT_EQ(unknown.diagnostics,
              (std::vector<std::string>{"warning syntax-error: unknown electric backslash escape"}));
}

TEST(ParseExpression, ColonSelectsOnlyWithStringDefinitions) {
    Parsed without = parse("3:name");
    EXPECT_EQ(without.tree, "3");
    EXPECT_EQ(token_tag_name(without.stopped_at), token_tag_name(TokenTag::Colon));

    auto lexed = lex_text(" 3:name");
    {
        // The block releases the lock before the parse below, which depends on these same
        // definitions.
        auto guard = lock_definitions(lexed->parser.definitions);
        // The string defined is "other", not the "name" used in the expression: one string
        // definition in the table is enough to make ':' select.
        record_value_definition(*guard, "other", false, "", StringValue::from_bytes("xy"));
    }
    EXPECT_EQ(tree(parse_expression(lexed->parser, 0, lexed->sink)), "Sel(3,name)");

    // In EasyRider ':' always selects, and "::" joins strings.
    EXPECT_EQ(parse("3:name", Dialect::Easyrider).tree, "Sel(3,name)");
    Parsed joined = parse("\"ab\"::\"cd\"", Dialect::Easyrider);
    EXPECT_EQ(joined.tree, "Lookup(Text(ab),Text(cd))");
    EXPECT_TRUE(joined.diagnostics.empty());
    // Here $(...) builds a chain of List nodes closed by Empty, whereas in the Vasm rows above
    // "$(1,2,3)" is folded into a sum.
    EXPECT_EQ(parse("2::$(x,\"y\")", Dialect::Easyrider).tree,
              "Lookup(2,List(x,List(Text(y),Empty)))");
    EXPECT_EQ(parse("$(1,2)::l", Dialect::Easyrider).tree, "Lookup(List(1,List(2,Empty)),l)");
}

// 255 nested parentheses parse; the 256th level is refused once, and each
// enclosing parenthesis then misses its ')'.
TEST(ParseExpression, NestingLimit) {
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '(') + "1" +
               std::string(static_cast<std::size_t>(depth), ')');
    };
    Parsed fits = parse(nested(255));
    EXPECT_EQ(fits.tree, "1");
    EXPECT_TRUE(fits.diagnostics.empty());

    Parsed deep = parse(nested(256));
    // ASSERT ends the test here if nothing was reported, since front() on an empty vector is
    // undefined.
    ASSERT_FALSE(deep.diagnostics.empty());
    EXPECT_EQ(deep.diagnostics.front(), "error expr-error: expression nesting too deep");
    EXPECT_EQ(std::count(deep.diagnostics.begin(), deep.diagnostics.end(),
                         "error expr-error: expression nesting too deep"),
              1);
    // One report for each '(' in the text, the innermost included.
    EXPECT_EQ(std::count(deep.diagnostics.begin(), deep.diagnostics.end(),
                         "error syntax-error: expected ')'"),
              256);

    // A long prefix chain is bounded the same way.
    Parsed negations = parse(std::string(100000, '-') + "1");
    ASSERT_FALSE(negations.diagnostics.empty());
    EXPECT_EQ(negations.diagnostics.front(), "error expr-error: expression nesting too deep");
}

// A sum of a million terms is a chain a million nodes deep: it parses,
// evaluates at parse time and is released without deep recursion, under the
// sanitizers too.
TEST(ParseExpression, MillionTermSum) {
    std::string text = " 1";
    text.reserve(2000001);
    // Starts at 1 because the text already holds the first term. The 999,999 additions bring it to
    // 2,000,000 characters, within the reserved size.
    for (int i = 1; i < 1000000; ++i) {
        text += "+1";
    }
    auto lexed = lex_text(std::move(text));
    Expr sum = parse_expression(lexed->parser, 0, lexed->sink);
    EXPECT_TRUE(lexed->sink.records.empty());
    EXPECT_EQ(evaluate_statically(lexed->parser, sum, nullptr, lexed->sink), 1000000);
    // Cloning has to cope with the same depth, and both trees are then released at the end of the
    // test.
    Expr copy = clone_expr(sum);
    EXPECT_EQ(copy.binary_op(), BinaryOp::Add);
}

TEST(ParseExpression, MissingOperandIsAnError) {
    Parsed missing = parse(",");
    // The missing operand becomes 0 and the comma stays unread, so a caller can go on with the
    // next operand.
    EXPECT_EQ(missing.tree, "0");
    EXPECT_EQ(token_tag_name(missing.stopped_at), token_tag_name(TokenTag::Comma));
    EXPECT_EQ(missing.diagnostics, (std::vector<std::string>{"error syntax-error: expected expression"}));
    // With no blank before it the '+' is taken as an operator, so its missing operand is an error;
    // "x +" in the first table stops quietly instead.
    EXPECT_EQ(parse("1+").diagnostics,
              (std::vector<std::string>{"error syntax-error: expected expression"}));

    // Operands of a possible macro call, and macro bodies, follow the level
    // of parser-heuristic: nothing at the default levels.
    for (bool macro_operands : {true, false}) {
        SCOPED_TRACE(macro_operands);
        auto lexed = lex_text(" ,");
        // Exactly one of the two flags is set in each round, so each is shown to be enough by
        // itself.
        lexed->parser.unknown_mnemonic_operands = macro_operands;
        lexed->parser.in_macro_body = !macro_operands;
        Expr expr = parse_expression(lexed->parser, 0, lexed->sink);
        EXPECT_EQ(tree(expr), "0");
        EXPECT_TRUE(lexed->sink.records.empty());
        lexed->sink.levels[WarningCategory::ParserHeuristic] = category_warning;
        // The first parse left the comma unread, so this call meets the same missing operand, now
        // with the category raised to a warning.
        parse_expression(lexed->parser, 0, lexed->sink);
        EXPECT_EQ(described(lexed->sink),
                  (std::vector<std::string>{"warning parser-heuristic: expected expression"}));
    }
}

// Lexes and parses a million lines of operand expressions.
TEST(ParseExpression, DISABLED_Benchmark) {
    // The DISABLED_ prefix makes GoogleTest skip this test unless disabled tests are asked for.
    std::string text;
    text.reserve(40000000);
    for (int i = 0; i < 1000000; ++i) {
        text += " table+4*(index-2),(base+$10)&$FFFF,-1\n";
    }
    auto start = std::chrono::steady_clock::now();
    auto lexed = lex_text(std::move(text));
    auto lexed_at = std::chrono::steady_clock::now();
    Parser& parser = lexed->parser;
    std::size_t nodes = 0;
    while (!current_token(parser).kind.is(TokenTag::Eof)) {
        Expr expr = parse_expression(parser, 0, lexed->sink);
        // Only the root of each expression is counted. Two of the three operands on a line have a
        // binary root and "-1" has not, which gives the 2,000,000 expected below.
        nodes += expr.kind() == ExprKind::Binary ? 1 : 0;
        // After the third operand there is no comma, so advance() steps over the newline; without
        // it the loop would not move on.
        if (!skip_comma(parser)) {
            advance(parser);
        }
    }
    auto done = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("1,000,000 lines, 3,000,000 expressions: lexing %.0f ms, parsing %.0f ms\n",
                ms(start, lexed_at), ms(lexed_at, done));
    EXPECT_EQ(nodes, 2000000u);
    EXPECT_TRUE(lexed->sink.records.empty());
}

TEST(ParseExpression, BinaryOperatorTable) {
    const Token plus{TokenKind(TokenTag::Plus), 0, 1};
    const Token pipe{TokenKind(TokenTag::Pipe), 0, 1};
    // '!' is an identifier token here, yet the table must still find it as an infix Or, as in
    // "1!2".
    const Token bang = {TokenKind::ident("!"), 0, 1};
    EXPECT_EQ(binary_operator_info(plus, 0)->precedence, 5);
    EXPECT_EQ(binary_operator_info(plus, 1)->precedence, 2);
    EXPECT_EQ(binary_operator_info(pipe, 3)->precedence, 6);
    EXPECT_EQ(binary_operator_info(bang, 0)->op, BinaryOp::Or);
    // ':' has no entry in the table even though it can select, so callers must check the optional
    // before using it.
    EXPECT_FALSE(binary_operator_info(Token{TokenKind(TokenTag::Colon), 0, 1}, 0).has_value());
}

} // namespace
} // namespace asm_core
