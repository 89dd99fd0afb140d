#pragma once

// The dense word sequence of one memory space, shared by every output form
// that lays a space out word after word: every address from the space's lowest
// (L) to its highest (H), 0 where no word was stored.

#include <cstdint>
#include <optional>
#include <vector>

#include "dsp-asm-core/src/dsp_image.hpp"

namespace dsp_asm_core {

// The most words a dense output form lays out for one space (16M, the 24-bit
// address range): sizes and offsets of every dense form stay within 32 bits.
inline constexpr std::uint64_t max_dsp_dense_words = 16'777'216;

// The first and last address of a space that holds words.
struct DspSpan {
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    // H - L + 1, up to 2^32: counted in 64 bits.
    std::uint64_t words() const noexcept { return std::uint64_t{high} - low + 1; }

    friend bool operator==(const DspSpan&, const DspSpan&) = default;
};

// None when the space holds no word.
std::optional<DspSpan> dsp_space_span(const DspSpaceWords& words);

// The dense words, 0 in gaps; empty for an empty space. The caller keeps the
// span within max_dsp_dense_words.
std::vector<std::uint32_t> dense_dsp_words(const DspSpaceWords& words);

// Appends the dense words, each as `cell_bytes` (3 or 4) big-endian bytes (3: the word
// itself; 4: a zero byte, then the word).
void append_dense_dsp_space(std::vector<std::uint8_t>& out, const DspSpaceWords& words,
                            unsigned cell_bytes);

// The dense words of one space, three bytes each.
std::vector<std::uint8_t> pack_dsp_space(const DspSpaceWords& words);

} // namespace dsp_asm_core
