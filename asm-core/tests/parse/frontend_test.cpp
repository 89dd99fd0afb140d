/*
 * Feeds small source texts through the front end and checks the statements, the completion flag
 * and the diagnostics that come out. Two routes lead into the parser: the front-end calls, which
 * lex as they parse, and lexing by hand followed by a separate parse, which serves as the
 * reference. Diagnostics gather in a sink owned by the caller, and an error already in it stops a
 * later parse, so tests that compare routes need a sink for each. The remaining tests cover the
 * line helpers, which split source into mnemonics, operands and words without building statements.
 */
#include "asm-core/src/parse/frontend.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::instruction_of;
using testing_support::described;
using testing_support::tree;

TEST(FrontEnd, ALexingErrorStopsTheParse) {
    Diagnostics sink;
    // The literal is a 1 followed by sixteen zeros in hex, 2^64, one more than 64 bits can hold.
    // The nop after it lexes cleanly, so its absence below shows that the error reaches past its
    // own line.
    const std::string text = " dc.l $10000000000000000\n nop\n";
    ParsedStatements parsed = parse_dialect_text(Dialect::Vasm, text, "t.s", sink);
    EXPECT_TRUE(parsed.statements.empty());
    // The flag is true although nothing was parsed, so it cannot tell a caller that the text was
    // accepted; the sink has to be asked for that.
    EXPECT_TRUE(parsed.completed);
    EXPECT_EQ(described(sink), std::vector<std::string>{"error syntax-error: invalid hex literal"});

    // So does an error reported before the call.
    Diagnostics earlier;
    // The report has nothing to do with the text, which is valid, so only the state of the sink
    // can empty the result.
    report(earlier, ReportLevel::Error, WarningCategory::FileIo, {"t.s", 0, 0},
           "include not found");
    EXPECT_TRUE(parse_dialect_text(Dialect::Vasm, " nop\n", "t.s", earlier).statements.empty());
}

// The text is lexed a line at a time while it is parsed; what comes out must
// be what lexing the whole text first and parsing the tokens gives: the same
// statements, the lexer's reports before the parser's, nothing parsed after a
// lexing error anywhere in the text.
TEST(FrontEnd, LineByLineLexingParsesAsTheWholeTokenList) {
    // The text is an owning string because many rows are built from temporaries, which a view
    // would outlive.
    struct LineLexingCase {
        const char* name;
        std::string text;
    };
    // Each copy needs its own line end in the argument: "1," given 200 times stays on one line,
    // while " nop\n" given 61 times makes 61 lines.
    auto repeated = [](std::string_view line, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += line;
        }
        return text;
    };
    const std::vector<LineLexingCase> cases = {
        {"plain lines", " move.l d0,d1\nlab: lea 4(a0),a1\n\n\n bra lab\n"},
        // The tokens of a long block stay in the window together; many
        // short lines are dropped as they are parsed.
        {"a block over many lines", " if 1\n" + repeated(" move.l (a0)+,d1\n", 120) + " endc\n nop\n"},
        {"many lines", repeated("x: add.w #1,d3\n", 300)},
        {"no final newline", " nop\n rts"},
        // A line of more tokens than a block holds is read in several runs.
        {"a line longer than a block of tokens", " dc.b " + repeated("1,", 200) + "2\n nop\n"},
        {"long lines after short ones", repeated(" nop\n", 61) + " dc.w " + repeated("3,", 70) +
                                            "4\n" + repeated(" dc.l 5,6,7\n", 40)},
        {"carriage returns", " nop\r\n move.l d0,d1\r bra *\r\n"},
        {"empty", ""},
        {"repeat block", " rept 3\n nop\n endr\n move.l d0,d1\n"},
        {"macro body", "m macro\n move.l \\1,d0\n endm\n m d1\n"},
        {"conditional arms", " if 1\n nop\n else\n rts\n endc\n nop\n"},
        {"open block at the end", " rept 2\n nop\n"},
        {"placeholders over lines", " dc.b '<'\n dc.w <1>\n move.l #<2>,d0\n"},
        {"lexer warning after a parse error", " move.l d0,\n dc.b 'a\\q'\n nop\n"},
        {"lexing error on a later line", " move.l d0,\n nop\n dc.l $10000000000000000\n"},
    };
    for (const LineLexingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes take their settings from the same dialect and options, so a difference below
        // can come only from how the text is lexed.
        const Dialect dialect = Dialect::Devpac3;
        const ParseOptions options = dialect_pass_profile(dialect);
        const SourceLexSettings settings = source_lex_settings(dialect, options);

        Diagnostics whole_sink;
        LexerState state = new_lexer_state(c.text, "t.s", settings.scan_flags);
        std::vector<Token> tokens = tokenize(state, whole_sink);
        ParsedStatements whole;
        // After a lexing error the reference stays a default-constructed result. In the last row
        // the unfinished operand on the first line therefore adds no report of its own, and the
        // front end must stay silent about it too.
        if (!whole_sink.had_error) {
            whole = parse_statements(new_parser(std::move(tokens), "t.s", c.text,
                                                settings.parse_options),
                                     whole_sink);
        }

        // A fresh sink is needed, since a lexing error left by the reference would stop this parse
        // before it began.
        Diagnostics line_sink;
        ParsedStatements lined =
            parse_source_text(dialect, options, c.text, "t.s", nullptr, std::nullopt, line_sink);

        // The lists are compared in order. In the row with a lexer warning after a parse error,
        // the warning about the second line has to come before the error about the first.
        EXPECT_EQ(described(line_sink), described(whole_sink));
        EXPECT_EQ(lined.completed, whole.completed);
        EXPECT_EQ(lined.open_blocks.size(), whole.open_blocks.size());
        // Stops the test on a mismatch, because the loop indexes both lists with the count of one.
        ASSERT_EQ(lined.statements.size(), whole.statements.size());
        for (std::size_t i = 0; i < whole.statements.size(); ++i) {
            EXPECT_EQ(lined.statements[i].kind(), whole.statements[i].kind());
            EXPECT_EQ(lined.statements[i].start, whole.statements[i].start);
            EXPECT_EQ(lined.statements[i].end, whole.statements[i].end);
        }
    }
}

