#include "dsp-asm-core/src/dsp_binary_writer.hpp"

#include <array>

#include "dsp-asm-core/src/dsp_dense_space.hpp"
#include "dsp-asm-core/src/dsp_entry.hpp"
#include "fs/src/big_endian.hpp"

namespace dsp_asm_core {

std::vector<std::uint8_t> write_dsp_binary(const DspImage& image, const DspOptions& options,
                                           DspDiagnosticSink& sink) {
    // Lengths in 64 bits: the spans are bounded by the caller, so the sums
    // below fit the header's 32-bit fields.
    std::array<std::uint64_t, 3> lengths{};
    for (std::uint8_t space = 0; space < 3; ++space) {
        if (const auto span = dsp_space_span(image.words(space))) {
            lengths[space] = 4 * span->words();
        }
    }
    // Asked on every run, so its warning comes even without P words.
    const auto entry = resolve_dsp_entry(image, options, sink);

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(dsp_binary_header_size + lengths[0] + lengths[1] +
                                         lengths[2]));
    std::uint64_t offset = dsp_binary_header_size;
    for (std::uint8_t space = 0; space < 3; ++space) {
        fs::append_be32(out, lengths[space] != 0 ? static_cast<std::uint32_t>(offset) : 0);
        offset += lengths[space];
    }
    for (const std::uint64_t length : lengths) {
        fs::append_be32(out, static_cast<std::uint32_t>(length));
    }
    std::uint16_t entry_offset = 0;
    if (const auto p = dsp_space_span(image.p_words); p && entry && entry->address >= p->low) {
        entry_offset = static_cast<std::uint16_t>(entry->address - p->low);
    }
    fs::append_be16(out, entry_offset);
    fs::append_be16(out, 0);
    for (std::uint8_t space = 0; space < 3; ++space) {
        append_dense_dsp_space(out, image.words(space), 4);
    }
    return out;
}

} // namespace dsp_asm_core
