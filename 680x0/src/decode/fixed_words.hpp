#pragma once

// The opcode words of the 680x0 and ColdFire instructions that are one
// fixed word (NOP, RTS, ILLEGAL ...), with the two whose first word is fixed
// but for an operand: STOP, followed by its status word, and TRAP, whose
// vector fills bits 3-0. Each word is written here once: the instruction
// table's rows take their opcodes from these names, and the encoders, the
// padding and the listing's cycle probe emit them as constants.

#include <cstdint>

namespace m68k::fixed_word {

inline constexpr std::uint16_t reset = 0x4E70;
inline constexpr std::uint16_t nop = 0x4E71;
inline constexpr std::uint16_t stop = 0x4E72;  // the status word follows
inline constexpr std::uint16_t rte = 0x4E73;
inline constexpr std::uint16_t rts = 0x4E75;
inline constexpr std::uint16_t trapv = 0x4E76;
inline constexpr std::uint16_t rtr = 0x4E77;
inline constexpr std::uint16_t illegal = 0x4AFC;
inline constexpr std::uint16_t trap = 0x4E40;  // the vector 0-15 in bits 3-0
// ColdFire only.
inline constexpr std::uint16_t halt = 0x4AC8;
inline constexpr std::uint16_t pulse = 0x4ACC;
inline constexpr std::uint16_t tpf = 0x51FC;  // the unsized form, no operand

}  // namespace m68k::fixed_word
