/*
 * Checks how a line of DSP56k assembly becomes machine words, or is refused with an exact message.
 * The tables of source lines go through encode_line, which gives back words and an error text, and
 * the loop after a table compares them with its rows. The DspLowerStatement tests stop a stage
 * earlier: they call lower_dsp_statement on a parsed statement, or on one built by hand, to see
 * the chosen opcode, the word count and errors that the full path may report differently. A
 * message that begins with "encode error" is a refusal by the encoder, after lowering had produced
 * an instruction.
 */
#include "dsp-asm-core/src/dsp_lower.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/tests/dsp_encode_cases.hpp"
#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core {
namespace {

using dsp56k::DspOpcode;
using testing::encode_line;
using testing::EncodeCase;
using testing::MapScope;
using testing::words_text;

using Words = std::vector<std::uint32_t>;

// Encodes each row under its own two options. The checks are EXPECT and not ASSERT, so one bad row
// does not hide those after it, and the trace names the row and its options, since a failure would
// otherwise show only the line inside this loop.
void expect_cases(std::span<const EncodeCase> cases) {
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.short_addressing ? " (short addressing)" : "") +
                     (c.short_immediates ? " (short immediates)" : ""));
        const auto encoded = encode_line(c.line, c.short_addressing, c.short_immediates);
        // Comparing the error with an empty string, and not just testing for success, puts the
        // refusal text into the failure output.
        EXPECT_EQ(encoded.error, "");
        EXPECT_EQ(words_text(encoded.words), words_text(c.words));
    }
}

// One source line and the complete text of its refusal. The text is compared for equality, so a
// change of wording in the lowering or the encoder has to be carried over to the rows. The views
// own nothing; the rows below point at string literals, which live as long as the program.
struct RefusedLine {
    std::string_view line;
    std::string_view message;
};

// Each line refused with its message, and no words written.
void expect_refused(std::span<const RefusedLine> lines) {
    for (const RefusedLine& c : lines) {
        SCOPED_TRACE(c.line);
        const auto encoded = encode_line(c.line);
        EXPECT_EQ(encoded.error, c.message);
        // A refusal may be found late, when part of the line has already been accepted, so the
        // words are checked too: an opcode word without its extension word must not be left
        // behind.
        EXPECT_TRUE(encoded.words.empty());
    }
}

TEST(DspEncodeInstruction, NonParallelForms) {
    // The rows come from the testing namespace, so a case added to that table runs here without a
    // change to this test.
    expect_cases(testing::nonparallel_cases());
}

TEST(DspEncodeInstruction, ParallelFormsImmediatesAndPairs) {
    expect_cases(testing::parallel_cases());
}

