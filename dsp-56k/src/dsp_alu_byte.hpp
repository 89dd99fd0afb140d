#pragma once

// The data ALU operation of a parallel instruction and the byte that selects
// it (the low eight bits of the word). One table defines the byte: the
// encoder searches it, the listing decoder reads it.

#include <cstdint>
#include <optional>

#include "dsp-56k/src/dsp_opcode.hpp"
#include "dsp-56k/src/dsp_register.hpp"

namespace dsp56k {

// `negate` is the minus sign before the first source of a multiply. A lone
// register operand is the destination. MOVE without an operation is Move with
// no registers.
struct DspAluOperation {
    DspAluOp op = DspAluOp::Move;
    bool negate = false;
    std::optional<DspRegister> source1;
    std::optional<DspRegister> source2;
    std::optional<DspRegister> destination;

    friend constexpr bool operator==(const DspAluOperation&, const DspAluOperation&) = default;
};

// The operation a byte selects; none for the five reserved bytes $04, $08,
// $0C, $15 and $1D.
std::optional<DspAluOperation> decode_dsp_alu_byte(std::uint8_t byte) noexcept;

// The smallest byte whose decoding is `operation`, or none when the data ALU
// has no such operation (mpy x0,x1,a: the multiplier takes (X1,X0) only).
std::optional<std::uint8_t> find_dsp_alu_byte(const DspAluOperation& operation) noexcept;

} // namespace dsp56k
