#pragma once

// The DSP56000 assembler passes: the duplicate-label check, layout passes
// that place every statement until the symbol table settles, and one
// emission pass that fills the P, X and Y spaces.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_image.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"
#include "dsp-asm-core/src/dsp_statement.hpp"

namespace dsp_asm_core {

// Layout passes run until one gives the table of the pass before it.
inline constexpr int max_dsp_layout_passes = 20;

struct DspPassStats {
    int layout_passes = 0;  // the layout passes run, the converging one included
};

// The image of a statement list, or none when an error was reported (the
// reasons are in the sink, located at statement lines of `file`). Reads the
// defines, the origins and `short_immediates` of the options.
std::optional<DspImage> assemble_dsp(std::span<const DspStatement> statements,
                                     const DspOptions& options, std::string_view file,
                                     DspDiagnosticSink& sink, DspPassStats* stats = nullptr);

} // namespace dsp_asm_core
