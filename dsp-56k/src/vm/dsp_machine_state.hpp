#pragma once

// The register file of one DSP56000 core, with its 15-level system stack,
// for simulation.

#include <array>
#include <cstdint>

#include "dsp-56k/src/dsp_register.hpp"

namespace dsp56k {

// All values unsigned; a register narrower than its field keeps its value in
// the low bits.
struct DspMachineState {
    std::array<std::uint32_t, 8> r{};  // R0-R7, 16 bits
    std::array<std::uint32_t, 8> n{};  // N0-N7, 16 bits, added as signed numbers
    // M0-M7, 16 bits; $FFFF (linear addressing) as after a reset.
    std::array<std::uint32_t, 8> m{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                   0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::array<std::uint16_t, 16> ssh{};  // system stack high words, level 0-15
    std::array<std::uint16_t, 16> ssl{};  // system stack low words
    // The 56-bit accumulators: bits 0-23 A0 (B0), 24-47 A1 (B1), 48-55 A2 (B2).
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint32_t x0 = 0;  // the 24-bit input registers
    std::uint32_t x1 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t y1 = 0;
    std::uint16_t lc = 0;
    std::uint16_t pc = 0;
    std::uint16_t sr = 0;
    std::uint16_t la = 0;
    std::uint8_t omr = 0;
    // Bits 3-0 the stack level, bit 4 the stack error flag, bit 5 underflow.
    std::uint8_t sp = 0;
};

// Pushes one system stack level holding `high` and `low` and gives the new
// level (0 to 15). A push from level 15 sets the stack error bit, wraps to
// level 0 and clears level 0.
std::uint8_t push_dsp_stack(DspMachineState& state, std::uint16_t high, std::uint16_t low) noexcept;

// The same for the high word alone: SSL of the new level is left as it was
// (apart from the wrap to level 0, which clears both).
std::uint8_t push_dsp_stack_high(DspMachineState& state, std::uint16_t high) noexcept;

// The value of a register as a 32-bit word: A and B through the limiter
// (the nearest 24-bit value when the accumulator does not fit in A1/B1),
// R/N/M by their number AND 7, SSH/SSL at the current stack level, Raw 0.
std::uint32_t read_dsp_register(const DspMachineState& state, DspRegister reg) noexcept;

} // namespace dsp56k
