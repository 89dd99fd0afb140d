#pragma once

// Lowered effective addresses of DSP56000 operands and the memory spaces they
// address. Shared by the lowering, the word encoder and the listing decoder.

#include <cstdint>

namespace dsp56k {

// The space of a lowered move or operand. L: is no space of its own: it only
// names the X:Y pair of a long move.
enum class DspSpace : std::uint8_t {
    X = 0,
    Y = 1,
    P = 2,
};

enum class DspEaMode : std::uint8_t {
    Indirect = 0,        // (Rn)          MMM 100
    PreDecrement = 1,    // -(Rn)         MMM 111
    PostDecrement = 2,   // (Rn)-         MMM 010
    PostIncrement = 3,   // (Rn)+         MMM 011
    PostDecrementN = 4,  // (Rn)-Nn       MMM 000
    PostIncrementN = 5,  // (Rn)+Nn       MMM 001
    Indexed = 6,         // (Rn+Nn)       MMM 101
    AbsoluteShort = 7,   // a 6-bit address
    AbsoluteLong = 8,    // a 16-bit address in an extension word
    Immediate = 9,       // a 24-bit value in an extension word (listing decoder only)
};

// `reg` is the address register 0-7 of the register modes; `value` the address
// of the absolute modes or the value of Immediate, zero otherwise.
struct DspEa {
    DspEaMode mode = DspEaMode::Indirect;
    std::uint8_t reg = 0;
    std::uint32_t value = 0;

    static constexpr DspEa absolute_short(std::uint32_t address) noexcept {
        return {DspEaMode::AbsoluteShort, 0, address};
    }
    static constexpr DspEa absolute_long(std::uint32_t address) noexcept {
        return {DspEaMode::AbsoluteLong, 0, address};
    }

    friend constexpr bool operator==(const DspEa&, const DspEa&) = default;
};

constexpr bool is_register_mode(DspEaMode mode) noexcept {
    return mode <= DspEaMode::Indexed;
}

} // namespace dsp56k
