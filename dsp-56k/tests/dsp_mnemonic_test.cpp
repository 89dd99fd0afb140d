/*
 * Exercises the lookup from a mnemonic word to an opcode, ALU operation and condition, and the
 * condition suffixes in both directions. Words match in either case. Conditional words are a
 * prefix, j, js or t, followed by a suffix, and parallel words share one opcode and differ in the
 * ALU operation. Several loops turn an index into an enum value, so their tables must stay in enum
 * order.
 */
#include "dsp-56k/src/dsp_mnemonic.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "dsp-56k/src/ascii_case.hpp"

namespace dsp56k {
namespace {

// Move and Cc fill the fields that do not apply. Equality compares them too, so the lookup must
// return these same fillers.
DspMnemonic opcode(DspOpcode op) { return {op, DspAluOp::Move, DspCondition::Cc}; }
DspMnemonic alu(DspAluOp op) { return {DspOpcode::Parallel, op, DspCondition::Cc}; }
DspMnemonic conditional(DspOpcode op, DspCondition condition) {
    return {op, DspAluOp::Move, condition};
}

TEST(DspMnemonic, Lookup) {
    struct Case {
        std::string_view word;
        std::optional<DspMnemonic> mnemonic;
    };
    // Many rows are near collisions. "jsls" is js plus ls, but "jsr", "jset" and "jsclr" are
    // opcodes of their own; "tst" and "tfr" begin like conditional transfers but are ALU
    // operations. The last rows show that a partial match or trailing characters give no result.
    const Case cases[] = {
        {"jhs", conditional(DspOpcode::Jcc, DspCondition::Cc)},
        {"jcc", conditional(DspOpcode::Jcc, DspCondition::Cc)},
        {"jlo", conditional(DspOpcode::Jcc, DspCondition::Cs)},
        {"jcs", conditional(DspOpcode::Jcc, DspCondition::Cs)},
        {"JLE", conditional(DspOpcode::Jcc, DspCondition::Le)},
        {"jsne", conditional(DspOpcode::Jscc, DspCondition::Ne)},
        {"jsls", conditional(DspOpcode::Jscc, DspCondition::Ls)},
        {"tgt", conditional(DspOpcode::Tcc, DspCondition::Gt)},
        {"tle", conditional(DspOpcode::Tcc, DspCondition::Le)},
        {"jsr", opcode(DspOpcode::Jsr)},
        {"jset", opcode(DspOpcode::Jset)},
        {"jsset", opcode(DspOpcode::Jsset)},
        {"jsclr", opcode(DspOpcode::Jsclr)},
        {"jclr", opcode(DspOpcode::Jclr)},
        {"jmp", opcode(DspOpcode::Jmp)},
        {"nop", opcode(DspOpcode::Nop)},
        {"illegal", opcode(DspOpcode::Illegal)},
        {"norm", opcode(DspOpcode::Norm)},
        {"Movep", opcode(DspOpcode::Movep)},
        {"tst", alu(DspAluOp::Tst)},
        {"tfr", alu(DspAluOp::Tfr)},
        {"move", alu(DspAluOp::Move)},
        {"MPY", alu(DspAluOp::Mpy)},
        {"and", alu(DspAluOp::And)},
        {"sbc", alu(DspAluOp::Sbc)},
        {"tne2", std::nullopt},
        {"js", std::nullopt},
        {"jfoo", std::nullopt},
        {"j", std::nullopt},
        {"jsxx", std::nullopt},
        {"enorm", std::nullopt},
        {"andi.", std::nullopt},
        {"", std::nullopt},
        {"movement", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(lookup_dsp_mnemonic(c.word), c.mnemonic);
    }
}

// Every opcode except the conditional forms, Parallel and Unknown has a word
// of its own, and every ALU operation but Enorm and Norm a parallel mnemonic
// spelled as its display form.
TEST(DspMnemonic, EveryOpcodeAndAluOperationIsReachable) {
    // The position is the opcode number, and an empty entry holds the place of an opcode without a
    // word of its own. Inserting an opcode into the enum means inserting an entry here at the same
    // place.
    const std::string_view words[] = {
        "nop", "rts", "rti", "stop", "wait", "enddo", "swi", "reset", "illegal", "jmp", "jsr",
        "",    "",    "do",  "rep",  "movec", "movem", "movep", "", "lua", "andi", "ori", "div",
        "norm", "bclr", "bset", "btst", "bchg", "jclr", "jset", "jsclr", "jsset"};
    for (int i = 0; i < static_cast<int>(std::size(words)); ++i) {
        if (words[i].empty()) continue;
        SCOPED_TRACE(words[i]);
        EXPECT_EQ(lookup_dsp_mnemonic(words[i]), opcode(static_cast<DspOpcode>(i)));
        // Numbers 0 to 8, nop through illegal, take no operands; jmp at 9 is the first that does.
        EXPECT_EQ(dsp_opcode_takes_no_operands(static_cast<DspOpcode>(i)), i <= 8);
    }
    for (int i = 0; i < dsp_alu_op_count; ++i) {
        const auto op = static_cast<DspAluOp>(i);
        // Display names are capitalised, so "Mpy" becomes "mpy" before the lookup.
        const std::string word = ascii_lowercase(dsp_alu_op_name(op));
        SCOPED_TRACE(word);
        if (op == DspAluOp::Enorm || op == DspAluOp::Norm) {
            // "enorm" is no mnemonic at all, and "norm" yields the separate Norm opcode, so
            // neither may come back as a parallel operation.
            EXPECT_NE(lookup_dsp_mnemonic(word), alu(op));
        } else {
            EXPECT_EQ(lookup_dsp_mnemonic(word), alu(op));
        }
    }
    // Pins the capitalised spelling, which the case-insensitive lookup would not notice.
    EXPECT_EQ(dsp_alu_op_name(DspAluOp::Mpy), "Mpy");
}

TEST(DspCondition, SuffixesBothWays) {
    // Ordered by condition number. Each entry of the second row is the opposite of the one above
    // it, so adding 8 inverts a condition: cc is 0 and cs is 8.
    const std::string_view canonical[] = {"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt",
                                          "cs", "lt", "eq", "mi", "nr", "es", "ls", "le"};
    for (int i = 0; i < dsp_condition_count; ++i) {
        const auto condition = static_cast<DspCondition>(i);
        EXPECT_EQ(dsp_condition_suffix(condition), canonical[i]);
        EXPECT_EQ(dsp_condition_from_suffix(canonical[i]), condition);
    }
    // The aliases parse only: hs gives Cc, whose suffix is written back as cc.
    EXPECT_EQ(dsp_condition_from_suffix("HS"), DspCondition::Cc);
    EXPECT_EQ(dsp_condition_from_suffix("lo"), DspCondition::Cs);
    EXPECT_EQ(dsp_condition_from_suffix("fr"), std::nullopt);
    EXPECT_EQ(dsp_condition_from_suffix("c"), std::nullopt);
}

} // namespace
} // namespace dsp56k
