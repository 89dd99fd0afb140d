/*
 * Checks how the part of a line after its label is read: as an instruction, an assignment, a
 * directive, or nothing at all. Most tests parse a small source and then look at the statements,
 * the payload of each body and the diagnostics, where both the wording and the source position can
 * matter. Many sources end in a plain nop, which proves that reading resumed correctly after an
 * odd or refused line. Dialect, warning level, aliases and a definition table are handed in as
 * options where a test depends on them.
 */
#include "asm-core/src/parse/body.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using m68k::OpSize;
using testing_support::instruction_of;
using testing_support::label_text;
using testing_support::described;
using testing_support::parse_source;
using testing_support::tree;

TEST(StatementBody, LinesThatAreNoStatement) {
    struct Case {
        std::string_view source;
        std::vector<std::string> diagnostics;
    };
    // Three outcomes are kept apart: a line taken for a comment with a heuristic warning, a line
    // that is a syntax error, and a line passed over without a word, such as a lone dot or a
    // backslash followed by a blank.
    const Case cases[] = {
        {" , x", {"warning parser-heuristic: unexpected ',' at start of statement; treating line as comment"}},
        {" (x)", {"warning parser-heuristic: '(' at start of statement treated as parenthesised comment"}},
        {" [x]", {"warning parser-heuristic: '[' at start of statement treated as comment block"}},
        {"----", {"warning parser-heuristic: decorative separator line ('----...') treated as comment"}},
        {" / x", {"warning parser-heuristic: '/' at start of statement treated as GAS comment"}},
        {" ~x", {"warning parser-heuristic: '~' at start of statement treated as comment"}},
        {" >x", {"warning parser-heuristic: unexpected '>'/'<' at start of statement; treating line as comment"}},
        {"1234 nop", {"warning parser-heuristic: integer at start of statement; treating line as comment"}},
        {" -x", {"error syntax-error: expected directive or instruction mnemonic"}},
        {" )", {"error syntax-error: expected directive or instruction mnemonic"}},
        {".", {}},
        {". . x", {}},
        {". \"x\"", {"error syntax-error: expected directive name after '.'"}},
        {"\\ foo", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_source(std::string(c.source) + "\n nop");
        // The odd line leaves nothing, and the next line is read as usual.
        ASSERT_EQ(source->statements().size(), 1u);
        EXPECT_EQ(instruction_of(source->statements()[0])->mnemonic, "nop");
        EXPECT_EQ(described(source->sink), c.diagnostics);
    }
}

TEST(StatementBody, HeuristicsFollowTheirCategoryLevel) {
    struct Case {
        CategoryLevel level;
        std::vector<std::string> diagnostics;
    };
    // The level changes how the line is reported and not how it is read: even with the category
    // raised to an error, or switched off, the line leaves no statement.
    const Case cases[] = {
        {category_off, {}},
        {category_warning, {"warning parser-heuristic: decorative separator line ('----...') treated as comment"}},
        {category_error, {"error parser-heuristic: decorative separator line ('----...') treated as comment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        auto source = parse_source("----", {.heuristic = c.level});
        EXPECT_TRUE(source->statements().empty());
        EXPECT_EQ(described(source->sink), c.diagnostics);
    }
}

TEST(StatementBody, NumericLabelWithoutNumericLocals) {
    auto source = parse_source("1: nop");
    ASSERT_EQ(source->statements().size(), 1u);
    EXPECT_EQ(instruction_of(source->statements()[0])->mnemonic, "nop");
    EXPECT_EQ(described(source->sink),
              std::vector<std::string>{
                  "warning numeric-local-dialect: numeric local '1:' needs a dialect with numeric "
                  "locals (GAS); '1' is not defined as a label here"});
    // The range is half open: 0 to 2 covers the digit and its colon.
    EXPECT_EQ(source->sink.records[0].start, 0u);
    EXPECT_EQ(source->sink.records[0].end, 2u);

    // Labels of this kind in a row are all skipped, without recursion.
    std::string many;
    // Builds 20,000 labels on one line, "0: 1: 2: " and so on, which would make a parser that
    // calls itself once per label very deep.
    for (int i = 0; i < 20000; ++i) {
        many += std::to_string(i % 10) + ": ";
    }
    // Switching the heuristic category off does not silence these warnings, which belong to a
    // category of their own. They fill the sink up to diagnostic_limit, and the instruction at the
    // end of the line is still read.
    auto long_line = parse_source(many + "nop", {.heuristic = category_off});
    ASSERT_EQ(long_line->statements().size(), 1u);
    EXPECT_EQ(long_line->sink.records.size(), diagnostic_limit);
}

TEST(StatementBody, StartsThatAssign) {
    auto source = parse_source("x: = 5\n\\foo = 3\n\\bar: equ 4\n .=$100\n");
    ASSERT_EQ(source->statements().size(), 4u);

    // With a label in front, the assignment has no name of its own: the empty name means that the
    // label in the statement's head is the one assigned. The forms with a backslash have no such
    // label, so there the body carries the name, backslash included.
    const auto* labelled = body_payload<AssignBody>(source->statements()[0].body);
    ASSERT_NE(labelled, nullptr);
    EXPECT_TRUE(labelled->name.empty());
    EXPECT_EQ(label_text(source->statements()[0].head()), "x");

    const auto* parameter = body_payload<AssignBody>(source->statements()[1].body);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->name, "\\foo");
    EXPECT_EQ(tree(parameter->value), "3");
    const auto* equate = body_payload<EquateBody>(source->statements()[2].body);
    ASSERT_NE(equate, nullptr);
    EXPECT_EQ(equate->name(), "\\bar");

    // Moving the location counter reserves the bytes up to the value.
    const auto* reserve = body_payload<ReserveSpaceBody>(source->statements()[3].body);
    ASSERT_NE(reserve, nullptr);
    EXPECT_EQ(reserve->size, OpSize::Byte);
    // The count is an expression, as the location counter may not be known yet while parsing. With
    // the counter at 64, for example, .=$100 reserves 256 - 64 = 192 bytes.
    EXPECT_EQ(tree(reserve->count), "Sub(256,Pc)");
    EXPECT_EQ(described(source->sink),
              std::vector<std::string>{"warning parser-heuristic: '.=expr' (SunOS location-counter "
                                       "assignment) treated as space reservation"});
}

TEST(StatementBody, InstructionsAndSizes) {
    struct Case {
        std::string_view source;
        Dialect dialect;
        std::string_view mnemonic;
        std::optional<OpSize> size;
        std::size_t operands;
    };
    // Gas splits a size letter off the end of a name, and the result is then spelt in upper case:
    // movel gives MOVE with a long size. Where nothing is split, the name stays as written, which
    // is why move.w keeps its lower case. The letter is not always a size: fnegp and fmovemp stay
    // whole although faddp is split. Vasm never splits in these cases. A pair such as d1:d2 counts
    // as one operand, and a size given by a macro parameter leaves the size unset.
    const Case cases[] = {
        {" move.l d0,d1", Dialect::Vasm, "move", OpSize::Long, 2},
        {" movel d0,d1", Dialect::Gas, "MOVE", OpSize::Long, 2},
        {" movel d0,d1", Dialect::Vasm, "movel", std::nullopt, 2},
        {" faddp fp0,fp1", Dialect::Gas, "FADD", OpSize::Packed, 2},
        {" fnegp fp0", Dialect::Gas, "fnegp", std::nullopt, 1},
        {" orb d0,d1", Dialect::Gas, "OR", OpSize::Byte, 2},
        {" movq #1,d0", Dialect::Gas, "MOVEQ", OpSize::Long, 2},
        {" move.q #1,d0", Dialect::Gas, "MOVEQ", OpSize::Long, 2},
        {" extbl d0", Dialect::Gas, "EXTB", OpSize::Long, 1},
        {" movemx fp0,-(a7)", Dialect::Gas, "MOVEM", OpSize::Ext, 2},
        {" fmovemp fp0,d0", Dialect::Gas, "fmovemp", std::nullopt, 2},
        {" cmp2w d0,d1", Dialect::Gas, "CMP2", OpSize::Word, 2},
        {" divsw d0,d1", Dialect::Gas, "DIVS", OpSize::Word, 2},
        // GNU syntax reads DIVSL as DIVS with a fused L (with a pair, the
        // 64-bit dividend), as GNU as does; DIVSLL is the 32-bit DIVSL.
        {" divsl d0,d1:d2", Dialect::Gas, "DIVS", OpSize::Long, 2},
        {" divul d0,d1:d2", Dialect::Gas, "DIVU", OpSize::Long, 2},
        {" divsll d0,d1:d2", Dialect::Gas, "DIVSL", OpSize::Long, 2},
        {" divull d0,d1:d2", Dialect::Gas, "DIVUL", OpSize::Long, 2},
        {" divsl d0,d1:d2", Dialect::Vasm, "divsl", std::nullopt, 2},
        {" move.w d0,d1", Dialect::Gas, "move", OpSize::Word, 2},
        {" nop", Dialect::Vasm, "nop", std::nullopt, 0},
        {" move.\\1 d0,d1", Dialect::Vasm, "move", std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_source(std::string(c.source), {.dialect = c.dialect});
        ASSERT_EQ(source->statements().size(), 1u);
        const InstructionFields* instruction = instruction_of(source->statements()[0]);
        // ASSERT ends the test here, since the lines below would otherwise read through a null
        // pointer.
        ASSERT_NE(instruction, nullptr);
        EXPECT_EQ(instruction->mnemonic, c.mnemonic);
        EXPECT_EQ(instruction->size(), c.size);
        EXPECT_EQ(instruction->operands.size(), c.operands);
        EXPECT_EQ(instruction->target_follows(), 0);
        EXPECT_TRUE(source->sink.records.empty());
    }
}

// An instruction keeps its name with a 16-bit length: the longest name that
// fits is kept whole, a longer one is refused rather than cut short (a cut
// name could match another macro or mnemonic).
TEST(StatementBody, OperationNamesUpToTheLengthAnInstructionHolds) {
    const std::string longest(PackedText::max_length, 'q');
    auto kept = parse_source(" " + longest + " d0\n nop");
    ASSERT_EQ(kept->statements().size(), 2u);
    const InstructionFields* instruction = instruction_of(kept->statements()[0]);
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(instruction->mnemonic.size(), longest.size());
    EXPECT_EQ(instruction->mnemonic, longest);
    EXPECT_EQ(instruction->operands.size(), 1u);

    // One character more than the limit. The whole line is refused, so the following nop is the
    // sole statement, and the error points to offset 1, where the name starts after the blank.
    auto refused = parse_source(" " + longest + "q d0\n nop");
    ASSERT_EQ(refused->statements().size(), 1u);
    EXPECT_EQ(instruction_of(refused->statements()[0])->mnemonic, "nop");
    EXPECT_EQ(described(refused->sink),
              std::vector<std::string>{"error syntax-error: operation name longer than 65535 characters"});
    ASSERT_EQ(refused->sink.records.size(), 1u);
    EXPECT_EQ(refused->sink.records[0].start, 1u);
}

TEST(StatementBody, FusedEquateValues) {
    // The table lets the test see the values that the parser recorded while reading, besides the
    // statements it returned. Names are looked up in upper case.
    DefinitionTable table = new_definition_table();
    // Behind a label, EQU5 is read as EQU with the value 5, and for y the expression goes on to
    // give 5 + 1 = 6. On the third line EQU5 is followed by an equals sign and is an ordinary
    // name, so there are just two warnings for three lines.
    auto source = parse_source("x EQU5\ny EQU5+1\n EQU5 = 3\n", {.definitions = table});
    ASSERT_EQ(source->statements().size(), 3u);
    const auto* x = body_payload<EquateBody>(source->statements()[0].body);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->name().empty());
    EXPECT_EQ(tree(x->value), "5");
    EXPECT_EQ(label_text(source->statements()[0].head()), "x");
    const auto* assign = body_payload<AssignBody>(source->statements()[2].body);
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->name, "EQU5");
    {
        // The lookups need the locked table, and the inner scope gives the lock back as soon as
        // they are done.
        auto guard = lock_definitions(table);
        EXPECT_EQ(find_number_definition(*guard, "X", {}), 5);
        EXPECT_EQ(find_number_definition(*guard, "Y", {}), 6);
        EXPECT_EQ(find_number_definition(*guard, "EQU5", {}), 3);
    }
    const std::string fused = "warning parser-heuristic: 'EQU5' interpreted as EQU with fused "
                              "value; add whitespace between EQU and the value";
    EXPECT_EQ(described(source->sink), (std::vector<std::string>{fused, fused}));

    // A '*' after a blank ends the value.
    auto comment = parse_source("z EQU7 * 2\n");
    // The result is 7 and not 14: the star and what follows it are a comment.
    EXPECT_EQ(tree(body_payload<EquateBody>(comment->statements()[0].body)->value), "7");
}

TEST(StatementBody, DoubleEqualsExportsInTheMadmacFamily) {
    // One line has to export a name and assign to it, yet it yields a single statement. Both parts
    // are therefore wrapped in a repeat with the count 1, the export first and the assignment
    // second.
    auto madmac = parse_source(" x == 5", {.dialect = Dialect::Madmac});
    ASSERT_EQ(madmac->statements().size(), 1u);
    const auto* repeat = body_payload<RepeatBody>(madmac->statements()[0].body);
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(tree(repeat->count), "1");
    ASSERT_EQ(repeat->body.size(), 2u);
    const auto* exported = body_payload<ExportSymbolsBody>(repeat->body[0].body);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->names, std::vector<std::string_view>{"x"});
    const auto* assign = body_payload<AssignBody>(repeat->body[1].body);
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->name, "x");
    EXPECT_EQ(tree(assign->value), "5");

    auto vasm = parse_source(" x == 5", {.dialect = Dialect::Vasm});
    ASSERT_EQ(vasm->statements().size(), 1u);
    EXPECT_EQ(vasm->statements()[0].kind(), StatementKind::Assign);
}

