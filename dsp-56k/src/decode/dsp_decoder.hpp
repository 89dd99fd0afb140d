#pragma once

// The DSP56000 listing decoder: words back to instruction records with their
// display mnemonic and length, the reverse of encode_dsp_words.

#include <cstdint>
#include <span>

#include "dsp-56k/src/dsp_instruction.hpp"

namespace dsp56k {

// What decode_dsp_instruction leaves in `decode_status`.
inline constexpr std::uint8_t dsp_decode_ok = 0;
// The word $000005 (ILLEGAL) or no word at all.
inline constexpr std::uint8_t dsp_decode_illegal = 1;
// A word of no form, or a parallel word with a reserved data ALU byte.
inline constexpr std::uint8_t dsp_decode_no_form = 2;

// Decodes the instruction at the head of `words` (up to three, in order;
// each reduced to 24 bits) found at `address`. Never fails: input of no form
// gives opcode Unknown and mnemonic "???". The record carries the words read
// and the instruction's length; an extension word beyond `words` reads as 0.
DspInstruction decode_dsp_instruction(std::span<const std::uint32_t> words,
                                      std::uint32_t address) noexcept;

} // namespace dsp56k
