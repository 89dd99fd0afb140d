#pragma once

// The on-chip MMU instructions of the 68040 and 68060, shared by both
// levels (the 68060 passes its flag).

#include <string_view>

#include "asm-core/src/isa/m68000_support.hpp"

namespace asm_core {

// PFLUSH, PFLUSHA, PFLUSHN, PFLUSHAN, PTESTR, PTESTW, PLPAR, PLPAW.
bool is_mmu040_mnemonic(std::string_view upper) noexcept;

// Encodes the MMU instruction `upper`; PTESTR/PTESTW are refused on a
// 68060, PLPAR/PLPAW below it, any other name as no built-in-MMU one.
void encode_mmu040_instruction(const EncodeCall& call, std::string_view upper, bool is_68060);

} // namespace asm_core
