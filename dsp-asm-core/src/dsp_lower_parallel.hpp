#pragma once

// Lowering of the parallel class: a data ALU operation (or MOVE alone) with
// up to two parallel moves.

#include <optional>
#include <string_view>

#include "dsp-56k/src/dsp_instruction.hpp"
#include "dsp-56k/src/dsp_opcode.hpp"
#include "dsp-asm-core/src/dsp_operand_reader.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"

namespace dsp_asm_core {

// `op` is the operation the mnemonic names (Move for move); `written` the
// mnemonic as the statement has it. move with a control register becomes
// MOVEC, move with a P: operand MOVEM, and and or with an immediate and MR,
// CCR or OMR become ANDI and ORI. `short_immediates` lets small constant
// immediates into R and N registers take the short form unforced. A value
// operand written as the wrong kind is left in `refusal`.
DspLowered<dsp56k::DspInstruction> lower_dsp_parallel(dsp56k::DspAluOp op, std::string_view written,
                                                      const DspStatement::Instruction& instruction,
                                                      const DspSymbolScope& scope,
                                                      bool short_immediates,
                                                      DspKindRefusal& refusal);

// The error for a parallel instruction that writes one data ALU register
// twice: two moves into it, or a move into the destination of the data ALU
// operation (a flags-only operation such as cmp writes none). None when its
// writes are apart, and for every other instruction.
std::optional<DspLowerError> dsp_parallel_write_clash(const dsp56k::DspInstruction& instruction,
                                                      std::string_view written);

} // namespace dsp_asm_core
