#include "asm-core/src/parse/direct_line.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/operation_word_facts.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::describe;
using testing_support::instruction_of;

// The bytes of a packed DC, whether it holds them or left its numbers in
// the text, read a few at a time as the final pass reads them.
std::vector<std::uint8_t> packed_bytes_of(const DataConstantsBody& data) {
    if (!data.items.is_written()) {
        const auto bytes = data.items.packed_bytes();
        return {bytes.begin(), bytes.end()};
    }
    const std::uint32_t width = m68k::op_size_bytes(data.size.value_or(m68k::OpSize::Word));
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4> piece;
    for (const char* items = data.items.written_items(); items != nullptr;) {
        const std::size_t count = read_written_number_items(items, width, piece);
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return bytes;
}

// A statement with everything the direct reading makes: kind, span, the
// instruction's name, size and each operand's form and span.
std::string statement_text(const Statement& statement) {
    std::string text = std::to_string(static_cast<int>(statement.kind())) + " [" +
                       std::to_string(statement.start) + "," + std::to_string(statement.end) + ")";
    const Label& label = statement.head();
    if (label.present()) {
        text += " label " + std::string(label.text) + "[" + std::to_string(label.start) + "," +
                std::to_string(label.end) + ") kind " + std::to_string(static_cast<int>(label.kind)) +
                " local " + std::to_string(label.local);
    }
    if (const auto* equate = body_payload<EquateBody>(statement.body)) {
        text += " equate " + std::to_string(equate->is_reg) + " " + std::string(equate->name()) +
                " = " + testing_support::tree(equate->value) + "[" +
                std::to_string(equate->value.span.start) + "," +
                std::to_string(equate->value.span.end) + ")";
    }
    if (const auto* data = body_payload<DataConstantsBody>(statement.body)) {
        text += " data" + testing_support::size_suffix(data->size);
        if (data->items.is_packed()) {
            text += " bytes";
            for (const std::uint8_t byte : packed_bytes_of(*data)) {
                text += " " + std::to_string(byte);
            }
        }
        for (const Expr& item : data->items) {
            text += " " + testing_support::tree(item) + "[" + std::to_string(item.span.start) +
                    "," + std::to_string(item.span.end) + ")";
        }
    }
    if (const InstructionFields* instruction = instruction_of(statement)) {
        text += " " + std::string(std::string_view(instruction->mnemonic)) +
                testing_support::size_suffix(instruction->size());
        for (const Operand& operand : instruction->operands) {
            text += " " + describe(operand) + "[" + std::to_string(operand.span.start) + "," +
                    std::to_string(operand.span.end) + ")";
        }
    }
    return text;
}

// The statements of a list and, after each block, those of its bodies,
// indented by their depth.
std::vector<std::string> statement_texts(const StatementList& statements) {
    std::vector<std::string> texts;
    std::vector<std::pair<const Statement*, std::size_t>> pending;
    for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
        pending.emplace_back(&*it, 0);
    }
    while (!pending.empty()) {
        const auto [statement, depth] = pending.back();
        pending.pop_back();
        texts.push_back(std::string(depth * 2, ' ') + statement_text(*statement));
        const auto lists = nested_statement_lists(statement->body);
        for (auto list = lists.rbegin(); list != lists.rend(); ++list) {
            if (*list == nullptr) {
                continue;
            }
            for (auto it = (*list)->rbegin(); it != (*list)->rend(); ++it) {
                pending.emplace_back(&*it, depth + 1);
            }
        }
    }
    return texts;
}

// A line parser over `text` in `dialect`, as the statement loop makes one.
Parser line_parser_over(const std::string& text, Dialect dialect, Diagnostics& lexer_sink) {
    const ParseOptions options = dialect_pass_profile(dialect);
    const SourceLexSettings settings = source_lex_settings(dialect, options);
    return new_line_parser(text, "t.s", settings.scan_flags, settings.parse_options, lexer_sink);
}

// A line parser over "\n" + `line`: its first line, held whole, is the
// empty one, so the cursor rests on the Newline before `line`.
struct HeldLine {
    std::string text;
    Diagnostics lexer_sink;
    Parser parser;

    HeldLine(std::string_view line, Dialect dialect)
        : text("\n" + std::string(line)), parser(line_parser_over(text, dialect, lexer_sink)) {
        // The leading line end lexed, as the statement loop has it before
        // it reads the lines after one directly.
        (void)peek_token_past_window(parser, 0);
    }
};

