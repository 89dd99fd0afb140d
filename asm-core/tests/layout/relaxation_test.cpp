// Relaxation over hand-built tapes: growth one rung at a time, items
// re-examined through the spans and alignment anchors they depend on, end
// targets absorbing growth, and the round bound.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "asm-core/src/layout/relaxation.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/tests/layout/crafted_tape.hpp"

namespace asm_core {
namespace {

using tape_testing::branch_to;
using tape_testing::CraftedTape;

TEST(RelaxationTest, FenwickSumsFollowUpdates) {
    FenwickTree tree({2, 4, 6, 0, 3});
    const std::vector<std::int32_t> prefixes{0, 2, 6, 12, 12, 15};
    for (std::size_t k = 0; k < prefixes.size(); ++k) {
        EXPECT_EQ(tree.prefix_sum(k), prefixes[k]) << k;
    }
    tree.add(1, 2);
    tree.add(4, -3);
    EXPECT_EQ(tree.prefix_sum(1), 2);
    EXPECT_EQ(tree.prefix_sum(2), 8);
    EXPECT_EQ(tree.prefix_sum(5), 14);
}

TEST(RelaxationTest, PrefixSumListsStartAtZero) {
    EXPECT_EQ(prefix_sum_lists({{}, {2, 4, 6}}),
              (std::vector<std::vector<std::uint32_t>>{{0}, {0, 2, 6, 12}}));
}

TEST(RelaxationTest, TapeWithoutItemsConvergesInOneRound) {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2);
    crafted.add_entry(text, 6);
    EXPECT_EQ(relax_layout(crafted.tape).bound, 1u);
    RelaxResult result = relax_layout(crafted.tape, 1);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs, (TapeRungs{0, 0}));
    EXPECT_EQ(entry_sizes_for_rungs(crafted.tape, result.rungs),
              (std::vector<std::uint32_t>{2, 6}));
}

// bra over 200 bytes, then the target.
CraftedTape far_forward_branch() {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, 2));
    crafted.add_entry(text, 200);
    crafted.add_entry(text, 2);
    return crafted;
}

TEST(RelaxationTest, FarForwardBranchGrowsOnceAndBoundCutsRounds) {
    CraftedTape crafted = far_forward_branch();
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_EQ(result.bound, 2u);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs[0], 1u);

    RelaxResult one = relax_layout(crafted.tape, 1);
    EXPECT_FALSE(one.converged);
    EXPECT_EQ(one.rungs[0], 1u);
    RelaxResult none = relax_layout(crafted.tape, 0);
    EXPECT_FALSE(none.converged);
    EXPECT_EQ(none.rungs[0], 0u);
    EXPECT_EQ(none.examinations, 0u);
}

TEST(RelaxationTest, InterleavedForwardBranchesBothGrow) {
    // The first branch fits (126) until the second, inside its span, grows.
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, 3));
    crafted.add_entry(text, 2, branch_to(text, 5));
    crafted.add_entry(text, 124);
    crafted.add_entry(text, 2);  // first target, at 128
    crafted.add_entry(text, 300);
    crafted.add_entry(text, 2);  // second target
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs[0], 1u);
    EXPECT_EQ(result.rungs[1], 1u);
}

// Each branch sits at 126 from its target until the next one's growth
// lands inside its span.
CraftedTape growth_cascade() {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, 3));  // to the far branch's start
    crafted.add_entry(text, 2, branch_to(text, 4));  // past the far branch
    crafted.add_entry(text, 124);
    crafted.add_entry(text, 2, branch_to(text, 6));  // far
    crafted.add_entry(text, 2);
    crafted.add_entry(text, 200);
    crafted.add_entry(text, 2);
    return crafted;
}

