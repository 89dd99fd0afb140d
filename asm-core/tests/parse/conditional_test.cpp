/*
 * Checks how conditional blocks are parsed into nested statements, from the opening keyword
 * through its arms to the closing one. Sources go through parse_directives, and the result is
 * compared either as block text or by looking into the ConditionalBody of the first statement.
 * Problems inside an arm are kept with that arm, while nesting and dialect reports reach the sink.
 * A block left open only clears the completed flag, and a separate call turns that into a report.
 */
#include "asm-core/src/parse/conditional.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/tests/support/block_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::block_list_text;
using testing_support::described;
using testing_support::DirectiveSetup;
using testing_support::parse_directives;

struct ConditionalShapeCase {
    std::string_view source;
    std::string statements;
    Dialect dialect = Dialect::Vasm;
};

TEST(ConditionalBlocks, ArmsFoldingAndKeywords) {
    // A comparison is stored as a difference tested against zero, so a < b becomes Lt(Sub(a,b)).
    // In IFNE a = b the comparison decides the test, giving Eq and not Ne. Each ELSEIF becomes an
    // If nested in the else arm, so one ENDC closes the whole chain. ELIF without a condition acts
    // as a plain ELSE.
    const ConditionalShapeCase cases[] = {
        {" IF 1\n nop\n ENDC\n", "If Ne(1) {nop}"},
        {" IF a\n x\n ELSEIF b\n y\n ELSE\n z\n ENDC\n",
         "If Ne(a) {x} else {If Ne(b) {y} else {z}}"},
        {" IF a\n x\n ELSEIF b\n y\n ELSEIF c\n z\n ELSE\n w\n ENDC\n",
         "If Ne(a) {x} else {If Ne(b) {y} else {If Ne(c) {z} else {w}}}"},
        {" IF a < b\n nop\n ENDC\n", "If Lt(Sub(a,b)) {nop}"},
        {" IFNE a = b\n nop\n ENDC\n", "If Eq(Sub(a,b)) {nop}"},
        {" IF a >= b\n ENDC\n", "If Ge(Sub(a,b)) {}"},
        {" IFGT x\n ENDC\n", "If Gt(x) {}"},
        {" IFD sym\n ENDC\n", "If Defined(sym) {}"},
        {" IFNDEF sym\n ENDC\n", "If NotDefined(sym) {}"},
        {" IFC 'a','b'\n ENDC\n", "If StringsEqual(a,b) {}"},
        {" IFNB x\n ENDC\n", "If NotBlank(x) {}"},
        {" IFMACROD m\n ENDC\n", "If MacroDefined(m) {}"},
        // ELSE with a statement on its line, and keywords in any spelling.
        {" IF a\n ELSE nop\n rts\n ENDC\n", "If Ne(a) {} else {nop; rts}"},
        {" IF a\n nop\n .endif\n rts\n", "If Ne(a) {nop}; rts"},
        {" IF a\n nop\n EndC\n rts\n", "If Ne(a) {nop}; rts"},
        {" IF a\n x\n ELIF\n y\n ENDC\n", "If Ne(a) {x} else {y}"},
        {" IF a\n x\n ELSEC\n y\n ENDIF\n", "If Ne(a) {x} else {y}"},
        // Labels in front of a keyword end the arm it closes; a keyword
        // with a colon is a label.
        {" IF a\nlabel: ELSE\n nop\n ENDC\n", "If Ne(a) {label: Leading} else {nop}"},
        {" IF a\nelse: nop\n ENDC\n", "If Ne(a) {else: nop}"},
        // Nested blocks close in order.
        {" IF a\n IF b\n nop\n ENDC\n rts\n ENDC\n", "If Ne(a) {If Ne(b) {nop}; rts}"},
        // IIF holds the statement of its line.
        {" IIF a, nop\n", "If Ne(a) {nop}"},
        {" IIF a=2 rts\n", "If Eq(Sub(a,2)) {rts}"},
    };
    for (const ConditionalShapeCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto parsed = parse_directives(std::string(c.source), DirectiveSetup{.dialect = c.dialect});
        EXPECT_EQ(block_list_text(parsed->statements()), c.statements);
        // Matching text alone would not show that the block was closed, so the flag is checked as
        // well.
        EXPECT_TRUE(parsed->parsed.completed);
    }
}

TEST(ConditionalBlocks, FoldedElseIfHasNoLabelAndEmptySpan) {
    auto parsed = parse_directives(" IF a\n x\n ELSEIF b\n y\n ELSE\n z\n ENDC\n");
    ASSERT_EQ(parsed->statements().size(), 1u);
    const auto* block = body_payload<ConditionalBody>(parsed->statements()[0].body);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->arms.else_statements.size(), 1u);
    // The If made for ELSEIF b is the sole statement of the outer else arm. It stands for no
    // statement of its own in the source, hence no label and the span 0 to 0.
    const Statement& nested = block->arms.else_statements[0];
    EXPECT_FALSE(nested.head().present());
    EXPECT_EQ(nested.start, 0u);
    EXPECT_EQ(nested.end, 0u);
}

