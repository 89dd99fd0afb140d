/*
 * Checks how the start of a statement is read: whether a word becomes a label, a local label or
 * the operation, and which warning or error goes with that choice. Rows of source are parsed
 * whole, then the first statement's label is rendered as text and the sink is filtered down to the
 * messages about labels and unknown operations. The later tests call the lookahead helpers on a
 * lexed parser directly and require its cursor to stay where it was. The choice depends on the
 * column, the dialect, the strict setting and what follows the word, so rows often differ in just
 * one of these.
 */
#include "asm-core/src/parse/head.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::label_text;
using testing_support::described;
using testing_support::parse_source;
using testing_support::ParseSetup;

constexpr std::string_view column_one_clr =
    "warning parser-heuristic: instruction 'CLR' at column 1 with no operands interpreted as "
    "label; add ':' to be explicit";
// Holds no severity, because the rows put "warning " in front; the strict row spells its text out,
// as both severity and category change there.
constexpr std::string_view double_colon =
    "parser-heuristic: double-colon label ('::') is not standard Motorola syntax";

// The diagnostics of the label field: the column-one, double-colon and
// '.'-word guesses and the unknown-op error. (Operation fields whose
// directives are read elsewhere may add their own.)
std::vector<std::string> head_messages(const Diagnostics& sink) {
    std::vector<std::string> kept;
    for (const std::string& line : described(sink)) {
        // Matching is by substring, so an empty expected list says only that no message of these
        // kinds came, not that the sink is empty. Rewording a message so that it loses "label"
        // would hide it from the tables.
        if (line.find("label") != std::string::npos || line.find("unknown op") != std::string::npos) {
            kept.push_back(line);
        }
    }
    return kept;
}

// The first statement's head label, or "-" without statements.
std::string first_label(const testing_support::ParsedSource& source) {
    // The empty list is tested first because front() needs an element; "-" keeps that case apart
    // from a statement without a label, which gives "".
    return source.statements().empty() ? "-" : label_text(source.statements().front().head());
}

