#pragma once

// The disassembler: the bytes of one 680x0 or ColdFire instruction to a
// DecodedInstruction. Decoding never fails and never allocates: unknown
// words, classes the CPU lacks and rejected extension words become a
// one-word data result ("dc.w", class Illegal, status Data).

#include <cstdint>
#include <span>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/decoded_instruction.hpp"

namespace m68k {

// address is that of the first byte; PC-relative targets are computed from
// it. With show_fpu, F-line words become the "fpu" placeholder instead of
// data.
DecodedInstruction disassemble_instruction(std::span<const std::uint8_t> bytes,
                                           std::uint32_t address, CpuKind cpu,
                                           bool show_fpu) noexcept;

// The entry the assembler uses for freshly emitted bytes; the same decoding.
DecodedInstruction decode_emitted_instruction(std::span<const std::uint8_t> bytes,
                                              std::uint32_t address, CpuKind cpu,
                                              bool show_fpu) noexcept;

// Decodes the word followed by 20 zero bytes at address 0 and packs, from the
// least significant byte: sizing, size, status, the kind codes of operands 1
// and 2, class. A kind code is the operand kind, 0xFF for an absent slot,
// except that 31, 32 and 33 are coded 32, 33 and 31.
std::uint64_t decode_opcode_word(std::uint16_t word, CpuKind cpu, bool show_fpu) noexcept;

std::uint64_t decode_opcode_word_68000(std::uint16_t word) noexcept;

}  // namespace m68k
