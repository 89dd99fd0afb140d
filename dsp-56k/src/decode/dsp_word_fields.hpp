#pragma once

// Field readers of the decoders: bits high to low of a 24-bit word.

#include <cstdint>

#include "dsp-56k/src/dsp_ea.hpp"
#include "dsp-56k/src/dsp_register.hpp"

namespace dsp56k {

constexpr std::uint32_t dsp_word_field(std::uint32_t word, unsigned high, unsigned low) noexcept {
    return (word >> low) & ((1u << (high - low + 1)) - 1);
}

constexpr bool dsp_word_flag(std::uint32_t word, unsigned bit) noexcept {
    return ((word >> bit) & 1) != 0;
}

constexpr DspRegister dsp_plain_register(DspRegisterKind kind) noexcept {
    return DspRegister{kind, 0};
}

// A one-bit accumulator field: 0 A, 1 B.
constexpr DspRegister dsp_accumulator(bool b) noexcept {
    return dsp_plain_register(b ? DspRegisterKind::B : DspRegisterKind::A);
}

// A one-bit space field: 0 X, 1 Y.
constexpr DspSpace dsp_xy_space(bool y) noexcept {
    return y ? DspSpace::Y : DspSpace::X;
}

} // namespace dsp56k
