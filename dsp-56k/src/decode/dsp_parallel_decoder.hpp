#pragma once

// The move field of a parallel word (bits 23 to 8), read back into move
// items: the reverse of encode_dsp_move_field.

#include <array>
#include <cstdint>

#include "dsp-56k/src/dsp_move_item.hpp"

namespace dsp56k {

struct DspDecodedMoves {
    std::array<DspMoveItem, 2> items{};
    std::uint8_t count = 0;
    // 2 when the field takes the extension word.
    std::uint8_t word_count = 1;
};

// The moves of a parallel word whose bits 23 to 20 are not all zero, in the
// order the lowering builds them (X before Y, the memory or immediate move
// before the register move).
DspDecodedMoves decode_dsp_move_field(std::uint32_t word, std::uint32_t extension) noexcept;

// The moves of a class II word, 0000 100d s0MM MRRR: the accumulator stored
// to X or Y memory while X0 or Y0 is moved into it.
DspDecodedMoves decode_dsp_class_two_moves(std::uint32_t word, std::uint32_t extension) noexcept;

} // namespace dsp56k
