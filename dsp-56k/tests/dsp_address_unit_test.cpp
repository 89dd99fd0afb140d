/*
 * Checks effective addresses and Rn updates for linear, modulo and reverse-carry modifiers. The
 * single-step cases are tables run through one helper, which peeks first and then updates the same
 * state, so both functions are held to the same expectations. Separate tests cover a repeated
 * reverse-carry walk and the modes that use no register.
 */
#include "dsp-56k/src/vm/dsp_address_unit.hpp"

#include <gtest/gtest.h>

namespace dsp56k {
namespace {

// One addressing step: R, N and M before it, then the address and the R expected after it.
struct AddressCase {
    const char* name;
    std::uint16_t r;
    std::uint16_t n;
    std::uint16_t m;
    DspEaMode mode;
    std::uint16_t address;  // the effective address
    std::uint16_t r_after;
};

// `reg` goes into the operand unmasked, while the state is set up at its low three bits, so a
// number above 7 tests the masking in the address unit.
void check_address_cases(std::span<const AddressCase> cases, std::uint8_t reg) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DspMachineState state;
        const std::size_t index = reg & 7u;
        state.r[index] = c.r;
        state.n[index] = c.n;
        state.m[index] = c.m;
        const DspEa ea{c.mode, reg, 0};
        const DspMachineState before = state;
        // The peek has to run before the update, since the update changes the R that both start
        // from.
        const std::uint16_t peeked = peek_dsp_address(state, ea);
        EXPECT_EQ(state.r, before.r) << "a peek changes nothing";
        const DspAddressResult result = update_dsp_address(state, ea);
        EXPECT_EQ(result.address, c.address);
        EXPECT_EQ(state.r[index], c.r_after);
        EXPECT_EQ(result.register_value, c.r_after);
        // For an updating mode a peek gives the new R, which differs from the address used by the
        // post-update modes. For the other two register modes it gives the address itself. This
        // rule covers register modes only, so absolute and immediate operands don't belong in
        // these tables.
        const bool updates = c.mode != DspEaMode::Indirect && c.mode != DspEaMode::Indexed;
        EXPECT_EQ(peeked, updates ? c.r_after : c.address);
        // The other registers start at 0, so a write to the wrong one shows up here.
        for (std::size_t other = 0; other < 8; ++other) {
            if (other != index) {
                EXPECT_EQ(state.r[other], 0u) << "R" << other;
            }
        }
    }
}