// The operand rules: forced and automatic address sizes, immediate forms,
// limits that are still in range, symbols from the scope.
TEST(DspEncodeInstruction, OperandRules) {
    // DO stores the last address of the loop, one below the end that is written: $200 gives the
    // second word $0001FF, and $10000 is still accepted because $FFFF is what gets stored. The
    // 12-bit count is split over the first word, so $fff appears in $06FF8F as FF in the middle
    // byte and F in the last digit. The two flags after the words are short addressing and then
    // short immediates; a row that needs only the second must spell out false for the first.
    const EncodeCase cases[] = {
        // A jump takes the 12-bit form only when written short and it fits.
        {"jmp <$1000", {0x0AF080, 0x001000}},
        {"jmp <$fff", {0x0C0FFF}},
        {"jmp $ffff", {0x0AF080, 0x00FFFF}},
        {"jsr >$10", {0x0BF080, 0x000010}},
        {"jmp $20", {0x0AF080, 0x000020}, true},  // never short unless written so
        // The count address of DO and REP is short whenever it fits.
        {"rep x:$3f", {0x063F20}},
        {"rep x:$40", {0x067020, 0x000040}},
        {"rep x:>$10", {0x067020, 0x000010}},
        {"do x0,$200", {0x06C400, 0x0001FF}},
        {"do x:(r0)+,$200", {0x065800, 0x0001FF}},
        {"do #0,$10000", {0x060080, 0x00FFFF}},
        {"do #$fff,1", {0x06FF8F, 0x000000}},
        {"illegal", {0x000005}},
        // Parallel addresses: a written > keeps the long form.
        {"move x:>$20,x0", {0x44F000, 0x000020}, true},
        {"move y:$3f,y1", {0x4FBF00}, true},
        {"move y:$40,y1", {0x4FF000, 0x000040}, true},
        // Immediates: no force means the long form; only R and N registers
        // go short under the option, and only for plain constants.
        {"move #$12,x0", {0x44F400, 0x000012}},
        {"move #$12,x0", {0x44F400, 0x000012}, false, true},
        {"move #<$120000,x0", {0x241200}},
        {"move #<$123456,x0", {0x44F400, 0x123456}},
        {"move #-1,x0", {0x44F400, 0xFFFFFF}},
        {"move #-$800000,a", {0x56F400, 0x800000}},
        {"move #<$100,r0", {0x60F400, 0x000100}},
        {"move #5,n2", {0x3A0500}, false, true},
        {"movec #-1,sr", {0x05F439, 0xFFFFFF}},
        {"movec #$ff,omr", {0x05FFBA}},
        {"move #>5,n2", {0x72F400, 0x000005}, false, true},
        {"move #$100,n2", {0x72F400, 0x000100}, false, true},
        {"move #@cvi(5),r0", {0x60F400, 0x000005}, false, true},
        // Both operands peripheral: the first is the memory side unless only
        // it is written short.
        {"movep x:$ffe0,y:$ffc0", {0x09F080, 0x00FFE0}},
        {"movep x:<<$ffe0,y:$ffc0", {0x0870E0, 0x00FFC0}},
        // Mnemonics, registers and spaces in any case.
        {"MOVE X:(R0)+,X0", {0x44D800}},
        {"Mpy X0,X1,A", {0x2000A0}},
    };
    // In the rows above, #<$120000 goes short into X0 as $241200 because only its top byte is set
    // and that byte is what the short form carries; #<$123456 would lose bits and falls back to
    // two words. For N2 the short byte is the low one, so 5 gives $3A0500 while $100 needs the
    // long form. In the two MOVEP rows the second word shows which operand became the memory side:
    // $FFE0 is the first operand, $FFC0 the second.
    expect_cases(cases);

    MapScope scope;
    // With count at 3 and target at $1234, "do #count,target+1" gives $060380 and $001234: the end
    // evaluates to $1235 and is stored one lower. The name nearby is $10, small enough for both
    // the short jump and the short data address.
    scope.values = {{"target", 0x1234}, {"count", 3}, {"nearby", 0x10}};
    // These rows need symbols, so they use the encode_line overload that takes a scope and cannot
    // go through expect_cases.
    const struct {
        std::string_view line;
        Words words;
    } symbol_cases[] = {
        {"jsr target", {0x0BF080, 0x001234}},
        {"jmp <nearby", {0x0C0010}},
        {"do #count,target+1", {0x060380, 0x001234}},
        {"move #count,r0", {0x60F400, 0x000003}},
        {"move x:<nearby,a", {0x569000}},
    };
    for (const auto& c : symbol_cases) {
        SCOPED_TRACE(c.line);
        const auto encoded = encode_line(c.line, scope, true);
        EXPECT_EQ(encoded.error, "");
        EXPECT_EQ(words_text(encoded.words), words_text(c.words));
    }
}

