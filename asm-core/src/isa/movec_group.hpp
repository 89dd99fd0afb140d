#pragma once

// The 68010 level of the encoder chain: MOVEC with the control registers of
// every 680x0, MOVES, BKPT and RTD; every other instruction goes on to the
// 68000 encoder.

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"

namespace asm_core {

// The 12-bit MOVEC code of an upper-cased control register name.
std::optional<std::uint16_t> movec_control_register_code(std::string_view upper) noexcept;

// `word` is the statement's mnemonic looked up (find_mnemonic_row).
bool encode_movec_group(const InstructionStatement& statement, const MnemonicRow& word,
                        const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                        std::string_view file);

void encode_movec(const EncodeCall& call);
void encode_moves(const EncodeCall& call);

} // namespace asm_core
