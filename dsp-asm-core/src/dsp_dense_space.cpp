/*
 * Turns a sparse, address-ordered set of words into a gap-free run, as 32-bit values or as
 * big-endian bytes. Both layouts take their size from the span, start out all zero and then write
 * only the stored words, so gaps need no code of their own.
 */
#include "dsp-asm-core/src/dsp_dense_space.hpp"

namespace dsp_asm_core {

std::optional<DspSpan> dsp_space_span(const DspSpaceWords& words) {
    if (words.empty()) return std::nullopt;
    return DspSpan{words.begin()->first, words.rbegin()->first};
}

std::vector<std::uint32_t> dense_dsp_words(const DspSpaceWords& words) {
    std::vector<std::uint32_t> out;
    const auto span = dsp_space_span(words);
    if (!span) return out;
    out.assign(static_cast<std::size_t>(span->words()), 0);
    // Indexes count from the lowest address, and bits above 24 are dropped.
    for (const auto& [address, word] : words) out[address - span->low] = word & 0xFFFFFF;
    return out;
}

void append_dense_dsp_space(std::vector<std::uint8_t>& out, const DspSpaceWords& words,
                            unsigned cell_bytes) {
    const auto span = dsp_space_span(words);
    if (!span) return;
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(span->words() * cell_bytes), 0);
    // Bytes of a cell beyond the word's three stay 0, ahead of them.
    const unsigned lead = cell_bytes - 3;
    // With words at $100 and $102 and 3-byte cells, 9 bytes are appended and the middle three stay
    // 0.
    for (const auto& [address, word] : words) {
        std::uint8_t* cell = out.data() + base + std::size_t{address - span->low} * cell_bytes;
        cell[lead] = static_cast<std::uint8_t>(word >> 16);
        cell[lead + 1] = static_cast<std::uint8_t>(word >> 8);
        cell[lead + 2] = static_cast<std::uint8_t>(word);
    }
}

std::vector<std::uint8_t> pack_dsp_space(const DspSpaceWords& words) {
    std::vector<std::uint8_t> out;
    append_dense_dsp_space(out, words, 3);
    return out;
}

} // namespace dsp_asm_core
