/*
 * Checks instruction timing from raw opcode bytes: each row is decoded, timed for its CPU and
 * compared as a whole CycleTiming. The decoder is run with the same settings for all rows, so the
 * differences between rows with equal bytes come from the timing rules alone.
 */
#include "680x0/src/timing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "680x0/src/decode/disassembler.hpp"

namespace m68k {
namespace {

// In each row of the table the last number of the expected timing is the sum of the first three,
// as in 8 + 0 + 12 = 20. A new row should keep to that.
struct TimingCase {
    std::string_view name;
    std::vector<std::uint8_t> bytes;
    CpuKind cpu;
    CycleTiming expected;
};

// Decoding uses the 68000 whatever CPU the row names; that CPU reaches only time_instruction. The
// bytes must therefore be an encoding that the 68000 decoder handles as the row intends.
DecodedInstruction decode_for_timing(const std::vector<std::uint8_t>& bytes) {
    return disassemble_instruction(bytes, 0x1000, CpuKind::M68000, false);
}

TEST(InstructionTiming, ClassRulesAcrossCpus) {
    using enum CpuKind;
    // Rows with equal bytes show where the CPUs part. An immediate shift by 3 takes 12 on the
    // 68000, 6 more than the register-count form, whose count is not known from the opcode. The
    // movem rows carry 15 registers at 8 each: 8 + 120 = 128 to store and 12 + 120 = 132 to load.
    // On ColdFire addi.l keeps the 8 of the 68000 while andi.l takes 6, so the two must not be
    // merged into one rule.
    const std::vector<TimingCase> cases = {
        {"move.l d0,-(a1) costs its destination as (a1)", {0x23, 0x00}, M68000, {4, 0, 8, 12}},
        {"move.l d0,-(a1) on the 68010", {0x23, 0x00}, M68010, {6, 0, 8, 14}},
        {"move.l d0,-(a1) on ColdFire", {0x23, 0x00}, ColdFire, {4, 0, 8, 12}},
        {"lsl.w #3,d0", {0xE7, 0x48}, M68000, {12, 0, 0, 12}},
        {"lsl.w #3,d0 on the 68020", {0xE7, 0x48}, M68020, {4, 0, 0, 4}},
        {"lsl.w d1,d0 ignores the count", {0xE3, 0x68}, M68000, {6, 0, 0, 6}},
        {"lsl.w d1,d0 on the 68020", {0xE3, 0x68}, M68020, {8, 0, 0, 8}},
        {"movem.l d0-d7/a0-a6,-(a7)", {0x48, 0xE7, 0xFF, 0xFE}, M68000, {128, 0, 0, 128}},
        {"movem.l (a7)+,d0-d7/a0-a6", {0x4C, 0xDF, 0x7F, 0xFF}, M68000, {132, 0, 0, 132}},
        {"cmpi.l #1,(a0)", {0x0C, 0x90, 0, 0, 0, 1}, M68000, {12, 8, 0, 20}},
        {"cmpi.l #1,d0", {0x0C, 0x80, 0, 0, 0, 1}, M68000, {14, 0, 0, 14}},
        {"cmpi.l #1,d0 on the 68010", {0x0C, 0x80, 0, 0, 0, 1}, M68010, {12, 0, 0, 12}},
        {"jsr d16(pc) on the 68030 counts its length", {0x4E, 0xBA, 0, 2}, M68030, {14, 0, 0, 14}},
        {"jsr d16(pc)", {0x4E, 0xBA, 0, 2}, M68000, {18, 0, 0, 18}},
        {"a data word", {0xFF, 0xFF}, M68000, {4, 0, 0, 4}},
        {"illegal", {0x4A, 0xFC}, M68060, {4, 0, 0, 4}},
        {"add.l d1,d2 adds 2 for a register source", {0xD4, 0x81}, M68000, {8, 0, 0, 8}},
        {"add.l d1,d2 on ColdFire without the 68000 addition", {0xD4, 0x81}, ColdFire, {6, 0, 0, 6}},
        {"addi.l #5,d0", {0x06, 0x80, 0, 0, 0, 5}, M68000, {8, 8, 0, 16}},
        {"addi.l #5,d0 on the 68010", {0x06, 0x80, 0, 0, 0, 5}, M68010, {6, 8, 0, 14}},
        {"addi.l #5,d0 on ColdFire", {0x06, 0x80, 0, 0, 0, 5}, ColdFire, {8, 8, 0, 16}},
        {"andi.l #5,d0 on ColdFire", {0x02, 0x80, 0, 0, 0, 5}, ColdFire, {6, 8, 0, 14}},
        {"move.w 2(a0,d1.w),d2", {0x34, 0x30, 0x10, 0x02}, M68000, {4, 10, 0, 14}},
        {"addq.w #1,a0", {0x52, 0x48}, M68060, {8, 0, 0, 8}},
        {"subq.w #1,a0 on the 68010", {0x53, 0x48}, M68010, {4, 0, 0, 4}},
        {"muls.w d0,d1 on the 68060", {0xC3, 0xC0}, M68060, {2, 0, 0, 2}},
        {"bra.s", {0x60, 0x02}, M68030, {4, 0, 0, 4}},
        {"rts on the 68060", {0x4E, 0x75}, M68060, {7, 0, 0, 7}},
        {"rte on the 68020", {0x4E, 0x73}, M68020, {21, 0, 0, 21}},
        {"seq (a0)", {0x57, 0xD0}, M68000, {12, 0, 0, 12}},
        {"seq (a0) on the 68010", {0x57, 0xD0}, M68010, {10, 0, 0, 10}},
        {"tas (a0) on the 68010", {0x4A, 0xD0}, M68010, {14, 0, 2, 16}},
        {"clr.w (a0) writes memory", {0x42, 0x50}, M68000, {4, 0, 8, 12}},
        {"add.l d0,(a0): a long written back takes 2 more", {0xD1, 0x90}, M68000, {8, 0, 12, 20}},
        {"add.l d0,(a0) on the 68010", {0xD1, 0x90}, M68010, {6, 0, 12, 18}},
        {"add.l d0,(a0) on the 68020", {0xD1, 0x90}, M68020, {2, 0, 7, 9}},
        {"bset d1,(a0): the write is in the row", {0x03, 0xD0}, M68000, {8, 0, 4, 12}},
        {"bset d1,(a0) on the 68020", {0x03, 0xD0}, M68020, {4, 0, 7, 11}},
        {"cmp.w 0(a0,d0.w),d1", {0xB2, 0x70, 0, 0}, M68000, {4, 10, 0, 14}},
        {"cmp.w 0(a0,d0.w),d1 on the 68020", {0xB2, 0x70, 0, 0}, M68020, {2, 9, 0, 11}},
        {"andi #$fe,ccr", {0x02, 0x3C, 0, 0xFE}, M68000, {20, 0, 0, 20}},
        {"andi #$fe,ccr on the 68020", {0x02, 0x3C, 0, 0xFE}, M68020, {4, 0, 0, 4}},
        {"sf d0", {0x51, 0xC0}, M68000, {4, 0, 0, 4}},
        {"st d0", {0x50, 0xC0}, M68000, {6, 0, 0, 6}},
        {"sf d0 on ColdFire", {0x51, 0xC0}, ColdFire, {4, 0, 0, 4}},
        {"tas (a0)", {0x4A, 0xD0}, M68000, {10, 0, 4, 14}},
        {"tas (a0) on the 68020", {0x4A, 0xD0}, M68020, {12, 0, 3, 15}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An EXPECT rather than an ASSERT lets the loop go on, so one run reports each row that
        // differs, named by its trace.
        EXPECT_EQ(time_instruction(decode_for_timing(c.bytes), c.cpu), c.expected);
    }
}

}  // namespace
}  // namespace m68k
