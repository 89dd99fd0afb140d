/*
 * Checks how expression tokens become a tree, where the parser stops, and what it reports when it
 * can't go on. Tests compare a printed form of the tree, the messages in the sink and the token
 * left current. The later tests stress size: nesting is limited by a counted depth, while long
 * chains of operators at one level are not.
 */
#include "dsp-asm-core/src/dsp_expr_parser.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_eval.hpp"
#include "dsp-asm-core/src/dsp_lexer.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core {
namespace {

using testing::describe;
using testing::messages;

// On failure the expression is empty, and the messages and the stopping token tell why and where.
struct ParsedExpr {
    std::optional<DspExpr> expr;
    std::vector<std::string> messages;
    std::string next;  // the token after the expression
};

// The sink is new for each call, so the messages belong to this text alone. The current token is
// read after parsing, which shows how far the parser got.
ParsedExpr parse_expr(std::string_view text, int min_precedence = 0) {
    DspDiagnosticSink sink;
    const auto tokens = lex_dsp_source(text, "e.asm", ';', sink);
    DspParser parser(tokens, "e.asm", sink);
    ParsedExpr out;
    out.expr = parse_dsp_expr(parser, min_precedence);
    out.messages = messages(sink);
    out.next = dsp_token_debug(parser.current());
    return out;
}

TEST(DspExprParser, ShapesAndPrecedence) {
    struct Case {
        std::string_view text;
        std::string_view tree;
        std::string_view next = "Eof";
    };
    // A star is the location counter where an operand is expected and multiplication elsewhere, so
    // "**2" reads as Mul(*,2). Prefix plus leaves no node: "++-+5" becomes Neg(5). Operators of
    // equal rank group to the left, as in Sub(Sub(8,2),1).
    const Case cases[] = {
        {"2+3*4", "Add(2,Mul(3,4))"},
        {"8-2-1", "Sub(Sub(8,2),1)"},
        {"1<<2+3", "Shl(1,Add(2,3))"},
        {"1|2^3&4", "Or(1,Xor(2,And(3,4)))"},
        {"a<b==c", "Eq(Lt(a,b),c)"},
        {"-a*b", "Mul(Neg(a),b)"},
        {"~-a", "Not(Neg(a))"},
        {"-(a+b)", "Neg(Add(a,b))"},
        {"+5", "5"},
        {"++-+5", "Neg(5)"},
        {"*-2", "Sub(*,2)"},
        {"**2", "Mul(*,2)"},
        {"2**", "Mul(2,*)"},
        {"0.5", "Float(0.5)"},
        {"@cvi(x)", "Call(@cvi,x)"},
        {"@Pow(2,-1)", "Call(@Pow,2,Neg(1))"},
        {"@def()", "Call(@def)"},
        {"@f(@g(1),(2))+3", "Add(Call(@f,Call(@g,1),2),3)"},
        {"@cvi", "@cvi"},  // an @-name without a parenthesis is a symbol
        {"a,b", "a", "Comma"},
        {"(a)b", "a", "Ident(\"b\")"},
        {"a)", "a", "RParen"},
        {"a:b", "a", "Colon"},
        {"a b", "a", "Ident(\"b\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedExpr p = parse_expr(c.text);
        ASSERT_TRUE(p.expr.has_value()) << ::testing::PrintToString(p.messages);
        EXPECT_EQ(describe(*p.expr), c.tree);
        EXPECT_EQ(p.next, c.next);
        // Leftover tokens are no error at this level: "a b" yields a and leaves b for the caller
        // to judge.
        EXPECT_TRUE(p.messages.empty());
    }
}

// With a minimum of 7 the product is taken and the plus is left unread, so "a*b+c" stops after
// Mul(a,b).
TEST(DspExprParser, MinimumPrecedenceStopsAtLooserOperators) {
    const ParsedExpr product = parse_expr("a*b+c", 7);
    EXPECT_EQ(describe(*product.expr), "Mul(a,b)");
    EXPECT_EQ(product.next, "Plus");

    // Inside parentheses every operator binds again.
    const ParsedExpr inner = parse_expr("(a+b)*c+d", 7);
    EXPECT_EQ(describe(*inner.expr), "Mul(Add(a,b),c)");

    DspDiagnosticSink sink;
    const auto tokens = lex_dsp_source("-a*b", "e.asm", ';', sink);
    DspParser parser(tokens, "e.asm", sink);
    // The unary parser takes the prefix operators and one operand only, so the star is still
    // waiting and the product is not built.
    EXPECT_EQ(describe(*parse_dsp_unary(parser)), "Neg(a)");
    EXPECT_EQ(parser.current().kind(), DspTokenKind::Star);
}

TEST(DspExprParser, SyntaxErrors) {
    struct Case {
        std::string_view text;
        std::string_view message;
        std::string_view at;  // the token the error was found at
    };
    // A line end is a token like the others and is not skipped inside parentheses, so "(" followed
    // by a new line fails at Newline. The number before the colon in a message is its source line.
    const Case cases[] = {
        {"2*/", "1: expected an expression", "Slash"},
        {"", "1: expected an expression", "Eof"},
        {"+", "1: expected an expression", "Eof"},
        {"(1+2", "1: expected RParen", "Eof"},
        {"(1,2)", "1: expected RParen", "Comma"},
        {"@sqt(2", "1: expected ')' after @-function arguments", "Eof"},
        {"@sqt(2 3)", "1: expected ')' after @-function arguments", "Num(3)"},
        {"@f(1,)", "1: expected an expression", "RParen"},
        {"@f(,)", "1: expected an expression", "Comma"},
        {"(\n1)", "1: expected an expression", "Newline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedExpr p = parse_expr(c.text);
        EXPECT_FALSE(p.expr.has_value());
        EXPECT_EQ(p.messages, std::vector<std::string>{std::string(c.message)});
        EXPECT_EQ(p.next, c.at);
    }
}

// Parentheses, prefix operators and calls nest at most 255 deep together.
TEST(DspExprParser, NestingLimit) {
    struct Case {
        std::string name;
        std::string text;
        bool parses;
    };
    // Prefix operators pass an empty closing text, so the same helper builds "---1" and "(((1)))".
    auto nested = [](std::string_view open, std::string_view close, int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        text += "1";
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Mixed forms share one counter: 127 pairs of minus and parenthesis make 254 levels and parse,
    // while 128 pairs make 256 and fail. Prefix plus adds no level, so even 100000 of them are
    // accepted.
    const Case cases[] = {
        {"255 parentheses", nested("(", ")", 255), true},
        {"256 parentheses", nested("(", ")", 256), false},
        {"255 minus signs", nested("-", "", 255), true},
        {"256 minus signs", nested("-", "", 256), false},
        {"256 tildes", nested("~", "", 256), false},
        {"255 calls", nested("@cvi(", ")", 255), true},
        {"256 calls", nested("@cvi(", ")", 256), false},
        {"128 minus-parentheses", nested("-(", ")", 128), false},
        {"127 minus-parentheses", nested("-(", ")", 127) , true},
        {"100000 minus signs", nested("-", "", 100000), false},
        {"100000 plus signs", nested("+", "", 100000), true},  // no nesting
        {"100000 negated terms", [] {
             std::string t = "-1";
             // Each minus opens a level that closes with its own term, so the depth stays at one
             // however long the sum grows.
             for (int i = 1; i < 100000; ++i) t += "+-1";
             return t;
         }(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedExpr p = parse_expr(c.text);
        EXPECT_EQ(p.expr.has_value(), c.parses);
        if (c.parses) {
            EXPECT_TRUE(p.messages.empty());
        } else {
            // Passing the limit gives a single message, even with 100000 operators, and not one
            // for each open level.
            EXPECT_EQ(p.messages, std::vector<std::string>{"1: expression nesting too deep"});
        }
    }
}

TEST(DspExprParser, NestingErrorIsReportedAtTheLineThatPassesTheLimit) {
    std::string text = "dc ";
    text.append(256, '(');
    text += "1";
    text.append(256, ')');
    text += "\ndc 2\n";
    DspDiagnosticSink sink;
    const auto statements = parse_dsp_source(text, "n.asm", false, sink);
    EXPECT_EQ(messages(sink), std::vector<std::string>{"1: expression nesting too deep"});
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(describe(statements[0]), "Dc - [2]");
    EXPECT_EQ(statements[0].line, 2u);
}

// A sum of 100,000 terms is one left-leaning chain: it parses, evaluates and
// is copied and released without recursion.
TEST(DspExprParser, HundredThousandTermSum) {
    std::string text = "1";
    for (int i = 1; i < 100000; ++i) text += "+1";
    const ParsedExpr p = parse_expr(text);
    ASSERT_TRUE(p.expr.has_value());
    // 100000 numbers and 99999 additions make 199999 nodes.
    EXPECT_EQ(p.expr->node_count(), 199999u);
    testing::MapScope scope;
    EXPECT_EQ(eval_dsp_expr(*p.expr, scope), 100000);
    EXPECT_EQ(eval_dsp_expr_real(*p.expr, scope), 100000.0);
    // The copy must compare equal node by node, which also walks the whole chain once more.
    const DspExpr copy = *p.expr;
    EXPECT_EQ(copy, *p.expr);
}

} // namespace
} // namespace dsp_asm_core
