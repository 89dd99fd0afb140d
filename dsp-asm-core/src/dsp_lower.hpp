#pragma once

// DSP56000 instruction statements to machine words: lowering checks the
// operands and builds a DspInstruction, the encoder turns it into words. The
// assembler passes call encode_dsp_instruction for every instruction
// statement in every pass.

#include "dsp-56k/src/decode/dsp_words.hpp"
#include "dsp-56k/src/dsp_instruction.hpp"
#include "dsp-asm-core/src/dsp_lower_error.hpp"
#include "dsp-asm-core/src/dsp_operand_reader.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"
#include "dsp-asm-core/src/dsp_symbol_scope.hpp"

namespace dsp_asm_core {

// The instruction a statement describes. Symbols are read through `scope`
// only; `short_immediates` (the assembly's option) lets small constant
// immediates into R and N registers take the short form unforced. A
// statement that is not an instruction gives UnsupportedForm. A value
// operand written as the wrong kind (a bit number without #, a loop end with
// #) is refused after every other fault of its operands.
DspLowered<dsp56k::DspInstruction> lower_dsp_statement(const DspStatement& statement,
                                                       const DspSymbolScope& scope,
                                                       bool short_immediates = false);

// The statement's one or two words. When the encoder refuses a multiply
// whose two sources are given, the sources are tried once more the other way
// round (mpy x0,x1,a is mpy x1,x0,a); if that fails too, the first refusal
// is the answer. Words the encoder takes are still refused for a value
// operand of the wrong kind, then for a data ALU register written twice.
DspLowered<dsp56k::DspWords> encode_dsp_instruction(const DspStatement& statement,
                                                    const DspSymbolScope& scope,
                                                    bool short_immediates = false);

} // namespace dsp_asm_core
