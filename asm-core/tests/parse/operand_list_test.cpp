/*
 * Runs operand text through the operand parser and compares the result with a printed form of each
 * operand, its source span, the text left over and the diagnostics. Single operands are checked
 * directly, while whole lists go through a helper that lexes, sets up an alias and a warning
 * level, parses, and returns plain strings. Further tests cover raw FPU immediates, register masks
 * and the text-only list reader, and one cuts lines at each byte to check that cursor and spans
 * stay in bounds. A benchmark, disabled by default, times the list parser on generated source.
 */
#include "asm-core/src/parse/operand_list.hpp"

#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::check_operand;
using testing_support::describe;
using testing_support::described;
using testing_support::lex_text;
using testing_support::read_operand;
using testing_support::rest_of;
using testing_support::spanned;
using testing_support::OperandCase;

TEST(RegisterLists, MasksOfMovemAndFmovemLists) {
    // In List, d0 is bit 0 and a7 bit 15, so d0-d3/a0-a2 is 000F + 0700 = 070F. FpList runs the
    // other way, with fp0 at bit 7 and fp7 at bit 0, so fp0-fp3/fp7 is F0 + 01 = F1. A bare number
    // after '-' stays in the bank of the range's start: a0-7 is FF00. The third column is the text
    // the operand's span covers, the fourth what is left unread.
    const OperandCase cases[] = {
        {"d0-d3/a0-a2", "List(070F)", "d0-d3/a0-a2", ""},
        // A range names the registers between its ends, whichever comes
        // first: saving only its start would lose the rest.
        {"a2-d5", "List(07E0)", "a2-d5", ""},
        {"sp-a6", "List(C000)", "sp-a6", ""},
        {"d7-d0", "List(00FF)", "d7-d0", ""},
        {"d6-a1", "List(03C0)", "d6-a1", ""},
        {"d0-7", "List(00FF)", "d0-7", ""},
        {"a0-7,d0", "List(FF00)", "a0-7", ",d0"},
        {"d0/sp", "List(8001)", "d0/sp", ""},
        {"sp/d0", "List(8001)", "sp/d0", ""},
        {"r8-r10", "List(0700)", "r8-r10", ""},
        {"d0/ptr", "List(0801)", "d0/ptr", ""},
        {"cnt-d7", "List(00E0)", "cnt-d7", ""},
        {"d0\\d2", "List(0005)", "d0\\d2", ""},
        // A blank before the '-' makes it no range.
        {"d0 -d3", "D0", "d0", "-d3"},
        {"d0- d3", "List(000F)", "d0- d3", ""},
        {"d0-", "D0", "d0", "-"},
        {"d0/x", "D0", "d0", "/x"},
        // Once a list runs, a separator without a register is consumed.
        {"d0-d1/x", "List(0003)", "d0-d1/", "x"},
        {"fp0-fp3/fp7", "FpList(F1)", "fp0-fp3/fp7", ""},
        {"fp3-fp1", "FpList(70)", "fp3-fp1", ""},
        {"fp1-fp2\\fp5", "FpList(64)", "fp1-fp2\\fp5", ""},
        {"fp0/x", "FpList(80)", "fp0/", "x"},
        {"fp0/d0", "FpList(80)", "fp0/", "d0"},
    };
    for (const OperandCase& c : cases) {
        check_operand(c);
    }
}

// Holds owned strings only, because the lexed source and parser it was made from are gone when
// read_list returns.
struct ListRead {
    std::string operands;  // described, joined with " | "
    std::string rest;
    std::vector<std::string> diagnostics;
};

ListRead read_list(std::string_view text, Dialect dialect = Dialect::Vasm) {
    auto lexed = lex_text(" " + std::string(text), dialect);
    // The alias must exist before the parse, which is when `cnt` is resolved to D5.
    set_register_alias(lexed->parser, "cnt", 5);
    // This category is silent by default. Raising it lets expect_lists prove that its cases do not
    // trigger the heuristic either.
    lexed->sink.levels[WarningCategory::ParserHeuristic] = category_warning;
    OperandList operands = parse_operand_list(lexed->parser, lexed->sink);
    ListRead read;
    for (const Operand& operand : operands) {
        read.operands += (read.operands.empty() ? "" : " | ") + describe(operand);
    }
    // Read after the parse, so it shows where the list stopped.
    read.rest = rest_of(*lexed);
    read.diagnostics = described(lexed->sink);
    return read;
}

