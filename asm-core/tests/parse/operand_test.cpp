/*
 * Checks how the parser turns operand text into an operand, an index register or a register
 * number. Most tests are tables of OperandCase rows: the source text, the expected description of
 * the operand, the spelling it covers, the text left unread and, where it matters, the dialect.
 * The other tests lex a text themselves, prepare aliases or definitions on that parser where
 * needed, call the reader and compare its result with the remaining text and the diagnostics. A
 * row therefore fixes both the reading and the point where it stops, from which parsing goes on.
 */
#include "asm-core/src/parse/operand.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::describe;
using testing_support::described;
using testing_support::lex_text;
using testing_support::read_operand;
using testing_support::rest_of;
using testing_support::OperandCase;

// Register numbers run from 0 to 15 with the address registers in the upper half, so r12 is A4 (12
// - 8). The list mask uses the same numbering: ptr stands for A3, bit 11, and d0 is bit 0, which
// together make 0801. A pair needs two registers of one kind, so d1:fp2 stops after d1.
TEST(ParseOperand, NamesRegistersAndSizes) {
    // The masks of the FPU control registers combine: fpcr/fpiar gives 5, and adding fpsr gives 7,
    // so fpsr counts 2. A word after the slash that is no such register is left unread together
    // with the slash. A size suffix must touch its address, so `label .w` leaves the suffix
    // behind. `4.b` consumes the suffix without recording a size, while `label.b` is read as one
    // name.
    const OperandCase cases[] = {
        {"d3,d4", "D3", "d3", ",d4"},
        {"R3", "D3", "R3", ""},
        {"r12", "A4", "r12", ""},
        {"a7", "A7", "a7", ""},
        {"sp", "SP", "sp", ""},
        // The frame pointer exists only in GNU and MRI syntax.
        {"fp", "Abs(fp)", "fp", ""},
        {"fp", "A6", "fp", "", Dialect::Gas},
        {"fp", "A6", "fp", "", Dialect::Mri},
        {"d1:d2", "D1:D2", "d1:d2", ""},
        {"d1:fp2", "D1", "d1", ":fp2"},
        {"fp0:fp1", "FP0:FP1", "fp0:fp1", ""},
        {"fp7", "FP7", "fp7", ""},
        {"usp", "Special(usp)", "usp", ""},
        {"VBR", "Special(VBR)", "VBR", ""},
        {"fpcr/fpiar,d0", "FpCtl(5)", "fpcr/fpiar", ",d0"},
        {"fpiar\\fpsr/fpcr", "FpCtl(7)", "fpiar\\fpsr/fpcr", ""},
        {"fpcr", "Special(fpcr)", "fpcr", ""},
        // Repeating the one name adds nothing: still a special register.
        {"fpcr/fpcr", "Special(fpcr)", "fpcr/fpcr", ""},
        {"fpsr/x", "Special(fpsr)", "fpsr", "/x"},
        // pc alone is the current location, not a register.
        {"pc", "Abs(Pc)", "pc", ""},
        // Register aliases.
        {"ptr", "A3", "ptr", ""},
        {"PTR", "A3", "PTR", ""},
        {"cnt", "D5", "cnt", ""},
        {"cnt:d2", "D5:D2", "cnt:d2", ""},
        {"d1:cnt", "D1:D5", "d1:cnt", ""},
        {"ptr/d0", "List(0801)", "ptr/d0", ""},
        // Size suffixes of absolute addresses.
        {"label.w", "Abs.w(label)", "label.w", ""},
        {"label.L", "Abs.l(label)", "label.L", ""},
        {"label", "Abs(label)", "label", ""},
        {"label.b", "Abs(label.b)", "label.b", ""},
        {"$4.w,d0", "Abs.w(4)", "$4.w", ",d0"},
        {"4.b", "Abs(4)", "4.b", ""},
        {"label .w", "Abs(label)", "label", ".w"},
        // Immediates, MAC shifts and placeholders.
        {"#4,d0", "#4", "#4", ",d0"},
        {"#-x", "#Neg(x)", "#-x", ""},
        {"<<", "<<", "<<", ""},
        {">>,d0", ">>", ">>", ",d0"},
        {"-(a0)", "-(A0)", "-(a0)", ""},
        {"-(sp),d0", "-(A7)", "-(sp)", ",d0"},
        {"-(ptr", "-(A3)", "-(ptr", ""},
        {"-(x)", "Abs(Neg(x))", "-(x)", ""},
        {"\\1+,d0", "(A0)+", "\\1+", ",d0"},
    };
    for (const OperandCase& c : cases) {
        testing_support::check_operand(c);
    }
}

