// The sizing law over hand-built tapes and relaxation results: a rung that
// refuses its displacement, a rung one too high, and the items the law
// leaves alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm-core/src/encoder/sizing_law.hpp"
#include "asm-core/tests/crafted_tape.hpp"

namespace asm_core {
namespace {

using tape_testing::branch_to;
using tape_testing::CraftedTape;

// A word branch at 0 to a target 129 bytes ahead of its PC, over `filler`.
CraftedTape word_branch_over(bool end_target) {
    // The branch takes 4 bytes and the filler 127, so the target lies at 131. The PC is 2, past
    // the opcode word, which makes the displacement 129. With the branch cut to 2 bytes the target
    // moves to 129 and the displacement to 127, the most a byte branch reaches.
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(0, 0);
    crafted.add_entry(text, 4, branch_to(text, 2, 1));
    if (end_target) {
        crafted.add_end_target(text, 131);
    } else {
        crafted.add_entry(text, 127);
    }
    crafted.add_entry(text, 2);
    return crafted;
}

// One size per tape entry, in tape order, matching the rung vector index for index.
std::vector<std::uint32_t> recorded_sizes(const LayoutTape& tape) {
    std::vector<std::uint32_t> sizes;
    for (const TapeEntry& entry : tape.entries) {
        sizes.push_back(static_cast<std::uint32_t>(entry.size));
    }
    return sizes;
}

// The law tests a lower rung against the layout that rung would produce, 127, and not against the
// current 129, which a byte could not hold.
TEST(SizingLawTest, RungOneTooHighIsNotLocallyMinimal) {
    CraftedTape crafted = word_branch_over(false);
    auto violation = check_sizing_law(crafted.tape, {1, 0, 0}, recorded_sizes(crafted.tape));
    ASSERT_TRUE(violation.has_value());
    EXPECT_EQ(violation->message,
              "item 0 (BRANCH_68000, floor 0, ceil 1) is at rung 1 but rung 0 accepts its "
              "displacement 127 at the lowered layout \u2014 the layout is not locally minimal "
              "(emitted 4 bytes at 0x0)");
    EXPECT_EQ(violation->span_start, 100u);
    EXPECT_EQ(violation->span_end, 105u);

    // Reporting wraps the violation's message in an internal error, carries over its span start
    // and marks the sink as failed.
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

// Here the item in between ends at 131 whichever form the branch takes, so shortening the branch
// brings the target no closer. The displacement stays 129 and the word form is minimal.
TEST(SizingLawTest, EndTargetBetweenItemAndTargetKeepsTheWordForm) {
    CraftedTape crafted = word_branch_over(true);
    EXPECT_FALSE(check_sizing_law(crafted.tape, {1, 0, 0}, recorded_sizes(crafted.tape)));
}

// The target is 202 bytes after the branch and the PC 2, giving 200, which is beyond the byte
// limit of 127.
TEST(SizingLawTest, RungThatRefusesItsDisplacement) {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(0, 0x1000, true);
    crafted.add_entry(text, 2, branch_to(text, 2));
    crafted.add_entry(text, 200);
    crafted.add_entry(text, 2);
    auto violation = check_sizing_law(crafted.tape, {0, 0, 0}, recorded_sizes(crafted.tape));
    ASSERT_TRUE(violation.has_value());
    EXPECT_EQ(violation->message,
              "item 0 (BRANCH_68000, floor 0, ceil 1) is at rung 0 which does not accept its "
              "displacement 200 (emitted 2 bytes at 0x1000)");
    // The word form makes the displacement 202, which fits, and lowering it would give 200 again,
    // which rung 0 refuses. So rung 1 passes both checks.
    EXPECT_FALSE(check_sizing_law(crafted.tape, {1, 0, 0}, {4, 200, 2}));
}

// 40000 is past the signed 16-bit limit of 32767, so neither rung can hold it. The law reports
// nothing here, although rung 0 refuses the displacement.
TEST(SizingLawTest, DisplacementBeyondEveryBoundedRungIsSkipped) {
    CraftedTape crafted;
    std::uint32_t text = crafted.add_destination(0, 0);
    crafted.add_entry(text, 2, branch_to(text, 2));
    crafted.add_entry(text, 40000);
    crafted.add_entry(text, 2);
    EXPECT_FALSE(check_sizing_law(crafted.tape, {0, 0, 0}, recorded_sizes(crafted.tape)));
}

} // namespace
} // namespace asm_core
