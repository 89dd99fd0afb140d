#pragma once

// The DSP56000 output forms that keep all three memory spaces: LOD load text
// (the default), a text dump (out) and p56 blocks.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "dsp-asm-core/src/dsp_diagnostics.hpp"
#include "dsp-asm-core/src/dsp_image.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace asm_tool {

// Words at consecutive addresses of one space.
struct DspRun {
    std::uint32_t start = 0;
    std::vector<std::uint32_t> words;

    friend bool operator==(const DspRun&, const DspRun&) = default;
};

// The runs of one space in ascending order; an excluded address ends a run
// and is left out.
std::vector<DspRun> cut_dsp_runs(const dsp_asm_core::DspSpaceWords& words,
                                 const std::unordered_set<std::uint32_t>* excluded = nullptr);

// "_START", the data runs of P, X and Y, the block fills whose words are
// still all in place, "_END". May push the entry-symbol warning.
std::string write_lod(const dsp_asm_core::DspImage& image, const dsp_asm_core::DspOptions& options,
                      dsp_asm_core::DspDiagnosticSink& sink);

// One "S AAAA WWWWWW" line per word, then the symbols sorted by name.
std::string write_dsp_out(const dsp_asm_core::DspImage& image);

// Per run: 00 00 space, start and count (24 bits each), the words.
std::vector<std::uint8_t> write_p56(const dsp_asm_core::DspImage& image);

// The start of the first run whose start or length does not fit p56's 24-bit
// fields; none when every run fits.
std::optional<std::uint32_t> find_p56_overflow(const dsp_asm_core::DspImage& image);

} // namespace asm_tool