// An index without a size is a word, and base and index may come in either order: 8(d1,a0) gives
// the same operand as 8(a0,d1). A scale that is a name is kept as an expression, shown in square
// brackets, and an index name that is no register is kept behind a question mark. The MIT form
// with only an index gets the displacement 0. When the parentheses hold no register, as in 8(x),
// the operand ends before them.
TEST(ParseOperand, DisplacementFirstAndMitForms) {
    const OperandCase cases[] = {
        {"label(pc)", "(label,PC)", "label(pc)", ""},
        {"label(pc,d0.w),d1", "(label,PC,D0.w)", "label(pc,d0.w)", ",d1"},
        {"label(pc).w", "(label,PC)", "label(pc).w", ""},
        {"8(a0)", "(8,A0)", "8(a0)", ""},
        {"8(a0,d1.l*4)", "(8,A0,D1.l*4)", "8(a0,d1.l*4)", ""},
        {"8(a0,d1*SCALE)", "(8,A0,D1.w*[SCALE])", "8(a0,d1*SCALE)", ""},
        {"8(a0,d1)", "(8,A0,D1.w)", "8(a0,d1)", ""},
        {"8(d1,a0)", "(8,A0,D1.w)", "8(d1,a0)", ""},
        {"8(d1.l,ptr)", "(8,A3,D1.l)", "8(d1.l,ptr)", ""},
        {"8(a0,x)", "(8,A0,?x.w)", "8(a0,x)", ""},
        {"-4(sp)", "(Neg(4),A7)", "-4(sp)", ""},
        {"8(x)", "Abs(8)", "8", "(x)"},
        {"a6@(8)", "(8,A6)", "a6@(8)", "", Dialect::Gas},
        {"a0@(d1:l:4)", "(0,A0,D1.l*4)", "a0@(d1:l:4)", "", Dialect::Gas},
        {"a0@(a1:w)", "(0,A0,A1.w)", "a0@(a1:w)", "", Dialect::Gas},
        {"a0@(x:b)", "(0,A0,?x.b)", "a0@(x:b)", "", Dialect::Gas},
        {"a0@", "(A0)", "a0@", "", Dialect::Gas},
        {"sp@+,d0", "(A7)+", "sp@+", ",d0", Dialect::Gas},
        {"a1@-", "-(A1)", "a1@-", "", Dialect::Gas},
        {"foo@", "Abs(foo@)", "foo@", "", Dialect::Gas},
        // Without GNU syntax the '@' is part of a name.
        {"a0@", "Abs(a0@)", "a0@", ""},
    };
    for (const OperandCase& c : cases) {
        testing_support::check_operand(c);
    }
}

// A name, a number, `#number` or `number(An)` standing alone is read
// without the expression reader; each case here sits on the edge of those
// forms, where one more token or a different word must give the general
// reading.
TEST(ParseOperand, SingleTokenExpressionsAndTheirNeighbours) {
    // A lone data register in the parentheses cannot be a base: ptr is an alias of A3 and cnt of
    // D5, so 8(ptr) is taken whole while 8(cnt) stops after 8. An immediate stops before a
    // parenthesis as well. In 8+2(a0) the whole sum is the displacement, not just the 2.
    const OperandCase cases[] = {
        {"label,d0", "Abs(label)", "label", ",d0"},
        {"label.w,d0", "Abs.w(label)", "label.w", ",d0"},
        {"label.l\n nop", "Abs.l(label)", "label.l", "\n nop"},
        {"label+2,d0", "Abs(Add(label,2))", "label+2", ",d0"},
        {"pc,d0", "Abs(Pc)", "pc", ",d0"},
        {"1$,d0", "Abs(L(1$))", "1$", ",d0"},
        {"8,d0", "Abs(8)", "8", ",d0"},
        {"8\n", "Abs(8)", "8", "\n"},
        {"8.w,d0", "Abs.w(8)", "8.w", ",d0"},
        {"8*2,d0", "Abs(Mul(8,2))", "8*2", ",d0"},
        {"#8,d0", "#8", "#8", ",d0"},
        {"#8\n", "#8", "#8", "\n"},
        {"#8+1,d0", "#Add(8,1)", "#8+1", ",d0"},
        {"#8(a0)", "#8", "#8", "(a0)"},
        {"#x,d0", "#x", "#x", ",d0"},
        {"8(a0),d1", "(8,A0)", "8(a0)", ",d1"},
        {"8(a0)+", "(8,A0)", "8(a0)", "+"},
        {"8(ptr),d1", "(8,A3)", "8(ptr)", ",d1"},
        {"8(sp),d1", "(8,A7)", "8(sp)", ",d1"},
        {"8(cnt)", "Abs(8)", "8", "(cnt)"},
        {"8(d0),d1", "Abs(8)", "8", "(d0),d1"},
        {"8(a0", "(8,A0)", "8(a0", ""},
        {"8+2(a0)", "(Add(8,2),A0)", "8+2(a0)", ""},
    };
    for (const OperandCase& c : cases) {
        testing_support::check_operand(c);
    }
}

