#pragma once

// The addressing modes an operand position accepts, one bit per mode: what
// an instruction's operand shapes are written in, for the encoders and for
// the instruction table alike.

#include <cstdint>

namespace m68k {

using EaModeMask = std::uint16_t;

namespace ea_mode {
inline constexpr EaModeMask data_register = 1u << 0;
inline constexpr EaModeMask address_register = 1u << 1;  // An and SP
inline constexpr EaModeMask indirect = 1u << 2;
inline constexpr EaModeMask post_increment = 1u << 3;
inline constexpr EaModeMask pre_decrement = 1u << 4;
inline constexpr EaModeMask displacement = 1u << 5;  // (d16,An)
inline constexpr EaModeMask indexed = 1u << 6;       // (d8,An,Xn), (bd,An), (Xn,bd)
inline constexpr EaModeMask absolute_word = 1u << 7;
inline constexpr EaModeMask absolute_long = 1u << 8;
inline constexpr EaModeMask pc_displacement = 1u << 9;
inline constexpr EaModeMask pc_indexed = 1u << 10;
inline constexpr EaModeMask immediate = 1u << 11;

inline constexpr EaModeMask all = 0x0FFF;
// Memory operands that can be written to.
inline constexpr EaModeMask alterable_memory = indirect | post_increment | pre_decrement |
                                               displacement | indexed | absolute_word |
                                               absolute_long;
inline constexpr EaModeMask data_alterable = data_register | alterable_memory;
// Operands that name an address without touching memory (LEA, PEA, JMP).
inline constexpr EaModeMask control = indirect | displacement | indexed | absolute_word |
                                      absolute_long | pc_displacement | pc_indexed;
inline constexpr EaModeMask data = all & ~address_register;
} // namespace ea_mode

} // namespace m68k