// Which lines are read directly: plain instructions with register,
// immediate, displacement and label operands; anything the token reading
// treats in any other way is left to it, untouched.
TEST(ParserDirectLine, TakesOnlyPlainInstructionLines) {
    // What is checked is the direct reading itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    struct Case {
        const char* line;
        bool taken;
    };
    const Case cases[] = {
        {"\tmove.l\td0,d1\n", true},
        {" nop\n", true},
        {" rts ; back\n", true},
        {"\tlea\t12(a0),a1\n", true},
        {"\tmove.w\t(a0)+,-(a7)\n", true},
        {"\tmove.w\t(a0), (a1)+ ;x\n", true},
        {"\tsub.l\t#1000,d5\n", true},
        {"\tbra\tloop\n", true},
        {"\tbeq.w\tL?12\n", true},
        {"\tjmp\t1024\n", true},
        {"\tmove.l\td0,d1", false},          // no line end
        {"\tmove.l\td0,d1\r\n", false},      // a carriage return
        {"\tmove.l\td0,d1 ;\r\n", false},    // also in a comment
        {"lab:\tnop\n", true},               // a label with a colon
        {"L?7: bra\tlab ;x\n", true},
        {"lab:\tmove.l\td0,d1", false},      // no line end
        {"lab::\tnop\n", false},             // a double colon
        {"lab:nop\n", false},                // no blank after the colon
        {"lab:\n", true},                    // a label alone
        {"lab:  ; x\n", true},
        {"L?7:\t\n", true},
        {"lab::\n", false},
        {".lab:\n", false},
        {"1$:\n", false},
        {"lab:", false},                     // no line end
        {"lab\tnop\n", false},               // no colon: the dialect judges it
        {"lab: :\tnop\n", false},
        {"lab~x:\tnop\n", false},
        {".lab:\tnop\n", false},             // a local label
        {"1$:\tnop\n", false},
        {"lab:\tds.w\t1\n", false},          // a directive after it
        {"lab:\tequ\t5\n", false},
        {"lab:\tmacname\td0\n", true},     // a macro call
        {"nop\n", false},                    // in column one
        {"e0\tequ\t5\n", true},              // an equate of a number
        {"E1 EQU 12 ; c\n", true},
        {"_e2\tEqu\t9999999999999999999\n", true},
        {"e3\tequ\t5 extra\n", false},
        {"e4\tequ\te0\n", false},
        {"e5\tequ\t-1\n", false},
        {"e6\tequ\t1+2\n", false},
        {"e7\tequ\t007\n", false},
        {"e8\tequ\n", false},
        {"bra\tequ\t4\n", false},            // a mnemonic
        {"rept\tequ\t2\n", false},           // a block word
        {"dc\tequ\t2\n", false},             // a directive
        {"fmove\tequ\t2\n", false},          // an FPU mnemonic
        {"sixteen_letters_\tequ\t2\n", true},
        {"seventeen_letters\tequ\t2\n", false},  // longer than a word is looked up
        {"e9.w\tequ\t3\n", false},
        {"e9.x1\tequ\t3\n", false},
        {"equ5\tequ\t3\n", false},
        {"e10\tequr\td0\n", false},
        {"e11\tset\t3\n", false},
        {"e12 = 3\n", false},
        {"e13\tequ.l\t3\n", false},
        {"\tmove.l\td0,d1 extra\n", false},  // a comment without ';'
        {"\tmove.l\td0,\n", false},
        {"\tmove.l\t,d0\n", false},
        {"\tmove.l\td0,,d1\n", false},
        {"\tmove.w\t#e0,d0\n", true},        // a label's value
        {"\tcmp.l\t#L?3 , d1 ;x\n", true},
        {"\tmove.l\t#pc,d0\n", false},
        {"\tmove.l\t#e0.w,d0\n", false},
        {"\tmove.l\t#e0+1,d0\n", false},
        {"\tmove.l\t# e0,d0\n", false},
        {"\tmove.l\t#e~0,d0\n", false},
        {"\tmove.l\t#.e0,d0\n", false},
        {"\tmove.l\t#$10,d0\n", false},      // not decimal
        {"\tmove.l\t#010,d0\n", false},      // a leading zero
        {"\tmove.l\t#1+2,d0\n", false},      // an expression
        {"\tmove.l\t#12345678901234567890,d0\n", false},
        {"\tmove.l\t#-5,d0\n", true},       // negative numbers
        {"\tlea\t-32768(a0),a1\n", true},
        {"\tmove.l\t-4,-8(a1)\n", true},
        {"\tmove.l\t#-e0,d0\n", false},
        {"\tmove.l\t#--5,d0\n", false},
        {"\tmove.l\t#- 5,d0\n", false},
        {"\tmove.l\t-$10,d0\n", false},
        {"\tmove.l\t-5-(a0),d0\n", false},
        {"\tmove.l\t-(a0)+,d0\n", false},
        {"\tmove.l\t-,d0\n", false},
        {"\tmove.l\t-010,d0\n", false},
        {"\tmove.l\t4(a0,d0),d1\n", false},  // an index
        {"\tmove.l\t(a0) +,d1\n", false},
        {"\tmove.l\t( a0),d1\n", false},
        {"\tmove.l\t(d0),d1\n", false},
        {"\tmove.l\t(sp)+,d1\n", true},      // sp names an address register in parentheses
        {"\tmove.l\tsp,d1\n", false},
        {"\tmove.l\tsr,d1\n", false},
        {"\tmove.l\tpc,d1\n", false},
        {"\tmove.l\tfp0,d1\n", false},
        {"\tmove.l\tSP,d1\n", false},
        {"\tmove.l\tFP7,d1\n", false},
        {"\tmove.l\tfp8,d1\n", true},        // a label
        {"\tmove.l\tVbr,d1\n", false},       // a control register
        {"\tmove.l\tx.w,d1\n", false},       // a sized address
        {"\tmove.l\tlong.L,d1\n", false},
        {"\tmove.l\tx~y,d1\n", false},
        {"\tmovem.l\td0-d3,-(a7)\n", false},
        {"\tds.w\t1\n", false},              // a directive
        {"\tdc.w\t1\n", true},               // data of numbers and names
        {"lab:\tdc.l\ts0,12 , L?3 ;x\n", true},
        {"\tDC\t7\n", true},
        {"\tdc.b\t255,name\n", true},
        {"\tdc.\t1\n", false},               // a size left to come
        {"\tdc.l\n", false},                 // no item
        {"\tdc.l\t1+2\n", false},            // an expression
        {"\tdc.l\t-1,lab,-2\n", true},
        {"\tdc.l\t-lab\n", false},
        {"\tdc.l\t$10\n", true},             // hex numbers
        {"\tdc.b\t$fF,$0 , 1 ;x\n", true},
        {"\tdc.b\t$ff\n", true},
        // Wider than a byte: left to the statement, which says so.
        {"\tdc.b\t$ffffffffffffffff\n", false},
        {"\tdc.b\t$1ffffffffffffffff\n", false},  // more than 64 bits
        {"\tdc.b\t$\n", false},
        {"\tdc.b\t$1_0\n", false},
        {"\tdc.b\t$1g\n", false},
        {"\tdc.b\t$1?\n", false},
        {"\tdc.b\t$0x10\n", false},
        {"\tdc.b\t$10$\n", false},
        {"\tdc.b\t$10:\n", false},
        {"\tdc.b\t$10,x\n", false},         // a name after hex
        {"\tdc.b\t'a'\n", false},            // a string
        {"\tdc.b\t\"ab\",0\n", false},
        {"\tdc.l\td0\n", false},             // a register name
        {"\tdc.l\tpc\n", false},
        {"\tdc.l\t#1\n", false},
        {"\tdc.l\t(a0)\n", false},
        {"\tdc.l\t4(a0)\n", false},
        {"\tdc.l\tname.w\n", false},
        {"\tdc.l\tname,\n", false},
        {"\tdc.l\t1 extra\n", false},
        {"\tdc.l\tequ 1\n", false},          // a definition of dc.l
        {"\tdc.l\tmacro\n", false},          // a macro named dc
        {"\tdb\t1\n", false},                // another spelling
        {"\tdc.w\t1,2,3,4,5\n", true},        // numbers: as many as the line holds
        {"\tdc.w\t1,2,3,4,x\n", false},       // more items than a line holds
        {"\trept\t3\n", false},
        {"\tmacname\td0\n", true},           // not a mnemonic: a macro call
        {"\taddm\t#7,d3,1\n", true},
        {"\tcopym\t2,12,label ;x\n", true},
        {"\tmacname.w\td0\n", true},
        {"\tmacname.\td0\n", false},        // a size left to come
        {"\tmacname\td0,\\1\n", false},
        {"\tmacname\t<d0>\n", false},
        {"\tmacname\tequ,d0\n", false},      // a definition of macname
        {"\tequ5\td0\n", false},
        {"\tfmove.x\tfp0,fp1\n", false},
        {"\tmove\tequ 5\n", false},
        {"\tmove.l\td0,d1,d2,d3,d4\n", false},
        {"\tmove.l\t\xC3\xA9,d1\n", false},
        {"\tmove.l\td0,d1 | gnu\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HeldLine held(c.line, Dialect::Devpac3);
        Parser& parser = held.parser;
        ASSERT_EQ(parser.cursor, 0u);
        ASSERT_EQ(parser.tokens.size(), 1u);
        const std::uint32_t lexer_pos = parser.line_lexer->pos;
        StatementList out;
        EXPECT_EQ(parse_direct_lines(parser, out), c.taken);
        if (c.taken) {
            ASSERT_EQ(out.size(), 1u);
            // The cursor rests on the line's own Newline, the lexer past it.
            ASSERT_EQ(parser.tokens.size(), 1u);
            const Token& newline = current_token(parser);
            EXPECT_TRUE(newline.kind.is(TokenTag::Newline));
            EXPECT_EQ(newline.end, out[0].end);
            EXPECT_EQ(parser.line_lexer->pos, newline.end);
        } else {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(parser.tokens.size(), 1u);
            EXPECT_EQ(parser.line_lexer->pos, lexer_pos);
        }
    }
}

