/*
 * Checks the lexer's token kinds, source spans and reports against short inputs under many
 * dialects. Most tests are tables: run_cases passes each row to lex, which derives flags from a
 * Mode, tokenizes the text and renders the outcome as strings for comparison. Other tests look at
 * what those strings can't show, namely the capacity of the token list, repeated reads at the end,
 * reading by line, and where token texts point. The final two tests cover the escape helpers on
 * their own.
 */
#include "asm-core/src/parse/lexer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {
namespace {

using namespace std::literals;

// The command-line settings a source is lexed under.
struct Mode {
    Dialect dialect = Dialect::Vasm;
    std::uint8_t numeric_locals = 2;  // 0 off, 1 on, 2 the dialect's choice
    bool strict = false;
    std::uint8_t gnu_syntax = 2;  // 0 off, 1 on, 2 the dialect's choice
};

// Goes through source_lex_settings, so a Gas mode gets the fixed GNU as settings and keeps only
// its numeric-label choice. That is why strict_gas reports no stray characters below while
// strict_vasm does.
IncludeScanFlags flags_for(const Mode& mode) {
    AssembleOptions options = default_assemble_options();
    options.dialect = mode.dialect;
    options.strict_dialect = mode.strict;
    options.numeric_locals = mode.numeric_locals;
    options.gnu_syntax = mode.gnu_syntax;
    return source_lex_settings(mode.dialect, dialect_profile_for_options(options)).scan_flags;
}

// Initialised by position in the order dialect, numeric_locals, strict, gnu_syntax. In vasm_gnu
// the 2 and false are there just to reach the last field, so reordering Mode would silently alter
// these constants.
const Mode vasm{};
const Mode numeric_locals{Dialect::Vasm, 1};
const Mode strict_vasm{Dialect::Vasm, 2, true};
const Mode vasm_gnu{Dialect::Vasm, 2, false, 1};
const Mode devpac{Dialect::Devpac2};
const Mode gas{Dialect::Gas};
const Mode strict_gas{Dialect::Gas, 2, true};
const Mode madmac_mode{Dialect::Madmac};
const Mode mwc{Dialect::Mwc};
const Mode assempro{Dialect::AssemPro};
const Mode genpc{Dialect::Genpc};

struct Lexed {
    std::string kinds;  // printed kinds, space-separated
    std::string spans;  // "start-end" per token
    std::string diags;  // "E|W category start-end message", "; "-separated
};

// Lexes a text and renders everything to owned strings. Token texts are views into the source, so
// formatting them before returning means the result does not depend on how long the caller's text
// lives.
Lexed lex(std::string_view text, const Mode& mode, bool heuristics = false) {
    CategoryLevels levels = default_category_levels();
    // Parser-heuristic reports are silent at the default levels, so a row that expects one has to
    // raise the category to a warning first.
    if (heuristics) {
        levels[WarningCategory::ParserHeuristic] = category_warning;
    }
    Diagnostics sink = new_diagnostics(levels);
    LexerState state = new_lexer_state(text, "t.s", flags_for(mode));
    std::vector<Token> tokens = tokenize(state, sink);
    Lexed out;
    // Kinds and spans are appended together, so the nth span belongs to the nth kind. Eof is
    // included, which is why an empty input still gives one token with the span 0-0.
    for (const Token& token : tokens) {
        if (!out.kinds.empty()) {
            out.kinds += ' ';
            out.spans += ' ';
        }
        out.kinds += format_token_kind(token.kind);
        out.spans += std::to_string(token.start) + "-" + std::to_string(token.end);
    }
    for (const Diagnostic& d : sink.records) {
        if (!out.diags.empty()) {
            out.diags += "; ";
        }
        out.diags += d.severity == Severity::Error ? "E " : "W ";
        out.diags += std::string(warning_category_name(d.category)) + " " +
                     std::to_string(d.start) + "-" + std::to_string(d.end) + " " + d.message;
        EXPECT_EQ(d.file, "t.s");
    }
    return out;
}

// A row of a table test. An omitted diags means that no report is expected and is checked as such,
// whereas omitted spans are not checked. Rows use designated initializers, which must follow the
// declaration order of these fields.
struct Case {
    std::string_view input;
    std::string_view kinds;
    std::string_view diags = "";
    std::string_view spans = "";  // checked when given
    Mode mode = vasm;
    bool heuristics = false;  // parser-heuristic reports enabled
};

void run_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        // Names the input and dialect in a failure, which is needed because one input may appear
        // in several rows under different modes.
        SCOPED_TRACE(testing::Message() << "input: \"" << c.input << "\" dialect "
                                        << dialect_name(c.mode.dialect));
        Lexed lexed = lex(c.input, c.mode, c.heuristics);
        EXPECT_EQ(lexed.kinds, c.kinds);
        EXPECT_EQ(lexed.diags, c.diags);
        if (!c.spans.empty()) {
            EXPECT_EQ(lexed.spans, c.spans);
        }
    }
}

