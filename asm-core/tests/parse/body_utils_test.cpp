/*
 * Checks parsing helpers for differences, resumed expressions and definition keywords, and the
 * copying of a definition table. The parser tests lex a short text and advance past what has been
 * read before calling the helper, so the cursor position is part of the input. Expressions are
 * compared as tree text, which shows how the operands were grouped.
 */
#include "asm-core/src/parse/body_utils.hpp"

#include <string>

#include <gtest/gtest.h>

#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::lex_text;
using testing_support::tree;

TEST(BodyUtilities, DifferenceSpansBothOperands) {
    // The left operand stands after the right one in the text, so the joined span takes the lesser
    // start (3 of 10 and 3) and the greater end (12 of 12 and 5).
    Expr difference = make_difference(Expr::integer(1, {10, 12}), Expr::integer(2, {3, 5}));
    EXPECT_EQ(tree(difference), "Sub(1,2)");
    EXPECT_EQ(difference.span.start, 3u);
    EXPECT_EQ(difference.span.end, 12u);
}

TEST(BodyUtilities, ContinuedExpressions) {
    struct Case {
        std::string_view rest;
        Dialect dialect;
        std::string tree;
    };
    // Grouping depends on the dialect: 5+3*2 is 5+(3*2) in Vasm but (5+3)*2 in Rmac. A blank
    // before the operator ends the Vasm expression, so " * text" leaves 5 alone.
    const Case cases[] = {
        {"+3*2", Dialect::Vasm, "Add(5,Mul(3,2))"},
        {"*2", Dialect::Vasm, "Mul(5,2)"},
        {" * text", Dialect::Vasm, "5"},
        {"+3*2", Dialect::Rmac, "Mul(Add(5,3),2)"},  // strictly left to right
        {"", Dialect::Vasm, "5"},
        {":x", Dialect::Vasm, "5"},  // no string values, so no selector
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rest) + " in " + std::string(dialect_name(c.dialect)));
        // The left operand is read already: the cursor is after it.
        auto lexed = lex_text("5" + std::string(c.rest), c.dialect);
        advance(lexed->parser);
        Expr left = Expr::integer(5, {0, 1});
        EXPECT_EQ(tree(continue_expression(lexed->parser, std::move(left), lexed->sink)), c.tree);
    }
}

TEST(BodyUtilities, EquateKeywordAfterAFirstColumnName) {
    struct Case {
        std::string_view line;
        // Offset where the statement begins; 1 is a line start only when a line end stands at
        // offset 0.
        std::uint32_t statement_start;
        bool follows;
    };
    const Case cases[] = {
        {"name equ", 0, false},
        {"name equ 5", 0, true},
        {"name equ=5", 0, false},  // the value touches the keyword
        {"name macro", 0, true},
        {"name macro x", 0, true},
        {"name nop", 0, false},
        {"\nname equ 5", 1, true},
        {" name equ 5", 1, false},  // not at the start of a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto lexed = lex_text(std::string(c.line));
        Parser& parser = lexed->parser;
        while (!current_token(parser).kind.is(TokenTag::Ident)) {
            advance(parser);
        }
        advance(parser);  // the name
        EXPECT_EQ(equate_keyword_follows(parser, c.statement_start), c.follows);
    }
}

TEST(BodyUtilities, CopiedDefinitionsAreIndependent) {
    DefinitionTable table = new_definition_table();
    {
        auto guard = lock_definitions(table);
        record_definition_unscoped(*guard, "A", 1);
    }
    DefinitionsCopy copy = copy_definitions(table);
    {
        auto guard = lock_definitions(table);
        // Written after the copy was taken: the table now holds 2 for A, while the copy must keep
        // 1.
        record_definition_unscoped(*guard, "A", 2);
    }
    ASSERT_EQ(copy.numbers.size(), 1u);
    EXPECT_EQ((*copy.numbers.begin()).value, 1);
}

} // namespace
} // namespace asm_core
