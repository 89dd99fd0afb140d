#pragma once

// Field helpers shared by the parallel and the non-parallel encoders.

#include <cstdint>
#include <expected>
#include <optional>

#include "dsp-56k/src/dsp_ea.hpp"
#include "dsp-56k/src/dsp_encode_error.hpp"
#include "dsp-56k/src/dsp_register.hpp"

namespace dsp56k {

// The MMMRRR field of a full effective address and its extension word.
// AbsoluteShort and AbsoluteLong become 110000 with the address in the
// extension word (where only a full address fits), Immediate 110100 with the
// 24-bit value. A field out of its width gives InvalidOperand.
struct DspEaField {
    std::uint32_t mmmrrr = 0;
    std::optional<std::uint32_t> extension;
};
std::expected<DspEaField, DspEncodeError> encode_dsp_ea_field(const DspEa& ea) noexcept;

// The effective address an MMMRRR field names, the reverse of
// encode_dsp_ea_field: 110 with RRR 000 is AbsoluteLong with the low 16 bits
// of `extension`, 110 with any other RRR Immediate with its low 24 bits.
DspEa decode_dsp_ea_field(std::uint32_t mmmrrr, std::uint32_t extension) noexcept;

// Whether an MMMRRR field takes an extension word (MMM 110).
constexpr bool dsp_ea_field_has_extension(std::uint32_t mmmrrr) noexcept {
    return ((mmmrrr >> 3) & 7) == 0b110;
}

// The register mode of a 3-bit MMM other than 110.
DspEaMode dsp_register_mode_of_bits(std::uint32_t mmm) noexcept;

// The 3-bit MMM of a register mode.
std::uint32_t dsp_register_mode_bits(DspEaMode mode) noexcept;

// The 6-bit address of an AbsoluteShort (at most $3F).
std::expected<std::uint32_t, DspEncodeError> encode_dsp_short_address(std::uint32_t address) noexcept;

// The 6-bit DDDDDD code of a register; InvalidOperand for X, Y and Pc.
std::expected<std::uint32_t, DspEncodeError> encode_dsp_register6(DspRegister reg) noexcept;

// The 5-bit ddddd code (below 100000): X0 to B, A0 to B2, R and N.
std::expected<std::uint32_t, DspEncodeError> encode_dsp_register5(DspRegister reg) noexcept;

// The S bit of X and Y; InvalidOperand for P.
std::expected<std::uint32_t, DspEncodeError> encode_dsp_space_bit(DspSpace space) noexcept;

} // namespace dsp56k
