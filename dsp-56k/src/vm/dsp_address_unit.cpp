#include "dsp-56k/src/vm/dsp_address_unit.hpp"

#include <bit>

namespace dsp56k {

namespace {

constexpr std::uint16_t mirror16(std::uint16_t value) noexcept {
    std::uint16_t out = 0;
    for (unsigned i = 0; i < 16; ++i) {
        out = static_cast<std::uint16_t>((out << 1) | ((value >> i) & 1u));
    }
    return out;
}

static_assert(mirror16(0x0001) == 0x8000 && mirror16(0x0008) == 0x1000);

// Reverse carry: the carry runs from bit 15 toward bit 0, which is an add
// of the mirrored values.
std::uint16_t reverse_carry_step(std::uint16_t r, std::int32_t step) noexcept {
    const auto magnitude = static_cast<std::uint16_t>(step < 0 ? -step : step);
    const std::uint32_t mirrored_r = mirror16(r);
    const std::uint32_t mirrored_step = mirror16(magnitude);
    const std::uint32_t sum = step < 0 ? mirrored_r - mirrored_step : mirrored_r + mirrored_step;
    return mirror16(static_cast<std::uint16_t>(sum & 0xFFFF));
}

// Modulo M + 1 within the block of R that the bits up to M's highest set
// bit span. A step that is a multiple of the block size leaves the block
// without wrapping; a step larger than the modulus leaves R as it is.
std::uint16_t modulo_step(std::uint16_t r, std::int32_t step, std::uint16_t m) noexcept {
    const std::uint32_t mask = (1u << std::bit_width(m)) - 1;
    const std::uint32_t magnitude = static_cast<std::uint32_t>(step < 0 ? -step : step);
    if ((magnitude & mask) == 0) {
        return static_cast<std::uint16_t>((static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(step)) & 0xFFFF);
    }
    const std::int64_t modulus = static_cast<std::int64_t>(m) + 1;
    if (magnitude > modulus) {
        return r;
    }
    const std::int64_t base = r & ~mask;
    std::int64_t t = static_cast<std::int64_t>(r) + step;
    if (t > base + m) {
        t -= modulus;
    } else if (t < base) {
        t += modulus;
    }
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(t) & 0xFFFF);
}

// R stepped by `step` (at most 16 bits of magnitude) under the modifier M:
// $FFFF linear, 0 reverse carry, anything else modulo M + 1.
std::uint16_t step_address(std::uint16_t r, std::int32_t step, std::uint16_t m) noexcept {
    if (m == 0xFFFF) {
        return static_cast<std::uint16_t>((static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(step)) & 0xFFFF);
    }
    if (m == 0) {
        return reverse_carry_step(r, step);
    }
    return modulo_step(r, step, m);
}

struct Registers {
    std::size_t index;
    std::uint16_t r;
    std::int32_t n;
    std::uint16_t m;
};

Registers registers_of(const DspMachineState& state, const DspEa& ea) noexcept {
    const std::size_t index = ea.reg & 7u;
    return Registers{index, static_cast<std::uint16_t>(state.r[index] & 0xFFFF),
                     static_cast<std::int16_t>(static_cast<std::uint16_t>(state.n[index] & 0xFFFF)),
                     static_cast<std::uint16_t>(state.m[index] & 0xFFFF)};
}

// The update of Rn a mode performs, as a step; none for the modes that
// leave Rn alone.
std::optional<std::int32_t> step_of(DspEaMode mode, std::int32_t n) noexcept {
    switch (mode) {
    case DspEaMode::PreDecrement:
    case DspEaMode::PostDecrement: return -1;
    case DspEaMode::PostIncrement: return 1;
    case DspEaMode::PostDecrementN: return -n;
    case DspEaMode::PostIncrementN: return n;
    default: return std::nullopt;
    }
}

constexpr std::uint16_t indexed(const Registers& regs) noexcept {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(regs.r) + static_cast<std::uint32_t>(regs.n)) & 0xFFFF);
}

} // namespace

DspAddressResult update_dsp_address(DspMachineState& state, const DspEa& ea) noexcept {
    if (!is_register_mode(ea.mode)) {
        return DspAddressResult{static_cast<std::uint16_t>(ea.value & 0xFFFF), std::nullopt};
    }
    const Registers regs = registers_of(state, ea);
    if (ea.mode == DspEaMode::Indexed) {
        return DspAddressResult{indexed(regs), regs.r};
    }
    const auto step = step_of(ea.mode, regs.n);
    if (!step) {
        return DspAddressResult{regs.r, regs.r};
    }
    const std::uint16_t next = step_address(regs.r, *step, regs.m);
    state.r[regs.index] = next;
    const std::uint16_t address = ea.mode == DspEaMode::PreDecrement ? next : regs.r;
    return DspAddressResult{address, next};
}

std::uint16_t peek_dsp_address(const DspMachineState& state, const DspEa& ea) noexcept {
    if (!is_register_mode(ea.mode)) {
        return static_cast<std::uint16_t>(ea.value & 0xFFFF);
    }
    const Registers regs = registers_of(state, ea);
    if (ea.mode == DspEaMode::Indexed) {
        return indexed(regs);
    }
    const auto step = step_of(ea.mode, regs.n);
    return step ? step_address(regs.r, *step, regs.m) : regs.r;
}

} // namespace dsp56k
