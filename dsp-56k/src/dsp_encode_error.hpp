#pragma once

// Why a DSP56000 instruction record has no words.

#include <cstdint>
#include <string>

namespace dsp56k {

enum class DspChip : std::uint8_t {
    Dsp56000 = 0,
    Dsp56001 = 1,
    Dsp56002 = 2,
    Dsp56004 = 3,
};

enum class DspEncodeErrorKind : std::uint8_t {
    NotAvailableOn = 0,  // no encoding produces it yet
    InvalidOperand = 1,  // a register or addressing mode the chosen form does not allow
    NotImplemented = 2,  // no ALU byte, or a pair of moves with no encoding
};

struct DspEncodeError {
    DspEncodeErrorKind kind = DspEncodeErrorKind::InvalidOperand;
    DspChip chip = DspChip::Dsp56000;  // NotAvailableOn only

    friend constexpr bool operator==(const DspEncodeError&, const DspEncodeError&) = default;
};

inline constexpr DspEncodeError dsp_invalid_operand{DspEncodeErrorKind::InvalidOperand};
inline constexpr DspEncodeError dsp_not_implemented{DspEncodeErrorKind::NotImplemented};

// "invalid operand for instruction", "encoding not yet implemented",
// "instruction not available on DSP56002".
std::string dsp_encode_error_text(const DspEncodeError& error);

} // namespace dsp56k
