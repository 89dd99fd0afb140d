/*
 * Checks how addressing modes and their extension words become operands, and how far each one
 * moves the read position. The table test goes through disassemble_instruction and compares the
 * first operand with one built by hand, using indexed and pc_indexed for the index forms. The last
 * two tests drive a DecodeCursor directly, where the advance can be seen after each read. Many
 * rows repeat the same bytes on another CPU, since the CPU decides whether scale and full format
 * are honoured.
 */
#include "680x0/src/decode/effective_address.hpp"

#include <gtest/gtest.h>

#include "680x0/tests/decode_test_support.hpp"

namespace m68k {
namespace {

using enum CpuKind;
using enum OperandKind;

// The defaults describe D0 as a word index with scale 1, so a case names only what differs from
// that.
struct IndexFields {
    bool is_address = false;
    bool is_long = false;
    bool suppressed = false;
    unsigned reg = 0;
    unsigned scale = 1;
};

// A base of 0xFF is what the decoder reports for a suppressed base register. Passing an outer
// displacement, even 0, makes the operand memory indirect; leaving it out means no indirection.
Operand indexed(unsigned base, IndexFields index, std::int32_t base_disp,
                std::optional<std::int32_t> outer = std::nullopt) {
    Operand operand{.kind = Indexed, .reg = static_cast<std::uint8_t>(base)};
    operand.index_is_address = index.is_address;
    operand.index_is_long = index.is_long;
    operand.index_suppressed = index.suppressed;
    operand.index_reg = static_cast<std::uint8_t>(index.reg);
    operand.scale = static_cast<std::uint8_t>(index.scale);
    operand.disp = base_disp;
    operand.memory_indirect = outer.has_value();
    operand.outer_disp = outer;
    return operand;
}

// The decoder resolves PC-relative operands to a final address, so the target goes into value
// while register and displacement stay 0.
Operand pc_indexed(IndexFields index, std::uint32_t target) {
    Operand operand = indexed(0, index, 0);
    operand.kind = PcIndexed;
    operand.disp = 0;
    operand.value = target;
    return operand;
}

// The operand of a one-operand instruction (TST, JMP) or the first of two.
struct OperandCase {
    std::vector<std::uint8_t> bytes;
    CpuKind cpu;
    Operand operand;
    int raw_len;
    std::uint32_t address = 0x1000;
};

TEST(EffectiveAddress, ModesAndExtensionWords) {
    // PC-relative targets count from the extension word, two bytes past the instruction: 0x1000 +
    // 2 + 0x10 = 0x1012. The sum wraps at 32 bits, so 0xFFFFFFFC + 2 + 4 gives 2. In the index
    // word 0x0A00 bit 11 is the long index and bits 9 and 10 the scale, which the 68000 and 68010
    // rows expect to be ignored, leaving 1 instead of 2.
    const OperandCase cases[] = {
        {{0x41, 0xFA, 0x00, 0x10}, M68000, Operand::with_value(PcDisplacement, 0x1012), 4},
        {{0x41, 0xFA, 0x00, 0x04}, M68000, Operand::with_value(PcDisplacement, 0x2), 4,
         0xFFFFFFFC},
        {{0x4E, 0xFB, 0x08, 0x06}, M68000, pc_indexed({.is_long = true}, 0x1008), 4},
        {{0x4E, 0xFB, 0xA6, 0xFE}, M68030,
         pc_indexed({.is_address = true, .reg = 2, .scale = 8}, 0x1000), 4},
        {{0x4A, 0x30, 0x0A, 0x00}, M68000, indexed(0, {.is_long = true}, 0), 4},
        {{0x4A, 0x30, 0x0A, 0x00}, M68010, indexed(0, {.is_long = true}, 0), 4},
        {{0x4A, 0x30, 0x0A, 0x00}, M68020, indexed(0, {.is_long = true, .scale = 2}, 0), 4},
        {{0x4A, 0x30, 0x0A, 0x00}, ColdFire, indexed(0, {.is_long = true, .scale = 2}, 0), 4},
        {{0x4A, 0x33, 0x38, 0xFE}, ColdFire, indexed(3, {.is_long = true, .reg = 3}, -2), 4},
        // ColdFire has no word index and no full format.
        {{0x4A, 0x3B, 0x00, 0x10}, ColdFire, dw(0x0010), 4},
        {{0x4A, 0x30, 0x09, 0x00}, ColdFire, dw(0x0900), 4},
        // The 68000 reads a full-format word as a brief one.
        {{0x4A, 0x30, 0x01, 0xA0}, M68000, indexed(0, {}, -96), 4},
        {{0x4A, 0x30, 0x01, 0xA0, 0x12, 0x34}, M68020, indexed(0xFF, {}, 0x1234), 6},
        {{0x4A, 0x30, 0x01, 0x62, 0xFF, 0xFF, 0x00, 0x02}, M68020,
         indexed(0, {.suppressed = true}, -1, 2), 8},
        {{0x4A, 0x35, 0x01, 0x33, 0x12, 0x34, 0x56, 0x78, 0x80, 0x00, 0x00, 0x00}, M68040,
         indexed(5, {}, 0x12345678, INT32_MIN), 12},
        {{0x4A, 0x30, 0x97, 0x11}, M68060,
         indexed(0, {.is_address = true, .reg = 1, .scale = 8}, 0), 4},
        // PC-relative full format: the outer displacement is read but not kept,
        // and a suppressed base still counts from the PC.
        {{0x4A, 0x3B, 0x01, 0x70, 0x00, 0x00, 0x00, 0x10}, M68020,
         pc_indexed({.suppressed = true}, 0x1012), 8},
        {{0x4A, 0x3B, 0x01, 0xE2, 0x00, 0x20, 0x00, 0x04}, M68030,
         pc_indexed({.suppressed = true}, 0x1022), 8},
        {{0x4A, 0x78, 0xFF, 0xFE}, M68000, Operand::absolute_short(-2), 4},
        {{0x4A, 0xB9, 0x00, 0x12, 0x34, 0x56}, M68000,
         Operand::with_value(AbsoluteLong, 0x123456), 6},
        {{0x4A, 0x68, 0x80, 0x00}, M68000, Operand::displacement(0, -32768), 4},
        {{0x4A, 0x98}, M68000, post(0), 2},
        {{0x4A, 0xA7}, M68000, pre(7), 2},
        // Modes 7/5 to 7/7 read nothing.
        {{0x41, 0xFD}, M68000, dw(0), 2},
    };
    for (const OperandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << hex_bytes(c.bytes) << " on " << cpu_kind_name(c.cpu));
        const DecodedInstruction d = disassemble_instruction(c.bytes, c.address, c.cpu, false);
        EXPECT_EQ(d.status, DecodeStatus::Decoded);
        // Only the first operand is compared, so the LEA rows say nothing here about their address
        // register.
        EXPECT_EQ(d.operands[0], c.operand);
        EXPECT_EQ(d.raw_len, c.raw_len);
    }
}

TEST(EffectiveAddress, LeaFromPcIsUnsizedWithAnAddressRegister) {
    expect_decode({{0x41, 0xFA, 0x00, 0x10}, M68000, "LEA", 5,
                   {Operand::with_value(PcDisplacement, 0x1012), an(0)}, std::nullopt, 4});
    // A ColdFire word index leaves the instruction itself decoded.
    expect_decode({{0x4A, 0x3B, 0x00, 0x10}, ColdFire, "TST", 41, {dw(0x0010)}, OpSize::Byte, 4});
}

TEST(EffectiveAddress, ImmediateSizes) {
    struct ImmediateCase {
        unsigned bytes;
        std::uint32_t value;
        std::uint32_t position;
    };
    // The cursor starts at 2, behind the opcode word. A byte immediate takes up a whole word and
    // uses its low half, so size 1 skips 0x81, yields 0x82 and moves to 4, just as size 2 does.
    const std::vector<std::uint8_t> input = {0x00, 0x00, 0x81, 0x82, 0x83, 0x84};
    const ImmediateCase cases[] = {{1, 0x82, 4}, {2, 0x8182, 4}, {4, 0x81828384, 6}};
    for (const ImmediateCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        DecodeCursor cursor{.bytes = input, .position = 2, .address = 0};
        // Mode 7 with register 4 is the immediate form, the one that needs the operand size to
        // know how much to read.
        EXPECT_EQ(decode_effective_address(cursor, 7, 4, c.bytes, M68000), imm(c.value));
        EXPECT_EQ(cursor.position, c.position);
    }
}

TEST(EffectiveAddress, ReadsPastTheEndGiveZerosAndStillAdvance) {
    const std::vector<std::uint8_t> input = {0x4A, 0xB9, 0x12, 0x34, 0x56};
    DecodeCursor cursor{.bytes = input, .position = 2, .address = 0};
    // The long is read as two words: 0x1234 is complete, but the second has only 0x56 and counts
    // as zero. The position still moves by 4, past the five bytes of input, and this is how a
    // truncated instruction keeps its full length.
    EXPECT_EQ(read_long(cursor), 0x12340000u);
    EXPECT_EQ(cursor.position, 6u);
    EXPECT_EQ(read_word(cursor), 0u);
    EXPECT_EQ(cursor.position, 8u);
}

}  // namespace
}  // namespace m68k