// One call reads the whole run of plain lines, and stops at the first line
// that is not plain, leaving it and the state after the run's last line as
// reading that line alone would: the token reading then takes the next line.
TEST(ParserDirectLine, ReadsARunOfPlainLinesUpToOneThatIsNot) {
    // What is checked is the direct reading itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    HeldLine held("\tnop\nlab:\tmove.l\td0,d1\ne0\tequ\t5\n\tds.w\t1\n\tnop\n", Dialect::Devpac3);
    Parser& parser = held.parser;
    parser.register_alias_pending = true;
    parser.angle_scan_found = true;
    StatementList out;
    ASSERT_TRUE(parse_direct_lines(parser, out));
    ASSERT_EQ(statement_texts(out),
              (std::vector<std::string>{
                  "71 [2,6) nop",
                  "71 [6,24) label lab[6,9) kind 0 local 0 move.l D0[18,20) D1[21,23)",
                  "11 [24,33) equate 0 e0 = 5[31,32)",
              }));
    ASSERT_EQ(parser.tokens.size(), 1u);
    EXPECT_EQ(parser.cursor, 0u);
    const Token& newline = current_token(parser);
    EXPECT_TRUE(newline.kind.is(TokenTag::Newline));
    EXPECT_EQ(newline.start, 32u);
    EXPECT_EQ(parser.line_lexer->pos, 33u);
    EXPECT_FALSE(parser.register_alias_pending);
    EXPECT_FALSE(parser.angle_scan_found);
    EXPECT_TRUE(parser.line_lexer->at_line_start);

    // The directive line is not read again, nor anything after it.
    EXPECT_FALSE(parse_direct_lines(parser, out));
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(parser.line_lexer->pos, 33u);
}

