/*
 * Checks how assembler text becomes statements and diagnostics. Most tests go through a helper
 * that parses a string and renders statements and messages as plain text, so the tables below
 * compare strings rather than syntax trees. The tables cover labels, directives, operands and
 * errors. Further tests look at recovery after a bad line, message order, the entry points that
 * take ready tokens, and a source long enough to be parsed in several stretches. The last one
 * checks the name lookups for directives and memory spaces.
 */
#include "dsp-asm-core/src/dsp_parser.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_directive_names.hpp"
#include "dsp-asm-core/src/dsp_lexer.hpp"
#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core {
namespace {

using testing::describe;
using testing::messages;

// Rendered result of one parse; both lists keep the order in which the parser and the sink hold
// their entries.
struct Parsed {
    std::vector<std::string> statements;
    std::vector<std::string> messages;
};

// Uses a fresh sink for each call, so messages from one table row cannot leak into the next.
// Errors do not stop it: the statements that survived are returned beside the messages.
Parsed parse(std::string_view text) {
    DspDiagnosticSink sink;
    const auto statements = parse_dsp_source(text, "p.asm", false, sink);
    Parsed out;
    for (const DspStatement& s : statements) out.statements.push_back(describe(s));
    out.messages = messages(sink);
    return out;
}

using Lines = std::vector<std::string>;

TEST(DspParser, LabelsAndStatementKinds) {
    struct Case {
        std::string_view text;
        Lines statements;
    };
    // A known mnemonic in column 0 stays a mnemonic when it stands alone or is followed by
    // operands, but becomes a label when another mnemonic or a label-taking directive follows:
    // "wait" is an instruction, while "wait move x0,a" labels a move. Values are rendered in
    // decimal, so 'AB' is $41 * 256 + $42 = 16706. A missing rs count means 1, and the .l form
    // doubles it: a bare rs.l gives 2, while a written count stays an expression, Mul(3,2).
    const Case cases[] = {
        {"start nop", {"start: nop"}},
        {"nop", {"nop"}},
        {"move x0,a", {"move [Register x0, Register a]"}},
        {"wait move x0,a", {"wait: move [Register x0, Register a]"}},
        {"wait", {"wait"}},
        {"tst tst", {"tst: tst"}},  // another mnemonic follows
        // A directive that names a label makes a column-0 mnemonic one.
        {"neg equ -1", {"neg: Equ Neg(1)"}},
        {"abs EQU 5", {"abs: Equ 5"}},
        {"rnd dc 7", {"rnd: Dc - [7]"}},
        {"add ds 2", {"add: Ds - 2"}},
        {"mac dsm 4", {"mac: Dsm - 4"}},
        {"asl bsc 2,1", {"asl: Bsc - 2 1"}},
        {"lsl rs 2", {"lsl: Rs 2"}},
        {"lsr rs.l 1", {"lsr: Rs Mul(1,2)"}},
        {"nop org p:0", {"nop: Org P 0"}},  // no operands: something follows
        {"page", {"Ignored"}},
        {"PAGE 66,60", {"Ignored"}},
        {"loop:", {"loop: Empty"}},
        {"loop", {"loop: Empty"}},
        {" loop", {"loop"}},  // indented words are labels only with a colon
        {" loop:", {"loop: Empty"}},
        {" start nop", {"start [Expression nop]"}},
        {"\tnop", {"nop"}},
        {"label equ 5", {"label: Equ 5"}},
        {"label: equ 5", {"label: Equ 5"}},
        {"label = 5", {"label: Equ 5"}},
        {"label == 5", {"label: Equ 5"}},
        {" equ name,5", {"name: Equ 5"}},
        {" equ 5", {"Equ 5"}},
        {"ORG x:$100", {"Org X 256"}},
        {"org $100", {"Org P 256"}},
        {"org p:$100,$200", {"Org P 256"}},
        {"org l:$20,y:$30", {"Org L 32"}},
        {"dc 1,2,3", {"Dc - [1, 2, 3]"}},
        {"dc y:'AB'", {"Dc Y [16706]"}},
        {"dc x", {"Dc - [x]"}},
        {"dc x+1", {"Dc - [Add(x,1)]"}},
        {"buf ds x:10", {"buf: Ds X 10"}},
        {"dsm 5", {"Dsm - 5"}},
        {"bsc 4,$123456", {"Bsc - 4 1193046"}},
        {"bsc y:4", {"Bsc Y 4 0"}},
        {"align 8", {"Align 8"}},
        {"rsset 10", {"RsSet 10"}},
        {"rsreset", {"RsSet -"}},
        {"rsreset 4", {"RsSet 4"}},
        {"rs", {"Rs 1"}},
        {"f1 rs 2", {"f1: Rs 2"}},
        {"rs.w 3", {"Rs 3"}},
        {"rs.l", {"Rs 2"}},
        {"rs.l 3", {"Rs Mul(3,2)"}},
        {"end start", {"End"}},
        {"done: end", {"done: End"}},
        {".dc 1", {"Dc - [1]"}},
        {".ORG y:0", {"Org Y 0"}},
        {" xdef a,b,(c", {"Ignored"}},
        {"; only a comment", {}},
        {"", {}},
        {"\n\n  \n", {}},
        {"MOVE X:(R0)+,A", {"move [Memory X Auto PostIncrement 0, Register A]"}},
    };
    // The trace names the failing source text, and the non-fatal checks let the remaining rows
    // run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.statements, c.statements);
        EXPECT_TRUE(p.messages.empty()) << ::testing::PrintToString(p.messages);
    }
}