// With numeric labels on, "1:" is a definition only where a line, or the text after a label's
// colon, starts: "a: 1: b" has one, while "x 1:" is an integer and a colon. A reference is digits
// followed by b or f in either case, and no name character may follow, so "1bx" is Int(1) and a
// name. "1$" stays a name with the feature on or off.
TEST(Lexer, NumericLocalLabels) {
    // Label numbers are decimal even in Gas, where a leading zero otherwise means octal: "010:"
    // defines label 10, though "010" as a number is 8. The limit is 32 bits, so 4294967295 is the
    // last valid label; 4294967297 cut to 32 bits would have become label 1. An oversized number
    // turns into Int(0) with an error over its digits, and the colon or direction letter is then
    // lexed separately.
    const Case cases[] = {
        {.input = "a: 1: b",
         .kinds = R"(Ident("a") Colon NumericLabelDef(1) Ident("b") Eof)",
         .spans = "0-1 1-2 3-5 6-7 7-7",
         .mode = numeric_locals},
        {.input = " 1:", .kinds = "NumericLabelDef(1) Eof", .spans = "1-3 3-3",
         .mode = numeric_locals},
        {.input = "x 1:", .kinds = R"(Ident("x") Int(1) Colon Eof)", .mode = numeric_locals},
        {.input = "bra 1b",
         .kinds = R"(Ident("bra") NumericRef { n: 1, dir: Backward } Eof)",
         .spans = "0-3 4-6 6-6",
         .mode = numeric_locals},
        {.input = "bra 12F", .kinds = R"(Ident("bra") NumericRef { n: 12, dir: Forward } Eof)",
         .mode = numeric_locals},
        {.input = "1bx", .kinds = R"(Int(1) Ident("bx") Eof)", .mode = numeric_locals},
        {.input = ".1b", .kinds = R"(Dot Int(1) Ident("b") Eof)", .mode = numeric_locals},
        {.input = "1$", .kinds = R"(Ident("1$") Eof)", .mode = numeric_locals},
        {.input = "1$0", .kinds = "Int(1) Int(0) Eof", .spans = "0-1 1-3 3-3",
         .mode = numeric_locals},
        {.input = "1: 1b", .kinds = R"(Int(1) Colon Int(1) Ident("b") Eof)"},
        {.input = "1$", .kinds = R"(Ident("1$") Eof)"},
        {.input = ".L1: 2: rts", .kinds = R"(Dot Ident("L1") Colon NumericLabelDef(2) Ident("rts") Eof)",
         .mode = gas},
        {.input = "1:\n2:", .kinds = "NumericLabelDef(1) Newline NumericLabelDef(2) Eof", .mode = gas},
        {.input = "010: bra 010b",
         .kinds = R"(NumericLabelDef(10) Ident("bra") NumericRef { n: 10, dir: Backward } Eof)",
         .mode = gas},
        {.input = "1:", .kinds = "Int(1) Colon Eof", .mode = Mode{Dialect::Gas, 0}},
        // Label numbers are 32 bits wide; a larger one is out of range, never
        // a smaller label.
        {.input = "4294967295: bra 4294967295b",
         .kinds = R"(NumericLabelDef(4294967295) Ident("bra") NumericRef { n: 4294967295, dir: Backward } Eof)",
         .mode = numeric_locals},
        {.input = "4294967297:", .kinds = "Int(0) Colon Eof",
         .diags = "E syntax-error 0-10 integer literal out of range", .mode = numeric_locals},
        {.input = "bra 4294967296f", .kinds = R"(Ident("bra") Int(0) Ident("f") Eof)",
         .diags = "E syntax-error 4-14 integer literal out of range", .mode = numeric_locals},
        {.input = "040000000000:", .kinds = "Int(0) Colon Eof",
         .diags = "E syntax-error 0-12 integer literal out of range", .mode = gas},
    };
    run_cases(cases);
}