TEST(ParseOperand, AbsoluteSizesAndLongerExpressionsInParentheses) {
    // A size after the closing parenthesis ends the operand, so (8).w+2 leaves +2 unread, while
    // (base)+4 goes on as a sum. The suffix s means the same as w, b is consumed but records no
    // size, and an unknown letter such as x is not consumed.
    const OperandCase cases[] = {
        {"(label).w", "Abs.w(label)", "(label).w", ""},
        {"(label).s", "Abs.w(label)", "(label).s", ""},
        {"(label).l", "Abs.l(label)", "(label).l", ""},
        {"(label).b,d0", "Abs(label)", "(label).b", ",d0"},
        {"(label).x", "Abs(label)", "(label)", ".x"},
        {"(label)", "Abs(label)", "(label)", ""},
        {"(base+2)*4(a0)", "(Mul(Add(base,2),4),A0)", "(base+2)*4(a0)", ""},
        {"(base)(a0)", "(base,A0)", "(base)(a0)", ""},
        {"(table)(a0,d1)", "(table,A0,D1.w)", "(table)(a0,d1)", ""},
        {"(base)+4", "Abs(Add(base,4))", "(base)+4", ""},
        {"(8).w+2", "Abs.w(8)", "(8).w", "+2"},
    };
    for (const OperandCase& c : cases) {
        testing_support::check_operand(c);
    }
}

TEST(ParseOperand, ExpressionReadTwiceReportsOnce) {
    // The parenthesis only opened a longer expression: the tokens are read
    // again, and the missing operand is still reported once.
    testing_support::OperandRead r = read_operand("(x+)*2");
    // The missing right side of `x+` is filled with 0, so the reading can go on to the product
    // after the error.
    EXPECT_EQ(r.operand, "Abs(Mul(Add(x,0),2))");
    EXPECT_EQ(r.rest, "");
    // Comparing the whole list, not just its first entry, is what shows that the second reading
    // added no message.
    EXPECT_EQ(r.diagnostics, std::vector<std::string>{"error syntax-error: expected expression"});
}

TEST(ParseOperand, MitIndexIgnoresStringDefinitions) {
    // With a string definition known, "d1:l" would read as a string
    // selection; in an index the colon is syntax.
    auto lexed = lex_text(" a0@(d1:l:4)", Dialect::Gas);
    {
        // The lock lives only in this block, so it is released before parse_operand works with the
        // same parser.
        auto guard = lock_definitions(lexed->parser.definitions);
        record_value_definition(*guard, "s", false, "", StringValue::from_bytes("ab"));
    }
    Operand operand = parse_operand(lexed->parser, lexed->sink);
    EXPECT_EQ(describe(operand), "(0,A0,D1.l*4)");
    EXPECT_TRUE(lexed->sink.records.empty());
}

// The braces are consumed as a whole and the value becomes 0, so after the error the next operand
// can be read from the comma on.
TEST(ParseOperand, RawFpuImmediateOutsideAnFpuInstruction) {
    testing_support::OperandRead r = read_operand("#{$1,$2},d0");
    EXPECT_EQ(r.operand, "#0");
    EXPECT_EQ(r.span, "#{$1,$2}");
    EXPECT_EQ(r.rest, ",d0");
    EXPECT_EQ(r.diagnostics,
              std::vector<std::string>{
                  "error syntax-error: raw FPU immediate `#{$...}` is only valid on an FPU instruction"});
}

