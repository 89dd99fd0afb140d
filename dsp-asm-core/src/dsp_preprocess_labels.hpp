#pragma once

// The last step of preprocessing: a local label ('_' in the first column)
// defined on more than one output line is renamed "{label}_F{scope}" in
// every line, where the scope counts the global labels met so far, so that
// each definition and the references after it pair up.

#include <span>

#include "dsp-asm-core/src/dsp_preprocess.hpp"

namespace dsp_asm_core {

void rename_repeated_dsp_labels(std::span<DspSourceLine> output);

} // namespace dsp_asm_core