// Covers how far each number form reaches. A name character after the digits can turn the whole
// into a name, as in "$12ab_cdxy", or split it, as in "0FFhx". The trailing-h form applies to
// "0FFh", giving 255, but "10h" has no hex letter and stays Int(10) and a name. A percent sign
// directly after an operand is an operator, so "x%2" has Percent, while in "x %10" the space makes
// it binary 2.
TEST(Lexer, Numbers) {
    // The same text may change value with the mode. "017" is 17 in Vasm and 1*8+7 = 15 in Gas, yet
    // "08" is 8 in Gas because 8 is no octal digit. "@17" is 15 in Devpac2 and a name in Vasm.
    // "0x10" is 16 in Gas but Int(0) and a name in Vasm. Floats that overflow or underflow are
    // both errors with the value 0.0, as "1e999" and "1e-999" show. In "%d0" the span starts after
    // the percent sign.
    const Case cases[] = {
        {.input = "0FFh", .kinds = "Int(255) Eof", .spans = "0-4 4-4"},
        {.input = "10h", .kinds = R"(Int(10) Ident("h") Eof)"},
        {.input = "0FFhx", .kinds = R"(Int(0) Ident("FFhx") Eof)"},
        {.input = "1FFFFFFFFFFFFFFFFh", .kinds = "Int(0) Eof",
         .diags = "E syntax-error 0-18 invalid MASM hex literal"},
        {.input = "$FFFFFFFFFFFFFFFF", .kinds = "Int(18446744073709551615) Eof"},
        {.input = "$1FFFFFFFFFFFFFFFF", .kinds = "Int(0) Eof",
         .diags = "E syntax-error 0-18 invalid hex literal", .spans = "0-18 18-18"},
        {.input = "$00000000000000000001", .kinds = "Int(1) Eof"},
        {.input = "$0x1F", .kinds = "Int(31) Eof", .spans = "0-5 5-5"},
        {.input = "$ff_ff", .kinds = "Int(65535) Eof"},
        {.input = "$12ab_cdxy", .kinds = R"(Ident("$12ab_cdxy") Eof)"},
        {.input = "$1?", .kinds = R"(Ident("$1?") Eof)"},
        {.input = "$", .kinds = "Dollar Eof"},
        {.input = "$[", .kinds = "Hash LBracket Eof"},
        {.input = "$\\1", .kinds = "MacroArg(1) Eof"},
        {.input = "18446744073709551615", .kinds = "Int(18446744073709551615) Eof"},
        {.input = "18446744073709551616", .kinds = "Int(0) Eof",
         .diags = "E syntax-error 0-20 integer literal out of range"},
        {.input = "1_000", .kinds = "Int(1000) Eof"},
        {.input = "%1010", .kinds = "Int(10) Eof"},
        {.input = "x%2", .kinds = R"(Ident("x") Percent Int(2) Eof)"},
        {.input = "x %10", .kinds = R"(Ident("x") Int(2) Eof)"},
        {.input = "(x)%3", .kinds = R"(LParen Ident("x") RParen Percent Int(3) Eof)"},
        {.input = "%10?1", .kinds = R"(Ident("%10?1") Eof)"},
        {.input = "%\\1", .kinds = "MacroArg(1) Eof"},
        {.input = "1.5", .kinds = "Float(1.5) Eof"},
        {.input = "1e3", .kinds = "Float(1000.0) Eof"},
        {.input = "2.5e-3", .kinds = "Float(0.0025) Eof"},
        {.input = "1_0.2_5", .kinds = "Float(10.25) Eof"},
        {.input = "1e999", .kinds = "Float(0.0) Eof",
         .diags = "E syntax-error 0-5 float literal out of range"},
        {.input = "1e-999", .kinds = "Float(0.0) Eof",
         .diags = "E syntax-error 0-6 float literal out of range"},
        {.input = "1.7976931348623157e308", .kinds = "Float(1.7976931348623157e308) Eof"},
        {.input = "1e+", .kinds = "Float(0.0) Eof",
         .diags = "E syntax-error 0-3 invalid float literal"},
        {.input = "1.w", .kinds = R"(Int(1) Dot Ident("w") Eof)"},
        {.input = "1.5ex", .kinds = R"(Float(1.5) Ident("ex") Eof)"},
        {.input = "@17", .kinds = R"(Ident("@17") Eof)"},
        {.input = "@17", .kinds = "Int(15) Eof", .mode = devpac},
        {.input = "@8", .kinds = R"(Ident("@8") Eof)", .mode = devpac},
        {.input = "017", .kinds = "Int(17) Eof"},
        {.input = "017", .kinds = "Int(15) Eof", .mode = gas},
        {.input = "08", .kinds = "Int(8) Eof", .mode = gas},
        {.input = "0x10", .kinds = "Int(16) Eof", .mode = gas},
        {.input = "0x10", .kinds = R"(Int(0) Ident("x10") Eof)"},
        {.input = "0b101", .kinds = "Int(5) Eof", .mode = gas},
        {.input = "0b2", .kinds = R"(Int(0) Ident("b2") Eof)", .mode = gas},
        {.input = "%d0", .kinds = R"(Ident("d0") Eof)", .spans = "1-3 3-3", .mode = gas},
        {.input = "%d0 %101 0x10 0b11", .kinds = R"(Ident("d0") Int(5) Int(16) Int(3) Eof)",
         .mode = vasm_gnu},
    };
    run_cases(cases);
}

// Names, plain numbers and single-byte tokens are the common case; the
// forms next to them that mean something else must still be read as such.
TEST(Lexer, CommonTokensBesideTheirSpecialForms) {
    // A tilde joins a name only when a letter follows it here, so "a~b" is one token and "c~1" is
    // three. The second long number has 20 digits and still fits 64 bits, so digit count alone
    // can't decide overflow. The "1$ 2: 3b" row runs without numeric labels, hence the plain
    // integers. In the row with "9 2:", the 9 has no colon, so the 2 is no longer at a line start
    // and defines no label.
    const Case cases[] = {
        {.input = "12,(3)+4-5", .kinds = "Int(12) Comma LParen Int(3) RParen Plus Int(4) Minus Int(5) Eof",
         .spans = "0-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 9-10 10-10"},
        {.input = "a~b c~1", .kinds = R"(Ident("a~b") Ident("c") Tilde Int(1) Eof)"},
        {.input = "1234567890123456789 12345678901234567890",
         .kinds = "Int(1234567890123456789) Int(12345678901234567890) Eof"},
        {.input = "1$ 2: 3b 4.5 6e1 7_0 8h",
         .kinds = R"(Ident("1$") Int(2) Colon Int(3) Ident("b") Float(4.5) Float(60.0) Int(70) Int(8) Ident("h") Eof)"},
        {.input = "010,10,0", .kinds = "Int(8) Comma Int(10) Comma Int(0) Eof", .mode = gas},
        // A name or number opening a line may be a label: "x:" puts the
        // numeric label after it at a line start again.
        {.input = "x: 1:\n9 2:", .kinds = R"(Ident("x") Colon NumericLabelDef(1) Newline Int(9) Int(2) Colon Eof)",
         .mode = gas},
        {.input = "\tmove.l\t#1,d0\n", .kinds = R"(Ident("move.l") Hash Int(1) Comma Ident("d0") Newline Eof)",
         .spans = "1-7 8-9 9-10 10-11 11-13 13-14 14-14"},
    };
    run_cases(cases);
}

