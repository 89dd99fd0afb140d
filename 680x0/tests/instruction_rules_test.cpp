/*
 * Feeds byte sequences to the decoder and checks the whole result: mnemonic, class number,
 * operands, operation size and length in bytes. Each table row is a DecodeCase, which run_cases
 * passes to expect_decode under a trace that names the bytes and the CPU. The tables are grouped
 * by kind of instruction and pick encodings where a field is remapped, sign-extended, shared
 * between CPUs or refused. A refused encoding is expected as dc.w with class 74 and the opcode
 * word as its one operand.
 */
#include "680x0/src/decode/instruction_rules.hpp"

#include <gtest/gtest.h>

#include "680x0/tests/decode_test_support.hpp"

namespace m68k {
namespace {

using enum CpuKind;
using enum OperandKind;
// An empty optional, for instructions that carry no operation size. It has the same type as the
// three sizes below, so that sized and unsized rows can stand in one table.
constexpr std::optional<OpSize> unsized;
constexpr std::optional<OpSize> byte_size = OpSize::Byte;
constexpr std::optional<OpSize> word_size = OpSize::Word;
constexpr std::optional<OpSize> long_size = OpSize::Long;

// The mask is in the normal order, bit 0 for D0 up to bit 15 for A7, whatever order the
// instruction stored it in.
Operand list(std::uint16_t mask) { return Operand::with_word(RegisterList, mask); }
Operand abs_long(std::uint32_t address) { return Operand::with_value(AbsoluteLong, address); }
// The number is not always a register: the tables also pass cache selectors, function codes and
// MMU register selectors through it.
Operand with_reg(OperandKind kind, unsigned reg) { return Operand::with_reg(kind, reg); }

void run_cases(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        // The rows have no names, so the bytes and the CPU are what identifies a failing one; the
        // same bytes can appear under several CPUs with different results.
        SCOPED_TRACE(testing::Message() << hex_bytes(c.bytes) << " on " << cpu_kind_name(c.cpu));
        expect_decode(c);
    }
}

// Immediates and register lists are expected in their final form, not as stored. The predecrement
// MOVEM stores its mask reversed, so FFFE is expected as 0x7FFF, the same list the postincrement
// load stores directly. MOVEQ and the word form of LINK extend the sign, so FF becomes 0xFFFFFFFF
// and FFF0 becomes 0xFFFFFFF0. A byte immediate keeps only the low half of its word: FFAB gives
// 0xAB.
TEST(InstructionRules, DataMovement) {
    // Several rows depend on the extension word or a small field. In MOVE16, F621 B000 takes its
    // source A1 from the opcode and its destination A3 from bits 14-12 of B000. For MOVES, bit 11
    // of the extension gives the direction: 0800 stores D0, while 8000 loads A0. A MOV3Q field of
    // 0 means -1, so A140 has the immediate 0xFFFFFFFF and A350 has 1. The MOVE rows with classes
    // 12, 75 to 78 and 123 to 125 share one mnemonic, so only the class number tells them apart.
    run_cases({
        {{0x48, 0xE7, 0xFF, 0xFE}, M68000, "MOVEM", 3, {list(0x7FFF), pre(7)}, long_size, 4},
        {{0x4C, 0xDF, 0x7F, 0xFF}, M68000, "MOVEM", 3, {post(7), list(0x7FFF)}, long_size, 4},
        {{0x48, 0x90, 0x00, 0x03}, M68000, "MOVEM", 3, {list(0x0003), ind(0)}, word_size, 4},
        {{0x70, 0x01}, ColdFire, "MOVEQ", 2, {imm(1), dn(0)}, unsized, 2},
        {{0x70, 0xFF}, M68000, "MOVEQ", 2, {imm(0xFFFFFFFF), dn(0)}, unsized, 2},
        {{0x20, 0x3C, 0x12, 0x34, 0x56, 0x78}, M68000, "MOVE", 0, {imm(0x12345678), dn(0)},
         long_size, 6},
        {{0x10, 0x3C, 0xFF, 0xAB}, M68000, "MOVE", 0, {imm(0xAB), dn(0)}, byte_size, 4},
        {{0x33, 0xC0, 0x00, 0x01, 0x23, 0x45}, M68000, "MOVE", 0, {dn(0), abs_long(0x12345)},
         word_size, 6},
        {{0x30, 0x41}, M68000, "MOVEA", 1, {dn(1), an(0)}, word_size, 2},
        {{0x01, 0x08, 0x00, 0x10}, M68000, "MOVEP", 4, {Operand::displacement(0, 16), dn(0)},
         word_size, 4},
        {{0x03, 0xC8, 0xFF, 0xFC}, M68040, "MOVEP", 4, {dn(1), Operand::displacement(0, -4)},
         long_size, 4},
        {{0x4E, 0x60}, M68000, "MOVE", 12, {an(0), only(UserStackPointer)}, unsized, 2},
        {{0x4E, 0x69}, M68000, "MOVE", 12, {only(UserStackPointer), an(1)}, unsized, 2},
        {{0x40, 0xC0}, M68000, "MOVE", 75, {only(StatusRegister), dn(0)}, word_size, 2},
        {{0x42, 0xC0}, M68010, "MOVE", 76, {only(ConditionCodes), dn(0)}, word_size, 2},
        {{0x44, 0xFC, 0x00, 0x1F}, M68000, "MOVE", 77, {imm(0x1F), only(ConditionCodes)},
         word_size, 4},
        {{0x46, 0xC0}, M68000, "MOVE", 78, {dn(0), only(StatusRegister)}, word_size, 2},
        {{0x0E, 0x50, 0x80, 0x00}, M68010, "MOVES", 79, {ind(0), an(0)}, word_size, 4},
        {{0x0E, 0x90, 0x08, 0x00}, M68020, "MOVES", 79, {dn(0), ind(0)}, long_size, 4},
        {{0x4E, 0x7B, 0x08, 0x01}, M68010, "MOVEC", 82,
         {dn(0), Operand::with_word(ControlRegister, 0x801)}, unsized, 4},
        {{0x4E, 0x7A, 0x98, 0x00}, ColdFire, "MOVEC", 82,
         {Operand::with_word(ControlRegister, 0x800), an(1)}, unsized, 4},
        {{0xF6, 0x20, 0x80, 0x00}, M68040, "MOVE16", 105, {post(0), post(0)}, unsized, 4},
        {{0xF6, 0x21, 0xB0, 0x00}, M68060, "MOVE16", 105, {post(1), post(3)}, unsized, 4},
        {{0xF6, 0x29, 0x00, 0xFF, 0x00, 0x00}, M68040, "MOVE16", 105,
         {ind(1), abs_long(0x00FF0000)}, unsized, 6},
        {{0xF6, 0x30, 0x12, 0x34, 0x56, 0x78}, M68040, "MOVE16", 105,
         {abs_long(0x12345678), ind(0)}, unsized, 6},
        {{0xF6, 0x38, 0x12, 0x34, 0x56, 0x78}, M68040, "MOVE16", 105,
         {post(0), abs_long(0x12345678)}, unsized, 6},
        {{0xF6, 0x40, 0x12, 0x34, 0x56, 0x78}, M68060, "MOVE16", 105,
         {abs_long(0x12345678), post(0)}, unsized, 6},
        {{0x71, 0x00}, ColdFire, "MVS", 106, {dn(0), dn(0)}, byte_size, 2},
        {{0x71, 0xC1}, ColdFire, "MVZ", 107, {dn(1), dn(0)}, word_size, 2},
        {{0xA1, 0x40}, ColdFire, "MOV3Q", 108, {imm(0xFFFFFFFF), dn(0)}, unsized, 2},
        {{0xA3, 0x50}, ColdFire, "MOV3Q", 108, {imm(1), ind(0)}, unsized, 2},
        {{0xA1, 0x80}, ColdFire, "MOVE", 123, {with_reg(Accumulator, 0), dn(0)}, long_size, 2},
        {{0xA5, 0x03}, ColdFire, "MOVE", 123, {dn(3), with_reg(Accumulator, 2)}, long_size, 2},
        {{0xAB, 0x00}, ColdFire, "MOVE", 123, {dn(0), only(AccumulatorExt01)}, long_size, 2},
        {{0xAF, 0x80}, ColdFire, "MOVE", 123, {only(AccumulatorExt23), dn(0)}, long_size, 2},
        {{0xA9, 0x80}, ColdFire, "MOVE", 124, {only(MacStatus), dn(0)}, long_size, 2},
        {{0xAD, 0x00}, ColdFire, "MOVE", 125, {dn(0), only(MacMask)}, long_size, 2},
        {{0xA3, 0xC2}, ColdFire, "MOVCLR", 126, {with_reg(Accumulator, 1), dn(2)}, long_size, 2},
        {{0x48, 0x50}, M68000, "PEA", 6, {ind(0)}, unsized, 2},
        {{0x48, 0x40}, M68000, "SWAP", 7, {dn(0)}, unsized, 2},
        {{0xC1, 0x41}, M68000, "EXG", 8, {dn(0), dn(1)}, unsized, 2},
        {{0xC3, 0x48}, M68000, "EXG", 8, {an(1), an(0)}, unsized, 2},
        {{0xC3, 0x88}, M68000, "EXG", 8, {dn(1), an(0)}, unsized, 2},
        {{0x48, 0x80}, M68000, "EXT", 9, {dn(0)}, word_size, 2},
        {{0x48, 0xC0}, M68000, "EXT", 9, {dn(0)}, long_size, 2},
        {{0x49, 0xC3}, M68020, "EXTB", 9, {dn(3)}, long_size, 2},
        {{0x4E, 0x50, 0xFF, 0xF0}, M68000, "LINK", 10, {an(0), imm(0xFFFFFFF0)}, unsized, 4},
        {{0x48, 0x08, 0x00, 0x01, 0x00, 0x00}, M68020, "LINK", 10, {an(0), imm(0x10000)},
         long_size, 6},
        {{0x4E, 0x58}, M68000, "UNLK", 11, {an(0)}, unsized, 2},
    });
}

// Operands are listed source first, whichever field holds them. ADD D081 has the direction bit
// clear and reads D1 into D0, while D390 has it set and adds D1 to (A0). ADDX D380 names D0 in its
// low bits and D1 in bits 11-9, and D0 comes first. A zero count field in ADDQ means 8, as in
// 5040. The word immediate of ADDA stays 0x8000, without the sign extension that LINK gets. PACK
// and UNPK count their adjustment word in the length but do not list it as an operand.
TEST(InstructionRules, ArithmeticAndLogic) {
    // The long divides read the quotient register from bits 14-12 of the extension, the sign from
    // bit 11, the 64-bit form from bit 10 and the remainder register from bits 2-0. So 1000 is
    // DIVUL.L with the pair D0:D1, and 2802, where both registers are D2, is DIVS.L with one
    // register. CAS keeps only the register fields of its word, FFFF masked to 01C7. CAS2 packs
    // 81C1 and 6102 into 7142, the update and compare registers 7, 1, 4, 2 as digits, and 8006,
    // the two address register fields.
    run_cases({
        {{0xD0, 0x81}, M68000, "ADD", 13, {dn(1), dn(0)}, long_size, 2},
        {{0xD3, 0x90}, M68000, "ADD", 13, {dn(1), ind(0)}, long_size, 2},
        {{0xB0, 0x41}, M68000, "CMP", 37, {dn(1), dn(0)}, word_size, 2},
        {{0xB3, 0x40}, M68000, "EOR", 27, {dn(1), dn(0)}, word_size, 2},
        {{0xC2, 0x3C, 0x00, 0x0F}, M68000, "AND", 23, {imm(0x0F), dn(1)}, byte_size, 4},
        {{0xD1, 0xFC, 0x00, 0x01, 0x00, 0x00}, M68000, "ADDA", 14, {imm(0x10000), an(0)},
         long_size, 6},
        {{0xD0, 0xFC, 0x80, 0x00}, M68000, "ADDA", 14, {imm(0x8000), an(0)}, word_size, 4},
        {{0x06, 0x40, 0x12, 0x34}, M68000, "ADDI", 15, {imm(0x1234), dn(0)}, word_size, 4},
        {{0x04, 0x80, 0x12, 0x34, 0x56, 0x78}, M68000, "SUBI", 20, {imm(0x12345678), dn(0)},
         long_size, 6},
        {{0x0C, 0x00, 0xFF, 0x80}, M68000, "CMPI", 39, {imm(0x80), dn(0)}, byte_size, 4},
        {{0x00, 0x3C, 0x00, 0x01}, M68000, "ORI", 26, {imm(1), only(ConditionCodes)},
         byte_size, 4},
        {{0x00, 0x7C, 0x07, 0x00}, M68000, "ORI", 26, {imm(0x700), only(StatusRegister)},
         word_size, 4},
        {{0x0A, 0x3C, 0x00, 0x04}, M68000, "EORI", 28, {imm(4), only(ConditionCodes)},
         byte_size, 4},
        {{0x02, 0x40, 0x00, 0xFF}, M68000, "ANDI", 24, {imm(0xFF), dn(0)}, word_size, 4},
        {{0x50, 0x40}, M68000, "ADDQ", 16, {imm(8), dn(0)}, word_size, 2},
        {{0x53, 0x88}, M68000, "SUBQ", 21, {imm(1), an(0)}, long_size, 2},
        {{0xD3, 0x80}, M68000, "ADDX", 17, {dn(0), dn(1)}, long_size, 2},
        {{0x93, 0x48}, M68000, "SUBX", 22, {pre(0), pre(1)}, word_size, 2},
        {{0xC3, 0x00}, M68000, "ABCD", 64, {dn(0), dn(1)}, byte_size, 2},
        {{0x83, 0x08}, M68000, "SBCD", 65, {pre(0), pre(1)}, byte_size, 2},
        {{0x83, 0x41, 0x00, 0x05}, M68020, "PACK", 96, {dn(1), dn(1)}, unsized, 4},
        {{0x83, 0x89, 0x00, 0x00}, M68020, "UNPK", 97, {pre(1), pre(1)}, unsized, 4},
        {{0x44, 0x80}, M68000, "NEG", 30, {dn(0)}, long_size, 2},
        {{0x42, 0x10}, M68000, "CLR", 32, {ind(0)}, byte_size, 2},
        {{0x4A, 0x7C, 0x12, 0x34}, M68020, "TST", 41, {imm(0x1234)}, word_size, 4},
        {{0x48, 0x00}, M68000, "NBCD", 66, {dn(0)}, byte_size, 2},
        {{0x4A, 0xC0}, M68000, "TAS", 68, {dn(0)}, byte_size, 2},
        {{0xC0, 0xFC, 0x00, 0x0A}, M68000, "MULU", 33, {imm(10), dn(0)}, word_size, 4},
        {{0x81, 0xC1}, M68000, "DIVS", 36, {dn(1), dn(0)}, word_size, 2},
        {{0xB3, 0x48}, M68000, "CMPM", 40, {post(0), post(1)}, word_size, 2},
        {{0x41, 0x80}, M68000, "CHK", 67, {dn(0), dn(0)}, word_size, 2},
        // The 32-bit multiply and divide forms.
        {{0x4C, 0x40, 0x10, 0x00}, M68020, "DIVUL.L", 92, {dn(0), Operand::register_pair(0, 1)},
         long_size, 4},
        {{0x4C, 0x40, 0x0C, 0x01}, M68020, "DIVS.L", 92, {dn(0), Operand::register_pair(1, 0)},
         long_size, 4},
        {{0x4C, 0x41, 0x28, 0x02}, M68020, "DIVS.L", 92, {dn(1), dn(2)}, long_size, 4},
        {{0x4C, 0x00, 0x14, 0x00}, M68020, "MULU.L", 92, {dn(0), Operand::register_pair(0, 1)},
         long_size, 4},
        {{0x4C, 0x00, 0x18, 0x00}, ColdFire, "MULS.L", 92, {dn(0), dn(1)}, long_size, 4},
        {{0x4C, 0x7C, 0x20, 0x02, 0x00, 0x01, 0x00, 0x00}, M68060, "DIVU.L", 92,
         {imm(0x10000), dn(2)}, long_size, 8},
        // CMP2 and CHK2 show anything but a control operand as the opcode word.
        {{0x00, 0xD0, 0x08, 0x00}, M68020, "CHK2", 91, {ind(0), dn(0)}, byte_size, 4},
        {{0x00, 0xD8, 0x12, 0x34}, M68020, "CMP2", 91, {dw(0x00D8), dn(1)}, byte_size, 4},
        {{0x00, 0xD0, 0x00, 0x01}, M68020, "CMP2", 91, {dw(0x00D0), dn(0)}, byte_size, 4},
        {{0x04, 0xE8, 0x80, 0x00, 0x00, 0x10}, M68020, "CMP2", 91,
         {Operand::displacement(0, 16), an(0)}, long_size, 6},
        {{0x0C, 0xD0, 0x00, 0x41}, M68020, "CAS", 94, {ind(0), dw(0x0041)}, word_size, 4},
        {{0x0E, 0xD0, 0xFF, 0xFF}, M68020, "CAS", 94, {ind(0), dw(0x01C7)}, long_size, 4},
        {{0x0C, 0xFC, 0x81, 0xC1, 0x61, 0x02}, M68020, "CAS2", 95, {dw(0x7142), dw(0x8006)},
         word_size, 6},
        {{0x0E, 0xFC, 0x00, 0x00, 0x00, 0x00}, M68020, "CAS2", 95, {dw(0), dw(0)}, long_size, 6},
    });
}

// A shift count comes from one of three places. In the immediate form a field of 0 means 8, as in
// E148 and E098; with bit 5 set the field names a data register, so E36A shifts by D1; and a shift
// in memory has no count field, so 1 is reported and the size is word. The bit operations have no
// size field either: the size is long on a data register and byte elsewhere, including the
// immediate operand of BTST in 053C.
TEST(InstructionRules, ShiftsBitOperationsAndBitFields) {
    // The offset and width of a bit field are not among the operands: E9C0 1088 holds offset 2 and
    // width 8, but only D0 and D1 are expected. BFINS lists its data register first because it is
    // the source. In the BFFFO row the bit field word comes before the displacement of the
    // address, so the 4 is read from the third word and the length is 6.
    run_cases({
        {{0xE1, 0x48}, M68000, "LSL", 42, {imm(8), dn(0)}, word_size, 2},
        {{0xE3, 0x6A}, M68000, "LSL", 42, {dn(1), dn(2)}, word_size, 2},
        {{0xE1, 0xE8, 0x00, 0x00}, M68000, "ASL", 44, {imm(1), Operand::displacement(0, 0)},
         word_size, 4},
        {{0xE0, 0x98}, M68000, "ROR", 47, {imm(8), dn(0)}, long_size, 2},
        {{0xE2, 0xF8, 0x80, 0x00}, M68000, "LSR", 43, {imm(1), Operand::absolute_short(-32768)},
         word_size, 4},
        {{0xE5, 0x12}, M68000, "ROXL", 48, {imm(2), dn(2)}, byte_size, 2},
        {{0x08, 0x01, 0x00, 0x03}, M68000, "BTST", 50, {imm(3), dn(1)}, long_size, 4},
        {{0x08, 0xD0, 0x00, 0x07}, M68000, "BSET", 51, {imm(7), ind(0)}, byte_size, 4},
        {{0x03, 0x50}, M68000, "BCHG", 53, {dn(1), ind(0)}, byte_size, 2},
        {{0x05, 0x3C, 0x00, 0xF0}, M68000, "BTST", 50, {dn(2), imm(0xF0)}, byte_size, 4},
        {{0xE9, 0xC0, 0x10, 0x88}, M68020, "BFEXTU", 83, {dn(0), dn(1)}, unsized, 4},
        {{0xEF, 0xD0, 0x20, 0x00}, M68030, "BFINS", 87, {dn(2), ind(0)}, unsized, 4},
        {{0xE8, 0xC0, 0x00, 0x00}, M68060, "BFTST", 89, {dn(0)}, unsized, 4},
        {{0xED, 0xE8, 0x30, 0x00, 0x00, 0x04}, M68040, "BFFFO", 90,
         {Operand::displacement(0, 4), dn(3)}, unsized, 6},
    });
}

// Unless a row gives its own address as the last value, the instruction starts at 0x1000, and
// displacements count from the address plus 2. So 6000 0010 goes to 0x1002 + 0x10 = 0x1012, and
// 60FE, a displacement of -2, goes to itself. At 0xFFFFFFF0 a displacement of 0x20 wraps round to
// 0x12. The rows that end up as dc.w put a 1 after the length.
TEST(InstructionRules, ProgramFlow) {
    // The byte displacement FF depends on the CPU. On the 68030 and ColdFire it announces a 32-bit
    // displacement, so the target is 0x1002 + 0x12345678 = 0x1234667A and the length is 6; on the
    // 68000 and 68010 it is just -1, which gives the odd target 0x1001 and a length of 2. The low
    // bits of TRAPcc and TPF choose a word, a long or no operand, and the size follows that
    // choice. ST (A0) is data on ColdFire, where ST D1 is accepted.
    run_cases({
        {{0x60, 0x00, 0x00, 0x10}, M68000, "BRA", 54, {target(0x1012)}, unsized, 4},
        {{0x60, 0xFE}, M68000, "BRA", 54, {target(0x1000)}, unsized, 2},
        {{0x61, 0x00, 0xFF, 0xFE}, M68010, "BSR", 55, {target(0x1000)}, unsized, 4},
        {{0x6E, 0x04}, M68000, "BGT", 56, {target(0x1006)}, unsized, 2},
        {{0x67, 0xFF, 0x12, 0x34, 0x56, 0x78}, M68030, "BEQ", 56, {target(0x1234667A)}, unsized,
         6},
        {{0x67, 0xFF, 0x12, 0x34, 0x56, 0x78}, ColdFire, "BEQ", 56, {target(0x1234667A)},
         unsized, 6},
        {{0x67, 0xFF, 0x12, 0x34, 0x56, 0x78}, M68000, "BEQ", 56, {target(0x1001)}, unsized, 2},
        {{0x67, 0xFF, 0x12, 0x34, 0x56, 0x78}, M68010, "BEQ", 56, {target(0x1001)}, unsized, 2},
        // Targets wrap at 32 bits.
        {{0x60, 0xFF, 0x00, 0x00, 0x00, 0x20}, M68020, "BRA", 54, {target(0x12)}, unsized, 6, 0,
         0xFFFFFFF0},
        {{0x60, 0x00, 0x80, 0x00}, M68000, "BRA", 54, {target(0xFFFF8002)}, unsized, 4, 0, 0},
        // Words that several spellings share: BHS, BNZ, DBF, DBZ, SHS, TRAPLO.
        {{0x64, 0x02}, M68000, "BCC", 56, {target(0x1004)}, unsized, 2},
        {{0x66, 0x02}, M68000, "BNE", 56, {target(0x1004)}, unsized, 2},
        {{0x51, 0xC8, 0xFF, 0xFE}, M68000, "DBRA", 57, {dn(0), target(0x1000)}, unsized, 4},
        {{0x57, 0xC9, 0x00, 0x10}, M68000, "DBEQ", 57, {dn(1), target(0x1012)}, unsized, 4},
        {{0x54, 0xC2}, M68000, "SCC", 58, {dn(2)}, unsized, 2},
        {{0x55, 0xFC}, M68020, "TRAPCS", 93, {}, unsized, 2},
        {{0x50, 0xC9, 0x00, 0x10}, M68000, "DBT", 57, {dn(1), target(0x1012)}, unsized, 4},
        {{0x57, 0xC0}, M68000, "SEQ", 58, {dn(0)}, unsized, 2},
        {{0x50, 0xC1}, ColdFire, "ST", 58, {dn(1)}, unsized, 2},
        {{0x50, 0xD0}, ColdFire, "dc.w", 74, {dw(0x50D0)}, unsized, 2, 1},
        {{0x4E, 0xD0}, M68000, "JMP", 59, {ind(0)}, unsized, 2},
        {{0x4E, 0xB9, 0x00, 0x00, 0x10, 0x00}, M68000, "JSR", 60, {abs_long(0x1000)}, unsized, 6},
        {{0x4E, 0x74, 0xFF, 0xFC}, M68010, "RTD", 81, {imm(0xFFFFFFFC)}, unsized, 4},
        {{0x4E, 0x4F}, M68000, "TRAP", 70, {imm(15)}, unsized, 2},
        {{0x48, 0x4A}, M68010, "BKPT", 80, {imm(2)}, unsized, 2},
        {{0x4E, 0x72, 0x27, 0x00}, M68000, "STOP", 72, {imm(0x2700)}, unsized, 4},
        {{0x4E, 0x73}, M68000, "RTE", 63, {}, unsized, 2},
        {{0x4E, 0x77}, M68000, "RTR", 62, {}, unsized, 2},
        {{0x4E, 0x76}, M68000, "TRAPV", 69, {}, unsized, 2},
        {{0x4E, 0x70}, M68000, "RESET", 73, {}, unsized, 2},
        {{0x57, 0xFA, 0x12, 0x34}, M68020, "TRAPEQ", 93, {imm(0x1234)}, word_size, 4},
        {{0x50, 0xFB, 0x00, 0x01, 0x00, 0x00}, M68040, "TRAPT", 93, {imm(0x10000)}, long_size, 6},
        {{0x56, 0xFC}, M68060, "TRAPNE", 93, {}, unsized, 2},
        {{0x51, 0xFA, 0x12, 0x34}, ColdFire, "TPF", 115, {imm(0x1234)}, word_size, 4},
        {{0x51, 0xFB, 0x00, 0x00, 0x00, 0x01}, ColdFire, "TPF", 115, {imm(1)}, long_size, 6},
        {{0x51, 0xFC}, ColdFire, "TPF", 115, {}, unsized, 2},
        {{0x4A, 0xC8}, ColdFire, "HALT", 118, {}, unsized, 2},
        {{0x4A, 0xCC}, ColdFire, "PULSE", 119, {}, unsized, 2},
    });
    for (CpuKind cpu : all_cpu_kinds) {
        SCOPED_TRACE(cpu_kind_name(cpu));
        // RTS must decode alike on every CPU kind, so it runs in a loop instead of as one table
        // row per CPU.
        expect_decode({{0x4E, 0x75}, cpu, "RTS", 61, {}, unsized, 2});
    }
}

// In the cache words, bits 7-6 select the cache, bit 5 tells a push from an invalidate, and bits
// 4-3 give the scope: line, page or all. F4F1 is therefore CPUSHP with selector 3 and (A1). The
// scope "all" lists no address, and a scope of 0, as in F400, is refused. The PFLUSHN and PFLUSHAN
// rows have class 102, while PFLUSH, PFLUSHA and PTEST share class 101.
TEST(InstructionRules, CachesAndMmu) {
    // A function code operand carries the five low bits of the extension word as they stand. 0x10
    // is the immediate form with code 0, 0x08 names D0, and 1 selects a function code register.
    const Operand fc_immediate = with_reg(FunctionCode, 0x10);
    // The MMU register operand is the top six bits of the extension word: 4200 gives 0x10, 0800
    // gives 2 and 4E00 gives 0x13. Bit 9 gives the direction, so 4200 stores the register and 0800
    // loads it, and bit 8 turns PMOVE into PMOVEFD. In PTEST, bits 12-10 are the level and bit 8
    // adds an address register from bits 7-5: 8750 has level 1 and A2. PFLUSH takes its mask from
    // bits 7-5, so 3830 has function code 0x10 and mask 1.
    run_cases({
        {{0xF4, 0xD8}, M68040, "CINVA", 104, {with_reg(CacheSelector, 3)}, unsized, 2},
        {{0xF4, 0x28}, M68040, "CPUSHL", 104, {with_reg(CacheSelector, 0), ind(0)}, unsized, 2},
        {{0xF4, 0x08}, M68060, "CINVL", 104, {with_reg(CacheSelector, 0), ind(0)}, unsized, 2},
        {{0xF4, 0xF1}, M68040, "CPUSHP", 104, {with_reg(CacheSelector, 3), ind(1)}, unsized, 2},
        {{0xF4, 0x51}, M68060, "CINVP", 104, {with_reg(CacheSelector, 1), ind(1)}, unsized, 2},
        {{0xF4, 0xB8}, M68040, "CPUSHA", 104, {with_reg(CacheSelector, 2)}, unsized, 2},
        {{0xF4, 0x00}, M68040, "dc.w", 74, {dw(0xF400)}, unsized, 2, 1},
        {{0xF5, 0x08}, M68040, "PFLUSH", 101, {ind(0)}, unsized, 2},
        {{0xF5, 0x18}, M68040, "PFLUSHA", 101, {}, unsized, 2},
        {{0xF5, 0x10}, M68060, "PFLUSHAN", 102, {}, unsized, 2},
        {{0xF5, 0x02}, M68040, "PFLUSHN", 102, {ind(2)}, unsized, 2},
        {{0xF5, 0x48}, M68040, "PTESTW", 101, {ind(0)}, unsized, 2},
        {{0xF5, 0x69}, M68040, "PTESTR", 101, {ind(1)}, unsized, 2},
        {{0xF5, 0x88}, M68060, "PLPAW", 103, {ind(0)}, unsized, 2},
        {{0xF5, 0xC9}, M68060, "PLPAR", 103, {ind(1)}, unsized, 2},
        // The 68030 PMMU group.
        {{0xF0, 0x10, 0x42, 0x00}, M68030, "PMOVE", 100, {with_reg(MmuRegister, 0x10), ind(0)},
         unsized, 4},
        {{0xF0, 0x10, 0x08, 0x00}, M68030, "PMOVE", 100, {ind(0), with_reg(MmuRegister, 2)},
         unsized, 4},
        {{0xF0, 0x10, 0x41, 0x00}, M68030, "PMOVEFD", 100, {ind(0), with_reg(MmuRegister, 0x10)},
         unsized, 4},
        {{0xF0, 0x10, 0x62, 0x00}, M68030, "PMOVE", 100, {with_reg(MmuRegister, 0x18), ind(0)},
         unsized, 4},
        {{0xF0, 0x28, 0x4E, 0x00, 0x00, 0x10}, M68030, "PMOVE", 100,
         {with_reg(MmuRegister, 0x13), Operand::displacement(0, 16)}, unsized, 6},
        {{0xF0, 0x10, 0x82, 0x10}, M68030, "PTESTR", 101, {fc_immediate, ind(0), imm(0)}, unsized,
         4},
        {{0xF0, 0x10, 0x87, 0x50}, M68030, "PTESTR", 101, {fc_immediate, ind(0), imm(1), an(2)},
         unsized, 4},
        {{0xF0, 0x11, 0x9C, 0x08}, M68030, "PTESTW", 101,
         {with_reg(FunctionCode, 0x08), ind(1), imm(7)}, unsized, 4},
        {{0xF0, 0x00, 0x24, 0x00}, M68030, "PFLUSHA", 101, {}, unsized, 4},
        {{0xF0, 0x00, 0x30, 0x10}, M68030, "PFLUSH", 101, {fc_immediate, imm(0)}, unsized, 4},
        {{0xF0, 0x10, 0x38, 0x30}, M68030, "PFLUSH", 101, {fc_immediate, imm(1), ind(0)},
         unsized, 4},
        {{0xF0, 0x10, 0x22, 0x10}, M68030, "PLOADR", 100, {fc_immediate, ind(0)}, unsized, 4},
        {{0xF0, 0x10, 0x20, 0x01}, M68030, "PLOADW", 100, {with_reg(FunctionCode, 1), ind(0)},
         unsized, 4},
    });
}

// Extension words the PMMU group refuses: the result is data, counting the
// words read before the refusal.
TEST(InstructionRules, PmmuRefusals) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        // Counts the extension word as well, since the decoder has to read it before it can refuse
        // the instruction.
        int raw_len;
    };
    // Most rows change one detail of a word that the test above accepts. 4300 is the store 4200
    // with bit 8 added, and 4201 is the same store with a stray low bit. 4400 gives the selector
    // 0x4400 >> 10 = 17, next to the valid 16. The rows with F000 and F018 keep 4200 and change
    // only the addressing mode.
    const Case cases[] = {
        {{0xF0, 0x10, 0x30, 0x10}, 4},  // PFLUSH without an address but with mode bits
        {{0xF0, 0x10, 0x43, 0x00}, 4},  // flush disable on a store
        {{0xF0, 0x10, 0x61, 0x00}, 4},  // flush disable with MMUSR
        {{0xF0, 0x10, 0x44, 0x00}, 4},  // selector 17
        {{0xF0, 0x10, 0x42, 0x01}, 4},  // low byte set
        {{0xF0, 0x00, 0x42, 0x00}, 4},  // a data register is not control alterable
        {{0xF0, 0x18, 0x42, 0x00}, 4},  // nor is (A0)+
        {{0xF0, 0x10, 0xB0, 0x00}, 4},  // 0xA000 and above
        {{0xF0, 0x10, 0x82, 0x07}, 4},  // function code 7
        {{0xF0, 0x10, 0x83, 0x10}, 4},  // PTEST with a register but level 0
        {{0xF0, 0x10, 0x82, 0x30}, 4},  // PTEST without a register but register bits
        {{0xF0, 0x10, 0x24, 0x01}, 4},  // PFLUSHA with stray bits
        {{0xF0, 0x10, 0x20, 0x30}, 4},  // PLOAD with bits 8-5 set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex_bytes(c.bytes));
        // Only the opcode word is shown as data, although the length covers four bytes. Its high
        // byte is F0 in each case, so the second byte is enough to rebuild it.
        expect_decode({c.bytes, M68030, "dc.w", 74, {dw(0xF000 | c.bytes[1])}, unsized, c.raw_len,
                       1});
    }
}

