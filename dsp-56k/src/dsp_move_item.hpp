#pragma once

// One data move of a DSP56000 instruction: a parallel move beside a data ALU
// operation, or the one transfer of MOVEP. The alternatives are numbered by
// their kind, which the listing decoder shares.

#include <cstdint>
#include <variant>

#include "dsp-56k/src/dsp_ea.hpp"
#include "dsp-56k/src/dsp_register.hpp"

namespace dsp56k {

enum class DspMoveKind : std::uint8_t {
    MemoryMove = 0,
    RegisterMove = 1,
    ImmediateMove = 2,
    AddressUpdate = 3,
    LongMove = 4,
    LongAccumulatorMove = 5,
    PeripheralMemory = 6,
    PeripheralImmediate = 7,
    PeripheralProgram = 8,
};

// A peripheral of MOVEP: X or Y and the low six bits of its address
// ($FFC0-$FFFF).
struct DspPeripheral {
    DspSpace space = DspSpace::X;
    std::uint8_t pp = 0;
    friend constexpr bool operator==(const DspPeripheral&, const DspPeripheral&) = default;
};

// X:ea,D or Y:ea,D (read: memory is the source) and S,X:ea or S,Y:ea. MOVEP's
// register form uses it with the peripheral's absolute address as `ea`.
struct DspMemoryMove {
    DspSpace space = DspSpace::X;
    bool read = false;
    DspRegister reg;
    DspEa ea;
    friend constexpr bool operator==(const DspMemoryMove&, const DspMemoryMove&) = default;
};

struct DspRegisterMove {
    DspRegister source;
    DspRegister destination;
    friend constexpr bool operator==(const DspRegisterMove&, const DspRegisterMove&) = default;
};

// #value,D with the 24-bit value.
struct DspImmediateMove {
    DspRegister destination;
    std::uint32_t value = 0;
    friend constexpr bool operator==(const DspImmediateMove&, const DspImmediateMove&) = default;
};

// An address register update alone, such as (r0)+n0.
struct DspAddressUpdate {
    DspEa ea;
    friend constexpr bool operator==(const DspAddressUpdate&, const DspAddressUpdate&) = default;
};

// L:ea with a register pair: X is X1:X0, AB is A:B, A10 is A1:A0.
struct DspLongMove {
    bool read = false;
    DspRegister high;
    DspRegister low;
    DspEa ea;
    friend constexpr bool operator==(const DspLongMove&, const DspLongMove&) = default;
};

// L:ea with a whole accumulator, A or B.
struct DspLongAccumulatorMove {
    bool read = false;
    DspRegister accumulator;
    DspEa ea;
    friend constexpr bool operator==(const DspLongAccumulatorMove&,
                                     const DspLongAccumulatorMove&) = default;
};

// MOVEP between a peripheral and X or Y memory. `to_peripheral` is true when
// the peripheral is the destination.
struct DspPeripheralMemory {
    DspPeripheral peripheral;
    bool to_peripheral = false;
    DspSpace space = DspSpace::X;
    DspEa ea;
    friend constexpr bool operator==(const DspPeripheralMemory&,
                                     const DspPeripheralMemory&) = default;
};

// MOVEP #value into a peripheral.
struct DspPeripheralImmediate {
    DspPeripheral peripheral;
    std::uint32_t value = 0;
    friend constexpr bool operator==(const DspPeripheralImmediate&,
                                     const DspPeripheralImmediate&) = default;
};

// MOVEP between a peripheral and program memory.
struct DspPeripheralProgram {
    DspPeripheral peripheral;
    bool to_peripheral = false;
    DspEa ea;
    friend constexpr bool operator==(const DspPeripheralProgram&,
                                     const DspPeripheralProgram&) = default;
};

// Alternatives in DspMoveKind order.
using DspMoveItem =
    std::variant<DspMemoryMove, DspRegisterMove, DspImmediateMove, DspAddressUpdate, DspLongMove,
                 DspLongAccumulatorMove, DspPeripheralMemory, DspPeripheralImmediate,
                 DspPeripheralProgram>;

static_assert(std::variant_size_v<DspMoveItem> == 9);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(
                                                            DspMoveKind::PeripheralProgram),
                                                        DspMoveItem>,
                             DspPeripheralProgram>);

constexpr DspMoveKind dsp_move_kind(const DspMoveItem& item) noexcept {
    return static_cast<DspMoveKind>(item.index());
}

} // namespace dsp56k