// Integer forms that do not fit 64 bits are errors with the value 0, as an
// oversized hex literal is.
TEST(Lexer, OverflowingIntegersAreErrors) {
    // Holds the input as a string and not as a view like Case: the texts are built by
    // concatenation, and a view of such a temporary would dangle once the array is initialised.
    struct Overflow {
        std::string input;
        Mode mode;
    };
    // Inputs just past 64 bits in the power-of-two forms. A binary 1 and 64 zeros is 2^64, one
    // more than the maximum. In octal, 21 digits hold 63 bits, so a leading 1 with 21 sevens is
    // exactly 2^64-1 and a leading 2 is too large. The last row is 20 decimal nines.
    const Overflow cases[] = {
        {"%1" + std::string(64, '0'), vasm},
        {"0b1" + std::string(64, '0'), gas},
        {"02" + std::string(21, '7'), gas},
        {"@2" + std::string(21, '7'), devpac},
        {"99999999999999999999", vasm},
    };
    for (const Overflow& c : cases) {
        SCOPED_TRACE(c.input);
        Lexed lexed = lex(c.input, c.mode);
        EXPECT_EQ(lexed.kinds, "Int(0) Eof");
        // The error must span the whole literal including its prefix, which means no digits are
        // left over to be lexed as a second number.
        EXPECT_EQ(lexed.diags, "E syntax-error 0-" + std::to_string(c.input.size()) +
                                   " integer literal out of range");
    }
    // The largest values of each form still fit.
    const Overflow fitting[] = {
        {"%" + std::string(64, '1'), vasm},
        {"0b" + std::string(64, '1'), gas},
        {"01" + std::string(21, '7'), gas},
        {"@1" + std::string(21, '7'), devpac},
    };
    // Each of these is 2^64-1, so together with the table above they fix the limit from both sides
    // for the binary and octal forms.
    for (const Overflow& c : fitting) {
        SCOPED_TRACE(c.input);
        Lexed lexed = lex(c.input, c.mode);
        EXPECT_EQ(lexed.kinds, "Int(18446744073709551615) Eof");
        EXPECT_EQ(lexed.diags, "");
    }
}