TEST(RelaxationTest, GrowthCascadesBackOneRoundPerStep) {
    // The far branch grows in the first round, the branch over it in the
    // second, the first branch, over that one only, in the third, and the
    // fourth finds nothing to grow.
    CraftedTape crafted = growth_cascade();
    RelaxResult three = relax_layout(crafted.tape, 3);
    EXPECT_FALSE(three.converged);
    EXPECT_EQ(three.rungs, (TapeRungs{1, 1, 0, 1, 0, 0, 0}));
    RelaxResult four = relax_layout(crafted.tape, 4);
    EXPECT_TRUE(four.converged);
    EXPECT_EQ(four.rungs, three.rungs);
    RelaxResult two = relax_layout(crafted.tape, 2);
    EXPECT_EQ(two.rungs, (TapeRungs{0, 1, 0, 1, 0, 0, 0}));
}

TEST(RelaxationTest, WithoutABoundTheTapesOwnBoundApplies) {
    // The bound summed on the way is the rung steps of the items plus one:
    // one round more than the cascade needs.
    struct Case {
        const char* what;
        CraftedTape crafted;
        std::uint64_t bound;
    };
    const Case cases[] = {
        {"one far branch", far_forward_branch(), 2},
        {"a growth cascade", growth_cascade(), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelaxResult result = relax_layout(c.crafted.tape);
        EXPECT_EQ(result.bound, c.bound);
        EXPECT_TRUE(result.converged);
        EXPECT_EQ(result.rungs, relax_layout(c.crafted.tape, result.bound).rungs);
    }
}

// A far branch, then a branch over an alignment anchor to a target that
// lies just inside the short range.
CraftedTape branch_over_alignment(bool aligned) {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, -1));
    crafted.add_entry(text, 2, branch_to(text, aligned ? 5 : 4));
    crafted.add_entry(text, 4);
    if (aligned) {
        crafted.add_alignment(text, 4);
    }
    crafted.add_entry(text, 122);
    crafted.add_entry(text, 2);  // target at 130: 126 from the branch
    crafted.add_entry(text, 200);
    return crafted;
}

TEST(RelaxationTest, AlignmentAnchorIsRepaddedAndItsCoverersReexamined) {
    // Growing the first branch moves the anchor by 2, its padding grows by
    // 2 and the second branch (whose span does not hold the first) is
    // re-examined through the anchor.
    CraftedTape crafted = branch_over_alignment(true);
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs[0], 1u);
    EXPECT_EQ(result.rungs[1], 1u);
    // The second branch's own growth takes the padding back to 0.
    EXPECT_EQ(entry_sizes_for_rungs(crafted.tape, result.rungs)[3], 0u);

    CraftedTape plain = branch_over_alignment(false);
    RelaxResult unaligned = relax_layout(plain.tape);
    EXPECT_EQ(unaligned.rungs[1], 0u);
}

TEST(RelaxationTest, EndTargetAbsorbsGrowth) {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, 3));
    crafted.add_end_target(text, 100);
    crafted.add_entry(text, 50);
    crafted.add_entry(text, 2);  // target at 150
    crafted.add_entry(text, 2, branch_to(text, 3));
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs[0], 1u);
    EXPECT_EQ(result.rungs[4], 0u);
    EXPECT_EQ(entry_sizes_for_rungs(crafted.tape, result.rungs),
              (std::vector<std::uint32_t>{4, 96, 50, 2, 2}));
}

TEST(RelaxationTest, BranchToNextInstructionSettlesOnWordForm) {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, 1));
    crafted.add_entry(text, 2);
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs[0], 1u);

    // Emitted as a NOP, the zero displacement is fine at rung 0.
    RelocSlot nop = tape_entry_slot(crafted.tape, crafted.tape.entries[0]);
    nop.zero_ok = 1;
    replace_tape_entry_slot(crafted.tape, crafted.tape.entries[0], nop);
    EXPECT_EQ(relax_layout(crafted.tape, 2).rungs[0], 0u);
}

