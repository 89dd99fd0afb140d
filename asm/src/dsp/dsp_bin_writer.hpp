#pragma once

// The bare bin image: the dense words of one space, three bytes a word, with
// neither the start address nor anything else.

#include <cstdint>
#include <optional>
#include <vector>

#include "dsp-asm-core/src/dsp_image.hpp"

namespace asm_tool {

// P when it holds words, else X, else Y; none for an image without words.
std::optional<std::uint8_t> dsp_bin_space(const dsp_asm_core::DspImage& image);

// Empty for an image without words. The picked space's span must stay within
// dsp_asm_core::max_dsp_dense_words.
std::vector<std::uint8_t> write_dsp_bin(const dsp_asm_core::DspImage& image);

} // namespace asm_tool
