#pragma once

// Lowering of the DSP56000 instructions outside the parallel class: program
// control, loops, bit manipulation, control-register, program-memory and
// peripheral moves, and the arithmetic instructions with formats of their own.

#include <optional>
#include <span>
#include <string_view>

#include "dsp-56k/src/dsp_instruction.hpp"
#include "dsp-56k/src/dsp_mnemonic.hpp"
#include "dsp-asm-core/src/dsp_operand_reader.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"

namespace dsp_asm_core {

// `mnemonic` names a non-parallel opcode (Jcc, Jscc and Tcc with their
// condition); `written` is the mnemonic as the statement has it, for messages.
// A value operand written as the wrong kind is left in `refusal`.
DspLowered<dsp56k::DspInstruction> lower_dsp_nonparallel(
    const dsp56k::DspMnemonic& mnemonic, std::string_view written,
    const DspStatement::Instruction& instruction, const DspSymbolScope& scope,
    DspKindRefusal& refusal);

// The two operands of MOVEC, also reached by move with a control register.
DspLowered<dsp56k::DspInstruction> lower_dsp_movec(std::span<const DspOperand> operands,
                                                   const DspSymbolScope& scope);

// The two operands of MOVEM, also reached by move with a P: operand.
DspLowered<dsp56k::DspInstruction> lower_dsp_movem(std::span<const DspOperand> operands,
                                                   const DspSymbolScope& scope);

// ANDI (`opcode` Andi) or ORI: #value and MR, CCR or OMR; also reached by
// and and or with such operands. A mask without # is left in `refusal`.
DspLowered<dsp56k::DspInstruction> lower_dsp_control_immediate(dsp56k::DspOpcode opcode,
                                                               std::span<const DspOperand> operands,
                                                               const DspSymbolScope& scope,
                                                               DspKindRefusal& refusal);

// MR, CCR or OMR when an operand names one (a register or a lone symbol).
std::optional<dsp56k::DspControlTarget> dsp_control_target(const DspOperand& operand) noexcept;

} // namespace dsp_asm_core
