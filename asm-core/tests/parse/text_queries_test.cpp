/*
 * Asks, for a byte offset in a line of source text, whether it lies inside a register list or
 * inside the operation at the start of the text. Both queries take the text with lexer settings,
 * here those of Vasm; the register list query also has a form that takes just the dialect.
 */
#include "asm-core/src/parse/text_queries.hpp"

#include <string>

#include <gtest/gtest.h>

#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {
namespace {

SourceLexSettings vasm_profile() {
    return source_lex_settings(Dialect::Vasm, dialect_pass_profile(Dialect::Vasm));
}

TEST(TextQueries, RegisterListSeparators) {
    struct Case {
        std::string_view text;
        char at;  // the first occurrence of this character is asked about
        bool inside;
    };
    const Case cases[] = {
        {" movem.l d0-d3/a0,-(sp)", '/', true},
        {" movem.l d0-d3/a0,-(sp)", ',', false},
        {"d0/d1", '/', true},
        {" divu.w #10/2,d0", '/', false},
        {" movem.l (sp)+,d0/a1", '/', true},
        {" fmovem fp0/fp2,-(a7)", '/', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + c.at);
        // Each character asked about must occur in its text: a failed find would be cast to a huge
        // offset.
        const auto position = static_cast<std::uint32_t>(c.text.find(c.at));
        EXPECT_EQ(register_list_contains_position(c.text, position, vasm_profile()), c.inside);
    }
    EXPECT_TRUE(register_list_query_for_dialect(" movem.l d0-d3/a0,-(sp)", 14, Dialect::Vasm));
    // The text has 23 bytes, so offset 99 lies past its end and the answer is a plain no.
    EXPECT_FALSE(register_list_query_for_dialect(" movem.l d0-d3/a0,-(sp)", 99, Dialect::Vasm));
}

TEST(TextQueries, PositionInTheOperation) {
    struct Case {
        std::string_view text;
        std::uint32_t position;
        // 1 means inside, 0 outside and 2 an error, so the result must not be used as a bool.
        std::uint8_t answer;
    };
    const Case cases[] = {
        {"move.l d0,d1 ; copy", 3, 1},
        {"move.l d0,d1 ; copy", 11, 1},
        {"move.l d0,d1)", 12, 0},     // at the token where the statement stopped
        {"----", 1, 0},               // no statement
        {"move.l d0,d1)", 2, 1},      // the rest is the framing's business
        {". \"x\"", 0, 2},            // an error
        {"dc.b '\xC3\xA9'", 7, 2},     // inside a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.position));
        EXPECT_EQ(operation_operand_position(c.text, c.position, vasm_profile()), c.answer);
    }
}

} // namespace
} // namespace asm_core