// Some of these need more than the opcode word to be accepted. STLDSR is three words long and its
// second must be 46FC: with 0000 there the result is data of length 4, so the third word is not
// read. WDEBUG is accepted with the extension 0003 and refused with 0004. The size of WDDATA comes
// from the opcode: FB50 is word, FB3C byte and FB90 long.
TEST(InstructionRules, ColdFireOnly) {
    // The arguments of mac_register are the register number, whether it is an address register,
    // and whether its upper half is used. These two are the operands of A241 when the extension
    // word selects both lower halves.
    const Operand d1_lower = Operand::mac_register(1, false, false);
    const Operand a1_lower = Operand::mac_register(1, true, false);
    const auto mac = [](unsigned reg, bool address, bool upper) {
        return Operand::mac_register(reg, address, upper);
    };
    // In the plain MAC both registers come from the opcode: A241 names D1 in its low bits and A1
    // in bits 11-9 with bit 6. Extension bits 7-6 choose the upper halves, bit 8 makes it MSAC,
    // and bit 11 makes it long, which uses whole registers; 0840 asks for long and a half at once
    // and is refused. When the opcode holds a memory operand, as in A410 300C, the registers come
    // from the extension instead, A4 from the digit C and D3 from the 3. The memory operand adds
    // to the length but is not listed.
    run_cases({
        {{0x02, 0xC3}, ColdFire, "BYTEREV", 109, {dn(3)}, long_size, 2},
        {{0x00, 0xC1}, ColdFire, "BITREV", 110, {dn(1)}, long_size, 2},
        {{0x04, 0xC2}, ColdFire, "FF1", 111, {dn(2)}, long_size, 2},
        {{0x4C, 0x84}, ColdFire, "SATS", 112, {dn(4)}, long_size, 2},
        {{0xF4, 0x2A}, ColdFire, "INTOUCH", 113, {an(2)}, unsized, 2},
        {{0x40, 0xE7, 0x46, 0xFC, 0x12, 0x34}, ColdFire, "STLDSR", 114, {imm(0x1234)}, unsized, 6},
        {{0x40, 0xE7, 0x00, 0x00}, ColdFire, "dc.w", 74, {dw(0x40E7)}, unsized, 4, 1},
        {{0xFB, 0xD0, 0x00, 0x03}, ColdFire, "WDEBUG", 116, {ind(0)}, unsized, 4},
        {{0xFB, 0xD0, 0x00, 0x04}, ColdFire, "dc.w", 74, {dw(0xFBD0)}, unsized, 4, 1},
        {{0xFB, 0x50}, ColdFire, "WDDATA", 117, {ind(0)}, word_size, 2},
        {{0xFB, 0x3C, 0x00, 0x12}, ColdFire, "WDDATA", 117, {imm(0x12)}, byte_size, 4},
        {{0xFB, 0x90}, ColdFire, "WDDATA", 117, {ind(0)}, long_size, 2},
        // MAC and MSAC.
        {{0xA2, 0x41, 0x00, 0x00}, ColdFire, "MAC", 120, {d1_lower, a1_lower}, word_size, 4},
        {{0xA2, 0x41, 0x01, 0x00}, ColdFire, "MSAC", 121, {d1_lower, a1_lower}, word_size, 4},
        {{0xA2, 0x41, 0x00, 0xC0}, ColdFire, "MAC", 120,
         {mac(1, false, true), mac(1, true, true)}, word_size, 4},
        {{0xA2, 0x41, 0x08, 0x00}, ColdFire, "MAC", 120, {dn(1), an(1)}, long_size, 4},
        {{0xA4, 0x10, 0x30, 0x0C}, ColdFire, "MAC", 120,
         {mac(4, true, false), mac(3, false, false)}, word_size, 4},
        {{0xA4, 0x28, 0xB0, 0x04, 0x00, 0x08}, ColdFire, "MAC", 120,
         {mac(4, false, false), mac(3, true, false)}, word_size, 6},
        {{0xA2, 0x41, 0x04, 0x00}, ColdFire, "dc.w", 74, {dw(0xA241)}, unsized, 4, 1},
        {{0xA2, 0x41, 0x08, 0x40}, ColdFire, "dc.w", 74, {dw(0xA241)}, unsized, 4, 1},
        {{0xA2, 0x41, 0x00, 0x20}, ColdFire, "dc.w", 74, {dw(0xA241)}, unsized, 4, 1},
        {{0xA2, 0x41, 0x10, 0x00}, ColdFire, "dc.w", 74, {dw(0xA241)}, unsized, 4, 1},
    });
}

}  // namespace
}  // namespace m68k