TEST(ParseIndexRegister, NamesSizesAndScales) {
    // `index` is the expected rendering with size and scale, `name` is the register's spelling
    // without either, and `rest` is what the reader left.
    struct IndexCase {
        const char* text;
        const char* index;
        const char* name;
        const char* rest;
    };
    // A missing size reads as word. 258 is 256 + 2, so that row expects a scale of 2.
    const IndexCase cases[] = {
        {"d1", "D1.w", "d1", ""},
        {"d1.l*4", "D1.l*4", "d1", ""},
        {"a2.W", "A2.w", "a2", ""},
        {"sp*8", "A7.w*8", "sp", ""},
        {"r9*2", "A1.w*2", "r9", ""},
        {"cnt.l", "D5.l", "cnt", ""},
        {"ptr", "A3.w", "ptr", ""},
        {"x.l", "?x.l", "x", ""},
        // A scale keeps its low eight bits; any other form is an expression.
        {"d0*258", "D0.w*2", "d0", ""},
        {"d0*(1+1)", "D0.w*[Add(1,1)]", "d0", ""},
        // Macro placeholders: the register comes with the argument.
        {"a\\1", "A0.w", "a", ""},
        {"d\\@.l", "D0.l", "d", ""},
        {"\\2.w", "D0.w", "\\2", ""},
        {"d1)", "D1.w", "d1", ")"},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row gets its own parser and sink, so aliases and messages of one row cannot reach
        // the next.
        auto lexed = lex_text(" " + std::string(c.text));
        // Alias numbers use the 0 to 15 numbering: 11 is A3 and 5 is D5.
        set_register_alias(lexed->parser, "ptr", 11);
        set_register_alias(lexed->parser, "cnt", 5);
        IndexRegister index = parse_index_register(lexed->parser, lexed->sink);
        EXPECT_EQ(testing_support::index_text(index), c.index);
        EXPECT_EQ(index.name, c.name);
        EXPECT_EQ(rest_of(*lexed), c.rest);
        // Unknown names and placeholders must pass without a message too.
        EXPECT_TRUE(lexed->sink.records.empty());
    }
}

// Without a name the reader still returns D0.w; the empty name tells it apart from a written d0.
TEST(ParseIndexRegister, MissingNameIsReportedAndNotConsumed) {
    auto lexed = lex_text(" 8)");
    IndexRegister index = parse_index_register(lexed->parser, lexed->sink);
    EXPECT_EQ(testing_support::index_text(index), "D0.w");
    EXPECT_EQ(index.name, "");
    EXPECT_EQ(rest_of(*lexed), "8)");
    EXPECT_EQ(described(lexed->sink),
              std::vector<std::string>{"error operand-error: expected index register"});
}

// The address register reader takes a0 to a7 and r8 to r15 and returns 0 to 7, so r15 gives 15 - 8
// = 7. It refuses sp although the operand reader accepts it, so a caller that wants sp must test
// for it separately.
TEST(RegisterWords, AddressAndControlRegisterNames) {
    EXPECT_EQ(parse_address_register_name("a5"), 5);
    EXPECT_EQ(parse_address_register_name("R8"), 0);
    EXPECT_EQ(parse_address_register_name("r15"), 7);
    EXPECT_EQ(parse_address_register_name("r16"), std::nullopt);
    EXPECT_EQ(parse_address_register_name("r7"), std::nullopt);
    EXPECT_EQ(parse_address_register_name("sp"), std::nullopt);
    EXPECT_EQ(parse_address_register_name("a8"), std::nullopt);
    for (std::string_view name : {"sr", "CCR", "mmusr", "BusCr", "psr", "tt1", "fpiar"}) {
        EXPECT_TRUE(lookup_control_register(name)) << name;
    }
    // The whole word must match: s only begins sr and fpcrx only extends fpcr, and both fail, as
    // does the empty name.
    for (std::string_view name : {"s", "pc", "sp", "fpcrx", "tt2", ""}) {
        EXPECT_FALSE(lookup_control_register(name)) << name;
    }
}

} // namespace
} // namespace asm_core
