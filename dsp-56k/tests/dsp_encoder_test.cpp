/*
 * Builds instruction records by hand and checks the words the encoder writes for them, or the text
 * of its refusal. Small helpers fill in the records, and one function turns either outcome into a
 * string, so that a table row needs just a record and an expected string. The first table covers
 * non-parallel instructions, including MOVEP, and the second the move fields of parallel words.
 * Many rows sit just past the edge of a field, to show that a value too large is refused rather
 * than cut to fit.
 */
#include "dsp-56k/src/decode/dsp_encoder.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "dsp-56k/src/decode/dsp_parallel_encoder.hpp"

namespace dsp56k {
namespace {

using Kind = DspRegisterKind;

// The number 0 suits registers without an index. The row with kind M uses it as well, as M0.
constexpr DspRegister reg(Kind kind) {
    return DspRegister{kind, 0};
}

// Sets nothing but opcode and operands. The two are not checked against each other, which lets a
// table row pair JMP with a REP payload and expect a refusal.
DspInstruction make(DspOpcode opcode, DspOperands operands) {
    DspInstruction instruction;
    instruction.opcode = opcode;
    instruction.operands = operands;
    return instruction;
}

// word_count stays 1 in the rows below even where the result has two words, as in "$56F400
// $000123": the length of the outcome comes from the encoder.
DspInstruction parallel(std::initializer_list<DspMoveItem> moves, std::uint8_t word_count = 1) {
    DspInstruction instruction;
    instruction.opcode = DspOpcode::Parallel;
    // A default ALU operation encodes as a low byte of 00, so the expected words show the move
    // field alone.
    instruction.alu = DspAluOperation{};
    // move_count is both the index and the final count. The list is not checked against the size
    // of the array; callers here pass two moves at most.
    for (const DspMoveItem& move : moves) instruction.moves[instruction.move_count++] = move;
    instruction.word_count = word_count;
    return instruction;
}

// MOVEP keeps its operands in the move list, so the record is built as a parallel one and then
// changed. The ALU operation has to be removed because a MOVEP word has no ALU byte.
DspInstruction movep(std::initializer_list<DspMoveItem> moves) {
    DspInstruction instruction = parallel(moves);
    instruction.opcode = DspOpcode::Movep;
    instruction.alu.reset();
    return instruction;
}

// Words and refusals share one string form, so a row that expects a refusal fails with the words
// that were written instead, and the other way round.
std::string outcome(const DspInstruction& instruction) {
    const auto words = encode_dsp_words(instruction);
    if (!words) return dsp_encode_error_text(words.error());
    std::string out;
    for (const std::uint32_t w : *words) {
        if (!out.empty()) out += ' ';
        // Eight bytes are just enough for the dollar sign, six digits and the terminator. A word
        // above 24 bits would lose digits here.
        char text[8];
        std::snprintf(text, sizeof text, "$%06X", w);
        out += text;
    }
    return out;
}

// The value goes into the extension word, and the field in the first word becomes 110100, as in
// 0x0AF480 for JMP.
constexpr DspEa immediate_ea(std::uint32_t value) {
    return DspEa{DspEaMode::Immediate, 0, value};
}

// Forms the lowering never builds but the listing decoder does, and records
// whose fields do not fit their encoding.
TEST(DspEncoder, RecordsBeyondWhatLoweringBuilds) {
    // The limits tested: jump addresses and counts have 12 bits, so 0x1000 is the first value
    // refused, while 0x123 lands unchanged in $0EF123. Short addresses have 6 bits, so 0x40 is
    // refused and 0x3F fits. Peripheral addresses start at 0xFFC0, so 0xFFBF is one too low.
    const DspEa post_increment{DspEaMode::PostIncrement, 0, 0};
    const struct {
        const char* name;
        DspInstruction instruction;
        // Compared with the exact text from dsp_encode_error_text. The two messages are kept
        // apart: a MOVEP with no move at all is "not yet implemented", while one with a register
        // move is an invalid operand.
        std::string expected;
    } cases[] = {
        {"jmp #imm", make(DspOpcode::Jmp, DspJump{{}, false, immediate_ea(0x123456)}),
         "$0AF480 $123456"},
        {"jmp short beyond 12 bits", make(DspOpcode::Jmp, DspJump{{}, false, DspShortJump{0x1000}}),
         "invalid operand for instruction"},
        {"jcc short", make(DspOpcode::Jcc, DspJump{DspCondition::Le, false, DspShortJump{0x123}}),
         "$0EF123"},
        {"rep #imm count", make(DspOpcode::Rep, DspRep{DspSpaceEa{immediate_ea(0x10), DspSpace::X}}),
         "$067420 $000010"},
        {"do absolute count", make(DspOpcode::Do, DspDo{5, DspSpaceEa{DspEa::absolute_long(0x100), DspSpace::Y}}),
         "invalid operand for instruction"},
        {"do count beyond 12 bits", make(DspOpcode::Do, DspDo{5, DspLoopImmediate{0x1000}}),
         "invalid operand for instruction"},
        {"rep short address beyond 6 bits", make(DspOpcode::Rep, DspRep{DspShortAddress{0x40, DspSpace::X}}),
         "invalid operand for instruction"},
        {"bit op in P space", make(DspOpcode::Bset, DspBitOperation{1, DspShortAddress{1, DspSpace::P}}),
         "invalid operand for instruction"},
        {"bit jump with absolute target",
         make(DspOpcode::Jset, DspBitJump{1, 0x100, DspSpaceEa{DspEa::absolute_long(0x100), DspSpace::X}}),
         "invalid operand for instruction"},
        {"bit jump register", make(DspOpcode::Jclr, DspBitJump{7, 0x100, reg(Kind::A)}),
         "$0ACE07 $000100"},
        {"movec to an immediate", make(DspOpcode::Movec, DspMovec{false, reg(Kind::Sr), DspMovecImmediate{5}}),
         "invalid operand for instruction"},
        {"movem short", make(DspOpcode::Movem, DspMovem{true, reg(Kind::A), DspEa::absolute_short(0x3F)}),
         "$07BF0E"},
        {"payload of another instruction", make(DspOpcode::Jmp, DspRep{DspLoopImmediate{1}}),
         "invalid operand for instruction"},
        {"unknown", make(DspOpcode::Unknown, std::monostate{}), "invalid operand for instruction"},
        {"movep without a move", movep({}), "encoding not yet implemented"},
        {"movep short peripheral",
         movep({DspMemoryMove{DspSpace::Y, true, reg(Kind::X0), DspEa::absolute_short(0x3E)}}),
         "$09443E"},
        {"movep register, no peripheral",
         movep({DspMemoryMove{DspSpace::X, true, reg(Kind::X0), DspEa::absolute_long(0xFFBF)}}),
         "invalid operand for instruction"},
        {"movep program", movep({DspPeripheralProgram{{DspSpace::Y, 1}, false, post_increment}}),
         "$095841"},
        {"movep with a register move", movep({DspRegisterMove{reg(Kind::A), reg(Kind::B)}}),
         "invalid operand for instruction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.instruction), c.expected);
    }
}

// The order of two moves in a record does not matter: a register move before its memory move still
// gives $1CDC00, and Y before X still gives $F58100. The two immediate rows show how a pair is
// tied: with B going to X1, an immediate may go to Y1 but not to X0.
TEST(DspEncoder, MoveFieldsBeyondWhatLoweringBuilds) {
    // R4 rather than R0, because it serves as the Y half of X:Y pairs whose X half uses R0 or R1.
    const DspEa post_increment{DspEaMode::PostIncrement, 4, 0};
    const struct {
        const char* name;
        DspInstruction instruction;
        std::string expected;
    } cases[] = {
        {"memory move of an immediate",
         parallel({DspMemoryMove{DspSpace::X, true, reg(Kind::A), immediate_ea(0x123)}}),
         "$56F400 $000123"},
        {"register move first in a class I pair",
         parallel({DspRegisterMove{reg(Kind::B), reg(Kind::X1)},
                   DspMemoryMove{DspSpace::Y, true, reg(Kind::Y0), post_increment}}),
         "$1CDC00"},
        {"class II with a short address",
         parallel({DspMemoryMove{DspSpace::Y, false, reg(Kind::B), DspEa::absolute_short(5)},
                   DspRegisterMove{reg(Kind::Y0), reg(Kind::B)}}),
         "$09B000 $000005"},
        {"immediate pair into X", parallel({DspImmediateMove{reg(Kind::Y1), 7},
                                            DspRegisterMove{reg(Kind::B), reg(Kind::X1)}}),
         "$1DF400 $000007"},
        {"immediate pair, wrong register", parallel({DspImmediateMove{reg(Kind::X0), 7},
                                                     DspRegisterMove{reg(Kind::B), reg(Kind::X1)}}),
         "invalid operand for instruction"},
        {"Y move first in an X:Y pair",
         parallel({DspMemoryMove{DspSpace::Y, true, reg(Kind::Y1), post_increment},
                   DspMemoryMove{DspSpace::X, true, reg(Kind::X1), DspEa{DspEaMode::Indirect, 1, 0}}}),
         "$F58100"},
        {"X:Y with an indexed mode",
         parallel({DspMemoryMove{DspSpace::X, true, reg(Kind::X0), DspEa{DspEaMode::Indexed, 0, 0}},
                   DspMemoryMove{DspSpace::Y, true, reg(Kind::Y0), post_increment}}),
         "invalid operand for instruction"},
        {"long move of an odd pair",
         parallel({DspLongMove{true, reg(Kind::X0), reg(Kind::Y0), post_increment}}),
         "encoding not yet implemented"},
        {"long move to B, short", parallel({DspLongAccumulatorMove{false, reg(Kind::B), DspEa::absolute_short(0x21)}}),
         "$492100"},
        {"update by an indexed mode", parallel({DspAddressUpdate{DspEa{DspEaMode::Indexed, 0, 0}}}),
         "invalid operand for instruction"},
        {"two immediates", parallel({DspImmediateMove{reg(Kind::X0), 1}, DspImmediateMove{reg(Kind::Y0), 2}}),
         "encoding not yet implemented"},
        {"a peripheral kind in a parallel move",
         parallel({DspPeripheralImmediate{{DspSpace::X, 1}, 5}}), "invalid operand for instruction"},
        {"an M register", parallel({DspRegisterMove{reg(Kind::M), reg(Kind::X0)}}),
         "invalid operand for instruction"},
    };
    // An absolute short address is widened where the form has no short field: the class II row
    // with address 5 takes a second word. The long move of B to 0x21 has such a field and stays at
    // one word.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.instruction), c.expected);
    }
}

} // namespace
} // namespace dsp56k
