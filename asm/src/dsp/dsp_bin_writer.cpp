/*
 * Picks the first space that holds words, in the order P, X, Y, and packs only that one; words in
 * the later spaces are not written.
 */
#include "asm/src/dsp/dsp_bin_writer.hpp"

#include "dsp-asm-core/src/dsp_dense_space.hpp"

namespace asm_tool {

std::optional<std::uint8_t> dsp_bin_space(const dsp_asm_core::DspImage& image) {
    for (std::uint8_t space = 0; space < 3; ++space) {
        if (!image.words(space).empty()) return space;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> write_dsp_bin(const dsp_asm_core::DspImage& image) {
    const auto space = dsp_bin_space(image);
    if (!space) return {};
    return dsp_asm_core::pack_dsp_space(image.words(*space));
}

} // namespace asm_tool