// A new line parser has lexed nothing: its first lines are offered to the
// direct reading before any becomes tokens. A plain first line is read
// directly, with the run after it (a line of data of any length among
// them, never lexed), and any other is left to the tokens untouched.
TEST(ParserDirectLine, FirstLinesAreReadBeforeAnyIsLexed) {
    // What is checked is the direct reading itself: on whatever the environment says.
    const ShortcutOverride shortcuts_on(0);
    struct Case {
        const char* text;
        std::vector<std::string> statements;  // none: the first line is left
    };
    const Case cases[] = {
        {"\tnop\nlab:\tbra\tlab\n\tds.w\t1\n", {"71 [1,5) nop", "71 [5,18) label lab[5,8) kind 0 local 0 bra Abs(lab)[14,17)"}},
        {"e0\tequ\t5\n\tnop\n", {"11 [0,9) equate 0 e0 = 5[7,8)", "71 [10,14) nop"}},
        {"\tds.w\t1\n\tnop\n", {}},
        {"\tdc.l\tlab,5\n\tnop\n", {"2 [1,12) data.l lab[6,9) 5[10,11)", "71 [13,17) nop"}},
        {"\tdc.b\t1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n\tnop\n", {"2 [1,57) data.b bytes 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", "71 [58,62) nop"}},
        {"\tdc.w\t$1,$23,$123,$Ab ,$fFfF\n\tnop\n", {"2 [1,29) data.w bytes 0 1 0 35 1 35 0 171 255 255", "71 [30,34) nop"}},
        {"lab:\tmove.l\td0,d1\n\trept\t2\n\tnop\n\tendr\n", {"71 [0,18) label lab[0,3) kind 0 local 0 move.l D0[12,14) D1[15,17)"}},
        {"\trept\t2\n\tnop\n\tendr\n", {}},
        {"\tnop", {}},
        {"\tnop\r\n\tnop\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        Diagnostics lexer_sink;
        Parser parser = line_parser_over(text, Dialect::Devpac3, lexer_sink);
        ASSERT_EQ(parser.tokens.size(), 0u);
        StatementList out;
        EXPECT_EQ(parse_direct_first_lines(parser, out), !c.statements.empty());
        EXPECT_EQ(statement_texts(out), c.statements);
        if (c.statements.empty()) {
            EXPECT_EQ(parser.tokens.size(), 0u);
            EXPECT_EQ(parser.cursor, 0u);
            if (parser.line_lexer) {
                EXPECT_EQ(parser.line_lexer->pos, 0u);
            }
            continue;
        }
        // As after any run: only the Newline of the last line read is held.
        ASSERT_EQ(parser.tokens.size(), 1u);
        const Token& newline = current_token(parser);
        EXPECT_TRUE(newline.kind.is(TokenTag::Newline));
        EXPECT_EQ(newline.end, out.back().end);
        EXPECT_EQ(parser.line_lexer->pos, newline.end);
    }
}

// A label before a definition word names a value, not code; the direct
// reading notes every label it reads as code, as it refuses every word with
// a directive or block row, which each definition word has.
TEST(ParserDirectLine, DefinitionWordsAreNeverReadDirectly) {
    for (const std::string_view word : {"EQU", "set", "Equr", "MACRO", "opsyn", "SETSTR"}) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(is_definition_word(Token{TokenKind::ident(word), 0, 0}));
        const OperationWordFacts facts = find_operation_word_facts(word);
        EXPECT_TRUE(facts.tables.directive_row >= 0 || facts.tables.block_word);
        HeldLine held("p0:\t" + std::string(word) + "\td0\n", Dialect::Devpac3);
        StatementList out;
        EXPECT_FALSE(parse_direct_lines(held.parser, out));
    }
}