// A '.'-word followed by a number is an operation with an operand, not a
// local label: taken for a label it would drop the number without a word.
TEST(StatementBody, MisspeltDotDirectiveAfterALabelInEveryDialect) {
    for (std::size_t i = 0; i < dialect_count; ++i) {
        const auto dialect = static_cast<Dialect>(i);
        SCOPED_TRACE(dialect_name(dialect));
        auto source = parse_source("x:\t.lomg\t6\n\tnop\n", {.dialect = dialect});
        // Gas treats the unknown directive as an error, the other dialects as a warning that it
        // was dropped. In both cases the number must not disappear unreported.
        const std::string expected =
            dialect == Dialect::Gas
                ? "error unknown-mnemonic: unknown directive '.lomg'"
                : "warning directive-dropped: unknown dot-directive '.lomg' silently ignored";
        EXPECT_EQ(described(source->sink), std::vector<std::string>{expected});
        ASSERT_FALSE(source->sink.records.empty());
        // The x, the colon and the tab take offsets 0 to 2, so the message points to the dot at 3.
        EXPECT_EQ(source->sink.records[0].start, 3u);
        for (const Statement& statement : source->statements()) {
            EXPECT_NE(label_text(statement.head()), "local lomg");
        }
        ASSERT_FALSE(source->statements().empty());
        // The label x may leave a statement of its own before the nop, so the last statement is
        // checked and not a fixed index.
        EXPECT_EQ(instruction_of(source->statements().back())->mnemonic, "nop");
    }
    // Where a word or nothing follows, the '.'-word stays a local label.
    struct Case {
        const char* source;
        std::string label;
    };
    // The colon in the third case settles the matter: the word is a label even though a number
    // follows it.
    const Case cases[] = {{"\t.lomg\tnop\n", "local lomg"}, {".lomg\n", "local lomg"},
                          {"\t.lomg:\t6\n", "local lomg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_source(c.source);
        ASSERT_FALSE(source->statements().empty());
        EXPECT_EQ(label_text(source->statements()[0].head()), c.label);
    }
}

TEST(StatementBody, DottedNames) {
    // The label field takes an unknown '.'-word as a local label; a dotted
    // name that reaches the body and is no directive is dropped.
    auto lexed = testing_support::lex_text(" .foo.w 1\n");
    Diagnostics sink;
    EXPECT_FALSE(parse_statement_body(lexed->parser, sink, false).has_value());
    EXPECT_TRUE(at_line_end(lexed->parser));
    EXPECT_EQ(described(sink),
              std::vector<std::string>{
                  "warning directive-dropped: unknown dot-directive '.foo' silently ignored"});
    EXPECT_EQ(sink.records[0].start, 1u);

    // Through the framing, an unknown dotted name reaches the body when
    // operands follow that no label can precede.
    auto dropped = parse_source(" .foo #1\n nop\n");
    ASSERT_EQ(dropped->statements().size(), 1u);
    EXPECT_EQ(instruction_of(dropped->statements()[0])->mnemonic, "nop");
    EXPECT_EQ(described(dropped->sink),
              std::vector<std::string>{
                  "warning directive-dropped: unknown dot-directive '.foo' silently ignored"});

    // Without the dot, an unknown word is no error at this stage: it is kept as an instruction
    // with the name as written.
    auto plain = parse_source(" foo\n");
    ASSERT_EQ(plain->statements().size(), 1u);
    EXPECT_EQ(instruction_of(plain->statements()[0])->mnemonic, "foo");

    // A target the assembler cannot serve is an error, but it ends neither the line handling nor
    // the parse: the nop on the next line is still read.
    auto rmac = parse_source(".tom\n nop\n", {.dialect = Dialect::Rmac});
    ASSERT_EQ(rmac->statements().size(), 1u);
    EXPECT_EQ(described(rmac->sink),
              std::vector<std::string>{
                  "error syntax-error: RMAC target 'TOM' is not supported in re-rov (680x0 only)"});
}

TEST(StatementBody, OpsynAliasesSteerTheDispatch) {
    // Alias keys are in upper case while the source may use any case, so fin finds FIN. It then
    // acts as end, and the second nop is not read.
    OpsynAliasMap end_alias;
    end_alias.emplace("FIN", "end");
    auto ended = parse_source(" nop\n fin\n nop\n", {.aliases = end_alias});
    EXPECT_EQ(ended->statements().size(), 1u);

    // A stands for b and b for a again, so following the aliases without a stop would never
    // finish. The parse has to come back, with the name as it was written.
    OpsynAliasMap cycle;
    cycle.emplace("A", "b");
    cycle.emplace("B", "a");
    auto looped = parse_source(" a\n", {.aliases = cycle});
    ASSERT_EQ(looped->statements().size(), 1u);
    EXPECT_EQ(instruction_of(looped->statements()[0])->mnemonic, "a");

    // An alias's size counts only where none was written.
    OpsynAliasMap sized;
    // The statement keeps the written name put, and just the size is taken over: the first line
    // becomes a word through move.w, while the .l written on the second line wins over it.
    sized.emplace("PUT", "move.w");
    auto put = parse_source(" put d0,d1\n put.l d0,d1\n", {.aliases = sized});
    ASSERT_EQ(put->statements().size(), 2u);
    EXPECT_EQ(instruction_of(put->statements()[0])->mnemonic, "put");
    EXPECT_EQ(instruction_of(put->statements()[0])->size(), OpSize::Word);
    EXPECT_EQ(instruction_of(put->statements()[1])->size(), OpSize::Long);
}

} // namespace
} // namespace asm_core