// Four spellings of one definition must give the same statement, so that later stages need not
// know which was written.
TEST(DspParser, StatementsKeepTheirLineAndEquivalentFormsCompareEqual) {
    DspDiagnosticSink sink;
    const auto statements =
        parse_dsp_source("label equ 5\n\nlabel: equ 5\nlabel = 5\n  label: == 5\n", "p.asm",
                         false, sink);
    // Fatal on a mismatch, because the loop below indexes a four-entry array by statement.
    ASSERT_EQ(statements.size(), 4u);
    const std::uint32_t lines[] = {1, 3, 4, 5};
    for (std::size_t i = 0; i < statements.size(); ++i) {
        EXPECT_EQ(statements[i].line, lines[i]);
        DspStatement same = statements[i];
        // The line is levelled first, so that the comparison covers everything except position.
        same.line = statements[0].line;
        EXPECT_EQ(same, statements[0]);
    }
}

TEST(DspParser, Operands) {
    struct Case {
        std::string_view text;
        std::string_view statement;
    };
    // Each bracket in the expected text is one operand group; blanks separate groups and commas
    // separate operands within one. Parentheses make an address mode only around R0-R7: (r5) is
    // Indirect 5, whereas (x0) is a plain expression and x:(r8) is an absolute address named r8.
    // When a force stands both before and after the space, the one before wins, so <x:>$20 is
    // Short. A force on a bare number turns it into a memory operand: $20 is an expression, <$20 a
    // short address.
    const Case cases[] = {
        {" move x:(r0)+n0,x1 a,b",
         "move [Memory X Auto PostIncrementN 0, Register x1] [Register a, Register b]"},
        {" move (r0+n0),a", "move [Memory - Auto Indexed 0, Register a]"},
        {" move -(r3),a", "move [Memory - Auto PreDecrement 3, Register a]"},
        {" move (r2)-n2,a", "move [Memory - Auto PostDecrementN 2, Register a]"},
        {" move (r4)-,a", "move [Memory - Auto PostDecrement 4, Register a]"},
        {" move y:(r5),b", "move [Memory Y Auto Indirect 5, Register b]"},
        {" move (x0),a", "move [Expression x0, Register a]"},
        {" move x:(r8),a", "move [Memory X Auto Absolute r8, Register a]"},
        {" move -r0,a", "move [Expression Neg(r0), Register a]"},
        {" move (label+1),a", "move [Expression Add(label,1), Register a]"},
        {" move #<5,x0", "move [Immediate Short 5, Register x0]"},
        {" move #<<5,x0", "move [Immediate Short 5, Register x0]"},
        {" move #>5,x0", "move [Immediate Long 5, Register x0]"},
        {" move #-1,x0", "move [Immediate Auto Neg(1), Register x0]"},
        {" move x:<$20,x0", "move [Memory X Short Absolute 32, Register x0]"},
        {" move <x:$20,x0", "move [Memory X Short Absolute 32, Register x0]"},
        {" move <x:>$20,x0", "move [Memory X Short Absolute 32, Register x0]"},
        {" move x:>$20,x0", "move [Memory X Long Absolute 32, Register x0]"},
        {" move <$20,x0", "move [Memory - Short Absolute 32, Register x0]"},
        {" move >$20,x0", "move [Memory - Long Absolute 32, Register x0]"},
        {" move $20,x0", "move [Expression 32, Register x0]"},
        {" move l:<<$10,ab", "move [Memory L Short Absolute 16, Expression ab]"},
        {" move <(r0)+,a", "move [Memory - Short PostIncrement 0, Register a]"},
        {" move <a", "move [Register a]"},  // a register drops its force
        {" jmp label", "jmp [Expression label]"},
        {" jmp a10", "jmp [Expression a10]"},
        {" jmp ab", "jmp [Expression ab]"},
        {" jmp *-2", "jmp [Expression Sub(*,2)]"},
        {" nop", "nop"},
        {" add x0,a x:(r0)+,x1 y:(r4)+,y0",
         "add [Register x0, Register a] [Memory X Auto PostIncrement 0, Register x1] "
         "[Memory Y Auto PostIncrement 4, Register y0]"},
        {" jmp a+1", "jmp [Register a] [Expression 1]"},  // the + starts a new group
        {" DO #10,Loop", "do [Immediate Auto 10, Expression Loop]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.statements, Lines{std::string(c.statement)});
        EXPECT_TRUE(p.messages.empty()) << ::testing::PrintToString(p.messages);
    }
}

TEST(DspParser, Errors) {
    struct Case {
        std::string_view text;
        std::string_view message;
        Lines statements;  // what is still returned
    };
    // A mismatched offset register is reported but keeps its statement, numbered by the address
    // register: (r3+n5) becomes Indexed 3. The other rows lose the statement, even when its start
    // was valid, as in "org $10 5".
    const Case cases[] = {
        {" move x:(r0)+n1,x0", "address register R0 must pair with offset N0, not N1",
         {"move [Memory X Auto PostIncrementN 0, Register x0]"}},
        {" move (r3+n5),a", "address register R3 must pair with offset N3, not N5",
         {"move [Memory - Auto Indexed 3, Register a]"}},
        {" move (r0,a", "malformed effective address", {}},
        {" move (r0+x0),a", "expected an offset register (N0-N7)", {}},
        {" move -(x),a", "expected an address register (R0-R7)", {}},
        {" move -(r0,a", "expected RParen", {}},
        {" move (r0+n0,a", "expected RParen", {}},
        {" move #,a", "expected an expression", {}},
        {" dc", "expected an expression", {}},
        {" dc 1,", "expected an expression", {}},
        {" org p:", "expected an expression", {}},
        {" bsc 1,", "expected an expression", {}},
        {": x", "expected a mnemonic or directive", {}},
        {"lbl: 5", "expected a mnemonic or directive", {}},
        {" org $10 5", "unexpected tokens after statement", {}},
        {" move a,b)", "expected an expression", {}},
        {" equ", "expected an expression", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text);
        // Exactly one message is expected, so a bad line must not set off follow-up errors.
        EXPECT_EQ(p.messages, Lines{"1: " + std::string(c.message)});
        EXPECT_EQ(p.statements, c.statements);
    }
}

TEST(DspParser, BadLinesAreDroppedAndTheRestParsed) {
    const Parsed p = parse("one nop\n move (r0,a\n org $10\n dc\nfive: end\n");
    EXPECT_EQ(p.messages,
              (Lines{"2: malformed effective address", "4: expected an expression"}));
    EXPECT_EQ(p.statements, (Lines{"one: nop", "Org P 16", "five: End"}));
}

TEST(DspParser, LexerMessagesComeFirst) {
    // The lexer's message of line 3 precedes the parser's of line 1.
    const Parsed p = parse(" dc\n nop\n dc !\n");
    EXPECT_EQ(p.messages, (Lines{"3: unexpected '!' (use '!=')", "1: expected an expression",
                                 "3: expected an expression"}));
}

// Covers the entry points that take tokens already lexed. One sink serves the whole test, so the
// error count at its end covers the lexing and parsing calls alike.
TEST(DspParser, TokenListsAndExpressionTokens) {
    DspDiagnosticSink sink;
    const auto tokens = lex_dsp_source("x equ 1\n nop", "t.asm", ';', sink);
    const auto statements = parse_dsp_statements(tokens, "t.asm", sink);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(describe(statements[1]), "nop");
    EXPECT_EQ(statements[1].line, 2u);

    // Parsing stops after the first complete expression; the leftover word is neither consumed
    // into the result nor reported.
    const auto expr_tokens = lex_dsp_source("a+1 junk", "", ';', sink);
    EXPECT_EQ(describe(*parse_dsp_expression_tokens(expr_tokens, "", sink)), "Add(a,1)");
    // An empty token list gives no expression and, as the next check shows, no error either.
    EXPECT_EQ(parse_dsp_expression_tokens({}, "", sink), std::nullopt);
    EXPECT_EQ(sink.error_count(), 0u);
}

// Long sources are parsed a stretch of lines at a time; statements and
// diagnostics must not depend on where a stretch ends.
TEST(DspParser, LongSourceAcrossStretches) {
    std::string text;
    const int lines = 40000;
    for (int i = 1; i <= lines; ++i) {
        // Every thousandth line is a dc without a value, which costs its statement and leaves one
        // message. The other lines carry a label with their own number, so a statement can be
        // matched to its source line.
        text += i % 1000 == 0 ? " dc\n" : "l" + std::to_string(i) + " move x:(r0)+,x0 a,y0\n";
    }
    DspDiagnosticSink sink;
    const auto statements = parse_dsp_source(text, "long.asm", false, sink);
    // 40000 lines with 40 bad ones leave 39960 statements.
    EXPECT_EQ(statements.size(), static_cast<std::size_t>(lines - lines / 1000));
    ASSERT_EQ(sink.items().size(), static_cast<std::size_t>(lines / 1000));
    for (std::size_t i = 0; i < sink.items().size(); ++i) {
        EXPECT_EQ(sink.items()[i].line, (i + 1) * 1000);
    }
    EXPECT_EQ(statements.back().line, static_cast<std::uint32_t>(lines - 1));
    EXPECT_EQ(*statements.back().label, "l39999");
}

// Names match in either case and may carry one leading dot, but not two, and a dot alone is no
// directive. Ignored directives are a narrower set: nolist belongs to it, dc does not.
TEST(DspDirectiveNames, WordsAndSpaces) {
    EXPECT_TRUE(is_dsp_directive("ORG"));
    EXPECT_TRUE(is_dsp_directive(".rs.L"));
    EXPECT_TRUE(is_dsp_directive("comment"));
    EXPECT_FALSE(is_dsp_directive("..org"));
    EXPECT_FALSE(is_dsp_directive("move"));
    EXPECT_FALSE(is_dsp_directive("."));
    EXPECT_TRUE(is_ignored_dsp_directive("Nolist"));
    EXPECT_FALSE(is_ignored_dsp_directive("dc"));
    EXPECT_EQ(dsp_space_from_name("X"), DspMemorySpace::X);
    EXPECT_EQ(dsp_space_from_name("l"), DspMemorySpace::L);
    // The whole word must be a space name; starting with x is not enough.
    EXPECT_EQ(dsp_space_from_name("xy"), std::nullopt);
    EXPECT_EQ(dsp_space_from_name("a"), std::nullopt);
}

} // namespace
} // namespace dsp_asm_core