// A single-quoted text of one to four bytes is an integer, first byte highest: 'AB' is 65*256+66 =
// 16706. Five bytes or more give a string. A doubled quote counts as one byte, so 'it''s' is four
// bytes and an integer, but 'can''t' is five and a string whose text keeps both quotes. Code
// points from U+E000 carry raw bytes: U+E000 and U+E080 stand for 0 and 128, giving Int(128).
TEST(Lexer, StringsAndCharacters) {
    // Unterminated text still yields a token, so lexing goes on: up to four bytes keep their
    // value, as 24930 for "ab", and longer text becomes an empty string. Backslashes matter only
    // with escaped strings on, as in Madmac. There '\n' is 10, while Vasm packs both characters
    // into 92*256+110 = 23662. An unknown escape such as '\q' keeps both bytes and warns.
    // Double-quoted strings may run across lines.
    const Case cases[] = {
        {.input = "'AB'", .kinds = "Int(16706) Eof", .spans = "0-4 4-4"},
        {.input = "'ABCDE'", .kinds = R"(Str("ABCDE") Eof)", .spans = "0-7 7-7"},
        {.input = "'can''t'", .kinds = R"(Str("can''t") Eof)"},
        {.input = "'it''s'", .kinds = "Int(1769219955) Eof"},
        {.input = "''''", .kinds = "Int(39) Eof"},
        {.input = "'''", .kinds = "Int(39) Eof",
         .diags = "W syntax-error 0-3 unterminated char literal"},
        // Two quotes alone are the empty text; GNU as reads a quote
        // character there.
        {.input = "''", .kinds = R"(Str("") Eof)", .spans = "0-2 2-2"},
        {.input = "'',''", .kinds = R"(Str("") Comma Str("") Eof)"},
        {.input = "''", .kinds = "Int(39) Eof",
         .diags = "W syntax-error 0-2 unterminated char literal", .mode = gas},
        // Where a value starts, two or more bytes run to the line end are an
        // error; after an operand the quote stands in a comment and warns.
        {.input = "'ab\nx", .kinds = R"(Int(24930) Newline Ident("x") Eof)",
         .diags = "E syntax-error 0-3 unterminated char literal"},
        {.input = "'abcdef", .kinds = R"(Str("") Eof)",
         .diags = "E syntax-error 0-7 unterminated char literal"},
        {.input = "#'ab", .kinds = "Hash Int(24930) Eof",
         .diags = "E syntax-error 1-4 unterminated char literal"},
        {.input = "d1 'abc", .kinds = R"(Ident("d1") Int(6382179) Eof)",
         .diags = "W syntax-error 3-7 unterminated char literal"},
        {.input = "#'a", .kinds = "Hash Int(97) Eof",
         .diags = "W syntax-error 1-3 unterminated char literal"},
        // The first operand of a data or equate statement is a value too,
        // with or without a label; after other words it may be a comment.
        {.input = "\tdc.b\t'abc", .kinds = R"(Ident("dc.b") Int(6382179) Eof)",
         .diags = "E syntax-error 6-10 unterminated char literal"},
        {.input = "x:\tDC.W 'ab", .kinds = R"(Ident("x") Colon Ident("DC.W") Int(24930) Eof)",
         .diags = "E syntax-error 8-11 unterminated char literal"},
        {.input = "x .byte 'hello", .kinds = R"(Ident("x") Dot Ident("byte") Str("") Eof)",
         .diags = "E syntax-error 8-14 unterminated char literal"},
        {.input = "\tnop 'ab", .kinds = R"(Ident("nop") Int(24930) Eof)",
         .diags = "W syntax-error 5-8 unterminated char literal"},
        {.input = "\tdc.b\t1 'ab", .kinds = R"(Ident("dc.b") Int(1) Int(24930) Eof)",
         .diags = "W syntax-error 8-11 unterminated char literal"},
        {.input = "\"a\"\"b\"", .kinds = R"(Str("a\"\"b") Eof)"},
        {.input = "\"x\ny\"", .kinds = R"(Str("x\ny") Eof)"},
        {.input = "\"abc", .kinds = R"(Str("") Eof)",
         .diags = "E syntax-error 0-4 unterminated string literal", .spans = "0-4 4-4"},
        {.input = "\"a\\\"b\"", .kinds = R"(Str("a\\") Ident("b") Str("") Eof)",
         .diags = "E syntax-error 5-6 unterminated string literal"},
        {.input = "\"a\\\"b\"", .kinds = R"(Str("a\\\"b") Eof)", .mode = madmac_mode},
        {.input = "'\\n'", .kinds = "Int(10) Eof", .mode = madmac_mode},
        {.input = "'\\''", .kinds = "Int(39) Eof", .mode = madmac_mode},
        {.input = "'\\q'", .kinds = "Int(23665) Eof",
         .diags = "W syntax-error 0-4 unknown electric backslash escape", .mode = madmac_mode},
        {.input = "'\\q\nx", .kinds = R"(Int(23665) Newline Ident("x") Eof)",
         .diags = "W syntax-error 0-3 unknown electric backslash escape; "
                  "E syntax-error 0-3 unterminated char literal",
         .mode = madmac_mode},
        {.input = "'\\n'", .kinds = "Int(23662) Eof"},
        // Raw bytes carried by the text codec count as one byte each.
        {.input = "'\xEE\x80\x80\xEE\x82\x80'", .kinds = "Int(128) Eof"},
        {.input = "'\xEE\x80\x80\xEE\x83\xBF!'", .kinds = "Int(65313) Eof"},
    };
    run_cases(cases);
}

// Line structure and operators. CR LF is one Newline two bytes wide, and a lone CR counts as a
// line end too. Comment text produces no token, but the line end after it does. A NUL or 0x1A byte
// ends the source, with Eof placed at that byte. A backslash right before the line end joins the
// lines, so no Newline appears between a and b.
TEST(Lexer, LinesCommentsAndMacroForms) {
    // Position decides several readings. In Vasm an opening brace that starts a line hides the
    // rest of it, while later in the line it is a token; Genpc takes both braces as tokens. "//"
    // begins a comment after a space but is two slashes in "b//c". An exclamation mark inside
    // "x!y" belongs to the name, and alone it is Pipe. The NUL row needs the sv suffix, since a
    // plain literal converted to a view would stop at the NUL.
    const Case cases[] = {
        {.input = "", .kinds = "Eof", .spans = "0-0"},
        {.input = "a\r\nb", .kinds = R"(Ident("a") Newline Ident("b") Eof)",
         .spans = "0-1 1-3 3-4 4-4"},
        {.input = "a\rb\n", .kinds = R"(Ident("a") Newline Ident("b") Newline Eof)",
         .spans = "0-1 1-2 2-3 3-4 4-4"},
        {.input = "a ; c\nb", .kinds = R"(Ident("a") Newline Ident("b") Eof)"},
        {.input = "* c\n * d\na * b", .kinds = R"(Newline Newline Ident("a") Star Ident("b") Eof)"},
        {.input = "* c", .kinds = "Star Ident(\"c\") Eof", .mode = gas},
        {.input = "move.l d0,d1",
         .kinds = R"(Ident("move.l") Ident("d0") Comma Ident("d1") Eof)"},
        {.input = "a\0b"sv, .kinds = R"(Ident("a") Eof)", .spans = "0-1 1-1"},
        {.input = "a\x1a b", .kinds = R"(Ident("a") Eof)"},
        {.input = "\\", .kinds = "Backslash Eof"},
        {.input = "a\\\nb", .kinds = R"(Ident("a") Ident("b") Eof)"},
        {.input = "a\\\r\nb", .kinds = R"(Ident("a") Ident("b") Eof)"},
        {.input = "\\@ \\0 \\3 \\x", .kinds = R"(MacroAt MacroAt MacroArg(3) Backslash Ident("x") Eof)"},
        {.input = "<= << >= >> < > = ==",
         .kinds = "Le Shl Ge Shr LowByte HighWord Equal Equal Eof"},
        {.input = ", : # & ( ) + - [ ] ^ | ~ /",
         .kinds = "Comma Colon Hash Amp LParen RParen Plus Minus LBracket RBracket Caret Pipe "
                  "Tilde Slash Eof"},
        {.input = "a~b ~x a~1", .kinds = R"(Ident("a~b") Tilde Ident("x") Ident("a") Tilde Int(1) Eof)"},
        {.input = "x!y ! z", .kinds = R"(Ident("x!y") Pipe Ident("z") Eof)"},
        {.input = "{ x\na {", .kinds = R"(Newline Ident("a") LBrace Eof)"},
        {.input = "{ x }", .kinds = R"(LBrace Ident("x") RBrace Eof)", .mode = genpc},
        {.input = "a // c\nb//c", .kinds = R"(Ident("a") Newline Ident("b") Slash Slash Ident("c") Eof)"},
        {.input = "a /* c", .kinds = R"(Ident("a") Slash Star Ident("c") Eof)"},
    };
    run_cases(cases);
}

