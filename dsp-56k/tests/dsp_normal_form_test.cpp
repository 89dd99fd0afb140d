/*
 * Checks how decoded instructions are reduced to a normal form with a kind, an ALU class, a move
 * pattern and a payload. Instruction words are decoded first and then normalized. Kinds 0 to 9
 * equal the ALU class and are told apart further by the pattern; higher kinds stand for particular
 * combinations, lone moves, control instructions or nothing to do. Later tests look into the
 * payload and sweep a large set of words.
 */
#include "dsp-56k/src/decode/dsp_normal_form.hpp"

#include <gtest/gtest.h>

#include "dsp-56k/src/decode/dsp_decoder.hpp"

namespace dsp56k {
namespace {

using Kind = DspRegisterKind;

// Takes one or two words; the second is the extension that holds a long immediate or an absolute
// address.
DspNormalForm normal_form_of(std::vector<std::uint32_t> words) {
    return normalize_dsp_instruction(decode_dsp_instruction(words, 0));
}

// Lets the table state kinds as numbers, which pins the numbering of the enum as well as the
// choice of kind.
constexpr std::uint8_t kind_number(DspNormalKind kind) {
    return static_cast<std::uint8_t>(kind);
}

TEST(DspNormalForm, KindsAndMovePatternsOfDecodedWords) {
    // In a parallel word the upper 16 bits are the move field and the low byte the ALU operation:
    // 0x200040 is field 0x2000, no move and so pattern 9, with byte 0x40, add x0,a, class 5. Kinds
    // 10 to 14 need two post-increment reads; 0xC08000 reads twice without increment and falls
    // back to kind 2, pattern 11. Reserved ALU byte $04 acts like a plain move, giving 19 without
    // moves and 15 with a read.
    const struct {
        const char* name;
        std::vector<std::uint32_t> words;
        std::uint8_t kind;
        std::uint8_t pattern;  // kinds 0 to 9 only
    } cases[] = {
        {"add x0,a", {0x200040}, 5, 9},
        {"mac y0,x0,a x:(r0)+,x0 y:(r4)+,y0", {0xF098D2}, 10, 0},
        {"mpy with two post-increment reads", {0xF09880}, 11, 0},
        {"clr a with two post-increment reads", {0xF09813}, 12, 0},
        {"tfr x0,a with two post-increment reads", {0xF09841}, 13, 0},
        {"add x0,a with two post-increment reads", {0xF09840}, 14, 0},
        {"move x:(r0)+,x0", {0x44D800}, 15, 0},
        {"move x0,x:(r0)+", {0x445800}, 16, 0},
        {"move x:(r0),x0 y:(r4),y0: reads, not post-increment", {0xC08000}, 2, 11},
        {"X read, Y write", {0x809800}, 2, 12},
        {"X write, Y read", {0xC01800}, 2, 13},
        {"both writes", {0x801800}, 2, 14},
        {"tst a with x:(r0)-,x0", {0x44D003}, 9, 16},
        {"sub x0,b with x0,x:(r0)", {0x44604C}, 6, 18},
        {"move a,x0", {0x21C400}, 2, 19},
        {"move #$12,x0", {0x241200}, 2, 20},
        {"long immediate", {0x44F400, 0x000012}, 2, 20},
        {"move (r0)+n0", {0x204800}, 2, 21},
        {"move l:(r0)+,ab", {0x4AD800}, 2, 4},
        {"move l:(r0)+,a", {0x48D800}, 2, 5},
        {"class I: memory and register move", {0x109800}, 2, 0},
        {"class I immediate", {0x10B400, 0x000100}, 2, 2},
        {"abs a with a move", {0x21C426}, 0, 19},
        {"-mpyr: the negate flag as the class", {0x2000A5}, 1, 9},
        {"mpy x1,x0,a", {0x2000A0}, 4, 9},
        {"cmp with a register move", {0x21C405}, 0, 19},
        {"move without moves", {0x200000}, 19, 0},
        {"reserved ALU byte without moves", {0x200004}, 19, 0},
        {"reserved ALU byte with a move", {0x44D804}, 15, 0},
        {"nop", {0x000000}, 18, 0},
        {"jmp $100", {0x0AF080, 0x000100}, 18, 0},
        {"movep", {0x084E20}, 18, 0},
        {"no form", {0x000001}, 18, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DspNormalForm form = normal_form_of(c.words);
        EXPECT_EQ(kind_number(form.kind), c.kind);
        // From kind 10 on, the kind alone is checked here.
        if (c.kind <= 9) {
            EXPECT_EQ(form.pattern, c.pattern);
            EXPECT_EQ(form.alu_class, c.kind);
        }
    }
}

TEST(DspNormalForm, CarriesTheFieldsAnExecutorNeeds) {
    const DspNormalForm jump = normal_form_of({0x0AF080, 0x000100});
    // The jump target 0x100 comes from the second word. An unexpected payload type makes std::get
    // throw, which also fails the test.
    const auto& control = std::get<DspNormalControl>(jump.payload);
    EXPECT_EQ(control.opcode, DspOpcode::Jmp);
    EXPECT_EQ(std::get<DspOperands>(control.payload),
              DspOperands(DspJump{DspCondition::Cc, false, DspEa::absolute_long(0x100)}));

    const DspNormalForm nop = normal_form_of({0x000000});
    EXPECT_EQ(std::get<DspNormalControl>(nop.payload).opcode, DspOpcode::Nop);

    // MOVEP keeps its transfer, which lives in the move and not the payload.
    const DspNormalForm movep = normal_form_of({0x08F4A0, 0x123456});
    EXPECT_EQ(std::get<DspMoveItem>(std::get<DspNormalControl>(movep.payload).payload),
              DspMoveItem(DspPeripheralImmediate{{DspSpace::X, 0x20}, 0x123456}));

    // Byte 0xDA is the 0xD2 of the table with bit 3 set, and that bit selects B as the
    // destination.
    const DspNormalForm mac = normal_form_of({0xF098DA});  // mac y0,x0,b x:(r0)+,x0 y:(r4)+,y0
    ASSERT_EQ(mac.kind, DspNormalKind::XyMac);
    // A combined kind still carries its ALU class: 3 for mac, although the kind is 10.
    EXPECT_EQ(mac.alu_class, 3);
    EXPECT_EQ(mac.move_count, 2);
    const auto& parallel = std::get<DspNormalParallel>(mac.payload);
    EXPECT_EQ(parallel.op, DspAluOp::Mac);
    EXPECT_TRUE(parallel.to_b);
    EXPECT_EQ(parallel.source1, (DspRegister{Kind::Y0, 0}));
    EXPECT_EQ(parallel.source2, (DspRegister{Kind::X0, 0}));
    EXPECT_EQ(parallel.moves[0].space, DspSpace::X);
    EXPECT_TRUE(parallel.moves[0].read);
    EXPECT_EQ(parallel.moves[0].reg, (DspRegister{Kind::X0, 0}));
    EXPECT_EQ(parallel.moves[1].space, DspSpace::Y);
    EXPECT_EQ(parallel.moves[1].ea, (DspEa{DspEaMode::PostIncrement, 4, 0}));

    // An immediate keeps its value; a register move its two registers.
    const auto immediate = std::get<DspNormalParallel>(normal_form_of({0x44F400, 0x123456}).payload);
    // The value travels in the effective address, so an executor needs no extra field for
    // immediates.
    EXPECT_EQ(immediate.moves[0].kind, DspMoveKind::ImmediateMove);
    EXPECT_EQ(immediate.moves[0].ea, (DspEa{DspEaMode::Immediate, 0, 0x123456}));
    const auto transfer = std::get<DspNormalParallel>(normal_form_of({0x21C400}).payload);
    // For a register move, reg is the source and other the destination: move a,x0 gives A and X0.
    EXPECT_EQ(transfer.moves[0].reg, (DspRegister{Kind::A, 0}));
    EXPECT_EQ(transfer.moves[0].other, (DspRegister{Kind::X0, 0}));
    // Only the classes 3 to 9 say whether the destination is B.
    EXPECT_FALSE(std::get<DspNormalParallel>(normal_form_of({0x2000AD}).payload).to_b);
    // 0xA8 and the 0xAD above both have bit 3 set. 0xA8 is class 4 and reports B; 0xAD is a
    // negated product of class 1, so its flag stays false.
    EXPECT_TRUE(std::get<DspNormalParallel>(normal_form_of({0x2000A8}).payload).to_b);
}

// Kind 17 is never produced, whatever the word.
TEST(DspNormalForm, NoWordGivesKindSeventeen) {
    // Each of the 65536 move fields is tried with five ALU bytes: move, clr, tfr, mpy and mac,
    // 327680 words in all. The last four are operations that get kinds of their own when paired
    // with two reads.
    for (std::uint32_t field = 0; field <= 0xFFFF; ++field) {
        for (const std::uint32_t low : {0x00u, 0x13u, 0x41u, 0x80u, 0xD2u}) {
            const std::uint32_t word = (field << 8) | low;
            // The second word gives two-word instructions an extension to decode.
            const std::uint32_t words[] = {word, 0x1234};
            const DspNormalForm form = normalize_dsp_instruction(decode_dsp_instruction(words, 0));
            // ASSERT stops at the first bad word instead of printing thousands of failures.
            ASSERT_NE(form.kind, DspNormalKind::Unused) << word;
            ASSERT_LT(kind_number(form.kind), dsp_normal_kind_count) << word;
        }
    }
}

} // namespace
} // namespace dsp56k