TEST(DspLowerStatement, MovesThatAreNotParallel) {
    MapScope scope;
    // A single MOVE is turned into MOVEC when one side is a control register such as SR or M2, and
    // into MOVEM when one side is in P: space. The last row is the control: the same kind of move
    // between X: and R0 stays parallel. The change is not made when a second move follows, as the
    // M(0) row in OperandErrors shows.
    const struct {
        std::string_view line;
        // The opcode is checked as well as the words, so a failure tells whether the lowering
        // picked the wrong instruction or the encoder wrote the right one wrongly.
        DspOpcode opcode;
        Words words;
    } cases[] = {
        {"move sr,x:(r0)+", DspOpcode::Movec, {0x055839}},
        {"move x:(r0)+,sr", DspOpcode::Movec, {0x05D839}},
        {"move #$5,m2", DspOpcode::Movec, {0x0505A2}},
        {"move p:(r1)+,r0", DspOpcode::Movem, {0x07D990}},
        {"move a,p:$10", DspOpcode::Movem, {0x07708E, 0x000010}},
        {"move x:(r1)+,r0", DspOpcode::Parallel, {0x60D900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto statements = testing::parse_line(c.line);
        // This has to be an ASSERT, because statements[0] on an empty vector is undefined
        // behaviour. The same holds for has_value below, which guards the access through lowered.
        ASSERT_EQ(statements.size(), 1u);
        const auto lowered = lower_dsp_statement(statements[0], scope);
        ASSERT_TRUE(lowered.has_value()) << dsp_lower_error_text(lowered.error());
        EXPECT_EQ(lowered->opcode, c.opcode);
        EXPECT_EQ(words_text(encode_line(c.line).words), words_text(c.words));
    }
}

TEST(DspLowerStatement, LowersToTheSameInstruction) {
    MapScope scope;
    // The helper returns the lowered instruction by value so that two spellings can be compared
    // with ==. The checks are EXPECT because the ASSERT macros return without a value and do not
    // compile in a function that returns one; at(0) throws if the line gave no statement.
    const auto lower = [&](std::string_view line, bool short_immediates = false) {
        const auto statements = testing::parse_line(line, short_immediates);
        EXPECT_EQ(statements.size(), 1u) << line;
        auto lowered = lower_dsp_statement(statements.at(0), scope, short_immediates);
        EXPECT_TRUE(lowered.has_value()) << line;
        return *lowered;
    };
    // The logical operations work on A1 and B1 under the accumulator's name.
    EXPECT_EQ(lower("and x0,a1"), lower("and x0,a"));
    EXPECT_EQ(lower("eor y1,b1"), lower("eor y1,b"));
    // Shows that the comparison can tell instructions apart; without it the two equalities above
    // would also pass if == ignored the operands.
    EXPECT_NE(lower("add x0,a"), lower("add x0,b"));

    // With no force and no option the immediate takes an extension word, hence a count of 2.
    // Either a written < or the short-immediate option brings it down to 1, the latter for an
    // address register such as R0.
    const auto immediate = lower("move #$12,x0");
    EXPECT_EQ(immediate.opcode, DspOpcode::Parallel);
    EXPECT_EQ(immediate.word_count, 2);
    EXPECT_EQ(lower("move #<$12,x0").word_count, 1);
    EXPECT_EQ(lower("move #$12,r0", true).word_count, 1);
    EXPECT_EQ(lower("move x:$1234,x0").word_count, 1);  // only immediates count
    // The sign before the first source is kept as a flag on the ALU operation and not as part of
    // the register, so the two MPY lines here differ in negate.
    EXPECT_EQ(lower("mpy -x1,x0,b").alu->negate, true);
    EXPECT_EQ(lower("mpy x1,x0,b").alu->negate, false);
    EXPECT_TRUE(lower("nop").mnemonic.empty());
}

TEST(DspEncodeInstruction, OperandErrors) {
    // The range rows sit right at the limits: bit 24 is $18, one above the last bit $17, and
    // #-$800001 is one below the smallest 24-bit value. For DO the limit applies after the
    // subtraction, so an end of $10001 is reported as $10000 and an end of 0 as an underflow. A
    // negative address or count is shown as its two's complement, so -1 reads $FFFFFFFF, while an
    // immediate out of the 24-bit range is shown in decimal. The later rows cover operand counts,
    // operand kinds and register names.
    const struct {
        std::string_view line;
        std::string_view message;
    } cases[] = {
        {"move x:$10000,x0", "bad operands: address out of range: $10000 exceeds $FFFF"},
        {"move x:-1,x0", "bad operands: address out of range: $FFFFFFFF exceeds $FFFF"},
        {"move #-$800001,x0",
         "bad operands: immediate out of range: -8388609 does not fit $FFFFFF"},
        {"move #$1000000,x0",
         "bad operands: immediate out of range: 16777216 does not fit $FFFFFF"},
        {"do #$1000,$105", "bad operands: loop count out of range: $1000 exceeds $FFF"},
        {"do #-1,$105", "bad operands: loop count out of range: $FFFFFFFF exceeds $FFF"},
        {"do #5,0", "bad operands: do loop-end address underflow"},
        {"do #5,$10001", "bad operands: address out of range: $10000 exceeds $FFFF"},
        {"jset #3,x:$40,$10",
         "bad operands: bit-test-and-jump address $40 must be short (<=$3F) or peripheral"},
        {"bset #3,x:<$ffbf",
         "bad operands: bit-test-and-jump address $FFBF must be short (<=$3F) or peripheral"},
        {"bclr #24,x:(r0)", "bad operands: bit number out of range: $18 exceeds $17"},
        {"ori #$100,ccr", "bad operands: immediate out of range: $100 exceeds $FF"},
        {"andi #-1,mr", "bad operands: immediate out of range: $FFFFFFFF exceeds $FF"},
        {"jclr #1,x:$10,$10000", "bad operands: address out of range: $10000 exceeds $FFFF"},
        {"rep x:<$40", "bad operands: short address out of range: $40 exceeds $3F"},
        {"movec x:<$40,m0", "bad operands: short address out of range: $40 exceeds $3F"},
        {"move x:<$40,x0", "bad operands: short address out of range: $40 exceeds $3F"},
        {"movep x:$ffe0,#1", "bad operands: movep cannot read a peripheral into an immediate"},
        {"movep x:$10,a", "bad operands: movep requires a peripheral (X:/Y: $FFC0-$FFFF) operand"},
        {"movep (r0)+,x:$ffe0", "bad operands: movep memory operand needs an X:/Y: space"},
        {"movep l:(r0)+,x:$ffe0", "unsupported instruction form: L: long parallel move"},
        {"movep #$1000000,x:$ffe0",
         "bad operands: movep immediate out of range: 16777216 does not fit $FFFFFF"},
        {"foo", "unknown mnemonic 'foo'"},
        {"nop x0", "bad operands: nop takes no operands"},
        {"jmp a b", "bad operands: jmp does not take whitespace-separated operand groups"},
        {"jmp", "bad operands: jmp takes exactly one operand"},
        {"jmp #5", "bad operands: bad jump target"},
        {"jmp x:$10", "bad operands: bad jump target"},
        {"do #5", "bad operands: do takes two operands"},
        {"do", "bad operands: do takes two operands"},
        {"do x0,x1", "bad operands: expected a value operand"},
        {"do l:$10,$20", "unsupported instruction form: L: space here"},
        {"rep $10", "bad operands: bad loop count"},
        {"tgt", "bad operands: tgt takes src,dst"},
        {"tgt x0,a r0", "bad operands: tgt takes two operands"},
        {"tgt x0,a r0,r1 r2,r3", "bad operands: tgt takes `src,dst` and an optional `Rs,Rd`"},
        {"tgt x0,foo", "bad operands: not a register: foo"},
        {"tgt x0,#1", "bad operands: expected a register operand"},
        {"move x:(r0)+,x3", "bad operands: not a register: x3"},
        {"move x3,x:(r0)+", "bad operands: not a register: x3"},
        {"move a,foo", "bad operands: not a register: foo"},
        {"norm r0,acc", "bad operands: not a register: acc"},
        {"lua x0,r1", "bad operands: expected an effective address"},
        {"lua", "bad operands: lua takes two operands"},
        {"andi #1,a", "bad operands: expected a control register (MR/CCR/OMR)"},
        {"bset #1,$20", "bad operands: bad bit-op target"},
        {"bset #1,l:$20", "unsupported instruction form: L: space here"},
        {"jset #1,x:$20", "bad operands: jset takes three operands"},
        {"movec x0,a", "bad operands: movec needs a control register operand"},
        {"movec m0,(r0)+", "bad operands: bad movec operand"},
        {"movec m0,l:(r0)+", "unsupported instruction form: L: space here"},
        {"movem x:(r0),y:(r1)", "bad operands: movem needs a register operand"},
        {"movem x0,y0", "bad operands: expected a P: effective address"},
        {"movem x0,x:(r0)", "bad operands: expected a P: effective address"},
        {"movem x0", "bad operands: movem takes two operands"},
        {"mpy x0,x1,a,b", "bad operands: wrong operand count for Mpy"},
        {"add", "bad operands: add requires operands"},
        {"move", "bad operands: move requires operands"},
        {"add #1,a", "bad operands: expected a register"},
        {"add foo,a", "bad operands: not a register: foo"},
        {"mpy -foo,x0,a", "bad operands: not a register: foo"},
        {"add x0,a p:(r0)+,x1", "bad operands: P: is not a parallel-move data space"},
        {"add x0,a sr,x0", "bad operands: Sr is not a valid parallel-move register (use MOVEC)"},
        {"move x:(r0)+,m0 a,b", "bad operands: M(0) is not a valid parallel-move register (use MOVEC)"},
        {"move l:(r0)+,x0",
         "bad operands: L: long move needs a register pair (A10/B10/X/Y/AB/BA) or accumulator "
         "(A/B)"},
        {"move $10", "bad operands: malformed parallel move"},
        {"move #1,x:(r0)", "bad operands: unsupported parallel move form"},
        {"move x0,$10", "bad operands: unsupported parallel move form"},
        {"move x0,y0,a", "bad operands: malformed parallel move"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto encoded = encode_line(c.line);
        EXPECT_EQ(encoded.error, c.message);
        EXPECT_TRUE(encoded.words.empty());
    }
}

TEST(DspEncodeInstruction, UnresolvedSymbolsNameTheFirstOne) {
    // Only known has a value here, so any other name in the table is unresolved. The first missing
    // name in reading order is reported, also inside brackets or a function argument:
    // "known+(first*second)" names first and "-@cvi(inner)+outer" names inner. If all names
    // resolve, as in known/0, the message falls back to the expression itself.
    MapScope strict;
    strict.values = {{"known", 4}};
    const struct {
        std::string_view line;
        std::string_view message;
    } cases[] = {
        {"jmp nosuch", "unresolved symbol 'nosuch'"},
        {"jmp 5/0", "expression cannot be evaluated (division by zero or unknown @-function)"},
        {"jmp known+(first*second)", "unresolved symbol 'first'"},
        {"jmp -@cvi(inner)+outer", "unresolved symbol 'inner'"},
        {"jmp known/0", "expression cannot be evaluated (division by zero or unknown @-function)"},
        {"move #@foo(1),x0", "expression cannot be evaluated (division by zero or unknown @-function)"},
        {"move #later,x0", "unresolved symbol 'later'"},
        {"do #known,end", "unresolved symbol 'end'"},
        {"move x:table,a", "unresolved symbol 'table'"},
        // A MOVEP address that cannot be evaluated is no peripheral.
        {"movep x:port,a", "bad operands: movep requires a peripheral (X:/Y: $FFC0-$FFFF) operand"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(encode_line(c.line, strict).error, c.message);
    }
}

TEST(DspEncodeInstruction, EncoderRefusals) {
    // Lowering accepts these lines, since each operand is readable on its own, and it is the
    // encoder that finds no way to write them. Two parallel moves need one X: and one Y: access
    // with address registers from different halves of the file, so R0 with R1 fails where R0 with
    // R4 works in other tables. DO has no long form for its count address, so x:$100 and x:>$20
    // are refused, although REP takes x:$40 with an extension word. The mnemonic is reported in
    // lower case however it was written.
    const struct {
        std::string_view line;
        std::string_view message;
    } cases[] = {
        {"lua (r0),r1", "encode error: invalid operand for instruction"},
        {"lua (r0)+,a", "encode error: invalid operand for instruction"},
        {"movec sr,#5", "encode error: invalid operand for instruction"},
        {"move (r0)", "encode error: invalid operand for instruction"},
        {"move x0,x:(r0)+ y0,y:(r1)+", "encode error: invalid operand for instruction"},
        {"move x0,x:(r0)+ y0,x:(r4)+", "encode error: invalid operand for instruction"},
        {"do x:$100,$200", "encode error: invalid operand for instruction"},
        {"do x:>$20,$200", "encode error: invalid operand for instruction"},
        {"rep p:$10", "encode error: invalid operand for instruction"},
        {"tne a,a", "encode error: invalid operand for instruction"},
        {"tgt x0,a r0,n1", "encode error: invalid operand for instruction"},
        {"div a,b", "encode error: invalid operand for instruction"},
        {"norm n3,a", "encode error: invalid operand for instruction"},
        {"movec pc,sr", "encode error: invalid operand for instruction"},
        {"move #1,x", "encode error: invalid operand for instruction"},
        {"move x:(r0)+,x0 x1,y0", "encode error: invalid operand for instruction"},
        {"mpy x1,x1,a", "encode error: no form of mpy takes these operands"},
        // The retry's own refusal is never shown: the first attempt's is.
        {"mpy x0,x1,a x0,x:(r0)+ y0,y:(r1)+", "encode error: no form of mpy takes these operands"},
        {"mac x1,x0,a x0,x:(r0)+ y0,y:(r1)+", "encode error: invalid operand for instruction"},
        {"add x0,x1", "encode error: no form of add takes these operands"},
        {"ADD x0,y0,a", "encode error: no form of add takes these operands"},
        {"move a,x0 b,y0", "encode error: no form of move takes these operands"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(encode_line(c.line).error, c.message);
    }
}

// Values beyond 32 bits are compared whole: their low bits never slip through
// a limit.
TEST(DspEncodeInstruction, RangeChecksReadTheWholeValue) {
    // Cut to 32 bits, several of these values would look valid: $100000003 would be bit 3,
    // $100000005 a loop count of 5, and $1000000000 the address 0. DO subtracts in the wide type
    // as well, so an end of $100000002 is reported as $100000001. A negative value that fits 32
    // bits prints with eight digits, a lower one with sixteen. The first three rows concern order
    // instead: an error in the first two move groups is reported before the count of groups is.
    const struct {
        std::string_view line;
        std::string_view message;
    } cases[] = {
        {"add x0,a x:(r0)+,x1 y:(r4)+,y1 a,b", "bad operands: at most two parallel moves"},
        {"add x0,a p:(r0)+,x1 y:(r4)+,y1 a,b", "bad operands: P: is not a parallel-move data space"},
        // The third group is not lowered at all.
        {"move x:(r0)+,x0 x:(r4)+,a sr,b", "bad operands: at most two parallel moves"},
        {"jmp $1000000000", "bad operands: address out of range: $1000000000 exceeds $FFFF"},
        {"bset #$100000003,x:(r0)", "bad operands: bit number out of range: $100000003 exceeds $17"},
        {"movec #$1000000,sr",
         "bad operands: immediate out of range: 16777216 does not fit $FFFFFF"},
        {"do #$100000005,$105", "bad operands: loop count out of range: $100000005 exceeds $FFF"},
        {"do #5,$100000000", "bad operands: address out of range: $FFFFFFFF exceeds $FFFF"},
        {"do #5,$100000002", "bad operands: address out of range: $100000001 exceeds $FFFF"},
        {"andi #$100000001,ccr", "bad operands: immediate out of range: $100000001 exceeds $FF"},
        {"move x:<$100000001,x0", "bad operands: address out of range: $100000001 exceeds $FFFF"},
        {"jmp -$100000000", "bad operands: address out of range: $FFFFFFFF00000000 exceeds $FFFF"},
        {"jmp -$80000000", "bad operands: address out of range: $80000000 exceeds $FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(encode_line(c.line).error, c.message);
    }
}

// Each refused line beside its right neighbour: an operand of the wrong kind
// is never read as the kind the instruction wants.
TEST(DspEncodeInstruction, ImmediatesAndAddressesKeepTheirKind) {
    // The refused rows leave out the # where an immediate is wanted, write one where an address
    // belongs, or leave out the P: of a program address.
    const RefusedLine refused[] = {
        {"bclr 5,x0", "bad operands: bit number must be written as an immediate (#)"},
        {"bset <5,x:(r0)", "bad operands: bit number must be written as an immediate (#)"},
        {"jsset 23,y:$ffe0,$1234", "bad operands: bit number must be written as an immediate (#)"},
        {"andi $3f,omr", "bad operands: mask must be written as an immediate (#)"},
        {"ori 1,ccr", "bad operands: mask must be written as an immediate (#)"},
        {"do x0,#$20", "bad operands: expected an address, not an immediate (#)"},
        {"do #<$12,#$20", "bad operands: expected an address, not an immediate (#)"},
        {"jclr #3,x0,#$20", "bad operands: expected an address, not an immediate (#)"},
        {"jsset #23,y:$ffe0,#$1234", "bad operands: expected an address, not an immediate (#)"},
        {"movem r0,(r1)+", "bad operands: expected a P: effective address"},
        {"movem <$20,a", "bad operands: expected a P: effective address"},
    };
    expect_refused(refused);
    // These are the refused lines with the one mark corrected, which proves that the mark alone
    // caused the refusal. In the JSSET row bit 23 is $17 and sits in the low five bits of $F7; the
    // DO rows store $1F for an end of $20.
    const EncodeCase right[] = {
        {"bclr #5,x0", {0x0AC445}},
        {"bset #5,x:(r0)", {0x0A6025}},
        {"jsset #23,y:$ffe0,$1234", {0x0BA0F7, 0x001234}},
        {"andi #$3f,omr", {0x003FBA}},
        {"ori #1,ccr", {0x0001F9}},
        {"do x0,$20", {0x06C400, 0x00001F}},
        {"do #<$12,>$20", {0x061280, 0x00001F}},
        {"jclr #3,x0,$20", {0x0AC403, 0x000020}},
        {"movem r0,p:(r1)+", {0x075990}},
        {"movem p:<$20,a", {0x07A00E}},
    };
    expect_cases(right);
}

// A value written as the wrong kind is the line's fault only when nothing
// else is: a later operand, the value itself, an unknown name or the
// encoder's refusal names the fault instead, and of two wrong kinds the
// first operand's is named.
TEST(DspEncodeInstruction, TheWrongKindIsRefusedAfterEveryOtherFault) {
    // Each row but the last has a wrong kind together with another fault. In "bclr 24,x0" the # is
    // missing and 24 is too large, and the range is what gets reported. So a wrong kind cannot end
    // the work at once: it has to be held back until the other operands are read and the encoder
    // has had its say. The last row has two wrong kinds, the bit number and the target, and names
    // the bit number.
    const RefusedLine refused[] = {
        {"bclr 24,x0", "bad operands: bit number out of range: $18 exceeds $17"},
        {"bclr 5,#3", "bad operands: bad bit-op target"},
        {"bset 5,l:$20", "unsupported instruction form: L: space here"},
        {"btst 5,x", "encode error: invalid operand for instruction"},
        {"jclr 3,x:$40,$10",
         "bad operands: bit-test-and-jump address $40 must be short (<=$3F) or peripheral"},
        {"jset 3,x0,x0", "bad operands: expected a value operand"},
        {"jsclr #3,x0,#$10000", "bad operands: address out of range: $10000 exceeds $FFFF"},
        {"andi $100,ccr", "bad operands: immediate out of range: $100 exceeds $FF"},
        {"ori 1,a", "bad operands: expected a control register (MR/CCR/OMR)"},
        {"do #$1000,#$20", "bad operands: loop count out of range: $1000 exceeds $FFF"},
        {"do #5,#0", "bad operands: do loop-end address underflow"},
        {"do x:$100,#$200", "encode error: invalid operand for instruction"},
        {"jsset 23,y:$ffe0,#$1234", "bad operands: bit number must be written as an immediate (#)"},
    };
    expect_refused(refused);

    // The scope is left empty so that later has no value. A missing name wins over the wrong kind
    // even when it stands in a later operand, as in the JCLR row.
    MapScope strict;
    const RefusedLine unresolved[] = {
        {"bclr later,x0", "unresolved symbol 'later'"},
        {"jclr 3,x0,later", "unresolved symbol 'later'"},
        {"do x0,#later", "unresolved symbol 'later'"},
    };
    for (const RefusedLine& c : unresolved) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(encode_line(c.line, strict).error, c.message);
    }
}

// A parallel instruction writes each data ALU register once: two moves into
// one accumulator, or a move into the destination of an operation that
// writes it, are refused; a flags-only operation or the other accumulator
// leaves the move free.
TEST(DspEncodeInstruction, ParallelWritesDoNotClash) {
    // A write to part of an accumulator counts as a write to the whole, so A1 clashes with an ADD
    // into A, and B10 with a SUB into B. The pair AB writes both accumulators and therefore
    // clashes with NEG on A. In the MPY row with two moves the first only reads A, and it is the
    // second that causes the refusal.
    const RefusedLine refused[] = {
        {"move x:(r0)+,a y:(r4)+,a", "bad operands: both parallel moves write A"},
        {"clr a x:(r0)+,b y:(r4)+,b", "bad operands: both parallel moves write B"},
        {"add x0,a x:(r0)+,a", "bad operands: add and a parallel move both write A"},
        {"add x0,a x:(r0)+,a1", "bad operands: add and a parallel move both write A"},
        {"asl b #1,b", "bad operands: asl and a parallel move both write B"},
        {"abs a x0,a", "bad operands: abs and a parallel move both write A"},
        {"neg a l:(r0)+,ab", "bad operands: neg and a parallel move both write A"},
        {"sub y0,b l:(r0)+,b10", "bad operands: sub and a parallel move both write B"},
        {"and x0,a x:(r0)+,a1", "bad operands: and and a parallel move both write A"},
        {"mpy x0,y0,a a,x:(r0)+ x0,a", "bad operands: mpy and a parallel move both write A"},
        // Found only on the retry with the sources swapped.
        {"mpy x0,y0,a x:(r0)+,a", "bad operands: mpy and a parallel move both write A"},
        {"mac x0,y0,b x:(r0)+,x0 y:(r4)+,b", "bad operands: mac and a parallel move both write B"},
    };
    expect_refused(refused);
    // The neighbours that must still encode. Storing A while ADD writes it is allowed because the
    // move only reads it, and one accumulator may be stored twice. TST and CMP change flags alone,
    // so a move may load the accumulator they test.
    const EncodeCase right[] = {
        {"move x:(r0)+,a y:(r4)+,b", {0xFB9800}},
        {"move a,x:(r0)+ a,y:(r4)+", {0xBA1800}},
        {"add x0,b x:(r0)+,a", {0x56D848}},
        {"add x0,a a,x:(r0)+", {0x565840}},
        {"tst a x:(r0)+,a", {0x56D803}},
        {"cmp x0,a x1,a", {0x20AE45}},
        {"asl b #1,a", {0x56F43A, 0x000001}},
        {"neg a l:(r0)+,y", {0x43D836}},
        {"sub y0,b l:(r0)+,x", {0x42D85C}},
        {"and x0,a x:(r0)+,b", {0x57D846}},
        {"mpy x0,y0,b a,x:(r0)+ x0,a", {0x0818D8}},
        {"mpy x0,y0,a x:(r0)+,b", {0x57D8D0}},
        {"mac x0,y0,a l:(r0)+,b10", {0x41D8D2}},
    };
    expect_cases(right);
}

// The lowering refuses a value of the wrong kind itself, also where the
// encoder would refuse the line too.
TEST(DspLowerStatement, RefusesAValueOfTheWrongKind) {
    // The lines "btst 5,x" and "do x:$100,#$200" also appear in
    // TheWrongKindIsRefusedAfterEveryOtherFault, where the full path reports the encoder's error.
    // Called directly, lower_dsp_statement has no encoder result to prefer and returns the wrong
    // kind. A change to the order of these checks has to keep both results.
    MapScope scope;
    const RefusedLine cases[] = {
        {"bclr 5,x0", "bad operands: bit number must be written as an immediate (#)"},
        {"btst 5,x", "bad operands: bit number must be written as an immediate (#)"},
        {"ori 1,ccr", "bad operands: mask must be written as an immediate (#)"},
        {"do x:$100,#$200", "bad operands: expected an address, not an immediate (#)"},
        {"jclr #3,x0,#$20", "bad operands: expected an address, not an immediate (#)"},
    };
    for (const RefusedLine& c : cases) {
        SCOPED_TRACE(c.line);
        const auto statements = testing::parse_line(c.line);
        ASSERT_EQ(statements.size(), 1u);
        const auto lowered = lower_dsp_statement(statements[0], scope);
        // Reading error() is valid only when there is no value, so the test must stop here if the
        // line was accepted.
        ASSERT_FALSE(lowered.has_value());
        EXPECT_EQ(dsp_lower_error_text(lowered.error()), c.message);
    }
}

TEST(DspLowerStatement, RefusesStatementsThatAreNoInstruction) {
    MapScope scope;
    // The statement is built by hand, without the parser, so the test does not depend on what the
    // parser returns for a blank line. Lowering has to answer with an error for a body that holds
    // no instruction, and not assume that its caller has filtered such statements out.
    DspStatement statement;
    statement.body = DspStatement::Empty{};
    const auto lowered = lower_dsp_statement(statement, scope);
    ASSERT_FALSE(lowered.has_value());
    EXPECT_EQ(dsp_lower_error_text(lowered.error()), "unsupported instruction form: not an instruction");
}

} // namespace
} // namespace dsp_asm_core
