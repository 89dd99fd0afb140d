// The sizing law over hand-built tapes and relaxation results: a rung that
// refuses its displacement, a rung one too high, and the items the law
// leaves alone.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "asm-core/src/layout/sizing_law.hpp"
#include "asm-core/tests/layout/crafted_tape.hpp"

namespace asm_core {
namespace {

using tape_testing::branch_to;
using tape_testing::CraftedTape;

// A word branch at 0 to a target 129 bytes ahead of its PC, over `filler`.
CraftedTape word_branch_over(bool end_target) {
    // The branch starts at 0 and its displacement counts from PC 2. With the 127-byte entry the
    // target lands at 4 + 127 = 131, a displacement of 129. At rung 0 the branch shrinks to 2
    // bytes, the target follows it down to 129, and the displacement becomes 127, the highest a
    // short branch can hold.
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 4, branch_to(text, 2, 1));
    if (end_target) {
        // The end target takes the place of the filler as entry 1, so the branch still names entry
        // 2. It holds the target at 131 whatever the branch's size, so lowering the branch leaves
        // the displacement at 129, which the short form refuses.
        crafted.add_end_target(text, 131);
    } else {
        crafted.add_entry(text, 127);
    }
    crafted.add_entry(text, 2);
    return crafted;
}

// Gives the law the sizes the tape was built with, one per entry in tape order. The cast keeps the
// bit pattern of a negative size, so INT32_MIN arrives as 0x80000000, which is 2 GiB.
std::vector<std::uint32_t> recorded_sizes(const LayoutTape& tape) {
    std::vector<std::uint32_t> sizes;
    for (const TapeEntry& entry : tape.entries) {
        sizes.push_back(static_cast<std::uint32_t>(entry.size));
    }
    return sizes;
}

TEST(SizingLawTest, RungOneTooHighIsNotLocallyMinimal) {
    CraftedTape crafted = word_branch_over(false);
    // The rungs run parallel to the entries. Entries 1 and 2 carry no item, so their 0 is a filler
    // value; the 1 puts the branch in its 4-byte word form.
    auto violation = check_sizing_law(crafted.tape, {1, 0, 0}, recorded_sizes(crafted.tape));
    ASSERT_TRUE(violation.has_value());
    EXPECT_EQ(violation->message,
              "item 0 (BRANCH_68000, floor 0, ceil 1) is at rung 1 but rung 0 accepts its "
              "displacement 127 at the lowered layout \u2014 the layout is not locally minimal "
              "(emitted 4 bytes at 0x0)");
    EXPECT_EQ(violation->span_start, 100u);
    EXPECT_EQ(violation->span_end, 105u);

    // Reporting is a separate step: the check returns a violation, and the report wraps its
    // message and carries over its span. The record has the category Internal and still sets
    // `had_error`.
    Diagnostics sink = default_diagnostics();
    report_sizing_law(*violation, "t.s", sink);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message,
              "internal: the relaxed layout violates the sizing law (" + violation->message +
                  "); a span-dependent sizing rule is inconsistent in BRANCH-RELAXATION.md 5.2 "
                  "(if this was not triggered by a local change, please report the input)");
    EXPECT_EQ(sink.records[0].start, 100u);
    EXPECT_EQ(sink.records[0].category, WarningCategory::Internal);
    EXPECT_TRUE(sink.had_error);
}

TEST(SizingLawTest, EndTargetBetweenItemAndTargetKeepsTheWordForm) {
    CraftedTape crafted = word_branch_over(true);
    EXPECT_FALSE(check_sizing_law(crafted.tape, {1, 0, 0}, recorded_sizes(crafted.tape)));
}

TEST(SizingLawTest, RungThatRefusesItsDisplacement) {
    CraftedTape crafted;
    // The destination starts at 0x1000 so that the message has to print a full address. The
    // displacement does not depend on that base: the target is at 0x1000 + 2 + 200 and the PC at
    // 0x1002, which leaves 200, too far for the short form.
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0x1000, true);
    crafted.add_entry(text, 2, branch_to(text, 2));
    crafted.add_entry(text, 200);
    crafted.add_entry(text, 2);
    auto violation = check_sizing_law(crafted.tape, {0, 0, 0}, recorded_sizes(crafted.tape));
    ASSERT_TRUE(violation.has_value());
    EXPECT_EQ(violation->message,
              "item 0 (BRANCH_68000, floor 0, ceil 1) is at rung 0 which does not accept its "
              "displacement 200 (emitted 2 bytes at 0x1000)");
    // At 4 bytes the target moves to 204 past the base and the displacement is 202, which a word
    // holds. Lowering the branch would bring back the refused 200, so rung 1 is minimal and the
    // law is silent.
    EXPECT_FALSE(check_sizing_law(crafted.tape, {1, 0, 0}, {4, 200, 2}));
}