TEST(StatementHead, LabelsAndColumnOneWords) {
    struct Case {
        std::string_view source;
        Dialect dialect;
        bool strict;
        std::string label;  // "" no label, "-" no statement
        std::vector<std::string> diagnostics;
    };
    // In column one, "loop move.l d0,d1" makes loop a label, while one leading blank makes it the
    // operation. A known instruction keeps its role there unless it lacks operands it needs: clr
    // alone turns into a label with a warning, nop alone does not. Dialects differ on the same
    // word, as with tpf, even and word. In "x equ 5" and "x macro" the name in column one is not
    // reported as a head label.
    const Case cases[] = {
        {"loop: move.l d0,d1", Dialect::Vasm, false, "loop", {}},
        {"loop move.l d0,d1", Dialect::Vasm, false, "loop", {}},
        {" loop move.l d0,d1", Dialect::Vasm, false, "", {}},
        {"move.l d0,d1", Dialect::Vasm, false, "", {}},
        {"clr", Dialect::Vasm, false, "clr", {std::string(column_one_clr)}},
        {"tpf", Dialect::Vasm, false, "tpf", {}},
        {"tpf", Dialect::Gas, false, "", {}},
        {"nop", Dialect::Vasm, false, "", {}},
        {"foo d0", Dialect::Vasm, false, "", {}},
        {"even", Dialect::Devpac3, false, "even", {}},
        {"even", Dialect::Vasm, false, "", {}},
        {"word", Dialect::Vasm, false, "word", {}},
        {"word", Dialect::Gas, false, "", {}},
        {"x equ 5", Dialect::Vasm, false, "", {}},
        {"x macro", Dialect::Vasm, false, "", {}},
        {"glob::", Dialect::Vasm, false, "glob::", {"warning " + std::string(double_colon)}},
        {"glob::", Dialect::Madmac, false, "glob::", {}},
        {"glob::", Dialect::Vasm, true, "glob::",
         {"error syntax-error: double-colon label ('::') is not standard Motorola syntax"}},
        // A leading '@' makes a label anywhere; "@@" is local in Turbo Assembler.
        {" @tmp nop", Dialect::Vasm, false, "@tmp", {}},
        {" @@tmp nop", Dialect::TurboAsm, false, "local @@tmp", {}},
        {" @@tmp nop", Dialect::Vasm, false, "", {}},
        {"name\\@:", Dialect::Vasm, false, "name\\@", {}},
        {"a&b:", Dialect::Vasm, false, "a&b", {}},
        {"\\1:: nop", Dialect::Vasm, false, "\\1", {}},
        {"\\1::: nop", Dialect::Vasm, false, "\\1::", {"warning " + std::string(double_colon)}},
        // Indented names: a ':' or a glued "\@" still makes a label; a bare
        // word is the operation, with no column-one judgement.
        {"\tloop: move.l d0,d1", Dialect::Vasm, false, "loop", {}},
        {"\tloop:move.l d0,d1", Dialect::Madmac, true, "loop", {}},
        {" name\\@: nop", Dialect::Vasm, false, "name\\@", {}},
        {"\tclr", Dialect::Vasm, false, "", {}},
        {"\tloop move.l d0,d1", Dialect::Vasm, false, "", {}},
        {"\tfoo", Dialect::Madmac, true, "", {}},
        // Column one after a line end of either kind.
        {"\r\nloop move.l d0,d1", Dialect::Vasm, false, "loop", {}},
        {"\n\rclr", Dialect::Vasm, false, "clr", {std::string(column_one_clr)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " in " + std::string(dialect_name(c.dialect)));
        // Each row parses into a sink of its own, so messages cannot leak from one row to the
        // next.
        auto source = parse_source(std::string(c.source), {.dialect = c.dialect, .strict = c.strict});
        EXPECT_EQ(first_label(*source), c.label);
        EXPECT_EQ(head_messages(source->sink), c.diagnostics);
    }
}

TEST(StatementHead, DotWords) {
    struct Case {
        std::string_view source;
        Dialect dialect;
        std::string label;
        std::vector<std::string> diagnostics;
    };
    // The dot is dropped from a local name, so .x: gives x, but it stays before a digit or a macro
    // placeholder, so .1: gives .1. A warning comes where a directive name is taken for a label
    // because of what follows it; an explicit colon, as in .x:, needs none.
    const Case cases[] = {
        {".dc", Dialect::Vasm, "local dc",
         {"warning parser-heuristic: '.DC' without operands interpreted as local label; add ':' "
          "to be explicit"}},
        {".x:", Dialect::Vasm, "local x", {}},
        {".end", Dialect::Vasm, "local end", {}},
        {".1:", Dialect::Vasm, "local .1", {}},
        {" .foo", Dialect::Vasm, "local foo", {}},  // no directive: a local label anywhere
        {".print x", Dialect::Vasm, "local print",
         {"warning parser-heuristic: '.PRINT' without string argument interpreted as local "
          "label; add ':' to be explicit"}},
        {".ds move.l d0,d1", Dialect::Vasm, "local ds",
         {"warning parser-heuristic: '.DS' before instruction interpreted as local label; add "
          "':' to be explicit"}},
        {".\\@x: nop", Dialect::Vasm, "local .\\@x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto source = parse_source(std::string(c.source), {.dialect = c.dialect});
        EXPECT_EQ(first_label(*source), c.label);
        EXPECT_EQ(head_messages(source->sink), c.diagnostics);
    }

    // Words that stay operations: a dotted directive with operands, a CPU
    // number, END in the MADMAC family (which ends the parse).
    for (auto [text, dialect] : {std::pair{".dc.w 1", Dialect::Vasm}, {".68020", Dialect::Vasm},
                                 {".end\n nop", Dialect::Madmac}, {".tom", Dialect::Rmac}}) {
        SCOPED_TRACE(text);
        auto source = parse_source(text, {.dialect = dialect});
        // A label on any statement would mean that the dotted word had been taken for a name. With
        // no statements there is nothing to look at here, so the row that ends the parse has its
        // own check below.
        for (const Statement& statement : source->statements()) {
            EXPECT_FALSE(statement.head().present());
        }
        // The nop after .end would leave a statement if the parse had gone on.
        if (dialect == Dialect::Madmac) {
            EXPECT_TRUE(source->statements().empty());
        }
    }
}

TEST(StatementHead, UnknownOpIsAnErrorWhereLabelsNeedAColon) {
    auto source = parse_source("foo\n nop", {.dialect = Dialect::Madmac, .strict = true});
    // Compares the whole sink without the filter, so any further message fails the test; the word
    // is reported in capitals although the source has it in small letters.
    EXPECT_EQ(described(source->sink), std::vector<std::string>{"error syntax-error: unknown op 'FOO'"});
    // The skipped line leaves an empty statement.
    ASSERT_EQ(source->statements().size(), 2u);
    // The placeholder has the kind of a macro call but no label, so code that walks the statements
    // can meet one that stands for a rejected line.
    EXPECT_EQ(source->statements()[0].kind(), StatementKind::MacroCall);
    EXPECT_FALSE(source->statements()[0].head().present());
    // An error from the parser does not stop the parse: the next line is still read as an
    // instruction.
    EXPECT_EQ(source->statements()[1].kind(), StatementKind::Instruction);
    // The report points at offset 0, where foo begins.
    EXPECT_EQ(source->sink.records[0].start, 0u);

    // PureC needs explicit labels too, but says nothing.
    auto purec = parse_source("foo\n", {.dialect = Dialect::PureC});
    // The word is not quietly made a label either: its statement remains, without a head.
    EXPECT_TRUE(purec->sink.records.empty());
    ASSERT_EQ(purec->statements().size(), 1u);
    EXPECT_FALSE(purec->statements()[0].head().present());
}

TEST(StatementHead, ConditionalKeywordLeavesTheCursor) {
    // The position counts tokens, not characters: in "lab: else" the name is 0, the colon 1 and
    // the keyword 2.
    struct Case {
        std::string_view source;
        std::optional<ConditionalKeyword> keyword;
        std::size_t position;
    };
    // An elif with nothing after it counts as a plain else, while "elif x" is an else-if. A dotted
    // spelling is found too, and a line without a keyword gives no value and position 0.
    const Case cases[] = {
        {"lab: else", ConditionalKeyword::Else, 2},
        {" elif x", ConditionalKeyword::ElseIf, 0},
        {" elif", ConditionalKeyword::Else, 0},
        {"endc", ConditionalKeyword::EndIf, 0},
        {" .endif", ConditionalKeyword::EndIf, 0},
        {" nop", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto lexed = testing_support::lex_text(std::string(c.source));
        ConditionalKeywordAt found = find_conditional_keyword(lexed->parser);
        EXPECT_EQ(found.keyword, c.keyword);
        EXPECT_EQ(found.position, c.position);
        // The search only looks ahead, so a caller that acts on the keyword has to move the cursor
        // itself.
        EXPECT_EQ(lexed->parser.cursor, 0u);
    }
}

TEST(StatementHead, HeadLinePartsJoinTheLabels) {
    // The GNU dialect is used for its numeric label. Three labels of different kinds stand before
    // the keyword, and all of them have to be stepped over to reach it.
    auto lexed = testing_support::lex_text("1: lab: .loc: else rest", Dialect::Gas);
    std::optional<HeadLineParts> parts = parse_statement_head_at_cursor(lexed->parser);
    ASSERT_TRUE(parts.has_value());
    // The blank after the last colon belongs to the labels and the one after the keyword to the
    // rest, so neither is lost.
    EXPECT_EQ(parts->labels, "1: lab: .loc: ");
    EXPECT_EQ(parts->keyword, ConditionalKeyword::Else);
    EXPECT_EQ(parts->rest, " rest");
    EXPECT_EQ(lexed->parser.cursor, 0u);

    // A label alone is not enough: without a conditional keyword behind it there are no parts to
    // return.
    auto none = testing_support::lex_text("lab: nop");
    EXPECT_FALSE(parse_statement_head_at_cursor(none->parser).has_value());
}

TEST(StatementHead, WordTests) {
    // Register names match in either case and as whole words, so vbrx fails below. The numbers are
    // bounded: r15 and fp7 are the last accepted, r16 and fp8 are refused.
    for (std::string_view name : {"d0", "A7", "r15", "sp", "fp7", "ccr", "Usp", "fpcr", "CACR"}) {
        EXPECT_TRUE(is_register_name(name)) << name;
    }
    for (std::string_view name : {"d8", "r16", "fp8", "fpiar", "x", "", "vbrx"}) {
        EXPECT_FALSE(is_register_name(name)) << name;
    }
    // Unlike register names, these words match in capitals only: IF is accepted and "if" refused,
    // so a caller has to convert the word first.
    for (std::string_view word : {"IF", "LS", "IFMACROND", "RSSTRUCT", "UNTILNE", "INCLUDE"}) {
        EXPECT_TRUE(is_block_structure_word(word)) << word;
    }
    for (std::string_view word : {"NOP", "if", "DC", "EVEN"}) {
        EXPECT_FALSE(is_block_structure_word(word)) << word;
    }
}

} // namespace
} // namespace asm_core