// In Gas a hash opening a line normally hides the line. The exception tested here is an include,
// in either letter case, of a quoted path such as "x.s", which must reach the parser as tokens. An
// angle-bracket path, a ".h" path, an unclosed path and a line marker are all dropped. A hash
// later in the line is an ordinary token.
TEST(Lexer, DialectCommentAndTokenForms) {
    const Case cases[] = {
        {.input = "#include \"x.s\"", .kinds = R"(Hash Ident("include") Str("x.s") Eof)",
         .mode = gas},
        {.input = "  # INCLUDE 'Y.INC'\n", .kinds = R"(Hash Ident("INCLUDE") Str("Y.INC") Newline Eof)",
         .mode = gas},
        {.input = "#include <stdio.h>\nx", .kinds = R"(Newline Ident("x") Eof)", .mode = gas},
        {.input = "#include \"x.h\"", .kinds = "Eof", .mode = gas},
        {.input = "#include \"x.s", .kinds = "Eof", .mode = gas},
        // The closing quote of the path must be on the directive's line.
        {.input = "#include \"a\nb \"x.s\"", .kinds = R"(Newline Ident("b") Str("x.s") Eof)",
         .mode = gas},
        {.input = "# 12 \"file.c\"", .kinds = "Eof", .mode = gas},
        {.input = "x #1", .kinds = R"(Ident("x") Hash Int(1) Eof)", .mode = gas},
        {.input = "a | c\nb", .kinds = R"(Ident("a") Newline Ident("b") Eof)", .mode = gas},
        {.input = "/* x\n y */ a", .kinds = R"(Ident("a") Eof)", .mode = gas},
        {.input = "a /* open\nb", .kinds = R"(Ident("a") Eof)",
         .diags = "E syntax-error 2-11 unterminated block comment", .mode = gas},
        {.input = "move $1,d0 # c", .kinds = R"(Ident("move") Hash Int(1) Comma Ident("d0") Eof)",
         .mode = mwc},
        {.input = "a / b", .kinds = R"(Ident("a") Eof)", .mode = mwc},
        {.input = "0x1F", .kinds = "Int(31) Eof", .mode = mwc},
        {.input = "!x\ny !z", .kinds = R"(LineOptSuppress Ident("x") Newline Ident("y") Pipe Ident("z") Eof)",
         .mode = madmac_mode},
        {.input = "? a?b \\abc \\1",
         .kinds = R"(Question Ident("a?b") Ident("\\abc") MacroArg(1) Eof)", .mode = assempro},
        {.input = "?a", .kinds = R"(Ident("?a") Eof)"},
    };
    run_cases(cases);
}

