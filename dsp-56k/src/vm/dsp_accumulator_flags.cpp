#include "dsp-56k/src/vm/dsp_accumulator_flags.hpp"

namespace dsp56k {

namespace {

constexpr std::uint64_t field_bits(std::uint64_t value, unsigned high, unsigned low) noexcept {
    return (value >> low) & ((std::uint64_t{1} << (high - low + 1)) - 1);
}

// Whether bits high to low of `value` are all 0 or all 1.
constexpr bool all_equal(std::uint64_t value, unsigned high, unsigned low) noexcept {
    const std::uint64_t bits = field_bits(value, high, low);
    return bits == 0 || bits == (std::uint64_t{1} << (high - low + 1)) - 1;
}

} // namespace

std::uint8_t dsp_accumulator_flags(std::uint64_t accumulator, std::uint8_t scaling) noexcept {
    // Scaling down moves the binary point one bit left, scaling up one bit
    // right: the bits that must agree for E and the pair compared for U move
    // with it.
    unsigned e_low = 0;
    unsigned u_bit = 0;
    if (scaling == dsp_scale_down) {
        e_low = 48;
        u_bit = 47;
    } else if (scaling == dsp_scale_up) {
        e_low = 46;
        u_bit = 45;
    } else {
        return 0;
    }
    std::uint8_t flags = 0;
    if (!all_equal(accumulator, 55, e_low)) flags |= dsp_flag_e;
    if (field_bits(accumulator, u_bit + 1, u_bit + 1) == field_bits(accumulator, u_bit, u_bit)) {
        flags |= dsp_flag_u;
    }
    if (field_bits(accumulator, 55, 55) != 0) flags |= dsp_flag_n;
    if (field_bits(accumulator, 55, 0) == 0) flags |= dsp_flag_z;
    return flags;
}

} // namespace dsp56k
