/*
 * Exercises the DSP machine state in two areas: pushes on its 16-level stack, and register reads.
 * The push cases compare the returned level, the stack pointer with its flag bits, and the stack
 * words themselves. The read cases show that whole accumulators pass through a limiter while their
 * parts come back as stored bits. The register table shares one state, so each register there
 * holds a value of its own.
 */
#include "dsp-56k/src/vm/dsp_machine_state.hpp"

#include <gtest/gtest.h>

namespace dsp56k {
namespace {

using Kind = DspRegisterKind;

// Packs the 56-bit layout: A2 in bits 48 to 55, A1 in 24 to 47, A0 in 0 to 23. Nothing is masked,
// so an a2 wider than 8 bits lands above bit 55; one limiter case depends on that.
constexpr std::uint64_t accumulator_of(std::uint64_t a2, std::uint64_t a1, std::uint64_t a0) {
    return (a2 << 48) | (a1 << 24) | a0;
}

TEST(DspMachineState, StackPushes) {
    const struct {
        const char* name;
        // The low four bits are the level, 0x10 is the error bit, and 0x20 is a flag that a push
        // leaves alone. For 0x1F a plain increment would carry to 0x20; the expected 0x10 keeps
        // the error bit and wraps the level to 0.
        std::uint8_t sp;
        std::uint8_t sp_after;
        std::uint8_t level;
    } cases[] = {
        {"from the empty level", 0x00, 0x01, 1},
        {"from level 15: stack error, level 0", 0x0F, 0x10, 0},
        {"the flag bits stay", 0x21, 0x22, 2},
        {"a second overflow keeps the error bit", 0x1F, 0x10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DspMachineState state;
        state.sp = c.sp;
        // Different fills for the two halves expose a swapped, missing or misplaced write.
        state.ssh.fill(0x1111);
        state.ssl.fill(0x2222);
        EXPECT_EQ(push_dsp_stack(state, 0xABCD, 0x1234), c.level);
        EXPECT_EQ(state.sp, c.sp_after);
        // On overflow the pushed words are lost and level 0 holds zeros instead.
        if (c.level == 0) {
            EXPECT_EQ(state.ssh[0], 0);
            EXPECT_EQ(state.ssl[0], 0);
        } else {
            EXPECT_EQ(state.ssh[c.level], 0xABCD);
            EXPECT_EQ(state.ssl[c.level], 0x1234);
        }
        EXPECT_EQ(state.ssh[(c.level + 1) & 15], 0x1111) << "the next level is untouched";
    }

    // The high-only push writes ssh and must leave the ssl word of the new level as it was.
    DspMachineState high_only;
    high_only.ssl[1] = 0x5555;
    EXPECT_EQ(push_dsp_stack_high(high_only, 0x0077), 1);
    EXPECT_EQ(high_only.ssh[1], 0x0077);
    EXPECT_EQ(high_only.ssl[1], 0x5555);
    high_only.sp = 0x0F;
    // A non-zero seed makes the clearing visible.
    high_only.ssl[0] = 0x9999;
    EXPECT_EQ(push_dsp_stack_high(high_only, 0x0077), 0);
    EXPECT_EQ(high_only.ssh[0], 0);
    EXPECT_EQ(high_only.ssl[0], 0) << "an overflow clears level 0 by either push";
}

TEST(DspMachineState, AccumulatorReadsThroughTheLimiter) {
    // A value fits when bits 47 to 55 are all equal, and A1 is returned. Otherwise bit 55 picks
    // the limit: A2 $00 with A1 $800000 has bit 47 set under a clear sign, so it reads 0x7FFFFF.
    const struct {
        const char* name;
        std::uint64_t value;
        std::uint32_t read;
    } cases[] = {
        {"fits", accumulator_of(0x00, 0x123456, 0), 0x123456},
        {"positive overflow", accumulator_of(0x01, 0x000000, 0), 0x7FFFFF},
        {"negative overflow", accumulator_of(0xFE, 0x000000, 0), 0x800000},
        {"negative, fits", accumulator_of(0xFF, 0x876543, 0), 0x876543},
        {"bit 47 set with A2 $00 does not fit", accumulator_of(0x00, 0x800000, 0), 0x7FFFFF},
        {"bit 47 clear with A2 $FF does not fit", accumulator_of(0xFF, 0x7FFFFF, 0), 0x800000},
        {"the low word is cut off", accumulator_of(0x00, 0x000001, 0xFFFFFF), 0x000001},
        {"bits above 55 are ignored", accumulator_of(0xAB00, 0x123456, 0), 0x123456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DspMachineState state;
        state.a = c.value;
        state.b = c.value;
        EXPECT_EQ(read_dsp_register(state, DspRegister{Kind::A, 0}), c.read);
        EXPECT_EQ(read_dsp_register(state, DspRegister{Kind::B, 0}), c.read);
    }
}

TEST(DspMachineState, RegisterReads) {
    DspMachineState state;
    // Neither accumulator fits the limiter: A read whole would give 0x7FFFFF, yet A1 must still
    // read 0x345678.
    state.a = accumulator_of(0x12, 0x345678, 0x9ABCDE);
    state.b = accumulator_of(0xFE, 0xDCBA98, 0x765432);
    state.x0 = 0x111111;
    state.x1 = 0x222222;
    state.y0 = 0x333333;
    state.y1 = 0x444444;
    state.r[1] = 0x1001;
    state.n[2] = 0x2002;
    state.m[3] = 0x3003;
    state.pc = 0x0100;
    state.sr = 0x0300;
    state.la = 0x0200;
    state.lc = 0x0010;
    state.omr = 0x02;
    // Level 3 plus a flag bit: Ssh and Ssl must use index 3 only, while Sp returns the whole 0x23.
    state.sp = 0x23;
    state.ssh[3] = 0xAAAA;
    state.ssl[3] = 0xBBBB;
    // X and Y read as X0 and Y0, and index 9 wraps to register 1. M4 is not set above, so 0xFFFF
    // is its initial value. Raw code 0x3A is also the code of Omr, but a raw register reads 0 and
    // not 0x02.
    const struct {
        DspRegister reg;
        std::uint32_t value;
    } cases[] = {
        {{Kind::X0, 0}, 0x111111},  {{Kind::X, 0}, 0x111111},   {{Kind::X1, 0}, 0x222222},
        {{Kind::Y0, 0}, 0x333333},  {{Kind::Y, 0}, 0x333333},   {{Kind::Y1, 0}, 0x444444},
        {{Kind::A0, 0}, 0x9ABCDE},  {{Kind::A1, 0}, 0x345678},  {{Kind::A2, 0}, 0x12},
        {{Kind::B0, 0}, 0x765432},  {{Kind::B1, 0}, 0xDCBA98},  {{Kind::B2, 0}, 0xFE},
        {DspRegister::r(1), 0x1001}, {DspRegister::r(9), 0x1001}, {DspRegister::n(2), 0x2002},
        {DspRegister::m(3), 0x3003}, {DspRegister::m(4), 0xFFFF}, {{Kind::Pc, 0}, 0x0100},
        {{Kind::Sr, 0}, 0x0300},    {{Kind::La, 0}, 0x0200},    {{Kind::Lc, 0}, 0x0010},
        {{Kind::Omr, 0}, 0x02},     {{Kind::Sp, 0}, 0x23},      {{Kind::Ssh, 0}, 0xAAAA},
        {{Kind::Ssl, 0}, 0xBBBB},   {DspRegister::raw(0x3A), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dsp_register_display(c.reg));
        EXPECT_EQ(read_dsp_register(state, c.reg), c.value);
    }
}

} // namespace
} // namespace dsp56k