// A stray character yields no token, and the tokens around it are unaffected; only the report
// depends on the mode.
TEST(Lexer, UnexpectedCharacters) {
    const std::string_view message =
        "unexpected character '`'; if this is an assignment, use 'label EQU expr' or "
        "'label = expr'";
    const std::string strict_error = "E syntax-error 2-3 " + std::string(message);
    const std::string heuristic_warning = "W parser-heuristic 2-3 " + std::string(message);
    const std::string non_ascii =
        "non-ASCII byte in source; if this is a comment, use ASCII only in strict mode";
    // The two-byte UTF-8 letter in the input is reported once per byte, hence the adjacent spans
    // 1-2 and 2-3.
    const std::string two_non_ascii =
        "W parser-heuristic 1-2 " + non_ascii + "; W parser-heuristic 2-3 " + non_ascii;
    // The first five rows lex one text in different modes: strict Vasm gives an error, default
    // Vasm is silent, raised heuristics give a warning, and Gas is silent even when strict.
    // Control bytes are errors without strict mode as well. Non-ASCII bytes inside a name stay
    // part of it and raise no report here, unlike the same bytes standing alone.
    const Case cases[] = {
        {.input = "a `b", .kinds = R"(Ident("a") Ident("b") Eof)", .diags = strict_error,
         .spans = "0-1 3-4 4-4", .mode = strict_vasm},
        {.input = "a `b", .kinds = R"(Ident("a") Ident("b") Eof)", .mode = vasm},
        {.input = "a `b", .kinds = R"(Ident("a") Ident("b") Eof)", .diags = heuristic_warning,
         .mode = vasm, .heuristics = true},
        {.input = "a `b", .kinds = R"(Ident("a") Ident("b") Eof)", .mode = gas},
        {.input = "a `b", .kinds = R"(Ident("a") Ident("b") Eof)", .mode = strict_gas},
        // Control bytes are quoted escaped, as token dumps show them.
        {.input = "\x01", .kinds = "Eof",
         .diags = "E syntax-error 0-1 unexpected character '\\u{1}'; if this is an assignment, "
                  "use 'label EQU expr' or 'label = expr'"},
        {.input = "\x7f", .kinds = "Eof",
         .diags = "E syntax-error 0-1 unexpected character '\\u{7f}'; if this is an assignment, "
                  "use 'label EQU expr' or 'label = expr'"},
        {.input = "% 1", .kinds = "Int(1) Eof", .mode = gas},
        {.input = " \xC3\xA9", .kinds = "Eof",
         .diags = two_non_ascii,
         .heuristics = true},
        {.input = "a\xC3\xA9 b", .kinds = "Ident(\"a\xC3\xA9\") Ident(\"b\") Eof"},
    };
    run_cases(cases);
}

// The token list never reserves much more than it holds, for dense code and
// for a source that is nearly all comments alike.
TEST(Lexer, TokenListReservesAtMostHalfAgainWhatItHolds) {
    // Two extremes of tokens per source byte. A dense line gives eight tokens, its Newline
    // included, so 160,001 with Eof; a comment line gives just its Newline, so 20,001 in all. A
    // reservation guessed from the text size alone could suit one and be far off for the other.
    std::string dense;
    std::string sparse;
    for (int i = 0; i < 20000; ++i) {
        dense += "\tmove.l d0,(a0)+\n";
        sparse += "; a comment that holds no token at all, only words and more words\n";
    }
    for (const std::string* text : {&dense, &sparse}) {
        Diagnostics sink = default_diagnostics();
        LexerState state = new_lexer_state(*text, "t.s", flags_for(vasm));
        const std::vector<Token> tokens = tokenize(state, sink);
        SCOPED_TRACE(tokens.size());
        // For the sparse text the limit is 20,001 + 10,000 = 30,001 slots. The floor of 64 matters
        // only for lists much shorter than these.
        EXPECT_LE(tokens.capacity(), std::max<std::size_t>(64, tokens.size() + tokens.size() / 2));
    }
}

// Reading past the end is allowed and has no effect: each further call returns Eof with the same
// empty span at offset 1, the length of the text. A caller that looks ahead needs no check of its
// own.
TEST(Lexer, NextTokenKeepsAnsweringEofAtTheEnd) {
    Diagnostics sink = default_diagnostics();
    LexerState state = new_lexer_state("x", "t.s", flags_for(vasm));
    EXPECT_EQ(next_token(state, sink).kind, TokenKind::ident("x"));
    for (int i = 0; i < 3; ++i) {
        Token eof = next_token(state, sink);
        EXPECT_EQ(eof.kind, TokenKind(TokenTag::Eof));
        EXPECT_EQ(eof.start, 1u);
        EXPECT_EQ(eof.end, 1u);
    }
}

