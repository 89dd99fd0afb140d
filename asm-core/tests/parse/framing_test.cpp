#include "asm-core/src/parse/framing.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::instruction_of;
using testing_support::label_text;
using testing_support::described;
using testing_support::parse_source;
using testing_support::tree;

std::optional<std::int64_t> recorded(const DefinitionTable& table, std::string_view name,
                                     std::string_view scope = {}) {
    auto guard = lock_definitions(table);
    return find_number_definition(*guard, name, scope);
}

TEST(StatementFraming, SeveralLabelsOnALine) {
    auto lexed = testing_support::lex_text("a: b: c:\n");
    Diagnostics sink;
    std::optional<Statement> statement = parse_statement(lexed->parser, sink, false);
    ASSERT_TRUE(statement.has_value());
    EXPECT_EQ(statement->kind(), StatementKind::MacroCall);
    EXPECT_EQ(label_text(statement->head()), "a");
    ASSERT_EQ(statement->labels().size(), 2u);
    EXPECT_EQ(statement->labels()[0].text, "b");
    EXPECT_EQ(statement->labels()[1].text, "c");
    // Only the first label of a line can be code; the others name it.
    EXPECT_EQ(lexed->parser.last_global_label, "a");
    EXPECT_TRUE(lexed->parser.defined_labels.contains(ScopedName{{}, "C", 0}));
    EXPECT_EQ(statement->start, 0u);
    EXPECT_EQ(statement->end, 9u);  // through the line's Newline
    EXPECT_TRUE(sink.records.empty());
}

// An instruction's statement is made while its operands are read: it must
// still get every label of its line, its whole span, and its place among
// the lines around it that give no statement.
TEST(StatementFraming, InstructionsKeepTheirLabelsAndSpans) {
    auto source = parse_source("a: b: c: move.l d0,d1 copy\n\n  * note\nd: nop\n clr.w (a0)\n");
    ASSERT_EQ(source->statements().size(), 3u);
    const Statement& first = source->statements()[0];
    EXPECT_EQ(first.kind(), StatementKind::Instruction);
    EXPECT_EQ(label_text(first.head()), "a");
    ASSERT_EQ(first.labels().size(), 2u);
    EXPECT_EQ(first.labels()[0].text, "b");
    EXPECT_EQ(first.labels()[1].text, "c");
    EXPECT_EQ(instruction_of(first)->mnemonic, "move");
    EXPECT_EQ(instruction_of(first)->operands.size(), 2u);
    EXPECT_EQ(first.start, 0u);
    EXPECT_EQ(first.end, 27u);  // through the comment up to the Newline
    const Statement& second = source->statements()[1];
    EXPECT_EQ(label_text(second.head()), "d");
    EXPECT_TRUE(second.labels().empty());
    EXPECT_EQ(instruction_of(second)->mnemonic, "nop");
    const Statement& third = source->statements()[2];
    EXPECT_EQ(third.head().kind, LabelKind::NoLabel);
    EXPECT_EQ(instruction_of(third)->operands.size(), 1u);
    EXPECT_EQ(third.start, 45u);
    EXPECT_TRUE(source->sink.records.empty());
}

