#pragma once

// DSP56000 COFF: the absolute form (cld: file flags 7, with the optional
// header of sizes, starts and entry) and the relocatable form (cln: flags 0,
// no optional header). One section per space that holds words (".text",
// "X_DATA", "Y_DATA"), raw data three bytes a word, every symbol of the image,
// and no relocation or line records: every word is already absolute.

#include <cstdint>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_image.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace dsp_asm_core {

// Symbols, and their long names in the string table, are written in byte
// order of their names, so the file is the same on every run. Only the
// absolute form asks for the entry and may push its warning. Each space's span
// must stay within max_dsp_dense_words.
std::vector<std::uint8_t> write_dsp_coff(const DspImage& image, const DspOptions& options,
                                         DspDiagnosticSink& sink, bool absolute);

} // namespace dsp_asm_core
