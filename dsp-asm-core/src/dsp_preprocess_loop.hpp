#pragma once

// The line loop of the DSP56000 preprocessor: it drops COMMENT blocks,
// classifies every line, keeps the conditional state of its run and hands
// each line to its directive's handler. Include files, macro expansions and
// dup repetitions run the loop again, nested.

#include <span>

#include "dsp-asm-core/src/dsp_preprocess_state.hpp"

namespace dsp_asm_core {

// One run over a list of lines with a condition stack of its own.
void process_dsp_lines(DspPreprocessor& state, std::span<const DspSourceLine> lines);

// A nested run: refused with "macro/dup expansion too deep" at its first
// line when the nesting limit is reached, and with the expansion-size error
// when the run would take the lines processed past their limit. Answers
// whether it ran.
bool run_nested_dsp_lines(DspPreprocessor& state, std::span<const DspSourceLine> lines);

// Charges a run's lines against the limit of lines processed; the first run
// refused reports it at its first line, every later one is refused silently.
bool charge_dsp_lines(DspPreprocessor& state, std::span<const DspSourceLine> lines);

} // namespace dsp_asm_core
