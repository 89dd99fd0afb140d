#include "680x0/src/schedule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "680x0/src/decode/disassembler.hpp"

namespace m68k {
namespace {

DecodedInstruction decode_for_pairing(std::vector<std::uint8_t> bytes) {
    return disassemble_instruction(bytes, 0x1000, CpuKind::M68000, false);
}

const std::vector<std::uint8_t> lsl_2_d0 = {0xE5, 0x48};
const std::vector<std::uint8_t> lsl_1_d0 = {0xE3, 0x48};
const std::vector<std::uint8_t> move_indexed_d2 = {0x34, 0x30, 0x10, 0x02};  // move.w 2(a0,d1.w),d2
const std::vector<std::uint8_t> move_d1_d2 = {0x34, 0x01};
const std::vector<std::uint8_t> exg_d0_d1 = {0xC1, 0x41};
const std::vector<std::uint8_t> dbra_d0 = {0x51, 0xC8, 0xFF, 0xFE};

TEST(PairBonus, PairsOnlyWhenTheTotalsLineUp) {
    struct PairBonusCase {
        std::string_view name;
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> second;
        CpuKind cpu;
        std::uint32_t bonus;
    };
    const std::vector<PairBonusCase> cases = {
        {"shift then indexed move", lsl_2_d0, move_indexed_d2, CpuKind::M68000, 4},
        {"the same on the 68010", lsl_2_d0, move_indexed_d2, CpuKind::M68010, 4},
        {"the same on the 68020", lsl_2_d0, move_indexed_d2, CpuKind::M68020, 0},
        {"the same on ColdFire", lsl_2_d0, move_indexed_d2, CpuKind::ColdFire, 0},
        {"shift total 8 does not pair", lsl_1_d0, move_d1_d2, CpuKind::M68000, 0},
        {"second without indexed operand", lsl_2_d0, move_d1_d2, CpuKind::M68000, 0},
        {"exg then dbra", exg_d0_d1, dbra_d0, CpuKind::M68000, 4},
        {"groups that never pair", move_d1_d2, lsl_2_d0, CpuKind::M68000, 0},
    };
    for (const PairBonusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compute_pair_bonus(decode_for_pairing(c.first), decode_for_pairing(c.second), c.cpu),
                  c.bonus);
    }
}

TEST(RegisterEffects, PcIndexedSourceReadsItsIndex) {
    // move.w tab(pc,d3.w),d1
    const RegisterEffects effects = register_effects(decode_for_pairing({0x32, 0x3B, 0x30, 0x00}));
    EXPECT_EQ(effects.reads.bits, 1U << 3);
    EXPECT_EQ(effects.writes.bits, (1U << 1) | RegSet::ccr_bit);
    EXPECT_TRUE(effects.reads_memory);
    EXPECT_FALSE(effects.writes_memory);
}

TEST(ScheduleBlock, ReordersOnlyWhenDependenciesAllowAndPairingGains) {
    struct ScheduleCase {
        std::string_view name;
        std::vector<std::vector<std::uint8_t>> block;
        std::vector<std::size_t> order;
    };
    const std::vector<std::uint8_t> clr_d4 = {0x42, 0x44};
    const std::vector<std::uint8_t> clr_a0_indirect = {0x42, 0x50};
    const std::vector<std::uint8_t> move_indexed_a1_d3 = {0x36, 0x31, 0x10, 0x02};  // move.w 2(a1,d1.w),d3
    const std::vector<std::uint8_t> not_d2 = {0x46, 0x42};
    const std::vector<std::uint8_t> move_indexed_d2_index = {0x36, 0x30, 0x20, 0x02};  // move.w 2(a0,d2.w),d3
    const std::vector<ScheduleCase> cases = {
        {"empty block", {}, {}},
        {"one instruction", {lsl_2_d0}, {0}},
        {"independent neighbours move up to pair", {lsl_2_d0, clr_d4, move_indexed_a1_d3}, {0, 2, 1}},
        // The memory write and the register write stay ahead of their
        // readers; only the free shift moves in between to pair.
        {"a memory write keeps a later read behind it",
         {lsl_2_d0, clr_a0_indirect, move_indexed_a1_d3},
         {1, 0, 2}},
        {"a register write keeps its reader behind it",
         {lsl_2_d0, not_d2, move_indexed_d2_index},
         {1, 0, 2}},
        {"not d0 then move d0,d1 stays", {{0x46, 0x40}, {0x32, 0x00}}, {0, 1}},
        {"clr (a0) then move (a1),d0 stays", {clr_a0_indirect, {0x30, 0x11}}, {0, 1}},
        {"no gain keeps program order", {move_d1_d2, clr_d4, {0x32, 0x00}}, {0, 1, 2}},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DecodedInstruction> block;
        for (const auto& bytes : c.block) block.push_back(decode_for_pairing(bytes));
        EXPECT_EQ(schedule_block(block, CpuKind::M68000), c.order);
    }
}

TEST(ScheduleBlock, LaterCpusKeepProgramOrder) {
    const std::vector<DecodedInstruction> block = {
        decode_for_pairing(lsl_2_d0), decode_for_pairing({0x42, 0x44}),
        decode_for_pairing({0x36, 0x31, 0x10, 0x02})};
    EXPECT_EQ(schedule_block(block, CpuKind::M68020), (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace m68k