TEST(RelaxationTest, TargetStartMovesOnlyWithGrowthBeforeIt) {
    // A far branch at the start grows by 2; a later branch goes back to an
    // entry whose own size changes too. Its start moves with the far
    // branch's growth but not with its own change, and each case sits one
    // byte pair from the edge of the short form, so counting the target's
    // own change into its start flips the verdict.
    struct Case {
        const char* name;
        bool alignment_target;        // else the far branch itself
        std::int32_t between;         // bytes between the target and the branch
        std::uint32_t expected_rung;  // of the branch back
    };
    const Case cases[] = {
        // -130 once the target grew (-128, which fits, had its growth
        // moved its start).
        {"growing branch", false, 124, 1},
        // An alignment padding 2, then 0 once the far branch grew: -128
        // (-130 had its shrinking moved its start).
        {"shrinking alignment", true, 126, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CraftedTape crafted;
        std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
        const std::int32_t far_entry = test.alignment_target ? 5 : 4;
        std::uint32_t target = crafted.add_entry(text, 2, branch_to(text, far_entry));
        if (test.alignment_target) {
            target = crafted.add_alignment(text, 4);
        }
        crafted.add_entry(text, test.between);
        std::uint32_t branch =
            crafted.add_entry(text, 2, branch_to(text, static_cast<std::int32_t>(target)));
        crafted.add_entry(text, 300);
        crafted.add_entry(text, 2);
        RelaxResult result = relax_layout(crafted.tape);
        EXPECT_TRUE(result.converged);
        EXPECT_EQ(result.rungs[0], 1u);
        EXPECT_EQ(result.rungs[branch], test.expected_rung);
    }
}

TEST(RelaxationTest, ItemsMeasureTheirSpansWithinTheirOwnSectionAmongInterleavedOnes) {
    // Text and data entries alternate on the tape; each branch counts only
    // the bytes of its own section, whether its target comes before or
    // after it.
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    std::uint32_t data = crafted.add_destination(SymSectionKind::Data, 0);
    crafted.add_entry(text, 2, branch_to(text, 5));  // 124 to its target: fits
    crafted.add_entry(data, 300);
    crafted.add_entry(text, 124);
    crafted.add_entry(data, 2, branch_to(data, 7));  // 130 to its target: grows
    crafted.add_entry(data, 130);
    crafted.add_entry(text, 2);
    crafted.add_entry(text, 2, branch_to(text, 0));  // -130 back to the start: grows
    crafted.add_entry(data, 2);
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs, (TapeRungs{0, 0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(entry_sizes_for_rungs(crafted.tape, result.rungs),
              (std::vector<std::uint32_t>{2, 300, 124, 4, 130, 2, 4, 2}));
}

TEST(RelaxationTest, LaterChunkOfTheSectionMovesWithGrowth) {
    // Two chunks of text; the second is not ORG-placed, so the first one's
    // growth moves it, and its branch back to the start of the first chunk
    // (-127 at first) no longer fits.
    CraftedTape crafted;
    std::uint32_t first = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(first, 2);
    crafted.add_entry(first, 2, branch_to(first, -1));
    crafted.add_entry(first, 200);
    std::uint32_t second = crafted.add_destination(SymSectionKind::Text, 204);
    RelocSlot back = branch_to(first, 0);
    back.addend = 79;
    crafted.add_entry(second, 2, back);
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs[1], 1u);
    EXPECT_EQ(result.rungs[3], 1u);

    // Placed by ORG, the chunk stays where it is and the branch fits.
    crafted.tape.destinations[second].absolute = 1;
    EXPECT_EQ(relax_layout(crafted.tape, 3).rungs[3], 0u);
}

TEST(RelaxationTest, GrowthMovesTheLaterChunkOfItsSectionPastOthers) {
    // As above, with an ORG-placed text chunk and a chunk of data between
    // the first text chunk and the one its growth moves.
    CraftedTape crafted;
    std::uint32_t first = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(first, 2);
    crafted.add_entry(first, 2, branch_to(first, -1));
    crafted.add_entry(first, 200);
    std::uint32_t placed = crafted.add_destination(SymSectionKind::Text, 1000, true);
    crafted.add_entry(placed, 2);
    std::uint32_t data = crafted.add_destination(SymSectionKind::Data, 0);
    crafted.add_entry(data, 2, branch_to(data, -1));
    crafted.add_entry(data, 10);
    std::uint32_t second = crafted.add_destination(SymSectionKind::Text, 204);
    RelocSlot back = branch_to(first, 0);
    back.addend = 79;
    crafted.add_entry(second, 2, back);
    RelaxResult result = relax_layout(crafted.tape);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs, (TapeRungs{0, 1, 0, 0, 0, 0, 1}));
}

// Growth that stops after the first round, on two sections.
CraftedTape far_branches_in_two_sections() {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0x100);
    std::uint32_t data = crafted.add_destination(SymSectionKind::Data, 0x400);
    crafted.add_entry(text, 2, branch_to(text, 3));
    crafted.add_entry(data, 6);
    crafted.add_entry(text, 300);
    crafted.add_entry(text, 4);
    crafted.add_entry(data, 2, branch_to(data, 1));
    return crafted;
}