struct ListCase {
    const char* text;
    const char* operands;
    const char* rest;
    // Only a case that depends on another syntax has to name its dialect.
    Dialect dialect = Dialect::Vasm;
};

// Each line reads as its operands, leaves its rest and reports nothing.
void expect_lists(std::span<const ListCase> cases) {
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.text);
        ListRead read = read_list(c.text, c.dialect);
        EXPECT_EQ(read.operands, c.operands);
        EXPECT_EQ(read.rest, c.rest);
        // The streamed message is evaluated only when the check fails, and then there is at least
        // one record for front() to return.
        EXPECT_TRUE(read.diagnostics.empty()) << read.diagnostics.front();
    }
}

TEST(OperandList, EmptyPositionsAndBitfields) {
    // Leading commas add nothing and a final comma adds no operand, but each gap between commas
    // after the first operand is an Empty: `d0,,` gives one, `d0,,,(a0)` two. A bitfield is
    // flattened into the list behind its operand, so `d0{4:8},d1` yields four entries. The '#' is
    // optional, and a missing width or closing brace is accepted without a report.
    const ListCase cases[] = {
        {"d0,,d1", "D0 | Empty | D1", ""},
        {"d0,d1,", "D0 | D1", ""},
        {"d0,,", "D0 | Empty", ""},
        {"d0,,,(a0)\n nop", "D0 | Empty | Empty | (A0)", "\n nop"},
        {",,d0", "D0", ""},
        {",,", "", ""},
        {"", "", ""},
        {"d0 d1", "D0", "d1"},
        {"d0{4:8},d1", "D0 | #4 | #8 | D1", ""},
        {"d0{#4:#8},d1", "D0 | #4 | #8 | D1", ""},
        {"(a0){d2:d3}", "(A0) | D2 | D3", ""},
        {"d1,(a0){d2:8}", "D1 | (A0) | D2 | #8", ""},
        {"d0{cnt:x+1}", "D0 | D5 | #Add(x,1)", ""},
        {"d0{4}", "D0 | #4", ""},
        {"d0{4:8", "D0 | #4 | #8", ""},
        // In GenPC syntax a '}' closes a block.
        {"}", "", "}", Dialect::Genpc},
    };
    expect_lists(cases);
}

// A register is an operand of its own only when the operand ends with it:
// a range, a list or a pair after it makes a larger operand.
TEST(OperandList, RegistersAloneAndStartingLargerOperands) {
    // The r names number data and address registers in one row, so r9 is 9 - 8 = A1.
    const ListCase cases[] = {
        {"d0,a1", "D0 | A1", ""},
        {"r3,r9\n nop", "D3 | A1", "\n nop"},
        {"d0-d3,a1", "List(000F) | A1", ""},
        {"a0/a1,d0", "List(0300) | D0", ""},
        {"d1:d2,a0", "D1:D2 | A0", ""},
        {"cnt,d1", "D5 | D1", ""},
    };
    expect_lists(cases);
    // A register alone spans its own token.
    auto lexed = lex_text(" move.l d0,a1");
    // Steps over `move.l`, which is one token, so that the list starts at `d0`.
    advance(lexed->parser);
    OperandList operands = parse_operand_list(lexed->parser, lexed->sink);
    // Stops the test here if the count is wrong, since the lines below index the list.
    ASSERT_EQ(operands.size(), 2u);
    // Spans are half-open byte offsets that count the leading blank: `move.l` fills 1 to 6, the
    // blank is 7, and `d0` covers 8 and 9.
    EXPECT_EQ(operands[0].span, (ExprSpan{8, 10}));
    EXPECT_EQ(operands[1].span, (ExprSpan{11, 13}));
}

