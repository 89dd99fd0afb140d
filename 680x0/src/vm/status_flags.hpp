#pragma once

// The condition-code update of the machine model after an operation.

#include <cstdint>

namespace m68k {

// Condition-code bits of the status word (bit 4 down to bit 0).
inline constexpr std::uint16_t ccr_x = 0x10;
inline constexpr std::uint16_t ccr_n = 0x08;
inline constexpr std::uint16_t ccr_z = 0x04;
inline constexpr std::uint16_t ccr_v = 0x02;
inline constexpr std::uint16_t ccr_c = 0x01;

// Replaces X N Z V C of `status` (the other bits stay) for an operation of
// `operation_type` on the operand of `mode`/`reg_field`, from its `value` and
// the `input_flags` (X N Z V C in the same bit positions). `flag` selects the
// word rule for memory operands of type 7.
void update_status_flags(std::uint16_t& status, std::uint8_t mode, std::uint8_t reg_field,
                         std::uint8_t operation_type, bool flag, std::uint32_t value,
                         std::uint8_t input_flags);

}  // namespace m68k