// Whatever the dialect, a text read through the line parser, where the
// direct reading takes what it can, gives the statements, operands, spans
// and reports of its whole token list.
TEST(ParserDirectLine, ReadsAsTheTokenReading) {
    const std::string text =
        "start:\tmove.l\td0,d1\n"
        "\tadd.w\td2,d3\n"
        "\tlea\t2(a0),a1\n"
        "\tmoveq\t#0,d4\n"
        "\tsub.l\t#1000,d5 ; a comment\n"
        "\tmove.w\t(a0)+,-(a1)\n"
        "\tmove.b\t(a2),r3\n"
        "\tmove.w\tD7,A3\n"
        "\tmove.w\td8,a9\n"
        "\tmove.w\tA0,_0\n"
        "\tbra\tstart\n"
        "\tbeq.w\tstart\n"
        "\tjsr\tfar\n"
        "\tjmp\t1024\n"
        "\tnop\n"
        "\n"
        "\trts\t;done\n"
        "\tmove.l\t#9223372036854775807,d0\n"
        "\tmove.l\t#9999999999999999999,d0\n"
        "\tmove\tfp,d0\n"
        "\tmove.l\ta0@,d0\n"
        "\tmove.l\t.loc,d0\n"
        "\tmove.l\tL?3,d0\n"
        "\tmovel\td0,d1\n"
        "\tmove.\td0,d1\n"
        "far:\tmove.l\t# 5,d0\n"
        "\tmove.l d0 , d1\n"
        "\tmove.l\td0,d1 * star\n"
        "\tmove.l\td0,d1 // slashes\n"
        "\tmove.l\t0(a0),4(a1)\n"
        "\tmove.l\t8(r9),d0\n"
        "\tclr.l\t-(a6)\n"
        "\tmove.l\t#-5,d0\n"
        "\tlea\t-12(a0),a1\n"
        "\tmove.w\t-32768(a2),-4(a3)\n"
        "\tmove.l\t-4,d0\n"
        "\tmove.l\t#-9223372036854775807,d0\n"
        "\tmove.l\t#-9999999999999999999,d0\n"
        "\tdc.w\t-1,start,-32768\n"
        "\tmacname\t-1,#-2,-3(a0)\n"
        "lone:\n"
        "lone2: ; a comment\n"
        "L?5:\n"
        "p0:\tmove.l\td0,d1\n"
        "p1:\tbra\tp0\n"
        "_p2: beq.w p1 ; a comment\n"
        "L?4:\tmove.w\t(a0)+,d7\n"
        "\tbra\tL?4\n"
        "L?4:\tnop\n"
        "p3:\tmacname\td0\n"
        "p4:\tdc.w\t1\n"
        "p5:\tequ\t7\n"
        "p6:\tmove.l\tp6,d0\n"
        "p7:\tmove.l\td0,d1 extra\n"
        "p8::\tnop\n"
        "p9:\trts\n"
        ".p10:\tnop\n"
        "\tif\tp7\n"
        "p11:\tmove.l\td1,d2\n"
        "\tendc\n"
        "move:\tnop\n"
        "d0:\tnop\n"
        "p12\tmove.l\td0,d1\n"
        "p13:\tlea\t4(a1),a1\n"
        "\tmove.w\t#p13,d0\n"
        "p14:\tcmp.l\t#L?4 ,d0 ; c\n"
        "\tmove.l\t#d0,d1\n"
        "\tmove.l\t#sp,d1\n"
        "\tmove.l\t#PC,d1\n"
        "\tmove.l\t#move,d1\n"
        "\tmove.l\t#a0@,d1\n"
        "\tmove.l\t#equ,d1\n"
        "\tmove.l\t#x\\@,d1\n"
        "\tmove.l\t#p14.w,d1\n"
        "\tmove.l\t#p14.b,d1\n"
        "\tmove.l\td0,d1\n"
        "addm\tmacro\n"
        "\tadd.l\t\\1,\\2\n"
        "\tendm\n"
        "e0\tequ\t3\n"
        "s0:\taddm\td0,d3,1\n"
        "\taddm\t#5,d1,e0\n"
        "\tcopym\t2,12,(a0)+\n"
        "\trept\t3\n"
        "\tmove.w\t(a0)+,(a1)+\n"
        "\tendr\n"
        "\tmoveq\t#1,d4\n"
        "\tdc.l\ts0\n"
        "\tdc.l\ts0,5 , L?4 ; c\n"
        "p15:\tdc.b\t255,0\n"
        "\tdc.b\t$12,$ff,300,$FfFf,1,2,3,4,5\n"
        "p16:\tdc.w\t$12345,1 , 2 ; c\n"
        "\tdc.l\t$deadbeef,$123456789\n"
        "\tdc.l\t$10,1,2,3,4,x\n"
        "\tdc.b\t$1g\n"
        "\tDC\tmove\n"
        "\tdc\t12\n"
        "\tdc.s\t1\n"
        "\tdc.\t1\n"
        "\tdc.l\td0\n"
        "\tdc.l\t.loc\n"
        "\tdc.l\tpc\n"
        "\tdc.w\t9999999999999999999\n"
        "\tdc.l\tequ\t1\n"
        "\tdc.b\t'ab',1\n"
        "\tdc.l\t@@x\n"
        "\tdc.l\ts0.w\n"
        "d1:\tdc.w\td1\n"
        "s1:\tadd.l\td0,d1\n"
        "e1\tequ\t4\n"
        "s2:\tnop\n"
        "E2 EQU 12 ; c\n"
        "e3\tequ\t9999999999999999999\n"
        "\tmove.w\t#e3,d0\n"
        "e4\tequ\t5 extra\n"
        "e5\tequ\te0\n"
        "bra\tequ\t4\n"
        "rept\tequ\t2\n"
        "e6.w\tequ\t3\n"
        "equ5\tequ\t3\n"
        "e7\tset\t3\n"
        "e8\tequ\n"
        "d0\tequ\t1\n"
        "move\tequ\t1\n"
        "addm\tequ\t1\n"
        "\tifd\te3\n"
        "e9\tequ\t3\n"
        "\tendc\n"
        "e9\tequ\t4\n"
        "s4:\tnop\n"
        ".s5:\tnop\n"
        "e10\tequ\t5\n"
        ".s6:\tnop\n"
        "\tunknown\tequ,d0\n"
        "\tmove.l\td0,d1\n"
        "\tif\t1\n"
        "\tnop\n"
        "\tendc\n"
        "\tnop\n"
        "s3:\n"
        "\tnop\n"
        "\tdc.w\t1 extra\n"
        "\tnop\n"
        "\tinclude\tnone.s\n"
        "\tnop\n"
        // Repeat bodies, whose plain lines are read directly too: labels,
        // equates, blank and comment lines, nesting, and counts that make
        // the body dead or uncertain.
        "\trept\t2\n"
        "r0:\tmove.w\t(a0)+,(a1)+\n"
        "\tdc.l\tr0\n"
        "\n"
        "\tadd.w\td0,d1\n"
        "; a comment line\n"
        "e11\tequ\t6\n"
        "\tdc.w\t1\n"
        "\tmove.w\t#e11,d0\n"
        "\trept\t3\n"
        "r1:\tnop\n"
        "\tendr\n"
        "\tbra\tr1\n"
        "\tendr\n"
        "\trept\t0\n"
        "r2:\tnop\n"
        "e12\tequ\t7\n"
        "\tendr\n"
        "\trept\tunknown\n"
        "r3:\tnop\n"
        "e13\tequ\t8\n"
        "r7:\tdc.l\tr7,e13\n"
        "\tmove.l\tr3,d0\n"
        "\tendr\n"
        "\trept\t1\n"
        "\tnop\n"
        "\tendr\textra\n"
        "\tirp\treg,d0,d1\n"
        "\tmove.l\treg,d2\n"
        "r4:\tclr.l\treg\n"
        "\tendr\n"
        "r5:\tnop\n"
        "addr\tmacro\n"
        "\trept\t2\n"
        "r6:\tmove.l\td0,d1\n"
        "r8:\tdc.l\tr6\n"
        "\tendr\n"
        "\tendm\n"
        "\trept\t2\n"
        "\tnop\n";
    const Dialect dialects[] = {Dialect::Vasm,  Dialect::Devpac3,   Dialect::Gas,
                                Dialect::Madmac, Dialect::TurboAsm, Dialect::Mri,
                                Dialect::Genpc, Dialect::Easyrider, Dialect::Seka};
    for (const Dialect dialect : dialects) {
        SCOPED_TRACE(static_cast<int>(dialect));
        const ParseOptions options = dialect_pass_profile(dialect);
        const SourceLexSettings settings = source_lex_settings(dialect, options);

        Diagnostics whole_sink;
        LexerState state = new_lexer_state(text, "t.s", settings.scan_flags);
        std::vector<Token> tokens = tokenize(state, whole_sink);
        const DefinitionTable whole_definitions = new_definition_table();
        ParsedStatements whole = parse_statements(
            new_parser_with_context(std::move(tokens), "t.s", text, settings.parse_options, {},
                                    nullptr, whole_definitions),
            whole_sink);

        Diagnostics line_sink;
        const DefinitionTable line_definitions = new_definition_table();
        ParsedStatements lined = parse_source_text(dialect, options, text, "t.s", line_definitions,
                                                   std::nullopt, line_sink);

        EXPECT_EQ(described(line_sink), described(whole_sink));
        EXPECT_EQ(statement_texts(lined.statements), statement_texts(whole.statements));
        // The values the parse came to know, which later lines may read.
        EXPECT_EQ(definition_writes(line_definitions), definition_writes(whole_definitions));
        for (const std::string_view name :
             {"e0", "E2", "e3", "e9", "e10", "d0", "move", "addm", "e11", "e12", "e13"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(find_number_definition(*lock_definitions(line_definitions), name, ""),
                      find_number_definition(*lock_definitions(whole_definitions), name, ""));
        }
    }
}

// The operands of a call line read again from its text, whole or as spans
// alone, are the records the direct reading makes of the same line (each
// line is one it reads); the span reading takes only forms whose records
// hold their text as written.
TEST(ParserDirectLine, ReadsCallOperandsAgainAsTheDirectReading) {
    struct Case {
        std::string_view line;
        bool spans;  // read_spans takes the line
    };
    const Case cases[] = {
        {"\tmm\td0,d3,1\n", true},
        {"s0:\tmm\t#0,A7,label\n", true},
        {"\tmm\t0,10,2 ; a comment\n", true},
        {"\tmm.w\t(a0)+ , -(a1),4(a2),(A3)\n", true},
        {"lab:\tmm\t#name,other_name\n", true},
        {"\tmm\t#-5,-12(a0),-4\n", true},
        {"\tmm\t(sp),d1\n", false},
        {"\tmm\tr3,d1\n", false},
        {"\tmm\td1,a8x,-(sp)\n", false},
        {"\tmm\t8(sp),d1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = "\n" + std::string(c.line);
        Diagnostics sink;
        const ParsedStatements parsed =
            parse_source_text(Dialect::Devpac3, dialect_pass_profile(Dialect::Devpac3), text,
                              "t.s", new_definition_table(), std::nullopt, sink);
        ASSERT_EQ(parsed.statements.size(), 1u);
        const Statement& statement = parsed.statements.front();
        const InstructionFields* fields = instruction_of(statement);
        ASSERT_NE(fields, nullptr);
        ASSERT_FALSE(fields->operands.empty());

        TextOperands whole;
        ASSERT_TRUE(whole.read(text, statement.start, statement.end));
        ASSERT_EQ(whole.view().size(), fields->operands.size());
        for (std::size_t i = 0; i < fields->operands.size(); ++i) {
            const Operand& made = fields->operands[i];
            const Operand& read = whole.view()[i];
            EXPECT_EQ(describe(read), describe(made));
            EXPECT_EQ(read.span, made.span);
        }

        TextOperands spans;
        ASSERT_EQ(spans.read_spans(text, statement.start, statement.end), c.spans);
        if (c.spans) {
            ASSERT_EQ(spans.view().size(), fields->operands.size());
            for (std::size_t i = 0; i < fields->operands.size(); ++i) {
                EXPECT_EQ(spans.view()[i].kind(), OperandKind::Empty);
                EXPECT_EQ(spans.view()[i].span, fields->operands[i].span);
            }
        } else {
            EXPECT_TRUE(spans.view().empty());
        }
    }
}

// Calls of a macro the source defined before them keep their operands in
// the text; they assemble as the same calls read in a block, whose lines
// keep theirs, on the span road and on the road that reads the records
// again (forms the span road leaves, and an EQUR name defined after them,
// which the final pass knows).
TEST(ParserDirectLine, CallsThatKeepOperandsInTheTextAssembleAlike) {
    const std::string macro = "\ttext\nmm\tmacro\n\tmove.l\t\\1,\\2\n\tdc.w\t\\3\n\tendm\n";
    const std::string_view calls[] = {
        "\tmm\td0,d3,1\n",
        "s0:\tmm\t#5,A7,s0\n",
        "\tmm\t(a0)+,-(a1),2 ; note\n",
        "\tmm\t4(a2),(A3),7\n",
        "\tmm\t(sp),r3,9\n",
        "\tmm\td1,sp,3\n",
        "\tmm\tfar,d2,undefined\n",
    };
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    for (const std::string_view after : {std::string_view(), std::string_view("rx\tequr\ta6\n")}) {
        for (const std::string_view call : calls) {
            SCOPED_TRACE(std::string(call) + std::string(after));
            const std::string tail = "\tnop\nfar:\tnop\n" + std::string(after);
            const std::string top = macro + std::string(call) + tail;
            const std::string block =
                macro + "\trept\t1\n" + std::string(call) + "\tendr\n" + tail;
            const auto top_bytes = assemble_to_bytes_in_memory(top, "t.s", options);
            const auto block_bytes = assemble_to_bytes_in_memory(block, "t.s", options);
            ASSERT_EQ(top_bytes.has_value(), block_bytes.has_value());
            if (top_bytes) {
                EXPECT_EQ(*top_bytes, *block_bytes);
                EXPECT_FALSE(top_bytes->empty());
            } else {
                ASSERT_EQ(top_bytes.error().diagnostics.size(),
                          block_bytes.error().diagnostics.size());
                for (std::size_t i = 0; i < top_bytes.error().diagnostics.size(); ++i) {
                    EXPECT_EQ(top_bytes.error().diagnostics[i].message,
                              block_bytes.error().diagnostics[i].message);
                }
            }
        }
    }
}

// DC lines of plain numbers read from the source leave them in its text;
// the passes read them again, a piece at a time, into the bytes the items
// stand for: each width, hex and decimal, blanks and comments, and lines
// longer than a piece.
TEST(ParserDirectLine, NumbersLeftInTheTextMakeTheirBytes) {
    const ShortcutOverride shortcuts_on(0);
    struct Case {
        std::string source;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"\tdc.b\t$12,$ff,300,1\n", {0x12, 0xFF, 0x2C, 0x01}},
        {"\tdc.w\t$12345 , 7 ; c\n", {0x23, 0x45, 0x00, 0x07}},
        {"\tdc.l\t$deadbeef,$123456789\n", {0xDE, 0xAD, 0xBE, 0xEF, 0x23, 0x45, 0x67, 0x89}},
        {"\tdc\t$FfFf\n", {0xFF, 0xFF}},
        // One, two and three digits: two are read apart from the others.
        {"\tdc.w\t$1,$23,$123,$Ab\n", {0x00, 0x01, 0x00, 0x23, 0x01, 0x23, 0x00, 0xAB}},
        {"x:\tdc.b\t1,2\n\tnop\n", {0x01, 0x02, 0x4E, 0x71}},
        {"\tdc.b\t9999999999999999999\n", {0xFF}},
        // Bytes as a disassembly writes them, "$hh" with a comma straight
        // after, are read apart from the others; a blank, one digit, a
        // name or the last item takes the common reading.
        {"\tdc.b\t$12,$3a, $B4 ,$5,$c6,$7d;c\n", {0x12, 0x3A, 0xB4, 0x05, 0xC6, 0x7D}},
        {"x\tequ\t5\n\tdc.b\t$12,$34,x,$56\n", {0x12, 0x34, 0x05, 0x56}},
    };
    // 300 such bytes on one line, longer than a piece.
    {
        Case line{"\tdc.b\t", {}};
        for (std::uint32_t i = 0; i < 300; ++i) {
            line.source += fmt::format("{}${:02x}", i == 0 ? "" : ",", i * 7 % 256);
            line.bytes.push_back(static_cast<std::uint8_t>(i * 7 % 256));
        }
        line.source += "\n";
        cases.push_back(std::move(line));
    }
    // Lines of 300 items each way: 300, 600 and 1,200 bytes.
    for (const std::uint32_t width : {1u, 2u, 4u}) {
        Case line{width == 1 ? "\tdc.b\t" : width == 2 ? "\tdc.w\t" : "\tdc.l\t", {}};
        for (std::uint32_t i = 0; i < 300; ++i) {
            const std::uint32_t value = i * 0x01010101u + 0x00F00000u;
            line.source += (i == 0 ? "" : i % 2 == 0 ? "," : " , ") +
                           (i % 3 == 0 ? std::to_string(value) : fmt::format("${:x}", value));
            for (std::uint32_t k = width; k-- > 0;) {
                line.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
            }
        }
        line.source += "\n";
        cases.push_back(std::move(line));
    }
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 40));
        const auto bytes = assemble_to_bytes_in_memory("\ttext\n" + c.source, "t.s", options);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.bytes);
    }
}