TEST(OperandList, SpansOfEmptyPositionsAndBitfieldElements) {
    auto lexed = lex_text(" bf d0{#4:width},,d1");
    advance(lexed->parser);
    OperandList operands = parse_operand_list(lexed->parser, lexed->sink);
    std::vector<std::string> spans;
    for (const Operand& operand : operands) {
        // The offset is added because an empty position has no text; without it, a point at the
        // wrong comma would look the same. The first element shows as 4@8, not 7, as its span
        // leaves out the '#'.
        spans.push_back(spanned(*lexed, operand.span) + "@" + std::to_string(operand.span.start));
    }
    // The bitfield elements span their first token; an empty position is a
    // point at its comma.
    EXPECT_EQ(spans, (std::vector<std::string>{"d0@4", "4@8", "width@10", "@17", "d1@18"}));
}

TEST(OperandList, BraceAfterBlankIsATrailingComment) {
    // The comment takes in the rest of the line, so `,d1` is neither an operand nor left at the
    // cursor.
    ListRead read = read_list("d0 {4:8},d1");
    EXPECT_EQ(read.operands, "D0");
    EXPECT_EQ(read.rest, "");
    EXPECT_EQ(read.diagnostics,
              std::vector<std::string>{"warning parser-heuristic: '{' after whitespace treated as trailing "
                                       "comment; use '{offset:width}' directly after operand for bitfield"});

    // Off by default: the same list, silently.
    auto lexed = lex_text(" d0 {4:8},d1");
    OperandList operands = parse_operand_list(lexed->parser, lexed->sink);
    EXPECT_EQ(operands.size(), 1u);
    EXPECT_TRUE(lexed->sink.records.empty());
}

TEST(OperandList, BitfieldIgnoresStringDefinitions) {
    // With a string definition known, "4:8" would read as a string
    // selection; inside a bitfield the colon is syntax.
    auto lexed = lex_text(" d0{4:8},d1");
    {
        // The guard lives only in this block, so the definitions are no longer held locked when
        // the list is parsed.
        auto guard = lock_definitions(lexed->parser.definitions);
        record_value_definition(*guard, "s", false, "", StringValue::from_bytes("ab"));
    }
    OperandList operands = parse_operand_list(lexed->parser, lexed->sink);
    // The four entries are D0, the offset, the width and D1; the checks below index the middle
    // two.
    ASSERT_EQ(operands.size(), 4u);
    EXPECT_EQ(describe(operands[1]), "#4");
    EXPECT_EQ(describe(operands[2]), "#8");
    EXPECT_TRUE(lexed->sink.records.empty());
}

