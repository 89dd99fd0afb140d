/*
 * Checks the sizing ladders, which list the encodings an instruction can take from shortest to
 * longest. Each rung has a size in bytes and either a range of displacements or no bound. A search
 * walks a ladder for the first rung that holds a value, size helpers turn a change of rung into a
 * new entry size, and emitted_displacement reads the value back from finished bytes.
 */
#include "asm-core/src/model/sizing_rules.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

// Returns a reference so that the table test can compare addresses.
const SizingRule& ladder(SizingRuleId id) {
    return sizing_rule(id);
}

TEST(SizingRules, TableHoldsTheFourteenLaddersInIdOrder) {
    ASSERT_EQ(sizing_rules().size(), sizing_rule_count);
    struct Case {
        SizingRuleId id;
        std::string_view name;
        std::vector<std::uint32_t> sizes;
    };
    const Case cases[] = {
        {SizingRuleId::JmpToBranch, "JMP_TO_BRANCH", {2, 4, 6}},
        {SizingRuleId::JsrToBsr, "JSR_TO_BSR", {2, 4, 6}},
        {SizingRuleId::Branch68000, "BRANCH_68000", {2, 4}},
        {SizingRuleId::Branch68020, "BRANCH_68020", {2, 4, 6}},
        {SizingRuleId::MovelImmToMoveq, "MOVEL_IMM_TO_MOVEQ", {2, 6}},
        {SizingRuleId::MovemPostincSplit, "MOVEM_POSTINC_SPLIT", {2, 4}},
        {SizingRuleId::AddsubImmQuickL, "ADDSUB_IMM_QUICK_L", {2, 6}},
        {SizingRuleId::AddsubImmQuickW, "ADDSUB_IMM_QUICK_W", {2, 4}},
        {SizingRuleId::AddaImmLea, "ADDA_IMM_LEA", {2, 4, 6}},
        {SizingRuleId::AbsToPcrel, "ABS_TO_PCREL", {4, 6}},
        {SizingRuleId::FpuBranch, "FPU_BRANCH", {4, 6}},
        {SizingRuleId::D16anToAn, "D16AN_TO_AN", {2, 4}},
        {SizingRuleId::PcidxBriefLong, "PCIDX_BRIEF_LONG", {2, 6}},
        {SizingRuleId::PcidxBriefWordLong, "PCIDX_BRIEF_WORD_LONG", {2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SizingRule& r = ladder(c.id);
        EXPECT_EQ(r.name, c.name);
        // Comparing addresses proves that the id is also the index into the table, so reordering
        // the ids or the rows alone breaks lookups.
        EXPECT_EQ(&sizing_rules()[static_cast<std::size_t>(c.id)], &r);
        std::vector<std::uint32_t> sizes;
        for (const SizingRung& rung : r.rungs) {
            sizes.push_back(rung.size);
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_TRUE(rule_is_well_formed(r));
    }
}

TEST(SizingRules, RungAcceptance) {
    struct Case {
        SizingRuleId id;
        std::uint32_t rung;
        // 64 bits wide so that 0x80000000, one past the signed 32-bit maximum, stays positive and
        // can be told apart from a value that fits.
        std::int64_t displacement;
        // Lets a rung take a displacement of 0 that it would otherwise refuse. It does not
        // override everything: the short JsrToBsr rung still refuses 0 when this is true.
        bool zero_ok;
        bool accepted;
    };
    // Boundary values sit on both sides of a range: the short branch takes -128 but not 128, and
    // 40000 is too far for a 16-bit field. A rung index past the end of the ladder is refused, not
    // clamped as it is in rung_size.
    const Case cases[] = {
        // A call to the next instruction can never take the short form.
        {SizingRuleId::JsrToBsr, 0, 0, true, false},
        {SizingRuleId::JsrToBsr, 0, 0, false, false},
        {SizingRuleId::JsrToBsr, 1, 0, false, true},
        // A short branch of 0 is only taken when it became a NOP.
        {SizingRuleId::Branch68000, 0, 0, false, false},
        {SizingRuleId::Branch68000, 0, 0, true, true},
        {SizingRuleId::Branch68000, 1, 0, false, true},
        {SizingRuleId::Branch68020, 0, 0, false, false},
        {SizingRuleId::JmpToBranch, 0, 0, false, false},
        {SizingRuleId::JmpToBranch, 0, 0, true, true},
        {SizingRuleId::Branch68000, 0, -128, false, true},
        {SizingRuleId::Branch68000, 0, 128, false, false},
        {SizingRuleId::Branch68000, 1, 40000, false, false},
        {SizingRuleId::Branch68000, 2, 40000, false, false},  // no third rung
        {SizingRuleId::Branch68020, 2, 40000, false, true},
        {SizingRuleId::Branch68020, 2, 0x80000000LL, false, false},
        {SizingRuleId::JmpToBranch, 2, 0x80000000LL, false, true},  // unbounded
        // The quick forms take 1..8 only; zero is no special case there.
        {SizingRuleId::AddsubImmQuickW, 0, 0, true, false},
        {SizingRuleId::AddsubImmQuickW, 0, 9, false, false},
        {SizingRuleId::AddsubImmQuickW, 0, 8, false, true},
        {SizingRuleId::AddsubImmQuickW, 0, 1, false, true},
        {SizingRuleId::D16anToAn, 0, 0, false, true},
        {SizingRuleId::D16anToAn, 0, 2, false, false},
        {SizingRuleId::D16anToAn, 1, 2, false, true},
        {SizingRuleId::FpuBranch, 0, 0, false, true},
        {SizingRuleId::AbsToPcrel, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << ladder(c.id).name << " rung " << c.rung << " d "
                                          << c.displacement << " zero_ok " << c.zero_ok);
        // The last argument stays false throughout, so these rows say nothing about the other
        // setting.
        EXPECT_EQ(rung_accepts(ladder(c.id), c.rung, c.displacement, c.zero_ok, false), c.accepted);
    }
}

TEST(SizingRules, FindContainingRangeTakesTheFirstRungThatHolds) {
    // A failed search reports index 2, one past the last rung of this two-rung ladder, so the flag
    // must be checked before the index is used.
    EXPECT_EQ(find_containing_range(ladder(SizingRuleId::Branch68000), 40000),
              (RungSearch{false, 2}));
    EXPECT_EQ(find_containing_range(ladder(SizingRuleId::Branch68020), 40000), (RungSearch{true, 2}));
    EXPECT_EQ(find_containing_range(ladder(SizingRuleId::Branch68020), -5), (RungSearch{true, 0}));
    // 200 is over the signed byte maximum of 127, so the search moves on to the word rung.
    EXPECT_EQ(find_containing_range(ladder(SizingRuleId::PcidxBriefWordLong), 200),
              (RungSearch{true, 1}));
    EXPECT_EQ(find_containing_range(ladder(SizingRuleId::AbsToPcrel), 0x12345678),
              (RungSearch{true, 1}));
    // The two-byte rung does not hold 0, so the search settles on the four-byte one.
    EXPECT_EQ(find_containing_range(ladder(SizingRuleId::AddaImmLea), 0), (RungSearch{true, 1}));
}

TEST(SizingRules, SizesOfRungsAndEntries) {
    const SizingRule& branch = ladder(SizingRuleId::Branch68020);
    EXPECT_EQ(rung_size(branch, 0), 2u);
    EXPECT_EQ(rung_size(branch, 2), 6u);
    EXPECT_EQ(rung_size(branch, 9), 6u);  // past the end: the last rung
    EXPECT_EQ(last_bounded_rung(branch), 2u);
    // The third rung of this ladder has no bound and is passed over, which leaves rung 1.
    EXPECT_EQ(last_bounded_rung(ladder(SizingRuleId::JmpToBranch)), 1u);
    EXPECT_EQ(last_bounded_rung(ladder(SizingRuleId::D16anToAn)), 0u);

    // The arguments after the rule are the recorded size, the old rung and the new rung. The
    // result is the recorded size plus the difference between the rungs: 2 + (4 - 2) = 4.
    EXPECT_EQ(entry_size_at_rung(branch, 2, 0, 1), 4);
    EXPECT_EQ(entry_size_at_rung(branch, 6, 2, 0), 2);
    // Bytes beyond the rung's own size are carried along: 8 + (6 - 2) = 12.
    EXPECT_EQ(entry_size_at_rung(branch, 8, 0, 7), 12);  // clamped to rung 2
    // A recorded size smaller than the rung difference never goes negative.
    EXPECT_EQ(entry_size_at_rung(branch, 1, 2, 0), 0);
}

TEST(SizingRules, MalformedLaddersAreRecognised) {
    // Each array breaks one rule only. Here the second range, -10 to 10, fails to cover the first,
    // so a longer form would reach less far.
    const std::array shrinking = {SizingRung{true, -128, 127, 2}, SizingRung{true, -10, 10, 4}};
    // Nothing could reach a rung placed after an unbounded one, since the search stops at the
    // first that holds.
    const std::array bounded_after_any = {SizingRung{false, 0, 0, 2}, SizingRung{true, 0, 9, 4}};
    // Both rungs take 4 bytes, but sizes must strictly grow.
    const std::array not_growing = {SizingRung{true, -8, 8, 4}, SizingRung{false, 0, 0, 4}};
    EXPECT_FALSE(rule_is_well_formed({SizingRuleId::JmpToBranch, "x", shrinking}));
    EXPECT_FALSE(rule_is_well_formed({SizingRuleId::JmpToBranch, "x", bounded_after_any}));
    EXPECT_FALSE(rule_is_well_formed({SizingRuleId::JmpToBranch, "x", not_growing}));
}

TEST(SizingRules, EmittedDisplacementReadsTheRungsField) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        SizingRuleId id;
        std::uint32_t rung;
        Bytes bytes;
        // Empty when the rung has no displacement to read or the bytes end too early, which keeps
        // both cases apart from a real displacement of 0.
        std::optional<std::int64_t> expected;
    };
    // Fields are big-endian and signed: FF FF FF F0 reads as -16 and 80 00 as -32768. The rung
    // decides where the field lies and how wide it is, so the brief indexed form reads its byte at
    // offset 3, where 0x80 gives -128, and the next rung reads the word at offset 4, where 01 00
    // gives 256.
    const Case cases[] = {
        // BRA.L: the long at bytes 2-5.
        {SizingRuleId::Branch68020, 2, {0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, -16},
        {SizingRuleId::Branch68020, 2, {0x60, 0xFF, 0x00, 0x01, 0x00}, std::nullopt},
        {SizingRuleId::Branch68000, 0, {0x60, 0xFE}, -2},
        {SizingRuleId::Branch68000, 1, {0x60, 0x00, 0x80, 0x00}, -32768},
        // ADDQ has no field.
        {SizingRuleId::AddsubImmQuickL, 0, {0x52, 0x80}, std::nullopt},
        {SizingRuleId::D16anToAn, 1, {0x20, 0x28, 0x00, 0x04}, std::nullopt},
        {SizingRuleId::FpuBranch, 0, {0xF2, 0x81, 0x00, 0x10}, 16},
        {SizingRuleId::FpuBranch, 2, {0xF2, 0xC1, 0, 0, 0, 1}, std::nullopt},
        {SizingRuleId::AbsToPcrel, 0, {0x41, 0xFA, 0xFF, 0xFE}, -2},
        {SizingRuleId::AbsToPcrel, 1, {0x41, 0xF9, 0, 0, 0, 1}, std::nullopt},
        {SizingRuleId::PcidxBriefWordLong, 0, {0x20, 0x3B, 0x00, 0x80}, -128},
        {SizingRuleId::PcidxBriefWordLong, 1, {0x20, 0x3B, 0x01, 0x20, 0x01, 0x00}, 256},
        {SizingRuleId::PcidxBriefLong, 2, {0x20, 0x3B, 0x01, 0x30, 0, 1, 0, 0}, 65536},
        {SizingRuleId::AddaImmLea, 1, {0x41, 0xE8, 0x01, 0x00}, std::nullopt},
        {SizingRuleId::AddaImmLea, 2, {0xD1, 0xFC, 0, 1, 0, 0}, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << ladder(c.id).name << " rung " << c.rung);
        EXPECT_EQ(emitted_displacement(ladder(c.id), c.rung, c.bytes), c.expected);
    }
}

} // namespace
} // namespace asm_core