// A list large enough to be offered large pages as it fills stops its runs
// of directly read lines where it looks at its next page, and goes on from
// the line end it holds: the statements are those of runs read through.
TEST(ParserDirectLine, RunsStoppedAtTheListsPagesReadAlike) {
    std::string text;
    // Room for more than four large pages of statements.
    for (int line = 0; line < 160000; ++line) {
        if (line % 997 == 0) {
            text += "\tds.w\t1\n";  // read by the tokens
        } else if (line % 3 == 0) {
            text += fmt::format("l{}:\tmove.l\td{},d1\n", line, line % 8);
        } else {
            text += fmt::format("\tdc.b\t{},2,3\n", line % 256);
        }
    }
    const auto parsed = [&text](ShortcutSet off) {
        const ShortcutOverride shortcuts(off);
        Diagnostics sink;
        const DefinitionTable definitions = new_definition_table();
        ParsedStatements result =
            parse_source_text(Dialect::Devpac3, dialect_pass_profile(Dialect::Devpac3), text,
                              "t.s", definitions, std::nullopt, sink);
        EXPECT_TRUE(sink.records.empty());
        return statement_texts(result.statements);
    };
    const std::vector<std::string> paged = parsed(0);
    const std::vector<std::string> whole = parsed(shortcut_bit(Shortcut::LargePages));
    ASSERT_EQ(paged.size(), 160000u);
    EXPECT_EQ(paged, whole);
    const std::size_t last_data = text.rfind("dc.b\t254,2,3\n");
    EXPECT_EQ(paged[159998], fmt::format("2 [{},{}) data.b bytes 254 2 3", last_data,
                                         last_data + 13));
}

}  // namespace
}  // namespace asm_core