TEST(DspAddressUnit, LinearModuloAndReverseCarryUpdates) {
    using M = DspEaMode;
    // With M = 9 the block is 16 words and the modulus 10. From $0022 a step of -5 gives $001D,
    // below the base $0020, so 10 is added and R becomes $0027. A step of 12 is over the modulus
    // and leaves R alone, while 16 is a whole block and is added plainly. In reverse carry, $0004
    // mirrors to $2000; taking away the mirrored 1, $8000, leaves $A000 in 16 bits, which mirrors
    // back to $0005.
    const AddressCase cases[] = {
        {"linear (R)- wraps", 0x0000, 0, 0xFFFF, M::PostDecrement, 0x0000, 0xFFFF},
        {"linear -(R) gives the new R", 0x0010, 0, 0xFFFF, M::PreDecrement, 0x000F, 0x000F},
        {"linear (R)+N with a negative N", 0x0010, 0xFFFE, 0xFFFF, M::PostIncrementN, 0x0010, 0x000E},
        {"linear (R)-N", 0x0010, 0x0003, 0xFFFF, M::PostDecrementN, 0x0010, 0x000D},
        {"(R) leaves R", 0x1234, 0, 0x0009, M::Indirect, 0x1234, 0x1234},
        {"modulo 10: (R)+ wraps to the base", 0x0009, 0, 0x0009, M::PostIncrement, 0x0009, 0x0000},
        {"modulo 10: -(R) wraps to the top", 0x0000, 0, 0x0009, M::PreDecrement, 0x0009, 0x0009},
        {"modulo 10: (R)+N wraps", 0x0008, 5, 0x0009, M::PostIncrementN, 0x0008, 0x0003},
        {"modulo 10: a step of the block size leaves the block", 0x0008, 16, 0x0009,
         M::PostIncrementN, 0x0008, 0x0018},
        {"modulo 10: a step beyond the modulus leaves R", 0x0008, 12, 0x0009, M::PostIncrementN,
         0x0008, 0x0008},
        {"modulo 10: (R)-N below the base", 0x0022, 5, 0x0009, M::PostDecrementN, 0x0022, 0x0027},
        {"modulo 16 keeps the upper bits", 0x012F, 0, 0x000F, M::PostIncrement, 0x012F, 0x0120},
        {"reverse carry (R)+ flips bit 0", 0x0004, 0, 0x0000, M::PostIncrement, 0x0004, 0x0005},
        {"reverse carry (R)- flips bit 0", 0x0004, 0, 0x0000, M::PostDecrement, 0x0004, 0x0005},
        {"reverse carry (R)-N steps back", 0x0004, 8, 0x0000, M::PostDecrementN, 0x0004, 0x0008},
        {"(R+N) ignores M", 0xFFFF, 2, 0x0009, M::Indexed, 0x0001, 0xFFFF},
        {"(R+N) ignores a reverse-carry M", 0xFFFF, 2, 0x0000, M::Indexed, 0x0001, 0xFFFF},
        {"(R+N) with a negative N", 0x0001, 0xFFFE, 0xFFFF, M::Indexed, 0xFFFF, 0x0001},
    };
    check_address_cases(cases, 3);
}

TEST(DspAddressUnit, ReverseCarryWalksInBitReversedOrder) {
    DspMachineState state;
    state.r[0] = 0;
    state.n[0] = 8;
    state.m[0] = 0;
    const DspEa ea{DspEaMode::PostIncrementN, 0, 0};
    std::vector<std::uint32_t> walk;
    for (int i = 0; i < 4; ++i) {
        update_dsp_address(state, ea);
        walk.push_back(state.r[0]);
    }
    // N = 8 mirrors to $1000, so the mirrored R counts $1000, $2000, $3000, $4000, and these are
    // the same values mirrored back.
    EXPECT_EQ(walk, (std::vector<std::uint32_t>{0x0008, 0x0004, 0x000C, 0x0002}));
}

TEST(DspAddressUnit, RegisterNumbersAboveSevenActAsTheirLowBits) {
    const AddressCase cases[] = {
        {"register 9 is R1", 0x0041, 0, 0xFFFF, DspEaMode::PostIncrement, 0x0041, 0x0042},
    };
    check_address_cases(cases, 9);
}

TEST(DspAddressUnit, AbsoluteAndImmediateAddressesTouchNoRegister) {
    // The immediate operand names register 5 and holds more than 16 bits: the register must be
    // ignored and the value cut to its low 16 bits, $3456.
    const DspEa eas[] = {DspEa::absolute_short(0x21), DspEa::absolute_long(0xFFE0),
                         DspEa{DspEaMode::Immediate, 5, 0x123456}};
    const std::uint16_t addresses[] = {0x21, 0xFFE0, 0x3456};
    for (std::size_t i = 0; i < std::size(eas); ++i) {
        SCOPED_TRACE(i);
        DspMachineState state;
        // A nonzero fill makes a register that was wrongly cleared as visible as one that was
        // stepped.
        state.r.fill(0x77);
        const DspMachineState before = state;
        EXPECT_EQ(peek_dsp_address(state, eas[i]), addresses[i]);
        const DspAddressResult result = update_dsp_address(state, eas[i]);
        EXPECT_EQ(result.address, addresses[i]);
        EXPECT_FALSE(result.register_value.has_value());
        EXPECT_EQ(state.r, before.r);
    }
}

} // namespace
} // namespace dsp56k
