/*
 * Pins down two decisions of the branch encoder: which condition field a mnemonic names, and which
 * form (short, word or none) a branch takes. Both tests run a table row by row, each row with its
 * own input and expected result, so rows can be added or moved freely. The first sends every
 * spelling through mnemonic_key into the keyed look-up, and again through the look-up that takes
 * text. The second derives its queries from one shared baseline, so a row shows only what differs
 * from it.
 */
#include "asm-core/src/encoder/branch_encoder.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "asm-core/src/encoder/mnemonic_key.hpp"

namespace asm_core {
namespace {

// Every branch spelling with its condition field, and words that share
// letters with one but name no branch: the look-up must tell them apart by
// the whole key, not by a prefix or a probe that stops early.
TEST(BranchEncoder, ConditionFieldOfEveryBranchSpelling) {
    struct Case {
        std::string_view upper;
        // Empty means the word names no branch; this can't be written as 0, because 0 is BRA's own
        // condition.
        std::optional<std::uint8_t> cc;
    };
    // Synonyms share a number, as BCC and BHS do with 4. The spelling must match exactly: "bra" in
    // small letters and "BEQ " with a trailing space both find nothing, so upper-casing and
    // trimming come before the look-up.
    const Case cases[] = {
        {"BRA", 0},  {"BSR", 1},  {"BHI", 2},  {"BLS", 3},  {"BCC", 4},  {"BHS", 4},
        {"BCS", 5},  {"BLO", 5},  {"BNE", 6},  {"BNZ", 6},  {"BNS", 6},  {"BEQ", 7},
        {"BZE", 7},  {"BSE", 7},  {"BZ", 7},   {"BS", 7},   {"BVC", 8},  {"BVS", 9},
        {"BPL", 10}, {"BMI", 11}, {"BGE", 12}, {"BLT", 13}, {"BGT", 14}, {"BLE", 15},
        {"B", std::nullopt},     {"BT", std::nullopt},    {"BF", std::nullopt},
        {"BRAS", std::nullopt},  {"BEQW", std::nullopt},  {"BSET", std::nullopt},
        {"DBRA", std::nullopt},  {"BEQ ", std::nullopt},  {"bra", std::nullopt},
        {"BKPT", std::nullopt},  {"", std::nullopt},      {"BLEBLEBLE", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(branch_cc_for_key(mnemonic_key(c.upper)), c.cc);
        // The text look-up returns a plain number and gives 0 for an unknown word, so BSET and BRA
        // look alike here. Only the keyed look-up can tell whether a word is a branch at all.
        EXPECT_EQ(branch_cc_for_mnemonic(c.upper), c.cc.value_or(0));
    }
    // Key 0 goes in directly, without a spelling, and must come back empty rather than as
    // condition 0.
    EXPECT_EQ(branch_cc_for_key(0), std::nullopt);
}

// The form rules in the order they apply: a written size before the size
// optimisations, a BSR's own cases before a written size, the layout's
// word-form record before the distance.
TEST(BranchEncoder, FormChoiceFollowsTheRulesInOrder) {
    using enum BranchShape;
    using enum BranchFormNote;
    // Leaves the displacement unset, which is how a query says the target is unknown; the "unknown
    // target" row passes this baseline unchanged.
    const BranchFormQuery optimised = [] {
        BranchFormQuery query;
        query.short_opt = true;
        query.nop_opt = true;
        return query;
    }();
    // The query is taken by value, so a row's change lands on a copy and the baseline stays the
    // same for the rows after it.
    auto with = [](BranchFormQuery query, auto change) {
        change(query);
        return query;
    };
    struct Case {
        const char* name;
        BranchFormQuery query;
        // Rows fill this by position, and the last three values are plain numbers, so two of them
        // swapped by mistake would still compile.
        BranchFormChoice expected;
    };
    // A displacement of 0 needs its own rows because the processor reads a zero byte in the short
    // form as the sign that a word follows. A plain branch can vanish there, but a BSR still has
    // to push its return address, so it takes the word form. Elsewhere the signed byte sets the
    // limit: -128 and 127 fit, -129 and 128 do not.
    const Case cases[] = {
        {"backward within the byte", with(optimised, [](auto& q) { q.displacement = -128; }),
         {Short, None, 0, 1, 1}},
        {"backward one past the byte", with(optimised, [](auto& q) { q.displacement = -129; }),
         {Word, None, 0, 1, 1}},
        {"forward within the byte, not shortened",
         with(optimised, [](auto& q) { q.displacement = 127; }), {Word, None, 1, 1, 1}},
        {"forward within the byte, forward branches short",
         with(optimised, [](auto& q) { q.displacement = 127; q.forward_short = true; }),
         {Short, None, 0, 1, 1}},
        {"forward past the byte, forward branches short",
         with(optimised, [](auto& q) { q.displacement = 128; q.forward_short = true; }),
         {Word, None, 0, 1, 1}},
        {"unknown target", optimised, {Word, None, 1, 1, 1}},
        {"unknown target, forward branches short",
         with(optimised, [](auto& q) { q.forward_short = true; }), {Short, None, 0, 1, 1}},
        {"to the next instruction", with(optimised, [](auto& q) { q.displacement = 0; }),
         {Nop, None, 0, 0, 0}},
        {"BSR to the next instruction",
         with(optimised, [](auto& q) { q.displacement = 0; q.bsr = true; }),
         {Word, None, 1, 1, 1}},
        {"to the next instruction without the NOP optimisation",
         with(optimised, [](auto& q) { q.displacement = 0; q.nop_opt = false; }),
         {Word, None, 1, 1, 1}},
        {"no short optimisation", with(optimised, [](auto& q) { q.displacement = -2; q.short_opt = false; }),
         {Word, None, 1, 1, 1}},
        {"word record in the final pass",
         with(optimised, [](auto& q) { q.displacement = -2; q.word_record = q.final_pass = true; }),
         {Word, None, 1, 1, 1}},
        {"word record in pass 1 (not a BSR)",
         with(optimised, [](auto& q) { q.displacement = -2; q.word_record = true; }),
         {Short, None, 0, 1, 1}},
        {"BSR over one word with its word record",
         with(optimised, [](auto& q) { q.displacement = 2; q.bsr = q.word_record = true; q.forward_short = true; }),
         {Word, None, 1, 1, 1}},
        {"BSR before its target, written short",
         with(optimised, [](auto& q) { q.displacement = 0; q.bsr = q.target_follows = true; q.written = BranchWritten::Short; }),
         {Word, BsrPromoted, 0, 1, 0}},
        {"written word size, within the byte",
         with(optimised, [](auto& q) { q.displacement = -4; q.written = BranchWritten::Word; }),
         {Word, None, 1, 1, 1}},
        {"written short, to the next instruction",
         with(optimised, [](auto& q) { q.displacement = 0; q.written = BranchWritten::Short; q.nop_opt = false; }),
         {Nop, None, 0, 0, 0}},
        {"written short, unknown target",
         with(BranchFormQuery{}, [](auto& q) { q.written = BranchWritten::Short; }),
         {Short, None, 0, 1, 0}},
        {"written short, out of reach",
         with(BranchFormQuery{}, [](auto& q) { q.displacement = 128; q.written = BranchWritten::Short; }),
         {Word, ShortPromoted, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The members are compared one at a time, so a failure names the one that differs, and
        // EXPECT lets the remaining rows run.
        const BranchFormChoice got = choose_branch_form(c.query);
        EXPECT_EQ(got.shape, c.expected.shape);
        EXPECT_EQ(got.note, c.expected.note);
        EXPECT_EQ(got.floor, c.expected.floor);
        EXPECT_EQ(got.ceiling, c.expected.ceiling);
        EXPECT_EQ(got.requested, c.expected.requested);
    }
}

} // namespace
} // namespace asm_core
