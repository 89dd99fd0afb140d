#pragma once

// Instruction cycle counts of decoded DSP56000 instructions, for listings.

#include <cstdint>

#include "dsp-56k/src/dsp_instruction.hpp"

namespace dsp56k {

// The instruction cycles of `instruction`: a base by opcode plus one for each
// effective address that costs an extra cycle (pre-decrement, indexed, an
// absolute address or an immediate in an extension word) and one for a long
// immediate move. Short and peripheral addresses cost nothing.
std::uint32_t dsp_instruction_cycles(const DspInstruction& instruction) noexcept;

} // namespace dsp56k
