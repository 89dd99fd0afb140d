// Data, alignment, section, counter, ORG and symbol directives run through
// both passes of parsed sources; the sections, symbols and diagnostics they
// leave.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/isa/data_emission.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/layout_directives.hpp"
#include "asm-core/src/passes/section_directives.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::parse_source;
using testing_support::ParsedSource;
using testing_support::ParseSetup;

// A parsed source together with the pass state built from its statements and text, held in one
// object so that both last as long as the test looks at them. Members are destroyed in reverse
// order, so the state goes before the source it was made from.
struct LayoutRun {
    std::unique_ptr<ParsedSource> source;
    PassState state;
    // One sink serves both passes of run_layout, so a test that expects a message exactly once
    // also shows that the second pass did not repeat it.
    Diagnostics sink = default_diagnostics();
};

// The choices a test can make about a run. Each has a default, so a caller names just the ones it
// changes, as in {.dialect = Dialect::Gas}.
struct LayoutSetup {
    Dialect dialect = Dialect::Vasm;
    bool raw = false;
    bool pic = false;
};

// Builds a run without starting a pass. Tests use it directly when they must change the state
// first, call a layout function by hand, or look at what pass 1 alone reports.
std::unique_ptr<LayoutRun> layout_run(std::string text, LayoutSetup setup = {}) {
    auto run = std::make_unique<LayoutRun>();
    ParseSetup parse;
    // The same dialect goes to the parser here and to the options below. If the two differed,
    // statements read by one dialect's rules would be executed by another's.
    parse.dialect = setup.dialect;
    run->source = parse_source(std::move(text), parse);
    AssembleOptions options;
    options.dialect = setup.dialect;
    // Fixed date and time values, given before the timestamp is resolved, keep the clock out of
    // the expected results.
    options.build_date = 0;
    options.build_time = 0;
    options.pic = setup.pic;
    if (setup.raw) {
        options.output_kind = output_kind_raw;
    }
    // The state takes the text from the parsed source, not from the parameter, which was moved
    // from above and no longer holds a usable value.
    run->state = new_pass_state(run->source->statements(), run->source->text, "t.s",
                                resolve_build_timestamp(options));
    return run;
}

// Pass 1, then, as the assembler does when pass 1 reported no error, the
// final pass.
std::unique_ptr<LayoutRun> run_layout(std::string text, LayoutSetup setup = {}) {
    // What a test sees afterwards depends on how pass 1 ended: after an error the sections,
    // symbols and counters are those pass 1 left, otherwise those of the final pass.
    auto run = layout_run(std::move(text), setup);
    run_statement_pass(run->state, false, run->sink);
    // Errors alone hold back the final pass. A run that has so far produced just warnings goes on,
    // and its later messages join the same sink.
    bool failed = std::ranges::any_of(run->sink.records, [](const Diagnostic& record) {
        return record.severity == Severity::Error;
    });
    if (!failed) {
        run_statement_pass(run->state, true, run->sink);
    }
    return run;
}

// The section image as upper-case hex pairs with single blanks between them. The separator goes in
// front of a byte once there is output, so an empty image gives an empty string and no blank
// trails.
std::string hex_of(const Section& section) {
    std::string out;
    for (std::uint8_t byte : section_image_copy(section)) {
        out += fmt::format("{}{:02X}", out.empty() ? "" : " ", byte);
    }
    return out;
}

// Joins the messages in the order they were recorded, so comparing with "" is how tests ask for a
// run without diagnostics. The severity is not part of the text; a test that cares about it has to
// look at the record itself.
std::string messages_of(const Diagnostics& sink) {
    std::string out;
    for (const Diagnostic& record : sink.records) {
        out += fmt::format("{}{}", out.empty() ? "" : " | ", record.message);
    }
    return out;
}

// Reads a symbol that the test expects to exist. EXPECT is used because the ASSERT macros return
// without a value and so cannot stand in a function that returns one. A missing name fails the
// test here and yields 0, so even a caller that expects 0 does not pass by accident.
std::int32_t symbol_value(const LayoutRun& run, std::string_view name) {
    const Symbol* symbol = lookup_symbol(run.state.model.symbols, name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol == nullptr ? 0 : symbol->value;
}

// n copies of a byte in hex, blank-separated.
std::string repeated_hex(std::string_view byte, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += fmt::format("{}{}", i == 0 ? "" : " ", byte);
    }
    return out;
}

// One source and the text section it must leave. The dialect comes last and has a default, so that
// rows for Vasm can leave it out.
struct SectionBytesCase {
    const char* source;
    const char* text;  // the text section in hex
    Dialect dialect = Dialect::Vasm;
};

// Runs each source through run_layout and demands both an empty sink and the exact bytes, so a row
// that draws even a warning fails. Sources that are meant to warn need a test of their own. The
// trace shows which row failed.
void check_section_bytes(const std::vector<SectionBytesCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto run = run_layout(c.source, {.dialect = c.dialect});
        EXPECT_EQ(messages_of(run->sink), "");
        EXPECT_EQ(hex_of(run->state.model.sections.text), c.text);
    }
}