TEST(RawFpuImmediate, WordsAndErrors) {
    const std::string one_to_three = "error syntax-error: FPU raw immediate must be one to three 32-bit words";
    const std::string at_least_one =
        "error syntax-error: FPU raw immediate must contain at least one 32-bit word";
    const std::string missing_brace = "error syntax-error: FPU raw immediate is missing its closing `}`";
    // The number after Raw counts bytes, four for each word kept, and the three words in braces
    // always print, with unused ones as zero. Diagnostics are compared in the order they were
    // reported.
    struct RawCase {
        const char* text;
        const char* operand;
        const char* rest;
        std::vector<std::string> diagnostics;
    };
    // A word over 32 bits is reported and dropped, and later words move up: `{1,$100000000,2}`
    // keeps 1 and 2, hence Raw8. A fourth word stops the read with the cursor on it, so the
    // closing brace is reported missing as well. The complaint about having no word at all comes
    // last, after those about single words or the brace.
    const RawCase cases[] = {
        {"#{$3fff,$80000000,$0},fp0", "Raw12{00003FFF 80000000 00000000}", ",fp0", {}},
        {"#{1}", "Raw4{00000001 00000000 00000000}", "", {}},
        {"#{-1:2}", "Raw0{00000000 00000000 00000000}", "-1:2}", {one_to_three, missing_brace, at_least_one}},
        {"#{}", "Raw0{00000000 00000000 00000000}", "", {one_to_three, at_least_one}},
        {"#{$100000000}",
         "Raw0{00000000 00000000 00000000}",
         "",
         {"error immediate-range: FPU raw immediate word exceeds 32 bits", at_least_one}},
        {"#{1,$100000000,2}",
         "Raw8{00000001 00000002 00000000}",
         "",
         {"error immediate-range: FPU raw immediate word exceeds 32 bits"}},
        {"#{1,2,3,4}",
         "Raw12{00000001 00000002 00000003}",
         "4}",
         {"error syntax-error: FPU raw immediate takes at most three 32-bit words", missing_brace}},
        {"#{1,}", "Raw4{00000001 00000000 00000000}", "", {one_to_three}},
        {"#{1", "Raw4{00000001 00000000 00000000}", "", {missing_brace}},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto lexed = lex_text(" " + std::string(c.text));
        // Set on the parser between lexing and parsing, as lex_text is not told about it.
        lexed->parser.fpu_operands = true;
        Operand operand = parse_operand(lexed->parser, lexed->sink);
        EXPECT_EQ(describe(operand), c.operand);
        EXPECT_EQ(rest_of(*lexed), c.rest);
        EXPECT_EQ(described(lexed->sink), c.diagnostics);
    }
    auto lexed = lex_text(" #{$3fff},fp0");
    lexed->parser.fpu_operands = true;
    Operand operand = parse_operand(lexed->parser, lexed->sink);
    // The span runs from the '#' through the closing brace and leaves out the comma.
    EXPECT_EQ(spanned(*lexed, operand.span), "#{$3fff}");
}

TEST(RegisterMaskOperand, MasksOfSingleOperands) {
    struct MaskCase {
        const char* text;
        std::uint16_t mask;
    };
    // A single register counts as a list of one, so d3 gives 1 << 3 = 0008, and a7, sp and r15 all
    // give 8000. Operands that name no data or address register directly, such as `(a0)`, `#4` or
    // fp0, give 0 yet are still consumed.
    const MaskCase cases[] = {
        {"a7", 0x8000}, {"sp", 0x8000}, {"#4", 0},  {"d3", 0x0008}, {"a0", 0x0100},
        {"d0-d1/a0", 0x0103}, {"fp0", 0}, {"(a0)", 0}, {"r15", 0x8000},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto lexed = lex_text(" " + std::string(c.text));
        EXPECT_EQ(parse_register_mask_operand(lexed->parser, lexed->sink), c.mask);
        EXPECT_EQ(rest_of(*lexed), "");
    }
}

TEST(RegisterListText, ListsReadWithoutErrorAndWhereTheyEnd) {
    const SourceLexSettings profile = source_lex_settings(Dialect::Vasm, dialect_pass_profile(Dialect::Vasm));
    struct TextCase {
        const char* text;
        // The offset just past the list, or empty when the text does not start with a list.
        std::optional<std::uint32_t> end;
    };
    // No blank is put in front here, so offsets count from the text itself: `d0-d3/a0` fills 0 to
    // 7 and the end is 8. One register alone is not a list. In the last case the bad literal comes
    // after the list, which would otherwise end at 5.
    const TextCase cases[] = {
        {"d0-d3/a0,x", 8},
        {"fp0/fp1", 7},
        {"fpcr/fpsr", 9},
        {"d0", std::nullopt},
        {"fpcr", std::nullopt},
        {"(a0)", std::nullopt},
        // A lexical error anywhere in the text: no answer.
        {"d0/d1,$FFFFFFFFFFFFFFFFF", std::nullopt},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_register_list_text(c.text, profile), c.end);
    }
}