TEST(FrontEnd, GasKeepsItsOwnLexerSettings) {
    ParseOptions options = dialect_pass_profile(Dialect::Gas);
    // Switched off after the profile is taken, to show that GNU number and register spelling does
    // not hang on this option: 0x10 must still read as 16 and %d0 as data register 0.
    options.mit_operands = 0;
    const std::string text = " move.l 0x10,%d0\n";
    Diagnostics sink;
    ParsedStatements parsed =
        parse_source_text(Dialect::Gas, options, text, "t.s", nullptr, std::nullopt, sink);
    ASSERT_EQ(parsed.statements.size(), 1u);
    const InstructionFields* instruction = instruction_of(parsed.statements[0]);
    ASSERT_EQ(instruction->operands.size(), 2u);
    const auto* address = operand_payload<AbsoluteOperand>(instruction->operands[0]);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(tree(address->addr), "16");
    const auto* reg = operand_payload<DataRegisterOperand>(instruction->operands[1]);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->reg, 0);
    EXPECT_TRUE(sink.records.empty());
}

TEST(FrontEnd, StrictDialectMakesStrayCharactersErrorsExceptInGas) {
    // The first element names std::pair so that the element type can be deduced from it; the plain
    // braces after it convert to that type.
    for (auto [dialect, error] : {std::pair{Dialect::Vasm, true}, {Dialect::Gas, false}}) {
        SCOPED_TRACE(dialect_name(dialect));
        ParseOptions options = dialect_pass_profile(dialect);
        options.strict_dialect = 1;
        Diagnostics sink;
        parse_source_text(dialect, options, " nop `\n", "t.s", nullptr, std::nullopt, sink);
        EXPECT_EQ(sink.had_error, error);
    }
}

TEST(FrontEnd, StatementLoop) {
    // One sink serves all three parses, which works only while none of them reports an error.
    Diagnostics sink;
    ParsedStatements blank = parse_dialect_text(Dialect::Vasm, "\n\n  \n", "t.s", sink);
    EXPECT_TRUE(blank.statements.empty());
    EXPECT_TRUE(blank.completed);

    // Nothing after END is read, and END is not kept.
    ParsedStatements ended = parse_dialect_text(Dialect::Vasm, " nop\n end\n ))\n", "t.s", sink);
    ASSERT_EQ(ended.statements.size(), 1u);
    EXPECT_EQ(instruction_of(ended.statements[0])->mnemonic, "nop");
    // Covers the blank text as well, and shows that the unmatched parentheses after END raised
    // nothing.
    EXPECT_TRUE(sink.records.empty());

    // A given definition table is the one the parse fills.
    DefinitionTable table = new_definition_table();
    const std::string text = "x = 7\n";
    // The definition is read back through the caller's own handle, so the parse must fill that
    // table and not a private one.
    parse_source_text(Dialect::Vasm, dialect_pass_profile(Dialect::Vasm), text, "t.s", table,
                      std::nullopt, sink);
    // The lock is taken once the parse has returned, and the guard has to outlive the lookup that
    // reads through it.
    auto guard = lock_definitions(table);
    EXPECT_EQ(find_number_definition(*guard, "x", {}), 7);
}