TEST(SizingLawTest, DisplacementBeyondEveryBoundedRungIsSkipped) {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    crafted.add_entry(text, 2, branch_to(text, 2));
    // A displacement of 40000 is past 32767, the limit of a word branch, so neither rung 0 nor
    // rung 1 can take it. The law then reports nothing, although the item sits at a rung that
    // refuses its displacement.
    crafted.add_entry(text, 40000);
    crafted.add_entry(text, 2);
    EXPECT_FALSE(check_sizing_law(crafted.tape, {0, 0, 0}, recorded_sizes(crafted.tape)));
}

TEST(SizingLawTest, LocationsPastTwoGigabytesKeepTheirDistances) {
    // An entry of 2 GiB sends its destination's running offset below zero
    // at 32-bit sizes: the law then reads full locations, and still
    // measures the branch's 200 bytes.
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0, true);
    crafted.add_entry(text, INT32_MIN);
    // The target is entry 4, so the 200-byte entry and the 2-byte entry 3 both lie between: 2 +
    // 200 + 2 less the PC's 2 gives the 202 the message must show.
    crafted.add_entry(text, 2, branch_to(text, 4));
    crafted.add_entry(text, 200);
    crafted.add_entry(text, 2);
    crafted.add_entry(text, 2);
    auto violation =
        check_sizing_law(crafted.tape, {0, 0, 0, 0, 0}, recorded_sizes(crafted.tape));
    ASSERT_TRUE(violation.has_value());
    EXPECT_NE(violation->message.find("does not accept its displacement 202"), std::string::npos)
        << violation->message;
    // The sizes are written out because the branch now takes 4 bytes. Its displacement grows to
    // 204, and the lowered layout would give 202, which the short form still refuses.
    EXPECT_FALSE(check_sizing_law(crafted.tape, {0, 1, 0, 0, 0}, {0x8000'0000u, 4, 200, 2, 2}));
}

// A text branch one rung too high, then items the walk must still list
// after that violation: a word branch in text and a bounded quick item in
// data.
CraftedTape proofs_fixture() {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(SymSectionKind::Text, 0);
    std::uint32_t data = crafted.add_destination(SymSectionKind::Data, 0);
    const RelocSlot quick = tape_testing::quick_item();
    // Target indices count the entries of both sections. Entry 3 starts at text offset 4 + 20 =
    // 24, so this branch spans 22 bytes, or 20 once lowered, and rung 0 would do. The second
    // branch at 24 reaches entry 6 at 328: 302 bytes, 300 once lowered, so its word form is right.
    crafted.add_entry(text, 4, branch_to(text, 3, 1));
    crafted.add_entry(data, 6);
    crafted.add_entry(text, 20);
    crafted.add_entry(text, 4, branch_to(text, 6, 1));
    crafted.add_entry(data, 4, quick);
    crafted.add_entry(text, 300);
    crafted.add_entry(text, 2);
    return crafted;
}

TEST(SizingLawTest, OneWalkTakesWhatTheSeparateWalksTake) {
    CraftedTape crafted = proofs_fixture();
    const TapeRungs rungs{1, 0, 0, 1, 0, 0, 0};
    const std::vector<std::uint32_t> sizes = recorded_sizes(crafted.tape);
    const std::vector<WordBranchRecord> branches = word_branch_list(crafted.tape, rungs, sizes);
    const std::vector<EmittedItemCheck> items = emitted_item_checks(crafted.tape, rungs, sizes);
    ASSERT_EQ(branches.size(), 2u);
    // Both word branches, then the data item.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].section_kind, SymSectionKind::Data);
    // Offsets run per section: the 6 bytes of data before the item count, the text entries
    // recorded between them do not.
    EXPECT_EQ(items[2].offset, 6u);
    const auto law = check_sizing_law(crafted.tape, rungs, sizes);
    ASSERT_TRUE(law.has_value());
    // Without the law the walk must still fill both lists. With it, the violation at entry 0 must
    // not cut them short, since the second branch and the data item come after it.
    for (bool with_law : {true, false}) {
        SCOPED_TRACE(with_law);
        LayoutProofs proofs = take_layout_proofs(
            crafted.tape, rungs, sizes, destination_bases(crafted.tape, sizes), with_law);
        EXPECT_EQ(proofs.word_branches, branches);
        // The count is asserted, not just expected, because the loop below indexes both lists by
        // the same position.
        ASSERT_EQ(proofs.emitted_items.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const EmittedItemCheck& item = proofs.emitted_items[i];
            EXPECT_EQ(item.offset, items[i].offset);
            EXPECT_EQ(item.size, items[i].size);
            EXPECT_EQ(item.source_start, items[i].source_start);
            EXPECT_EQ(item.source_end, items[i].source_end);
            EXPECT_EQ(item.section_kind, items[i].section_kind);
            EXPECT_EQ(item.rung, items[i].rung);
        }
        EXPECT_EQ(proofs.sizing_law.has_value(), with_law);
        if (with_law && proofs.sizing_law) {
            EXPECT_EQ(proofs.sizing_law->message, law->message);
            EXPECT_EQ(proofs.sizing_law->span_start, law->span_start);
        }
    }
}

} // namespace
} // namespace asm_core