TEST(OperandList, EveryCutOfAnOperandLineReadsSafely) {
    // Lines cut at every byte: whatever closing token is missing, the
    // readers stay inside the tokens and the spans inside the text.
    const char* const lines[] = {
        "([label.w,za0,d1.l*4],od.l),(16,[8,pc],a1*2,4)",
        "-(sp),(d1):(a2),8(d1.l,a0),(base+2)*4(a0).w",
        "#{$3fff,$80000000,$0},d0-d3/a0-a2,fp0-fp3/fp7",
        "a0@(d1:l:4),a6@(8),sp@+,a1@-,foo@",
        "d0{#4:width},(a0,d1.w*2),(8,za9,d1),(1.5)",
        "(\\1)+,(\\name.l),a\\1,(name)+,()",
        "fpcr/fpsr/fpiar,d1:d2,fp0:fp1,<<,>>",
    };
    for (const char* line : lines) {
        const std::string text = line;
        // The bound is inclusive: cut 0 leaves only the leading blank, and the last cut is the
        // whole line.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            for (Dialect dialect : {Dialect::Vasm, Dialect::Gas}) {
                const std::string source = " " + text.substr(0, cut);
                SCOPED_TRACE(source);
                auto lexed = lex_text(source, dialect);
                lexed->parser.fpu_operands = true;
                OperandList operands = parse_operand_list(lexed->parser, lexed->sink);
                for (const Operand& operand : operands) {
                    // Diagnostics are not checked, since a cut line may well be an error; what
                    // must hold is that a span never runs backwards or past the text, whose size
                    // includes the added blank.
                    EXPECT_LE(operand.span.start, operand.span.end);
                    EXPECT_LE(operand.span.end, source.size());
                }
                // Strictly less, so that the cursor still rests on a token even after input that
                // ends too early.
                EXPECT_LT(lexed->parser.cursor, lexed->parser.tokens.size());
            }
        }
    }
}

// Operand-list speed over a large generated source. Disabled by default; run with
//   asm_core_tests --gtest_also_run_disabled_tests --gtest_filter='OperandList.DISABLED_*'
TEST(OperandList, DISABLED_Benchmark) {
    // Each shape is passed the same size_t argument; those without a conversion ignore it. A new
    // shape may use at most one conversion, and it must take a size_t.
    static const char* const shapes[] = {
        " d0-d3/a0-a2,-(sp)\n",
        " 8(a0,d1.l*4),(a1)+\n",
        " ([label%zu,a0],d1.w*4,16),d2\n",
        " #$%zx,(table+4,pc)\n",
        " d0{4:8},(label%zu).w\n",
        " fp0-fp3/fp7,-(a7)\n",
    };
    // Each size doubles the one before, so a time that far more than doubles points to a cost that
    // is not linear.
    for (std::size_t lines : {250'000u, 500'000u, 1'000'000u}) {
        std::string source;
        source.reserve(lines * 24);
        char line[64];
        for (std::size_t i = 0; i < lines; ++i) {
            // snprintf returns the full length even when it cuts the text, so each line must fit
            // in the buffer or the append would read past it. The longest shape here comes to
            // about 30 characters.
            int n = std::snprintf(line, sizeof line, shapes[i % std::size(shapes)], i % 1000);
            source.append(line, static_cast<std::size_t>(n));
        }
        ParseOptions options = dialect_pass_profile(Dialect::Vasm);
        SourceLexSettings lex = source_lex_settings(Dialect::Vasm, options);
        Diagnostics sink = default_diagnostics();
        LexerState state = new_lexer_state(source, "bench.s", lex.scan_flags);
        // Tokenizing happens here, before the clock starts, so only operand parsing is timed.
        Parser parser = new_parser(tokenize(state, sink), "bench.s", source, options);
        std::size_t operands = 0;
        auto begin = std::chrono::steady_clock::now();
        while (!current_token(parser).kind.is(TokenTag::Eof)) {
            // Bitfield elements count too, so a `d0{4:8}` line adds three for its first operand
            // alone.
            operands += parse_operand_list(parser, sink).size();
            // Steps over the newline where the list stopped. It also guarantees progress if a list
            // consumes nothing.
            advance(parser);
        }
        auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin);
        std::printf("parsed %zu lines (%zu operands) in %.1f ms\n", lines, operands, elapsed.count());
        // An error would mean that some lines were not read as intended, and the timing would then
        // measure other work.
        EXPECT_FALSE(sink.had_error);
    }
}

} // namespace
} // namespace asm_core