TEST(FrontEnd, SplitSourceLine) {
    const IncludeScanFlags flags = dialect_directive_profile(Dialect::Vasm);
    // The label and the comment are dropped, and a comma inside parentheses does not split, so
    // three commas' worth of text is not three operands: (a0,d0.w) stays whole and yields two
    // words, each keeping its size suffix.
    std::optional<SourceLineParts> parts =
        split_source_line("loop: move.l (a0,d0.w),d1 ; comment", "t.s", flags);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->mnemonic, "move.l");
    ASSERT_EQ(parts->operands.size(), 2u);
    EXPECT_EQ(parts->operands[0].text, "(a0,d0.w)");
    EXPECT_EQ(parts->operands[0].words, (std::vector<std::string_view>{"a0", "d0.w"}));
    EXPECT_EQ(parts->operands[1].text, "d1");
    EXPECT_EQ(parts->operands[1].words, std::vector<std::string_view>{"d1"});

    // A missing operand field gives a value with an empty list; no value at all is kept for lines
    // without a mnemonic, such as the comment and the bare number below.
    std::optional<SourceLineParts> rts = split_source_line("name:: rts", "t.s", flags);
    ASSERT_TRUE(rts.has_value());
    EXPECT_EQ(rts->mnemonic, "rts");
    EXPECT_TRUE(rts->operands.empty());

    EXPECT_FALSE(split_source_line("* comment", "t.s", flags).has_value());
    EXPECT_FALSE(split_source_line("1234", "t.s", flags).has_value());
}

TEST(FrontEnd, OperandSpansAndTexts) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> operands;
    };
    // An empty field counts when a comma follows it, so "a,,b" gives three operands and ", a"
    // gives two, but a trailing comma opens no further operand and "a," gives one.
    const Case cases[] = {
        {", a", {"", "a"}},
        {"a,", {"a"}},
        {"(a0,d0),d1", {"(a0,d0)", "d1"}},
        {"a,,b", {"a", "", "b"}},
        {"", {}},
    };
    const IncludeScanFlags flags = dialect_directive_profile(Dialect::Vasm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Diagnostics sink;
        LexerState state = new_lexer_state(c.text, "t.s", flags);
        const std::vector<Token> tokens = tokenize(state, sink);
        std::vector<std::string_view> operands;
        for (auto [start, end] : operand_spans(tokens, 0)) {
            // No row expects "?", so a span that yields no text shows up as a mismatch.
            operands.push_back(operand_source_text(c.text, start, end).value_or("?"));
        }
        EXPECT_EQ(operands, c.operands);
    }

    // The span covers all seven bytes; blanks at both ends and the trailing commas are trimmed
    // away.
    EXPECT_EQ(operand_source_text(" d0 ,, ", 0, 7), "d0");
    // The end, 5, lies past the two bytes of the text, and the answer is no value, not a shortened
    // one.
    EXPECT_EQ(operand_source_text("d0", 1, 5), std::nullopt);
    EXPECT_EQ(operand_source_text("\xC3\xA9x", 1, 3), std::nullopt);  // inside a character
}

TEST(FrontEnd, SnippetWords) {
    const IncludeScanFlags flags = dialect_directive_profile(Dialect::Vasm);
    // Punctuation and the comment vanish, but unlike the line splitter this keeps a label as a
    // word, as the second line below shows.
    EXPECT_EQ(tokenize_snippet("lea (a0,d1.l),a2 ; x", "t.s", flags),
              (std::vector<std::string_view>{"lea", "a0", "d1.l", "a2"}));
    const std::string_view lines[] = {" nop", "label: rts"};
    std::vector<TokenizedLine> tokenized = collect_tokenized_lines(lines, "t.s", flags);
    ASSERT_EQ(tokenized.size(), 2u);
    EXPECT_EQ(tokenized[1].line, "label: rts");
    EXPECT_EQ(tokenized[1].words, (std::vector<std::string_view>{"label", "rts"}));
}

// Parsing grows in step with the source. Run by hand with
// --gtest_also_run_disabled_tests; the figures go to standard output.
TEST(FrontEnd, DISABLED_Benchmark) {
    for (int lines : {250'000, 1'000'000}) {
        std::string text;
        // Four lines take at most 68 bytes with a six-digit number, under the 96 reserved for
        // them, so the string does not regrow while it is built.
        text.reserve(static_cast<std::size_t>(lines) * 24);
        // Each round adds four lines, so the line count must be a multiple of four for the
        // statement count below to match.
        for (int i = 0; i < lines; i += 4) {
            text += "loop" + std::to_string(i) + ": move.l (a0)+,d1\n";
            text += " add.w #4,d0\n";
            text += ".next nop\n";
            text += " bne loop" + std::to_string(i) + "\n";
        }
        Diagnostics sink;
        // Started after the text is built, so only lexing and parsing are timed.
        const auto start = std::chrono::steady_clock::now();
        ParsedStatements parsed = parse_dialect_text(Dialect::Vasm, text, "t.s", sink);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(parsed.statements.size(), static_cast<std::size_t>(lines));
        EXPECT_FALSE(sink.had_error);
        std::printf("%d lines: %lld ms\n", lines,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
}

} // namespace
} // namespace asm_core
