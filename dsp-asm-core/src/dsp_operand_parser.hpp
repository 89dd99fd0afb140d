#pragma once

// The operands of a DSP56000 instruction: immediates, registers, memory
// references with their spaces and forced sizes, effective addresses and
// plain expressions.

#include <optional>
#include <vector>

#include "dsp-asm-core/src/dsp_parser_state.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"

namespace dsp_asm_core {

// A space prefix (p:, x:, y:, l: in either case) at the cursor, consumed; none
// (and nothing consumed) when the cursor is not at one.
std::optional<DspMemorySpace> parse_dsp_space_prefix(DspParser& parser);

// The operand groups of an instruction, from the token after the mnemonic to
// the end of the line (not consumed). Answers false after reporting an error
// that drops the statement.
bool parse_dsp_operand_groups(DspParser& parser, std::vector<std::vector<DspOperand>>& groups);

} // namespace dsp_asm_core
