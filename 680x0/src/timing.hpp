#pragma once

// Static cycle estimates for one decoded instruction on one CPU: the class,
// the operand kinds, the size and the encoded length are looked up in fixed
// per-CPU tables. Branches are charged as taken and an Scc as setting its
// byte (SF never does), multiply and divide at their worst case; on the 68000,
// 68010 and ColdFire a shift by a register count is charged without its count.
// Pure and allocation-free.

#include <cstdint>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/decoded_instruction.hpp"

namespace m68k {

struct CycleTiming {
    std::uint32_t base = 0;               // the operation itself
    std::uint32_t effective_address = 0;  // one operand's address calculation
    std::uint32_t extra = 0;              // destination address and write, or a rule's addition
    std::uint32_t total = 0;              // base + effective_address + extra

    bool operator==(const CycleTiming&) const = default;
};

CycleTiming time_instruction(const DecodedInstruction& instruction, CpuKind cpu) noexcept;

// The kinds that address memory: address-register indirect up to the last
// PC-indexed kind. An immediate is not one.
constexpr bool is_memory_operand(const Operand& operand) noexcept {
    const auto kind = static_cast<std::uint8_t>(operand.kind);
    return kind >= static_cast<std::uint8_t>(OperandKind::AddressIndirect) &&
           kind <= static_cast<std::uint8_t>(OperandKind::PcIndexedAlt);
}

}  // namespace m68k
