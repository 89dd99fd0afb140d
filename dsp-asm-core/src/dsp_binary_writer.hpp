#pragma once

// The dsp image: a 28-byte header of segment offsets, segment lengths and the
// entry offset, then the dense P, X and Y segments with four bytes a word.

#include <cstdint>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_image.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace dsp_asm_core {

inline constexpr std::uint32_t dsp_binary_header_size = 28;

// May push the entry-symbol warning. Each space's span must stay within
// max_dsp_dense_words.
std::vector<std::uint8_t> write_dsp_binary(const DspImage& image, const DspOptions& options,
                                           DspDiagnosticSink& sink);

} // namespace dsp_asm_core