TEST(ConditionalBlocks, ArmDiagnosticsStayWithTheirArm) {
    // Each arm holds one malformed operand, so a report put in the wrong arm would leave the other
    // list empty. Neither reaches the sink, even though the condition is the constant 0.
    auto parsed = parse_directives(" IF 0\n dc.w (\n ELSE\n dc.w )\n ENDC\n");
    ASSERT_EQ(parsed->statements().size(), 1u);
    const auto* block = body_payload<ConditionalBody>(parsed->statements()[0].body);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->arms.then_diagnostics.empty());
    EXPECT_FALSE(block->arms.else_diagnostics.empty());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(parsed->sink.records.empty()) << described(parsed->sink).front();
    EXPECT_FALSE(parsed->sink.had_error);
}

TEST(ConditionalBlocks, ElseIfSpelledSoIsNotInGenst1) {
    auto parsed = parse_directives(" IF a\n ELSEIF b\n ENDC\n ELSE\n",
                                   DirectiveSetup{.dialect = Dialect::Devpac1});
    // The whole list is compared, so the ELSE after ENDC must add no report to the one warning
    // about ELSEIF.
    EXPECT_EQ(described(parsed->sink),
              (std::vector<std::string>{
                  "warning directive-ignored: ELSEIF is not in GenST v1 (Devpac ST v1)"}));
    auto elif = parse_directives(" IF a\n ELIF b\n ENDC\n", DirectiveSetup{.dialect = Dialect::Devpac1});
    EXPECT_TRUE(elif->sink.records.empty());
}

// Builds balanced blocks around a single nop: depth 2 gives two IF lines, the nop and two ENDC
// lines. Any report therefore comes from the depth and not from a missing ENDC.
std::string nested_ifs(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += " IF 1\n";
    }
    text += " nop\n";
    for (int i = 0; i < depth; ++i) {
        text += " ENDC\n";
    }
    return text;
}

TEST(ConditionalBlocks, TwentyFourLevelsAndNoMore) {
    // The limit is inclusive: 24 open blocks parse without a report, and the 25th is refused with
    // an error.
    auto accepted = parse_directives(nested_ifs(24));
    EXPECT_TRUE(accepted->sink.records.empty());
    auto refused = parse_directives(nested_ifs(25));
    // Reported into the parser's sink and the caller's; one survives the
    // sink's duplicate rule.
    ASSERT_FALSE(refused->sink.records.empty());
    EXPECT_EQ(described(refused->sink).front(), "error expr-error: conditional nesting too deep");
    EXPECT_TRUE(refused->sink.had_error);
}

TEST(ConditionalBlocks, BraceFormOfGenpc) {
    // The else follows a closing brace on its own line and must still join the same IF, so one
    // statement is expected, not two. No ENDC is needed for the block to count as completed.
    auto parsed = parse_directives("\tIF x\n\t{\n\tnop\n\t}\n\telse\n\t{\n\trts\n\t}\n",
                                   DirectiveSetup{.dialect = Dialect::Genpc});
    EXPECT_EQ(block_list_text(parsed->statements()), "If Ne(x) {nop} else {rts}");
    ASSERT_EQ(parsed->statements().size(), 1u);
    const auto* block = body_payload<ConditionalBody>(parsed->statements()[0].body);
    EXPECT_TRUE(block->arms.then_diagnostics.empty());
    EXPECT_TRUE(block->arms.else_diagnostics.empty());
    EXPECT_TRUE(parsed->parsed.completed);
}

TEST(ConditionalBlocks, UnterminatedBlockIsReportedAtItsOpening) {
    auto parsed = parse_directives("start: nop\n IF 0\n nop\n");
    // Parsing only records that a block is still open. Its sink stays empty until
    // report_unterminated_blocks is called, which here writes to a fresh sink so that its one
    // record can be told apart.
    EXPECT_FALSE(parsed->parsed.completed);
    EXPECT_TRUE(parsed->sink.records.empty());
    Diagnostics sink = default_diagnostics();
    report_unterminated_blocks(parsed->parsed, "t.s", sink);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, "unterminated conditional block (missing ENDC)");
    EXPECT_EQ(sink.records[0].category, WarningCategory::SyntaxError);
    // The report covers the keyword alone: "start: nop" and its line end take offsets 0 to 10, the
    // blank is at 11, and IF spans 12 to 14 with the end excluded.
    EXPECT_EQ(parsed->text.substr(sink.records[0].start,
                                  sink.records[0].end - sink.records[0].start),
              "IF");
}

} // namespace
} // namespace asm_core