TEST(StatementFraming, LabelAndInteger) {
    auto equate = parse_source("count 5");
    ASSERT_EQ(equate->statements().size(), 1u);
    const Statement& statement = equate->statements()[0];
    const auto* body = body_payload<EquateBody>(statement.body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(label_text(statement.head()), "count");
    EXPECT_TRUE(body->name().empty());
    EXPECT_EQ(tree(body->value), "5");
    EXPECT_EQ(body->value.span.start, 6u);
    EXPECT_EQ(statement.end, 7u);

    // Anything after the integer makes it the operation field.
    auto longer = parse_source("count 5 x");
    ASSERT_EQ(longer->statements().size(), 1u);
    EXPECT_EQ(longer->statements()[0].kind(), StatementKind::MacroCall);
    EXPECT_EQ(described(longer->sink),
              std::vector<std::string>{
                  "warning parser-heuristic: integer at start of statement; treating line as comment"});

    // Only EasyRider learns the value while parsing.
    for (auto [dialect, known] : {std::pair{Dialect::Easyrider, true}, {Dialect::Vasm, false}}) {
        DefinitionTable table = new_definition_table();
        parse_source("count 5\n", {.dialect = dialect, .definitions = table});
        EXPECT_EQ(recorded(table, "count").has_value(), known);
    }
}

TEST(StatementFraming, LinesThatNeverReachTheBody) {
    struct Case {
        std::string_view source;
        Dialect dialect;
        bool strict;
        StatementKind kind;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {"1: * comment", Dialect::Gas, false, StatementKind::NumericLabel, {}},
        {"#define X", Dialect::Vasm, false, StatementKind::MacroCall,
         {"warning parser-heuristic: C preprocessor directive ignored"}},
        {"#1", Dialect::Vasm, false, StatementKind::MacroCall,
         {"warning parser-heuristic: '#N...' at start of statement; treating line as comment "
          "(truncated instruction?)"}},
        {"#include \"x.s\"", Dialect::Vasm, false, StatementKind::Include, {}},
        {"#include \"x.h\"", Dialect::Vasm, false, StatementKind::MacroCall,
         {"warning parser-heuristic: C preprocessor #include ignored"}},
        {"#include \"x.s\"", Dialect::TurboAsm, true, StatementKind::MacroCall,
         {"error parser-heuristic: Turbo Assembler does not support INCLUDE (--strict-dialect)"}},
        {":name", Dialect::Madmac, false, StatementKind::ColonName, {}},
        {":name", Dialect::Vasm, false, StatementKind::MacroCall, {}},
        {"lab: * comment", Dialect::Vasm, false, StatementKind::MacroCall, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_source(std::string(c.source), {.dialect = c.dialect, .strict = c.strict});
        ASSERT_EQ(source->statements().size(), 1u);
        EXPECT_EQ(source->statements()[0].kind(), c.kind);
        EXPECT_EQ(described(source->sink), c.diagnostics);
    }

    auto include = parse_source("#include \"x.s\"\n");
    EXPECT_EQ(body_payload<IncludeBody>(include->statements()[0].body)->path, "x.s");
    auto colon = parse_source(":name\n", {.dialect = Dialect::Madmac});
    EXPECT_EQ(body_payload<ColonNameBody>(colon->statements()[0].body)->name, "name");
    auto numeric = parse_source("1: * comment\n nop", {.dialect = Dialect::Gas});
    ASSERT_EQ(numeric->statements().size(), 2u);
    EXPECT_EQ(body_payload<NumericLabelBody>(numeric->statements()[0].body)->number, 1u);

    // A numeric label after labels starts a statement of its own.
    auto leading = parse_source("a: 1: nop", {.dialect = Dialect::Gas});
    ASSERT_EQ(leading->statements().size(), 3u);
    EXPECT_EQ(leading->statements()[0].kind(), StatementKind::LeadingLabels);
    EXPECT_EQ(leading->statements()[1].kind(), StatementKind::NumericLabel);
    EXPECT_EQ(leading->statements()[2].kind(), StatementKind::Instruction);
}

TEST(StatementFraming, AssignmentsAreKnownWhileParsing) {
    DefinitionTable table = new_definition_table();
    auto source = parse_source(" x = 5\ny: = x+1\n", {.definitions = table});
    ASSERT_EQ(source->statements().size(), 2u);
    const auto* named = body_payload<AssignBody>(source->statements()[0].body);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->name, "x");
    const auto* labelled = body_payload<AssignBody>(source->statements()[1].body);
    ASSERT_NE(labelled, nullptr);
    EXPECT_TRUE(labelled->name.empty());
    EXPECT_EQ(label_text(source->statements()[1].head()), "y");
    EXPECT_EQ(recorded(table, "X"), 5);
    EXPECT_EQ(recorded(table, "y"), 6);

    // An assignment whose value is not known yet forgets an earlier one.
    parse_source(" x = later\n", {.definitions = table});
    EXPECT_FALSE(recorded(table, "x").has_value());

    // EasyRider keys '.'-names under the last global label.
    DefinitionTable scoped = new_definition_table();
    parse_source("glob: nop\n.x = 3\n", {.dialect = Dialect::Easyrider, .definitions = scoped});
    EXPECT_EQ(recorded(scoped, ".x", "glob"), 3);
}

TEST(StatementFraming, WhatMayFollowAStatement) {
    struct Case {
        std::string_view source;
        Dialect dialect;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {" move.l d0,d1 copy it", Dialect::Vasm, {}},
        {"label:move.l d0,d1 copy",
         Dialect::Vasm,
         {"warning parser-heuristic: unexpected token after operand interpreted as trailing "
          "comment"}},
        {"label:move.l d0,d1)", Dialect::Vasm, {"error syntax-error: expected end of line"}},
        {" move.l d0,d1)", Dialect::Vasm, {}},
        {"label:move.l d0,d1\\w", Dialect::Vasm, {}},
        {"label:move.l d0,d1 * comment", Dialect::Vasm, {}},
        {"label:move.l d0,d1 >x",
         Dialect::Vasm,
         {"warning parser-heuristic: unexpected '>'/'<' after statement; treating rest of line "
          "as comment"}},
        // After a blank the rest of an indented line is a comment; a '>'
        // right against the operands ended them early (the 5 is lost).
        {" dc.w 5 >comment", Dialect::Vasm, {}},
        {" dc.b 3>2,5",
         Dialect::Vasm,
         {"warning parser-heuristic: unexpected '>'/'<' after statement; treating rest of line "
          "as comment"}},
        // A number the dialect does not read whole: 0x10 would be 0.
        {" dc.w 0x10",
         Dialect::Vasm,
         {"error syntax-error: unexpected 'x10' right after the operands"}},
        {" dc.w 0x10", Dialect::Gas, {}},
        // A masked MAC load's '&' would be lost: no form reads it.
        {" mac.l d0,d1,(a0),d3&",
         Dialect::Vasm,
         {"error syntax-error: unexpected '&' right after the operands"}},
        {" move.l d0,(a0)&",
         Dialect::Gas,
         {"error syntax-error: unexpected '&' right after the operands"}},
        {" move.l d0,(a0) &", Dialect::Vasm, {}},
        // -(a1) typed (a1)- would store through (a1); the rest are further
        // forms cut off.
        {" move.l (a0)+,(a1)-",
         Dialect::Devpac3,
         {"error syntax-error: unexpected '-' right after the operands"}},
        {" jmp (a0)[",
         Dialect::Vasm,
         {"error syntax-error: unexpected '[' right after the operands"}},
        {" move.l d0,d1:",
         Dialect::Vasm,
         {"error syntax-error: unexpected ':' right after the operands"}},
        {" move.l d0,4(a1)(",
         Dialect::Vasm,
         {"error syntax-error: unexpected '(' right after the operands"}},
        // A size on the last operand or a bracket too many leaves the
        // operands as read.
        {" move.l #1,d0.l", Dialect::Vasm, {}},
        {" move.l d0,(a1))", Dialect::Vasm, {}},
        // A macro body's line is judged at its call, with its arguments.
        {"m macro\n move.w \\1(a\\2),d0\n endm", Dialect::Vasm, {}},
        // The branch would go to address 1 or 12.
        {" bra 1f", Dialect::Vasm,
         {"error numeric-local-dialect: '1f' looks like a GAS numeric-local reference, but "
          "numeric locals are off in this dialect; it would be read as literal 1 with 'f' "
          "ignored"}},
        {"l:bra 12b", Dialect::Vasm,
         {"error numeric-local-dialect: '12b' looks like a GAS numeric-local reference, but "
          "numeric locals are off in this dialect; it would be read as literal 12 with 'b' "
          "ignored"}},
        {" bra 1f", Dialect::Gas, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_source(std::string(c.source), {.dialect = c.dialect});
        ASSERT_EQ(source->statements().size(), 1u);
        EXPECT_EQ(described(source->sink), c.diagnostics);
    }

    // The numeric-local warning spans the digits and the letter.
    auto numeric = parse_source(" bra 1f");
    ASSERT_EQ(numeric->sink.records.size(), 1u);
    EXPECT_EQ(numeric->sink.records[0].start, 5u);
    EXPECT_EQ(numeric->sink.records[0].end, 7u);
}

TEST(StatementFraming, GenpcStatementEndsAtABrace) {
    auto lexed = testing_support::lex_text("x=1}\n", Dialect::Genpc);
    Diagnostics sink;
    std::optional<Statement> statement = parse_statement(lexed->parser, sink, false);
    ASSERT_TRUE(statement.has_value());
    EXPECT_TRUE(sink.records.empty());
    EXPECT_TRUE(current_token(lexed->parser).kind.is(TokenTag::RBrace));
    EXPECT_EQ(statement->end, 4u);

    // Elsewhere the brace is text after the statement.
    struct Case {
        std::string_view source;
        std::string diagnostic;
    };
    const Case cases[] = {
        {"x=1}\n", "error syntax-error: expected end of line"},
        {"x=1 }\n",
         "warning parser-heuristic: unexpected token after operand interpreted as trailing comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_source(std::string(c.source));
        EXPECT_EQ(described(source->sink), std::vector<std::string>{c.diagnostic});
    }
}

TEST(StatementFraming, SuppressedLines) {
    auto source = parse_source("!nop\n!x = 1\n", {.dialect = Dialect::Madmac});
    ASSERT_EQ(source->statements().size(), 1u);
    EXPECT_EQ(source->statements()[0].kind(), StatementKind::SuppressedInstruction);
    EXPECT_EQ(instruction_of(source->statements()[0])->mnemonic, "nop");
}

TEST(StatementFraming, PathOperands) {
    struct Case {
        std::string_view source;
        bool stop_at_comma;
        std::string_view path;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {"\"dir/a b.s\",x", false, "dir/a b.s", {}},
        {"dir/a b.s,x", false, "dir/a b.s,x", {}},
        // Where a comma may end it, an unquoted name also ends at the first
        // blank: a comment may follow.
        {"dir/a b.s,x", true, "dir/a", {}},
        {"dir/a.s,x", true, "dir/a.s", {}},
        {",x", true, "", {}},
        {"", false, "", {"error syntax-error: expected file path after INCBIN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto lexed = testing_support::lex_text(std::string(c.source));
        Diagnostics sink;
        EXPECT_EQ(parse_path_operand(lexed->parser, sink, "INCBIN", c.stop_at_comma), c.path);
        EXPECT_EQ(described(sink), c.diagnostics);
    }
}

// An indented word is read as an instruction (or macro call) only while
// nothing after it, no alias and no dialect rule makes the line something
// else; each row holds a line that a reader of the word alone would take
// for an instruction, beside lines that are instructions.
TEST(StatementFraming, IndentedWordsThatAreNotInstructions) {
    struct Case {
        std::string_view source;
        Dialect dialect;
        StatementKind kind;
        std::string_view mnemonic;  // of an instruction
        OptionalSize size;
        std::uint32_t start;
        std::uint32_t end;
    };
    using m68k::OpSize;
    const Case cases[] = {
        {"\tmove.l\td0,d1\n", Dialect::Vasm, StatementKind::Instruction, "move", OpSize::Long, 1, 14},
        {"\tfoo\td0,12(a1) ; x\n", Dialect::Vasm, StatementKind::Instruction, "foo", {}, 1, 19},
        {"  foo equ 5\n", Dialect::Vasm, StatementKind::Equate, "", {}, 2, 12},
        {"  foo set 5\n", Dialect::Devpac3, StatementKind::Assign, "", {}, 2, 12},
        {"  foo = 5\n", Dialect::Vasm, StatementKind::Assign, "", {}, 2, 10},
        {"  equ5\n", Dialect::Vasm, StatementKind::Equate, "", {}, 2, 7},
        {"  movel d0,d1\n", Dialect::Gas, StatementKind::Instruction, "MOVE", OpSize::Long, 2, 14},
        {"  movel d0,d1\n", Dialect::Vasm, StatementKind::Instruction, "movel", {}, 2, 14},
        {"  dc.w 1,2\n", Dialect::Vasm, StatementKind::DataConstants, "", {}, 2, 11},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.source);
        testing_support::ParseSetup setup;
        setup.dialect = row.dialect;
        auto source = parse_source(std::string(row.source), std::move(setup));
        ASSERT_EQ(source->statements().size(), 1u);
        const Statement& statement = source->statements()[0];
        EXPECT_EQ(statement.kind(), row.kind);
        EXPECT_FALSE(statement.head().present());
        EXPECT_EQ(statement.start, row.start);
        EXPECT_EQ(statement.end, row.end);
        if (const InstructionFields* instruction = instruction_of(statement)) {
            EXPECT_EQ(instruction->mnemonic, row.mnemonic);
            EXPECT_EQ(instruction->size(), row.size);
            EXPECT_EQ(instruction->operands.size(), 2u);
        }
        EXPECT_FALSE(source->sink.had_error);
    }
}

// With an OPSYN alias in force the word's own spelling no longer tells its
// keyword or size: the alias's size reaches the instruction.
TEST(StatementFraming, IndentedWordUnderAnAlias) {
    testing_support::ParseSetup setup;
    setup.aliases = OpsynAliasMap{{"MYMOVE", "MOVE.L"}};
    auto source = parse_source("\tmymove\td0,d1\n", std::move(setup));
    ASSERT_EQ(source->statements().size(), 1u);
    const InstructionFields* instruction = instruction_of(source->statements()[0]);
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(instruction->mnemonic, "mymove");
    EXPECT_EQ(instruction->size(), m68k::OpSize::Long);
    EXPECT_EQ(instruction->operands.size(), 2u);
}

} // namespace
} // namespace asm_core