// The 12-byte form of dc.x is a sign and exponent word, a zero word and a 64-bit mantissa with its
// leading bit written out: 1.0 gives 3FFF, 0000, 80 and seven zero bytes. 1.0e-310 is subnormal as
// a double but is normalised here, with exponent 3BF9 and a mantissa that starts with a set bit.
// An integer element drops the fraction, so 1.7 becomes 1, and a dcb without a value fills with
// zeros, or with FF bytes in Seka.
TEST(DataDirectiveTest, ElementsAndBlocks) {
    check_section_bytes({
        {" dc.w 1.7\n", "00 01"},
        {" dc.s 1\n", "3F 80 00 00"},
        {" dc.d 1.0\n", "3F F0 00 00 00 00 00 00"},
        {" dc.x 1.0\n", "3F FF 00 00 80 00 00 00 00 00 00 00"},
        {" dc.x -0.0\n", "80 00 00 00 00 00 00 00 00 00 00 00"},
        {" dc.x 0.0\n", "00 00 00 00 00 00 00 00 00 00 00 00"},
        {" dc.p 1.0\n", "3F FF 00 00 80 00 00 00 00 00 00 00"},
        {" dc.x 1.0e-310\n", "3B F9 00 00 93 44 5B 87 31 58 7E A3"},
        {" dc.x -1.0e-310\n", "BB F9 00 00 93 44 5B 87 31 58 7E A3"},
        {" dc.b 1\n dc.w 2\n", "01 00 02"},
        {" dcb.w 3\n", "00 00 00 00 00 00"},
        {" dcb.w 3\n", "FF FF FF FF FF FF", Dialect::Seka},
        {" dcb.s 2,1.5\n", "3F C0 00 00 3F C0 00 00"},
        {" fill 2,3,$123456\n", "12 34 56 12 34 56", Dialect::Gas},
        {" fill 3,8,1\n", "00 00 00 01 00 00 00 01 00 00 00 01", Dialect::Gas},
        {" ds.w 1\n dc.b 7\n", "00 00 07"},
    });
    // A value wider than its element keeps its low bits, and says so.
    auto wide = run_layout(" dc.b 300\n dc.w $12345,-1\n dcb.b 1,-129\n", {});
    // 300 is $12C and leaves 2C, $12345 leaves 23 45, and -129 leaves 7F. The -1 in the same list
    // draws no message, because a negative number that fits the element is written as its two's
    // complement, FF FF.
    EXPECT_EQ(messages_of(wide->sink),
              "value 300 does not fit in 8 bits; its low 8 bits are written | "
              "value 74565 does not fit in 16 bits; its low 16 bits are written | "
              "value -129 does not fit in 8 bits; its low 8 bits are written");
    EXPECT_EQ(hex_of(wide->state.model.sections.text), "2C 23 45 FF FF 7F");
}

