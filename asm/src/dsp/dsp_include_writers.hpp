#pragma once

// The P-space program as source text for a host program: C arrays with one
// 32-bit element (c.4) or three bytes (c.3) a word, and 680x0 assembler
// includes with one dc.l (asm.4) or three dc.b bytes (asm.3) a word. The
// arrays and labels are named after the entry-symbol option, "dsp_code" when
// it is absent; the name is used as given.

#include <string>

#include "dsp-asm-core/src/dsp_image.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace asm_tool {

// P's span must stay within dsp_asm_core::max_dsp_dense_words for all four.
std::string write_dsp_c_header(const dsp_asm_core::DspImage& image,
                               const dsp_asm_core::DspOptions& options);
std::string write_dsp_c_header_packed(const dsp_asm_core::DspImage& image,
                                      const dsp_asm_core::DspOptions& options);
std::string write_dsp_asm_include(const dsp_asm_core::DspImage& image,
                                  const dsp_asm_core::DspOptions& options);
std::string write_dsp_asm_include_packed(const dsp_asm_core::DspImage& image,
                                         const dsp_asm_core::DspOptions& options);

} // namespace asm_tool
