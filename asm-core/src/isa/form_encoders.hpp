#pragma once

// The generic encoders of the simple instruction families. Each builds its
// instruction from the table row alone (the opcode word, the modes of the
// first operands, the sizes), so that an instruction of such a family is
// added as one row of the table and nothing else.

#include <cstdint>

#include "680x0/src/decode/instruction_form.hpp"
#include "asm-core/src/isa/m68000_support.hpp"

namespace asm_core {

// The row a generic encoder builds for a mnemonic's row as found: the row's
// own spelling (not a fused or alias one) of a generic family; null for any
// other, which hand code takes.
const m68k::InstructionForm* generic_form(const m68k::FoundForm& found) noexcept;

// More operands than the row's instruction takes: the encoders read the
// ones they know and would drop the rest silently, so the line is refused.
// An operandless row leaves stray text to the dialect's comment rules.
bool refuses_extra_operands(const EncodeCall& call, const m68k::InstructionForm& form);

// Encodes `call` as its row says; the row's family is not Hand. A faulty
// instruction is reported.
void encode_by_family(const EncodeCall& call, const m68k::InstructionForm& form);

}  // namespace asm_core