// DC items that are all plain numbers are kept as the bytes they stand for;
// each case's second source writes the same items as expressions, which
// are evaluated element by element. Both must leave the same bytes, the
// same longword offsets (Alcyon) and the same count of non-zero BSS bytes.
TEST(DataDirectiveTest, NumberItemsWriteWhatTheirExpressionsWrite) {
    // A row pairs the two spellings of one statement; adding +0 changes no value but turns a plain
    // number into an expression.
    struct Case {
        const char* numbers;
        const char* expressions;
        const char* text;  // the text section in hex
        Dialect dialect = Dialect::Vasm;
    };
    const Case cases[] = {
        {" dc.b $12,$ff,300,0\n", " dc.b $12+0,$ff+0,300+0,0+0\n", "12 FF 2C 00"},
        {" dc.w $12345,1,65535\n", " dc.w $12345+0,1+0,65535+0\n", "23 45 00 01 FF FF"},
        {" dc.l $deadbeef,7\n", " dc.l $deadbeef+0,7+0\n", "DE AD BE EF 00 00 00 07"},
        {" dc.l $123456789\n", " dc.l $123456789+0\n", "23 45 67 89"},
        // More items than an instruction line holds, and the widest hex.
        {" dc.b 1,2,3,4,5,6,7,8,9,$ffffffffffffffff\n",
         " dc.b 1+0,2,3,4,5,6,7,8,9,$ffffffffffffffff+0\n", "01 02 03 04 05 06 07 08 09 FF"},
        // Unsized: words.
        {" dc 1,2\n", " dc 1+0,2\n", "00 01 00 02"},
        // An odd location: the word goes where it stands.
        {" dc.b 1\n dc.w $203,$405\n", " dc.b 1\n dc.w $203+0,$405\n", "01 02 03 04 05"},
        // Strings and numbers, read by the token reading.
        {" dc.b \"ab\",0,'c'\n", " dc.b \"ab\",0+0,'c'\n", "61 62 00 63"},
        // A negative number, and a name after numbers.
        {" dc.b 1,2,3,4,5,-1\n", " dc.b 1+0,2,3,4,5,-1\n", "01 02 03 04 05 FF"},
        {"x equ 9\n dc.b 1,2,3,4,5,x\n", "x equ 9\n dc.b 1+0,2,3,4,5,x\n",
         "01 02 03 04 05 09"},
        {" dc.l 1,0,$10000\n", " dc.l 1+0,0+0,$10000+0\n",
         "00 00 00 01 00 00 00 00 00 01 00 00", Dialect::Alcyon},
        {" dc.w 1,2\n", " dc.w 1+0,2+0\n", "00 01 00 02", Dialect::Devpac3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        auto numbers = run_layout(c.numbers, {.dialect = c.dialect});
        auto expressions = run_layout(c.expressions, {.dialect = c.dialect});
        // The messages are compared with each other and not with "", since rows such as 300 in a
        // byte or $12345 in a word do warn. What matters is that both spellings warn alike.
        EXPECT_EQ(messages_of(numbers->sink), messages_of(expressions->sink));
        EXPECT_EQ(hex_of(numbers->state.model.sections.text), c.text);
        EXPECT_EQ(hex_of(expressions->state.model.sections.text), c.text);
        // The offsets have no literal to match, just the other run's. The Alcyon row, with three
        // longwords, is the one meant to exercise them.
        EXPECT_EQ(numbers->state.model.sections.text.long_offsets,
                  expressions->state.model.sections.text.long_offsets);
    }
    // In BSS the bytes that are not zero are counted, element by element.
    auto numbers = run_layout(" bss\n dc.b 0,1,2,0\n dc.w 0,$100\n dc.l $10000\n");
    auto expressions = run_layout(" bss\n dc.b 0+0,1,2,0+0\n dc.w 0+0,$100+0\n dc.l $10000+0\n");
    // Both counts are held against a literal as well, so that a mistake shared by the two ways of
    // writing the items would still show.
    EXPECT_EQ(numbers->state.model.sections.bss_nonzero_bytes, 8u);
    EXPECT_EQ(expressions->state.model.sections.bss_nonzero_bytes, 8u);
    EXPECT_EQ(messages_of(numbers->sink), messages_of(expressions->sink));
}

// Calls the conversion directly, so that values no source line here spells can be tried. The
// exponent is rebiased by 16383: 2.0 is 2 to the power 1, which gives $4000, and the smallest
// subnormal is 2 to the power -1074, which gives 16383 - 1074 = 15309, or $3BCD, with the mantissa
// shifted up until its top bit is set.
TEST(DataDirectiveTest, ExtendedLayoutOfSpecialValues) {
    struct ExtendedCase {
        double value;
        std::uint16_t sign_exponent;
        std::uint64_t mantissa;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<ExtendedCase> cases = {
        {inf, 0x7FFF, 0},
        {-inf, 0xFFFF, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0x7FFF, 0x4000000000000000},
        {2.0, 0x4000, 0x8000000000000000},
        {std::numeric_limits<double>::denorm_min(), 0x3BCD, 0x8000000000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ExtendedBytes layout = extended_layout(c.value);
        // The parts are compared as integers. Comparing floating-point values would fail for NaN,
        // which is not equal to itself, and could not tell how the bits are laid out.
        EXPECT_EQ(layout.sign_exponent, c.sign_exponent);
        EXPECT_EQ(layout.mantissa, c.mantissa);
    }
}

// A refused element still takes its full room, filled with zeros: 2 bytes for the first word, 12
// for dc.x, 4 for dc.s and 2 for the last word make 20. Were the space dropped, what follows would
// move and an error in one place would change addresses elsewhere.
TEST(DataDirectiveTest, RelocatableFloatElementKeepsItsWidthAndIsReported) {
    auto run = run_layout("lab: dc.w 0\n dc.x lab\n dc.s lab\n dc.w 9\n");
    EXPECT_EQ(hex_of(run->state.model.sections.text),
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09");
    EXPECT_EQ(messages_of(run->sink), "relocatable value in a floating-point DC element | "
                                      "relocatable value in a floating-point DC element");
}

// The limit is tried from both sides: 16777216 longwords, 67108864 bytes, are accepted and one
// more is refused. A negative count gets the same message as one that is too large, not a counter
// that moves backwards.
TEST(DataDirectiveTest, ReservationLimits) {
    struct LimitCase {
        const char* source;
        const char* message;
        Dialect dialect = Dialect::Vasm;
    };
    const std::vector<LimitCase> cases = {
        {" bss\n ds.l 16777216\n", ""},
        {" bss\n ds.l 16777217\n", "DS reservation too large"},
        {" bss\n ds.b -1\n", "DS reservation too large"},
        {" bss\n dcb.l 16777217,1\n", "DCB count too large"},
        {" init.l #2147483648,5\n", "INIT reservation too large", Dialect::Madmac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto run = run_layout(c.source, {.dialect = c.dialect});
        EXPECT_EQ(messages_of(run->sink), c.message);
        // A refused reservation must leave the counter where it was, not partly advanced. Both
        // sections are checked because the INIT row has no bss line and so works in text, while
        // the others work in BSS.
        if (*c.message != '\0') {
            EXPECT_EQ(section_pc(run->state.model.sections.bss), 0u);
            EXPECT_EQ(section_pc(run->state.model.sections.text), 0u);
        }
    }
}

// The zero block takes BSS bytes 0 to 9 and buf the 6 after it, so buf is 10 and the counter ends
// at 16. The .lcomm stands in the middle of data, and the byte after it must still follow the
// first one there: the directive may not leave BSS as the current section.
TEST(DataDirectiveTest, ZeroBlocksInBssReserveAndLcommUsesBss) {
    auto run = run_layout(" .bss\n .dcb.b 10,0\n .data\n .byte 1\n .lcomm buf,6\n .byte 2\n",
                          {.dialect = Dialect::Gas});
    EXPECT_EQ(messages_of(run->sink), "");
    EXPECT_EQ(section_pc(run->state.model.sections.bss), 16u);
    // The counter moved by 16 while no byte was stored; a BSS section has a size but no contents.
    EXPECT_TRUE(run->state.model.sections.bss.bytes.empty());
    EXPECT_EQ(hex_of(run->state.model.sections.data), "01 02");
    const Symbol* buf = lookup_symbol(run->state.model.symbols, "buf");
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->section, SymSection::bss());
    EXPECT_EQ(buf->value, 10);
}

// The message is an error in pass 1, so run_layout stops there and the first group of checks sees
// the state pass 1 left. The longword is still laid down as four zero bytes.
TEST(DataDirectiveTest, PicLongOfExternalIsRefusedButKeepsItsRelocation) {
    auto run = run_layout(" xref ext\n dc.l ext\n", {.pic = true});
    EXPECT_EQ(messages_of(run->sink), std::string(pic_data_long_message));
    EXPECT_EQ(hex_of(run->state.model.sections.text), "00 00 00 00");
    // Pass 1 counts the relocation; the final pass records it.
    EXPECT_TRUE(run->state.model.sections.text.relocs.empty());
    EXPECT_EQ(run->state.model.sections.text.counted_relocs, 1u);
    // The final pass is started by hand, with a sink of its own so that its message is not mixed
    // with the one from pass 1.
    Diagnostics final_sink = default_diagnostics();
    run_statement_pass(run->state, true, final_sink);
    EXPECT_EQ(messages_of(final_sink), std::string(pic_data_long_message));
    // The count belongs to pass 1. After the final pass it must be back at 0, or the same
    // relocation would appear both as a count and as a record.
    EXPECT_EQ(run->state.model.sections.text.counted_relocs, 0u);
    ASSERT_EQ(run->state.model.sections.text.relocs.size(), 1u);
    const SectionReloc& reloc = run->state.model.sections.text.relocs[0];
    EXPECT_EQ(reloc.kind, RelocKind::Abs32);
    EXPECT_EQ(reloc.symbol, std::optional<std::string>("ext"));
}

// The operand of align depends on the dialect. At location 1, Devpac3 takes align 2 as a power of
// two and pads to 4, while .align 2 in Gas is a byte count and pads to 2. A word-sized fill such
// as $4e71 goes in as a word: from 2 to 4 it fits exactly once.
TEST(AlignmentDirectiveTest, PaddingAndFill) {
    check_section_bytes({
        {" dc.b 1\n even\n dc.b 2\n", "01 00 02"},
        {" dc.w 1\n even\n dc.b 2\n", "00 01 02"},
        {" odd\n dc.b 2\n", "00 02"},
        {" dc.b 1\n odd\n dc.b 2\n", "01 02"},
        {" dc.b 1\n align 2\n dc.b 2\n", "01 00 00 00 02", Dialect::Devpac3},
        {" dc.b 1\n .align 2\n .byte 2\n", "01 00 02", Dialect::Gas},
        {" dc.w 1\n align 4,$4e71\n dc.b 2\n", "00 01 4E 71 02", Dialect::Gas},
    });
}

// The operands are an offset and an alignment: the location moves up to the next address that
// leaves that offset over a multiple of the alignment. From $102, 0,4 gives $104, and from $103,
// 0,6 gives $108, which is 264 or 44 times 6. In text the padding is NOP words, with a zero byte
// first from an odd address, but zeros in the row with alignment 6. Alignments of 0 and 1 move
// nothing.
TEST(AlignmentDirectiveTest, CnopPlacesTheLocation) {
    struct CnopCase {
        const char* source;
        std::uint32_t text_pc;
        const char* tail;  // the last bytes of text in hex
    };
    const std::vector<CnopCase> cases = {
        {" ds.b $102\n cnop 0,4\n", 0x104, "4E 71"},
        {" ds.b $101\n cnop 0,4\n", 0x104, "00 4E 71"},
        {" ds.b $100\n cnop 2,4\n", 0x102, "4E 71"},
        {" ds.b $103\n cnop 0,6\n", 0x108, "00 00 00 00 00"},
        {" ds.b $100\n cnop 0,0\n cnop 0,1\n", 0x100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto run = run_layout(c.source);
        EXPECT_EQ(messages_of(run->sink), "");
        const Section& text = run->state.model.sections.text;
        EXPECT_EQ(section_pc(text), c.text_pc);
        std::string hex = hex_of(text);
        std::string tail = c.tail;
        // Compares just the end of the image. An expected tail must not be longer than the image,
        // since the unsigned subtraction would wrap and substr would throw. An empty tail matches
        // anything, so the row that moves nothing rests on the counter check.
        EXPECT_EQ(hex.substr(hex.size() - tail.size()), tail);
    }
    // In data the same step from $102 to $104 leaves no stored bytes, which shows that the padding
    // is reserved as zeros: NOP words would have had to be written out.
    auto data = run_layout(" data\n ds.b $102\n cnop 0,4\n");
    EXPECT_TRUE(data->state.model.sections.data.bytes.empty());
    EXPECT_EQ(section_pc(data->state.model.sections.data), 0x104u);
}

TEST(AlignmentDirectiveTest, CnopAtTheTopOfTheAddressSpace) {
    auto run = layout_run(" cnop 0,4\n");
    // Set after the state is built and before the pass, which must keep it. The location is then
    // $FFFFFFFE, and the next multiple of 4 would be $100000000, one past the last 32-bit address.
    // Without the check the sum would wrap to 0.
    run->state.model.sections.text.base = 0xFFFFFFFE;
    run_statement_pass(run->state, false, run->sink);
    EXPECT_EQ(messages_of(run->sink),
              "CNOP alignment crosses the end of the 32-bit address space");
    EXPECT_EQ(section_pc(run->state.model.sections.text), 0u);
}

// The label is 1, where the line starts, though align 1 pads to 2. This is the opposite of a label
// on an instruction line, which names the address after the padding.
TEST(AlignmentDirectiveTest, LabelOnAlignLineNamesTheAddressBeforePadding) {
    auto run = run_layout(" dc.b 1\nhere: align 1\n dc.b 2\n", {.dialect = Dialect::Devpac3});
    EXPECT_EQ(symbol_value(*run, "here"), 1);
    EXPECT_EQ(hex_of(run->state.model.sections.text), "01 00 02");
}

// The macro is defined as ALIGN and called as align, so it must win over the directive whatever
// the case of its name. Its body writes the number of arguments and then the first two, if given:
// "align 4 , $ff" gives 02 04 FF, which shows that blanks around the comma neither end the
// operands nor add an argument.
TEST(AlignmentDirectiveTest, UserMacroNamedAlignTakesTheLine) {
    struct AlignMacroCase {
        const char* line;
        const char* text;
    };
    const std::vector<AlignMacroCase> cases = {
        {" align 7\n", "01 07"},
        {" align 4 , $ff\n", "02 04 FF"},
        {" align\n", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto run = run_layout(std::string("ALIGN macro\n dc.b \\#\n ifne \\#\n dc.b \\1\n"
                                          " endc\n ifgt \\#-1\n dc.b \\2\n endc\n endm\n") +
                                  c.line,
                              {.dialect = Dialect::Devpac3});
        EXPECT_EQ(messages_of(run->sink), "");
        EXPECT_EQ(hex_of(run->state.model.sections.text), c.text);
    }
}

// An instruction starts even where the dialect aligns before code: at an
// odd position it is padded to the next word and its label names the
// padded address; at an even one, or where the dialect never aligned,
// nothing moves.
TEST(AlignmentDirectiveTest, InstructionsStartEvenBeforeCode) {
    struct Case {
        const char* source;
        Dialect dialect;
        const char* text;  // the text section in hex
        // The expected value of l, which each source has to define.
        std::int32_t label;
    };
    const Case cases[] = {
        {"\tdc.b 1\nl:\tnop\n", Dialect::Vasm, "01 00 4E 71", 2},
        {"\tdc.b 1,2\nl:\tnop\n", Dialect::Vasm, "01 02 4E 71", 2},
        {"\tdc.b 1,2,3\nl:\tnop\n\tnop\n", Dialect::Vasm, "01 02 03 00 4E 71 4E 71", 4},
        {"l:\tnop\n\tdc.b 1\n\tnop\n", Dialect::Devpac3, "4E 71 01 00 4E 71", 0},
        {"\tdc.b 1\nl:\tnop\n", Dialect::Lattice, "01 4E 71", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto run = run_layout(c.source, {.dialect = c.dialect});
        EXPECT_EQ(messages_of(run->sink), "");
        EXPECT_EQ(hex_of(run->state.model.sections.text), c.text);
        EXPECT_EQ(symbol_value(*run, "l"), c.label);
    }
}

// Calls the alignment step alone, after one byte has been written, so the location is 1. It moves
// to 2 for the two long mnemonics in Madmac and Alcyon, in either letter case; plain dc and the
// Devpac3 row stay at 1.
TEST(AlignmentDirectiveTest, LongDataSlotsStartEven) {
    struct LongSlotCase {
        Dialect dialect;
        std::string_view mnemonic;
        std::uint32_t location;
    };
    const std::vector<LongSlotCase> cases = {
        {Dialect::Madmac, "txtlong", 2},
        {Dialect::Alcyon, "DATLONG", 2},
        {Dialect::Madmac, "dc", 1},
        {Dialect::Devpac3, "bsslong", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        auto run = layout_run("", {.dialect = c.dialect});
        // Set by hand because no pass is started here, and the decisions of pass 1 are checked
        // below.
        run->state.progress.recording = true;
        emit_byte(run->state.model.sections, 1);
        align_long_data_slot(run->state, c.mnemonic, 0, 0, false, run->sink);
        EXPECT_EQ(current_location(run->state.model.sections), c.location);
        // A decision is noted exactly when padding was added, so the rows that stay at location 1
        // must leave the list empty.
        EXPECT_EQ(run->state.layout.pass1_decisions.size(), c.location == 2 ? 1u : 0u);
    }
}

// The second argument is the position and the third the number of bytes. Both sections are empty,
// so the parity comes from the argument and not from the section. At odd position 1 a zero byte
// goes first and two NOP words follow; at even position 2 the NOP words come first and the byte
// left over is a zero at the end.
TEST(AlignmentDirectiveTest, PadWithNopsAtOddAndEvenPositions) {
    auto odd = layout_run("");
    pad_with_nops(odd->state, 1, 5);
    EXPECT_EQ(hex_of(odd->state.model.sections.text), "00 4E 71 4E 71");
    auto even = layout_run("");
    pad_with_nops(even->state, 2, 5);
    EXPECT_EQ(hex_of(even->state.model.sections.text), "4E 71 4E 71 00");
}

// Long fills are NOP words up to the section's limit; a fill past it stops
// there and marks the section, like one emission per word would.
TEST(AlignmentDirectiveTest, LongNopFillsStopAtTheSectionLimit) {
    auto odd = layout_run("");
    // From an odd position 1001 bytes are one zero byte and 500 NOP words, with nothing left over.
    pad_with_nops(odd->state, 1, 1001);
    const std::string expected = "00 " + repeated_hex("4E 71", 500);
    EXPECT_EQ(hex_of(odd->state.model.sections.text), expected);

    auto full = layout_run("");
    // One real byte first, so that the section stands at the same odd position, 1, that the fill
    // is told about.
    emit_byte(full->state.model.sections, 0xAA);
    pad_with_nops(full->state, 1, 0xFFFFFFF0u);
    const Section& text = full->state.model.sections.text;
    EXPECT_TRUE(text.overflowed);
    // The size must be exactly the limit: the fill neither gives up early nor goes past it. It is
    // asserted because the lines below index into the bytes.
    ASSERT_EQ(text.bytes.size(), std::size_t{section_size_limit});
    EXPECT_EQ(text.bytes[1], 0x00);
    EXPECT_EQ(text.bytes[2], 0x4E);
    // NOP words start at index 2, so the last byte being 71 shows that the final word is whole
    // when the fill reaches the limit.
    EXPECT_EQ(text.bytes[text.bytes.size() - 1], 0x71);
}

TEST(SectionDirectiveTest, OffsetBlocksAndStructureCounters) {
    // Between offset and text no bytes are written: x and y get the absolute values 0 and 2, and
    // the second word of text follows the first directly. The rs counter gives a label its value
    // before it advances, so field is 4. The fo counter goes down first, so two words from 0 make
    // back -4. Setting rs to 7 and making it even gives the 8 that __RS returns.
    auto run = run_layout(" dc.w 1\n offset 0\nx: ds.w 1\ny: ds.l 1\n text\n dc.w 2\n"
                          " rsset 4\nfield: rs.w 2\n clrfo\nback: fo.w 2\n rsset 7\n rseven\n"
                          "after equ __RS\n");
    EXPECT_EQ(messages_of(run->sink), "");
    const Symbol* x = lookup_symbol(run->state.model.symbols, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->section.is_absolute());
    EXPECT_EQ(x->value, 0);
    EXPECT_EQ(symbol_value(*run, "y"), 2);
    EXPECT_EQ(hex_of(run->state.model.sections.text), "00 01 00 02");
    EXPECT_EQ(symbol_value(*run, "field"), 4);
    EXPECT_EQ(symbol_value(*run, "back"), -4);
    EXPECT_EQ(symbol_value(*run, "__FO"), -4);
    EXPECT_EQ(symbol_value(*run, "after"), 8);
}

// Going forward from $10 to $20 writes 16 bytes of the given fill. A target behind the counter is
// refused, and the counter stays at $10, since moving back would overwrite what is already there.
TEST(SectionDirectiveTest, RorgFillsOrRefuses) {
    auto fill = run_layout(" ds.b $10\n rorg $20,$ff\n");
    EXPECT_EQ(messages_of(fill->sink), "");
    EXPECT_EQ(hex_of(fill->state.model.sections.text),
              repeated_hex("00", 16) + " " + repeated_hex("FF", 16));
    auto back = run_layout(" ds.b $10\n rorg $8\n");
    EXPECT_EQ(messages_of(back->sink), "rorg: target offset behind current section PC");
    EXPECT_EQ(section_pc(back->state.model.sections.text), 0x10u);
}

// The first popsection returns to text, so 3 lands behind 1. The second finds the stack empty: it
// is reported and the current section stays, so 4 still goes to text.
TEST(SectionDirectiveTest, SectionStackAndHeritageNumbers) {
    auto run = run_layout(" dc.b 1\n pushsection\n data\n dc.b 2\n popsection\n dc.b 3\n"
                          " popsection\n dc.b 4\n",
                          {.dialect = Dialect::Gas});
    ASSERT_FALSE(run->sink.records.empty());
    EXPECT_EQ(run->sink.records.front().message, "popsection with empty section stack");
    EXPECT_EQ(hex_of(run->state.model.sections.text), "01 03 04");
    EXPECT_EQ(hex_of(run->state.model.sections.data), "02");

    // In Alcyon a number selects the section: here 14 leads to data, 15 to BSS and 9 to text.
    auto alcyon = run_layout(" section 14\n dc.b 5\n section 15\n ds.b 2\n section 9\n dc.b 6\n",
                             {.dialect = Dialect::Alcyon});
    EXPECT_EQ(messages_of(alcyon->sink), "");
    EXPECT_EQ(hex_of(alcyon->state.model.sections.data), "05");
    EXPECT_EQ(section_pc(alcyon->state.model.sections.bss), 2u);
    EXPECT_EQ(hex_of(alcyon->state.model.sections.text), "06");
}

// The flags are the ELF section bits: 1 write, 2 allocate, 4 execute, $10 merge and $20 strings.
// So "a" gives 2 and "ms" gives $30, with an entry size of 1 when none is written. Without a flag
// string the name decides: .bss.buf becomes writable BSS without contents, and .mytext gets 6. An
// empty string is not the same as none, since it gives 0.
TEST(SectionDirectiveTest, GasSectionAttributes) {
    struct GasSectionCase {
        const char* line;
        const char* name;
        BuiltinSection kind;
        bool nobits;
        std::uint32_t flags;
        std::uint32_t entsize;
    };
    const std::vector<GasSectionCase> cases = {
        {" .section .rodata,\"a\"\n", ".rodata", BuiltinSection::Text, false, 0x2, 0},
        {" .section .bss.buf\n", ".bss.buf", BuiltinSection::Bss, true, 0x3, 0},
        {" .section .str,\"ms\"\n", ".str", BuiltinSection::Text, false, 0x30, 1},
        {" .section .debug_info,\"\"\n", ".debug_info", BuiltinSection::Text, false, 0, 0},
        {" .section .mytext\n", ".mytext", BuiltinSection::Text, false, 0x6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto run = run_layout(c.line, {.dialect = Dialect::Gas});
        EXPECT_EQ(messages_of(run->sink), "");
        ASSERT_EQ(run->state.model.sections.named_sections.size(), 1u);
        const NamedSection& named = run->state.model.sections.named_sections[0];
        EXPECT_EQ(named.name, c.name);
        EXPECT_EQ(named.kind, c.kind);
        EXPECT_EQ(named.nobits, c.nobits);
        EXPECT_EQ(named.flags, c.flags);
        EXPECT_EQ(named.entsize, c.entsize);
    }
    auto weird = run_layout(" section foo,WEIRD\n", {.dialect = Dialect::Devpac3});
    EXPECT_EQ(messages_of(weird->sink),
              "section 'foo': unrecognised type 'WEIRD' — expected CODE/TEXT, DATA or BSS. "
              "Defaulting to TEXT would place this section's contents inside the code segment.");
}

// The counter is relative to the base, and the first ORG alone sets the base. In the second row
// $1010 lies $10 past it, so one more byte makes the counter $11. The backward ORG is refused with
// the base and the 8 bytes before it kept, and an address beyond 32 bits leaves both at 0.
TEST(OrgDirectiveTest, RawImageOrigins) {
    struct RawOrgCase {
        const char* source;
        std::uint32_t base;
        std::uint32_t pc;
        const char* message;
    };
    const std::vector<RawOrgCase> cases = {
        {" org $1000\n dc.w 1\n", 0x1000, 2, ""},
        {" org $1000\n dc.l 1,2\n org $1010\n dc.b 1\n", 0x1000, 0x11, ""},
        {" org $1000\n dc.l 1,2\n org $fff\n", 0x1000, 8,
         "ORG moves backward: multiple absolute regions are unsupported (the flat image is one "
         "contiguous buffer)"},
        {" org $100000000\n", 0, 0, "ORG address out of range (a 68000 address is 32-bit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto run = run_layout(c.source, {.raw = true});
        EXPECT_EQ(messages_of(run->sink), c.message);
        EXPECT_EQ(run->state.model.sections.text.base, c.base);
        EXPECT_EQ(section_pc(run->state.model.sections.text), c.pc);
    }
}

// Outside a raw image Vasm answers ORG with a warning and assembles on. As a warning does not hold
// back the final pass, exactly one record also means it is issued once for the two passes. In Gas
// .org instead fills up to the address, here 16 bytes from $10 to $20.
TEST(OrgDirectiveTest, DialectsWithoutRawImage) {
    auto vasm = run_layout(" org $100\n dc.b 1\n");
    ASSERT_EQ(vasm->sink.records.size(), 1u);
    EXPECT_EQ(vasm->sink.records[0].message,
              "ORG ignored (an origin is only honored for a raw flat image — see `--raw`)");
    EXPECT_EQ(vasm->sink.records[0].severity, Severity::Warning);
    EXPECT_EQ(hex_of(vasm->state.model.sections.text), "01");

    auto gas = run_layout(" .space 16\n .org 0x20, 0x4E\n", {.dialect = Dialect::Gas});
    EXPECT_EQ(messages_of(gas->sink), "");
    EXPECT_EQ(hex_of(gas->state.model.sections.text),
              repeated_hex("00", 16) + " " + repeated_hex("4E", 16));
}

// In a word list, three characters are filled up with a zero byte to whole words, so the 1 after
// "abc" starts on the next word. In an expression "AB" counts as $4142, and adding 1 gives $4143.
TEST(SymbolDirectiveTest, TextDefinitionsInDataAndExpressions) {
    struct TextDefinitionCase {
        const char* source;
        const char* text;
    };
    const std::vector<TextDefinitionCase> cases = {
        // The text's bytes in place of the name, at the element size.
        {"t setstr \"Hi\"\n dc.b t\n", "48 69"},
        {"t setstr \"abc\"\n dc.w t,1\n", "61 62 63 00 00 01"},
        // The operand text is evaluated when the statement runs.
        {"a setstr \"A\"\nb setstr a,\"B\"\n dc.b b\n", "41 42"},
        // Inside an expression the text counts as a number.
        {"t setstr \"AB\"\n dc.w t+1\n", "41 43"},
        // A text symbol named later is still a plain symbol before it.
        {"v equ 3\n dc.b v\nt setstr \"x\"\n dc.b v\n", "03 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto run = run_layout(c.source, {.dialect = Dialect::Devpac3});
        EXPECT_EQ(messages_of(run->sink), "");
        EXPECT_EQ(hex_of(run->state.model.sections.text), c.text);
    }
}

TEST(SymbolDirectiveTest, EquatesAndRedefinitions) {
    auto same = run_layout("x equ 5\nx equ 5\ns set 5\ns set 6\n");
    EXPECT_EQ(messages_of(same->sink), "");
    EXPECT_EQ(symbol_value(*same, "x"), 5);
    EXPECT_EQ(symbol_value(*same, "s"), 6);

    // Pass 1 alone is run, so the message is that pass's own. The second equate is refused and the
    // first value stays.
    auto changed = layout_run("x equ 5\nx equ 6\n");
    run_statement_pass(changed->state, false, changed->sink);
    EXPECT_EQ(messages_of(changed->sink), "symbol 'x' already defined");
    EXPECT_EQ(symbol_value(*changed, "x"), 5);

    // Pass 1 must be silent about an unknown name, since it may be defined further down. Just the
    // final pass can tell that it never was, which is why the two passes are run by hand with a
    // check after each.
    auto undefined = layout_run("u equ nowhere+1\n");
    run_statement_pass(undefined->state, false, undefined->sink);
    EXPECT_EQ(messages_of(undefined->sink), "");
    run_statement_pass(undefined->state, true, undefined->sink);
    EXPECT_EQ(messages_of(undefined->sink), "cannot resolve equate");

    // l is 2, after one word, so y is 4. An equate built on a label takes over the label's section
    // too; as a plain number it would lose its tie to text.
    auto label = run_layout(" dc.w 1\nl: dc.w 2\ny equ l+2\n");
    const Symbol* y = lookup_symbol(label->state.model.symbols, "y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->value, 4);
    EXPECT_EQ(y->section, SymSection::text());
}

// xdef and weak come before any definition: a must keep its export mark once the label defines it,
// and c must exist as a symbol though nothing defines it. An equr name holds the register number,
// 3 for d3, and is also listed among the register equates.
TEST(SymbolDirectiveTest, DeclarationsAndRegisterSymbols) {
    auto run = run_layout(" xdef a\n xref b\n weak c\na: dc.w 0\nr equr d3\n", {});
    EXPECT_EQ(messages_of(run->sink), "");
    const Symbol* a = lookup_symbol(run->state.model.symbols, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->exported);
    EXPECT_TRUE(is_symbol_imported(run->state.model.symbols, "b"));
    const Symbol* c = lookup_symbol(run->state.model.symbols, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->weak);
    const Symbol* r = lookup_symbol(run->state.model.symbols, "r");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->register_alias);
    EXPECT_EQ(r->value, 3);
    ASSERT_EQ(run->state.model.register_equates.size(), 1u);
    EXPECT_EQ(run->state.model.register_equates[0].first, "r");

    auto reg = run_layout("saved reg d0-d1/a6\n", {.dialect = Dialect::Alcyon});
    const Symbol* saved = lookup_symbol(reg->state.model.symbols, "saved");
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->register_list);
    // Compares the stored mask with one computed from the symbol's value. The two have to agree,
    // but neither is checked against a literal here.
    EXPECT_EQ(saved->reversed_mask(), reverse_register_mask(saved->value));
}

} // namespace
} // namespace asm_core
