/*
 * Checks the mapping between data ALU bytes and operations in both directions. A table pins sample
 * decodings and the bytes that decode to nothing, a sweep over all 256 byte values encodes each
 * decoded operation again, and a last table holds operations that no byte expresses. The sweep
 * also passes each operation through the parallel instruction encoder, so the byte lookup and the
 * full encoding must agree.
 */
#include "dsp-56k/src/dsp_alu_byte.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "dsp-56k/src/decode/dsp_parallel_encoder.hpp"

namespace dsp56k {
namespace {

using Kind = DspRegisterKind;

// Index 0 is part of the expected value, because the decoded registers are compared as a whole.
constexpr DspRegister alu_reg(Kind kind) {
    return DspRegister{kind, 0};
}

// Takes the rarely used negation and second source last so that most cases can omit them; the
// operation itself is built in a different order, with negation second and the destination at the
// end.
DspAluOperation operation(DspAluOp op, std::optional<DspRegister> source1,
                          std::optional<DspRegister> destination, bool negate = false,
                          std::optional<DspRegister> source2 = std::nullopt) {
    return DspAluOperation{op, negate, source1, source2, destination};
}

TEST(DspAluByte, DecodesEachRegionOfTheTable) {
    const struct {
        std::uint8_t byte;
        DspAluOperation expected;
    } cases[] = {
        {0x00, operation(DspAluOp::Move, std::nullopt, std::nullopt)},
        {0x01, operation(DspAluOp::Tfr, alu_reg(Kind::B), alu_reg(Kind::A))},
        {0x09, operation(DspAluOp::Tfr, alu_reg(Kind::A), alu_reg(Kind::B))},
        {0x03, operation(DspAluOp::Tst, std::nullopt, alu_reg(Kind::A))},
        {0x17, operation(DspAluOp::Not, std::nullopt, alu_reg(Kind::A))},
        {0x1C, operation(DspAluOp::Sub, alu_reg(Kind::A), alu_reg(Kind::B))},
        {0x21, operation(DspAluOp::Adc, alu_reg(Kind::X), alu_reg(Kind::A))},
        {0x34, operation(DspAluOp::Sub, alu_reg(Kind::Y), alu_reg(Kind::A))},
        {0x3F, operation(DspAluOp::Rol, std::nullopt, alu_reg(Kind::B))},
        {0x40, operation(DspAluOp::Add, alu_reg(Kind::X0), alu_reg(Kind::A))},
        {0x67, operation(DspAluOp::Cmpm, alu_reg(Kind::X1), alu_reg(Kind::A))},
        {0x7E, operation(DspAluOp::And, alu_reg(Kind::Y1), alu_reg(Kind::B))},
        {0x80, operation(DspAluOp::Mpy, alu_reg(Kind::X0), alu_reg(Kind::A),
                         false, alu_reg(Kind::X0))},
        {0xAC, operation(DspAluOp::Mpy, alu_reg(Kind::X1), alu_reg(Kind::B),
                         true, alu_reg(Kind::X0))},
        {0xC2, operation(DspAluOp::Mac, alu_reg(Kind::X0), alu_reg(Kind::A),
                         false, alu_reg(Kind::Y1))},
        {0xFF, operation(DspAluOp::Macr, alu_reg(Kind::Y1), alu_reg(Kind::B),
                         true, alu_reg(Kind::X1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(decode_dsp_alu_byte(c.byte), c.expected);
    }
    // These five bytes must give no operation at all, which is different from byte $00, whose
    // result is a Move without operands.
    for (const std::uint8_t reserved : {0x04, 0x08, 0x0C, 0x15, 0x1D}) {
        SCOPED_TRACE(reserved);
        EXPECT_EQ(decode_dsp_alu_byte(reserved), std::nullopt);
    }
}

// Every byte that decodes to an operation is the smallest byte of that
// operation, so encoding its decoding gives the byte back.
TEST(DspAluByte, EveryOperationEncodesBackToItsByte) {
    int operations = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const auto decoded = decode_dsp_alu_byte(static_cast<std::uint8_t>(byte));
        // Bytes without an operation are skipped and not reported here; the count after the loop
        // is what catches one that wrongly stops decoding.
        if (!decoded) continue;
        ++operations;
        EXPECT_EQ(find_dsp_alu_byte(*decoded), byte);
        DspInstruction instruction;
        // Only the opcode and the ALU operation are set, so the instruction carries no operands
        // for a parallel move.
        instruction.opcode = DspOpcode::Parallel;
        instruction.alu = *decoded;
        const auto words = encode_parallel_instruction(instruction);
        ASSERT_TRUE(words.has_value());
        // The size is asserted, not just expected, because the next check indexes the first word.
        ASSERT_EQ(words->size(), 1u);
        // With no move to encode, the upper 16 bits are the constant $2000 and the ALU byte fills
        // the low 8: byte $40 must give $200040.
        EXPECT_EQ((*words)[0], 0x200000u | byte);
    }
    // 256 byte values less the five reserved ones listed in the test above.
    EXPECT_EQ(operations, 251);
}

TEST(DspAluByte, OperationsWithoutAByte) {
    // Several of these are one detail away from an operation that has a byte. Source order counts:
    // $AC decodes with X1 first and X0 second, but X0 first and X1 second finds nothing. Likewise
    // Tst of A is $03 only without negation, Move is $00 only without a destination, and Add of X0
    // has a byte for A but none for X1 as the destination.
    const DspAluOperation cases[] = {
        operation(DspAluOp::Mpy, alu_reg(Kind::X0), alu_reg(Kind::A), false, alu_reg(Kind::X1)),
        operation(DspAluOp::Mpy, alu_reg(Kind::X1), alu_reg(Kind::A), false, alu_reg(Kind::X1)),
        operation(DspAluOp::Add, alu_reg(Kind::X0), alu_reg(Kind::X1)),
        operation(DspAluOp::Add, alu_reg(Kind::A), alu_reg(Kind::A)),
        operation(DspAluOp::Tst, std::nullopt, alu_reg(Kind::A), true),
        operation(DspAluOp::Norm, alu_reg(Kind::R), alu_reg(Kind::A)),
        operation(DspAluOp::Move, std::nullopt, alu_reg(Kind::A)),
    };
    for (const DspAluOperation& c : cases) {
        SCOPED_TRACE(dsp_alu_op_name(c.op));
        EXPECT_EQ(find_dsp_alu_byte(c), std::nullopt);
    }
}

} // namespace
} // namespace dsp56k
