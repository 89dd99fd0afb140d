#pragma once

// The on-chip MMU instructions of the 68040 and 68060, shared by both
// levels (the 68060 passes its flag).

#include <optional>
#include <string_view>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/m68000_support.hpp"

namespace asm_core {

// The direction an MMU row's last letter names: R a read, W a write
// (PTESTR, PLPAW, PLOADR); none for any other letter.
std::optional<bool> mmu_direction(const m68k::InstructionForm& form) noexcept;

// A row of the on-chip MMU: PFLUSH, PFLUSHA, PFLUSHN, PFLUSHAN, PTESTR,
// PTESTW, PLPAR, PLPAW.
bool is_mmu040_form(const m68k::InstructionForm& form) noexcept;

// A row of the MMU classes the on-chip MMU shares with the 68030's: the
// on-chip MMU's rows and the 68030 forms PTEST and PFLUSHR.
bool is_mmu_form(const m68k::InstructionForm& form) noexcept;

// Encodes the MMU instruction of `form`; PTESTR/PTESTW are refused on a
// 68060, PLPAR/PLPAW below it, any other row as no built-in-MMU one.
void encode_mmu040_instruction(const EncodeCall& call, const m68k::InstructionForm& form,
                               bool is_68060);

} // namespace asm_core
