#pragma once

// Lowering of the parallel class: a data ALU operation (or MOVE alone) with
// up to two parallel moves.

#include "dsp-56k/src/dsp_instruction.hpp"
#include "dsp-56k/src/dsp_opcode.hpp"
#include "dsp-asm-core/src/dsp_operand_reader.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"

namespace dsp_asm_core {

// `op` is the operation the mnemonic names (Move for move); `written` the
// mnemonic as the statement has it. move with a control register becomes
// MOVEC, move with a P: operand MOVEM, and and or with an immediate and MR,
// CCR or OMR become ANDI and ORI. `short_immediates` lets small constant
// immediates into R and N registers take the short form unforced.
DspLowered<dsp56k::DspInstruction> lower_dsp_parallel(dsp56k::DspAluOp op,
                                                      std::string_view written,
                                                      const DspStatement::Instruction& instruction,
                                                      const DspSymbolScope& scope,
                                                      bool short_immediates);

} // namespace dsp_asm_core
