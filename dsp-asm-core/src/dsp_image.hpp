#pragma once

// The assembled DSP56000 program that the assembler passes hand to the output
// writers: the words of the P, X and Y spaces, the symbols and the block
// fills.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace dsp_asm_core {

inline constexpr std::uint8_t dsp_space_p = 0;
inline constexpr std::uint8_t dsp_space_x = 1;
inline constexpr std::uint8_t dsp_space_y = 2;
// The space of a constant: predefined symbols, equ and rs labels.
inline constexpr std::uint8_t dsp_space_none = 255;

// One block-fill directive: `count` words of `word` from `start` on. The
// words are also in the space's map.
struct DspBlockData {
    std::uint8_t space = dsp_space_p;
    std::uint32_t start = 0;
    std::uint32_t count = 0;  // above 0
    std::uint32_t word = 0;   // 24 bits

    friend bool operator==(const DspBlockData&, const DspBlockData&) = default;
};

struct DspSymbol {
    std::int64_t value = 0;
    std::uint8_t space = dsp_space_none;
    bool is_float = false;

    friend bool operator==(const DspSymbol&, const DspSymbol&) = default;
};

// Names compare exactly; the iteration order means nothing.
using DspSymbolTable = std::unordered_map<std::string, DspSymbol>;

// Address to 24-bit word, ascending.
using DspSpaceWords = std::map<std::uint32_t, std::uint32_t>;

struct DspImage {
    std::vector<DspBlockData> blocks;  // in emission order
    DspSymbolTable symbols;
    DspSpaceWords p_words;
    DspSpaceWords x_words;
    DspSpaceWords y_words;
    std::uint32_t end_p = 0;
    std::uint32_t end_x = 0;
    std::uint32_t end_y = 0;

    // The map of space 0 (P), 1 (X) or 2 (Y).
    const DspSpaceWords& words(std::uint8_t space) const noexcept {
        return space == dsp_space_x ? x_words : space == dsp_space_y ? y_words : p_words;
    }
    DspSpaceWords& words(std::uint8_t space) noexcept {
        return space == dsp_space_x ? x_words : space == dsp_space_y ? y_words : p_words;
    }
};

} // namespace dsp_asm_core
