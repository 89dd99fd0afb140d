#pragma once

// The condition code bits of a data ALU result under scaling.

#include <cstdint>

namespace dsp56k {

inline constexpr std::uint8_t dsp_flag_e = 0x20;  // extension in use
inline constexpr std::uint8_t dsp_flag_u = 0x10;  // unnormalised
inline constexpr std::uint8_t dsp_flag_n = 0x08;  // negative
inline constexpr std::uint8_t dsp_flag_z = 0x04;  // zero

// The scaling modes of the status register.
inline constexpr std::uint8_t dsp_scale_down = 1;
inline constexpr std::uint8_t dsp_scale_up = 2;

// E, U, N and Z of a 56-bit accumulator under a scaling mode (1 scale down,
// 2 scale up); 0 for any other mode.
std::uint8_t dsp_accumulator_flags(std::uint64_t accumulator, std::uint8_t scaling) noexcept;

} // namespace dsp56k