// Reading a line at a time into runs of slots gives the tokens and reports
// of single reads, whatever room each run has: a run may end inside a line.
TEST(Lexer, LineTokensAreTheSingleTokens) {
    struct LineTokensCase {
        const char* name;
        std::string text;
        Mode mode;
    };
    // The texts mix plain lines with ones that need fuller handling, and include line ends of each
    // style, an empty source and, under strict Vasm, input that produces reports, so the
    // comparison of records has something to compare.
    const std::vector<LineTokensCase> cases = {
        {"short path only", " move.l d0,d1\nlab: add.w #12,d3\n", vasm},
        {"full forms", " dc.b 'a',\"bc\",$1F,%101,1.5\n move.l (a0)+,-(a1) ; note\n", vasm},
        {"line ends and the end", "x\r\ny\rz\n\n\n w", vasm},
        {"blank and comment lines", "\n* star comment\n  \n ; semi\n nop\n", devpac},
        {"stray bytes and a bad number", " dc.l $10000000000000000\n `\n", strict_vasm},
        {"gas labels", "1: bra 1b\nx: .word 2\n", gas},
        {"empty", "", vasm},
        {"plain lines around a full one", "a:\n b d0,d1\n c $10\n d 12,(a0)+\n\n e\n", vasm},
    };
    for (const LineTokensCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference result comes from tokenize with its own state and sink, because lexing
        // advances the state and adds to the sink.
        Diagnostics single_sink = default_diagnostics();
        LexerState single = new_lexer_state(c.text, "t.s", flags_for(c.mode));
        const std::vector<Token> expected = tokenize(single, single_sink);
        // A room of 1 makes every token a separate read, small sizes cut lines at varying places,
        // and 64 is more than any of these lines needs, so there the line end stops the read.
        for (std::size_t room : {1, 2, 3, 5, 64}) {
            SCOPED_TRACE(room);
            Diagnostics sink = default_diagnostics();
            LexerState state = new_lexer_state(c.text, "t.s", flags_for(c.mode));
            std::vector<Token> tokens;
            for (;;) {
                // A fresh run for each read keeps tokens of an earlier read from being mistaken
                // for new ones.
                std::vector<Token> run(room);
                const std::size_t count = next_line_tokens(state, sink, run.data(), room);
                // At least one token per read is what lets the loop make progress and makes
                // tokens.back() valid below. The upper bound guards the copy from reading beyond
                // the run.
                ASSERT_GE(count, 1u);
                ASSERT_LE(count, room);
                tokens.insert(tokens.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(count));
                // Only the last token of a read may end a line.
                for (std::size_t i = 0; i + 1 < count; ++i) {
                    EXPECT_FALSE(run[i].kind.is(TokenTag::Newline) || run[i].kind.is(TokenTag::Eof));
                }
                if (tokens.back().kind.is(TokenTag::Eof)) {
                    break;
                }
            }
            // A length mismatch must stop here, since the loop below indexes both lists with the
            // same i.
            ASSERT_EQ(tokens.size(), expected.size());
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                EXPECT_EQ(tokens[i].kind, expected[i].kind) << "token " << i;
                EXPECT_EQ(tokens[i].start, expected[i].start) << "token " << i;
                EXPECT_EQ(tokens[i].end, expected[i].end) << "token " << i;
            }
            // Compares reports in order as well as content: splitting a line over several reads
            // must neither repeat nor lose one.
            EXPECT_EQ(sink.records, single_sink.records);
        }
    }
}

// Token texts are views into the source buffer, not copies, so the source has to outlive the
// tokens. The five tokens are the label, the colon, dc.b, the string and Eof; the loop takes the
// three that carry text.
TEST(Lexer, TokenTextsPointIntoTheSource) {
    const std::string source = "  label: dc.b \"text\"";
    Diagnostics sink = default_diagnostics();
    LexerState state = new_lexer_state(source, "t.s", flags_for(vasm));
    std::vector<Token> tokens = tokenize(state, sink);
    ASSERT_EQ(tokens.size(), 5u);
    for (const Token& token : {tokens[0], tokens[2], tokens[3]}) {
        std::string_view text = token.kind.text();
        // Checked with an assertion first, because the offsets below are cast to an unsigned type
        // and a pointer before the source would wrap to a huge value.
        ASSERT_GE(text.data(), source.data());
        EXPECT_LE(text.data() + text.size(), source.data() + source.size());
        EXPECT_GE(static_cast<std::size_t>(text.data() - source.data()), token.start);
        EXPECT_LE(static_cast<std::size_t>(text.data() - source.data()) + text.size(), token.end);
    }
    // The opening quote is at offset 14, so the string's text starts at 15: the quotes lie within
    // the token's span but not in its text.
    EXPECT_EQ(tokens[3].kind.text().data(), source.data() + 15);
}

// Takes the character after the backslash. A known one gives a single byte; an unknown one gives
// the backslash and the character, two bytes, with the unknown flag set. Matching is
// case-sensitive, so n is a line feed but N is unknown, and 0 is no escape either.
TEST(Escapes, EscapeCharValue) {
    struct Case {
        char after;
        std::string_view bytes;
        bool unknown;
    };
    const Case cases[] = {
        {'"', "\"", false},  {'\'', "'", false},   {'\\', "\\", false},
        {'b', "\x08", false}, {'e', "\x1b", false}, {'f', "\x0c", false},
        {'n', "\n", false},  {'r', "\r", false},   {'t', "\t", false},
        {'N', "\\N", true},  {'0', "\\0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        EscapeValue value = escape_char_value(c.after);
        EXPECT_EQ(value.view(), c.bytes);
        EXPECT_EQ(value.unknown, c.unknown);
    }
}

// Escapes are consumed in pairs from left to right: the six bytes a, backslash, t, b, backslash,
// backslash become four. An unknown pair is kept as written and sets the flag. A single backslash
// at the end is also kept, but doesn't count as an unknown escape.
TEST(Escapes, UnescapeString) {
    struct Case {
        std::string_view raw;
        std::string_view bytes;
        bool unknown;
    };
    const Case cases[] = {
        {"plain", "plain", false},
        {"a\\tb\\\\", "a\tb\\", false},
        {"x\\q", "x\\q", true},
        {"end\\", "end\\", false},
        {"\\\"\\'", "\"'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        UnescapedText text = unescape_string(c.raw);
        EXPECT_EQ(text.bytes, c.bytes);
        EXPECT_EQ(text.unknown_escape, c.unknown);
    }
}

}  // namespace
}  // namespace asm_core