// A branch that fits from the start, beside a section of data.
CraftedTape settled_branch() {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0x100);
    std::uint32_t data = crafted.add_destination(SymSectionKind::Data, 0x400);
    crafted.add_entry(text, 2, branch_to(text, 3));
    crafted.add_entry(data, 6);
    crafted.add_entry(text, 100);
    crafted.add_entry(text, 4);
    return crafted;
}

// A reservation sized again after pass 1, before a later chunk of its
// section, which moves with it.
CraftedTape resized_reservation() {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0x100);
    crafted.add_entry(text, 2, branch_to(text, 2));
    crafted.add_entry(text, 8);
    crafted.add_entry(text, 4);
    std::uint32_t later = crafted.add_destination(SymSectionKind::Text, 0x10E);
    crafted.add_entry(later, 2, branch_to(text, 0));
    const TapeEntrySize grown[] = {{1, 20}};
    resize_tape_entries(crafted.tape, grown);
    return crafted;
}

TEST(RelaxationTest, SizesComeWithTheResultOnlyWhereTheRelaxerFollowedThem) {
    // Given, they must be exactly what the layout queries say of the
    // relaxed rungs: the relayout takes them in place of its own.
    struct Case {
        const char* name;
        CraftedTape crafted;
        bool given;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing grows", settled_branch(), true});
    cases.push_back({"growth in the first round only", far_forward_branch(), true});
    cases.push_back({"growth in two sections", far_branches_in_two_sections(), true});
    cases.push_back({"a resized reservation", resized_reservation(), true});
    // An alignment's padding is not followed; nor are sizes once the index
    // of the spans took their room.
    cases.push_back({"alignment", branch_over_alignment(true), false});
    cases.push_back({"growth after the first round", growth_cascade(), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelaxResult result = relax_layout(c.crafted.tape);
        ASSERT_TRUE(result.converged);
        if (!c.given) {
            EXPECT_TRUE(result.sizes.empty());
            EXPECT_TRUE(result.bases.empty());
            continue;
        }
        EXPECT_EQ(result.sizes, entry_sizes_for_rungs(c.crafted.tape, result.rungs));
        EXPECT_EQ(result.bases, destination_bases(c.crafted.tape, result.sizes));
    }
}

TEST(RelaxationTest, ItemAtItsTopRungKeepsItsSizeInsideOtherSpans) {
    // A word branch that cannot grow (floor and ceiling 1) lies inside the
    // span of a short branch: its 4 bytes count in the short branch's
    // displacement, on either side of the short form's edge.
    struct Case {
        const char* name;
        std::int32_t between;         // bytes between the word branch and the target
        std::uint32_t expected_rung;  // of the short branch
    };
    const Case cases[] = {
        {"126 to the target: fits", 122, 0},
        {"128 to the target: grows", 124, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CraftedTape crafted;
        std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
        crafted.add_entry(text, 2, branch_to(text, 3));
        crafted.add_entry(text, 4, branch_to(text, 0, 1, SizingRuleId::Branch68000, 1, 1));
        crafted.add_entry(text, test.between);
        crafted.add_entry(text, 2);
        RelaxResult result = relax_layout(crafted.tape);
        ASSERT_TRUE(result.converged);
        EXPECT_EQ(result.rungs, (TapeRungs{static_cast<std::uint8_t>(test.expected_rung), 1, 0, 0}));
        EXPECT_EQ(result.sizes, entry_sizes_for_rungs(crafted.tape, result.rungs));
    }
}

TEST(RelaxationTest, PositionsPastFourGigabytesAreKeptWhole) {
    // The growth cascade again, behind 4 GiB less 100 bytes of reserved
    // space: its spans straddle 2^32, so positions cut to 32 bits would
    // turn them around.
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    const std::uint32_t before = 0xFFFF'FF9Cu;
    std::uint32_t location = 0;
    const auto add = [&](std::uint32_t size, const RelocSlot& slot) {
        TapeEntry entry;
        entry.destination = text;
        entry.location = static_cast<std::int32_t>(location);
        entry.size = static_cast<std::int32_t>(size);
        set_tape_entry_slot(crafted.tape, entry, slot, {1, 2});
        crafted.tape.entries.push_back(entry);
        location += size;
    };
    for (std::uint32_t size : {0x7000'0000u, 0x7000'0000u, before - 0xE000'0000u}) {
        add(size, RelocSlot{});
    }
    add(2, branch_to(text, 6));
    add(2, branch_to(text, 7));
    add(124, RelocSlot{});
    add(2, branch_to(text, 9));
    add(2, RelocSlot{});
    add(200, RelocSlot{});
    add(2, RelocSlot{});
    RelaxResult result = relax_layout(crafted.tape, 4);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.rungs, (TapeRungs{0, 0, 0, 1, 1, 0, 1, 0, 0, 0}));
}

TEST(RelaxationTest, FirstRoundWithManyMovesTakesTheSameRounds) {
    // Far branches that all grow in the first round, before the growth
    // cascade: a few leave their moved points listed for the second round,
    // many more than the list keeps make it examine every item again.
    // Either way the cascade takes its four rounds to the same rungs.
    for (std::uint32_t far : {2u, 40u}) {
        SCOPED_TRACE(far);
        CraftedTape crafted;
        std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
        const auto first = static_cast<std::int32_t>(far + 1);  // the cascade's first entry
        for (std::uint32_t i = 0; i < far; ++i) {
            crafted.add_entry(text, 2, branch_to(text, first + 6));
        }
        crafted.add_entry(text, 300);
        crafted.add_entry(text, 2, branch_to(text, first + 3));
        crafted.add_entry(text, 2, branch_to(text, first + 4));
        crafted.add_entry(text, 124);
        crafted.add_entry(text, 2, branch_to(text, first + 6));
        crafted.add_entry(text, 2);
        crafted.add_entry(text, 200);
        crafted.add_entry(text, 2);
        TapeRungs expected(far, 1);
        for (std::uint8_t rung : {0, 1, 1, 0, 1, 0, 0, 0}) {
            expected.push_back(rung);
        }
        RelaxResult four = relax_layout(crafted.tape, 4);
        EXPECT_TRUE(four.converged);
        EXPECT_EQ(four.rungs, expected);
        EXPECT_FALSE(relax_layout(crafted.tape, 3).converged);
    }
}

// The least layout by the plain fixed point: lay out every entry, grow each
// item whose rung rejects its displacement by one rung, until none grows.
// Items target entries or their destination's end; there are no anchors.
TapeRungs fixed_point_rungs(const LayoutTape& tape) {
    TapeRungs rungs;
    for (const TapeEntry& entry : tape.entries) {
        rungs.push_back(static_cast<std::uint8_t>(tape_entry_kept_slot(tape, entry).initial_rung()));
    }
    for (bool grew = true; grew;) {
        grew = false;
        const std::vector<std::uint32_t> sizes = entry_sizes_for_rungs(tape, rungs);
        const std::vector<std::int32_t> bases = destination_bases(tape, sizes);
        std::vector<std::int64_t> starts;
        std::vector<std::int64_t> ends(bases.begin(), bases.end());
        for (std::size_t e = 0; e < tape.entries.size(); ++e) {
            starts.push_back(ends[tape.entries[e].destination]);
            ends[tape.entries[e].destination] += sizes[e];
        }
        for (std::size_t e = 0; e < tape.entries.size(); ++e) {
            const TapeSlot& slot = tape_entry_kept_slot(tape, tape.entries[e]);
            if (slot.target_kind != slot_target_position || rungs[e] >= slot.ceiling()) {
                continue;
            }
            const std::int64_t target = slot.target_entry < 0
                                            ? ends[tape_slot_target_destination(tape, slot)]
                                            : starts[slot.target_entry];
            const std::int64_t displacement = target + slot.addend - starts[e] - slot.pc_offset();
            if (!rung_accepts(*slot.rule, rungs[e], displacement, slot.zero_ok(),
                              slot.long_escape())) {
                ++rungs[e];
                grew = true;
            }
        }
    }
    return rungs;
}

// Items whose target stays in reach of their rung however the others grow
// are left out of the rounds: the rungs are still those of the fixed point,
// at the edges of the byte form, where an item between may or may not grow.
TEST(RelaxationTest, ItemsLeftInReachSettleAsTheFixedPointDoes) {
    // One entry: its size and, for an item, its target entry (-1: the
    // destination's end; -2: none) and addend.
    struct Piece {
        std::int32_t size;
        std::int32_t target = -2;
        std::int32_t addend = 0;
        bool zero_ok = false;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
    };
    const std::vector<Case> cases = {
        {"backward, in reach", {{2}, {100}, {2, 0}}},
        {"backward at -128", {{2}, {124}, {2, 0}}},
        {"backward at -130", {{2}, {126}, {2, 0}}},
        {"forward at 126 over an item that grows", {{2, 4}, {2, 6}, {122}, {2}, {2}, {200}, {2}}},
        {"forward at 126 over an item that stays", {{2, 4}, {2, 3}, {122}, {2}, {2}}},
        {"forward at 124 over an item that grows", {{2, 4}, {2, 6}, {120}, {2}, {2}, {200}, {2}}},
        {"backward at -128 over an item that grows", {{2}, {2, 5}, {122}, {2, 0}, {200}, {2}}},
        {"to the next entry", {{2, 1}, {2}}},
        {"to the next entry, zero allowed", {{2, 1, 0, true}, {2}}},
        {"to itself", {{2, 0}, {2}}},
        {"to itself less two", {{2, 0, -2}, {2}}},
        {"to the end at 126", {{2, -1}, {126}}},
        {"to the end at 128", {{2, -1}, {128}}},
        {"addend past the byte form", {{2, 1, 130}, {2}}},
        {"near ones both ways around far ones",
         {{2, 3}, {2, 0}, {2, 7}, {2, 1}, {2, 0}, {200}, {2, 2}, {2}}},
        {"near ones to one target behind, then one from before them past them",
         {{2, 6}, {2}, {2, 1}, {2, 1}, {2, 1}, {120}, {2}}},
        {"a far one whose target lies behind near ones to the same place",
         {{2}, {2, 0}, {2, 0}, {100}, {2, 0}, {2, 8}, {2, 8}, {60}, {2}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CraftedTape crafted;
        const std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
        for (const Piece& piece : test.pieces) {
            if (piece.target == -2) {
                crafted.add_entry(text, piece.size);
                continue;
            }
            RelocSlot slot = branch_to(text, piece.target);
            slot.addend = piece.addend;
            slot.zero_ok = piece.zero_ok ? 1 : 0;
            crafted.add_entry(text, piece.size, slot);
        }
        const RelaxResult result = relax_layout(crafted.tape);
        EXPECT_TRUE(result.converged);
        EXPECT_EQ(result.rungs, fixed_point_rungs(crafted.tape));
        if (!result.sizes.empty()) {
            EXPECT_EQ(entry_sizes_for_rungs(crafted.tape, result.rungs), result.sizes);
        }
    }
    // Branches that stay in reach whatever the others take are not examined.
    CraftedTape crafted;
    const std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, 3));
    crafted.add_entry(text, 2, branch_to(text, 0));
    crafted.add_entry(text, 10);
    crafted.add_entry(text, 100);
    const RelaxResult settled = relax_layout(crafted.tape);
    EXPECT_TRUE(settled.converged);
    EXPECT_EQ(settled.rungs, (TapeRungs{0, 0, 0, 0}));
    EXPECT_EQ(settled.examinations, 0u);
}

// Tapes of text and data entries shuffled together, with branches both
// ways, to their own entry and to their section's end, at distances around
// the byte form's edge: whichever items are left out of the rounds, the
// rungs are those of the fixed point.
TEST(RelaxationTest, ShuffledSectionsSettleAsTheFixedPointDoes) {
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        CraftedTape crafted;
        const std::uint32_t sections[] = {crafted.add_destination(SymSectionKind::Text, 0),
                                          crafted.add_destination(SymSectionKind::Data, 0)};
        const std::uint32_t count = 4 + next(24);
        std::vector<std::uint32_t> section_of;
        for (std::uint32_t e = 0; e < count; ++e) {
            section_of.push_back(next(4) == 0 ? 1 : 0);
        }
        for (std::uint32_t e = 0; e < count; ++e) {
            const std::uint32_t section = sections[section_of[e]];
            if (next(3) == 0) {
                crafted.add_entry(section, static_cast<std::int32_t>(2 * next(40)));
                continue;
            }
            // A target in the item's own section, or its end.
            std::int32_t target = -1;
            for (std::uint32_t tries = 0; tries < 4 && target < 0; ++tries) {
                const std::uint32_t candidate = next(count);
                if (section_of[candidate] == section_of[e]) {
                    target = static_cast<std::int32_t>(candidate);
                }
            }
            crafted.add_entry(section, 2, branch_to(section, target));
        }
        const RelaxResult result = relax_layout(crafted.tape);
        EXPECT_TRUE(result.converged);
        EXPECT_EQ(result.rungs, fixed_point_rungs(crafted.tape));
    }
}

// 20,000 forward branches to one far label: relaxation must stay close to
// linear. Run with --gtest_also_run_disabled_tests.
TEST(RelaxationTest, DISABLED_ManyBranchesToOneFarLabelBenchmark) {
    for (std::uint32_t count : {5000u, 10000u, 20000u, 40000u}) {
        CraftedTape crafted;
        std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            crafted.tape.entries.push_back({});
            TapeEntry& entry = crafted.tape.entries.back();
            entry.destination = text;
            entry.location = static_cast<std::int32_t>(2 * i);
            entry.size = 2;
            set_tape_entry_slot(crafted.tape, entry, branch_to(text, static_cast<std::int32_t>(count + 1)));
        }
        crafted.tape.entries.push_back({});
        crafted.tape.entries.back().size = 400;
        crafted.tape.entries.push_back({});
        crafted.tape.entries.back().size = 2;
        auto start = std::chrono::steady_clock::now();
        RelaxResult result = relax_layout(crafted.tape);
        auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(result.converged);
        std::printf("%u branches: %.2f ms, %llu examinations\n", count, took.count(),
                    static_cast<unsigned long long>(result.examinations));
    }
}

} // namespace
} // namespace asm_core
