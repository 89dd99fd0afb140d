/*
 * Translates between DspEa operands and the six-bit MMMRRR field with its optional extension word,
 * and checks the other operand fields an encoder packs. Decoding masks its input and always yields
 * an operand; encoding returns dsp_invalid_operand for a value that does not fit, so nothing is
 * silently truncated. The functions share no state.
 */
#include "dsp-56k/src/decode/dsp_ea_field.hpp"

namespace dsp56k {

std::uint32_t dsp_register_mode_bits(DspEaMode mode) noexcept {
    switch (mode) {
    case DspEaMode::PostDecrementN: return 0b000;
    case DspEaMode::PostIncrementN: return 0b001;
    case DspEaMode::PostDecrement: return 0b010;
    case DspEaMode::PostIncrement: return 0b011;
    case DspEaMode::Indirect: return 0b100;
    case DspEaMode::Indexed: return 0b101;
    case DspEaMode::PreDecrement: return 0b111;
    default: return 0b110;
    }
}

// Only the low three bits count. 110 falls in with 111 as pre-decrement, so a caller must first
// rule out the extension-word forms, as decode_dsp_ea_field does.
DspEaMode dsp_register_mode_of_bits(std::uint32_t mmm) noexcept {
    switch (mmm & 7) {
    case 0b000: return DspEaMode::PostDecrementN;
    case 0b001: return DspEaMode::PostIncrementN;
    case 0b010: return DspEaMode::PostDecrement;
    case 0b011: return DspEaMode::PostIncrement;
    case 0b100: return DspEaMode::Indirect;
    case 0b101: return DspEaMode::Indexed;
    default: return DspEaMode::PreDecrement;
    }
}

DspEa decode_dsp_ea_field(std::uint32_t mmmrrr, std::uint32_t extension) noexcept {
    const auto rrr = static_cast<std::uint8_t>(mmmrrr & 7);
    if (dsp_ea_field_has_extension(mmmrrr)) {
        // RRR is no register number here: zero selects an absolute address, anything else an
        // immediate.
        if (rrr == 0) {
            return DspEa::absolute_long(extension & 0xFFFF);
        }
        return DspEa{DspEaMode::Immediate, 0, extension & 0xFFFFFF};
    }
    return DspEa{dsp_register_mode_of_bits(mmmrrr >> 3), rrr, 0};
}

std::expected<DspEaField, DspEncodeError> encode_dsp_ea_field(const DspEa& ea) noexcept {
    if (is_register_mode(ea.mode)) {
        if (ea.reg > 7) {
            return std::unexpected(dsp_invalid_operand);
        }
        // Post-increment on R3 gives 011 << 3 | 3, or 011011, with no extension word.
        return DspEaField{(dsp_register_mode_bits(ea.mode) << 3) | ea.reg, std::nullopt};
    }
    switch (ea.mode) {
    // A short address is widened to the long form: $20 becomes field 110000 with $20 in the
    // extension word.
    case DspEaMode::AbsoluteShort:
    case DspEaMode::AbsoluteLong:
        if (ea.value > 0xFFFF) {
            return std::unexpected(dsp_invalid_operand);
        }
        return DspEaField{0b110000, ea.value};
    case DspEaMode::Immediate:
        if (ea.value > 0xFFFFFF) {
            return std::unexpected(dsp_invalid_operand);
        }
        return DspEaField{0b110100, ea.value};
    default:
        return std::unexpected(dsp_invalid_operand);
    }
}

std::expected<std::uint32_t, DspEncodeError> encode_dsp_short_address(std::uint32_t address) noexcept {
    if (address > 0x3F) {
        return std::unexpected(dsp_invalid_operand);
    }
    return address;
}

std::expected<std::uint32_t, DspEncodeError> encode_dsp_register6(DspRegister reg) noexcept {
    const auto code = dsp_register_code(reg);
    if (!code) {
        return std::unexpected(dsp_invalid_operand);
    }
    return *code;
}

std::expected<std::uint32_t, DspEncodeError> encode_dsp_register5(DspRegister reg) noexcept {
    const auto code = dsp_register_code(reg);
    // Codes from 32 up need a sixth bit and would spill into the neighbouring field.
    if (!code || *code >= 0b100000) {
        return std::unexpected(dsp_invalid_operand);
    }
    return *code;
}

std::expected<std::uint32_t, DspEncodeError> encode_dsp_space_bit(DspSpace space) noexcept {
    switch (space) {
    case DspSpace::X: return 0u;
    case DspSpace::Y: return 1u;
    // One bit tells only X from Y, so program memory is refused.
    case DspSpace::P: break;
    }
    return std::unexpected(dsp_invalid_operand);
}

} // namespace dsp56k
