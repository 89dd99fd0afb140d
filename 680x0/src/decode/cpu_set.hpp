#pragma once

// The set of CPUs on which an instruction class exists.

#include <cstdint>
#include <string>

namespace m68k {

// Bit numbers of a CpuSet; bits 10 to 15 are always clear.
enum class CpuSetBit : std::uint8_t {
    M68000 = 0,
    M68010 = 1,
    M68020 = 2,
    M68030 = 3,
    M68040 = 4,
    M68060 = 5,
    CfA = 6,
    CfAPlus = 7,
    CfB = 8,
    CfC = 9,
};

struct CpuSet {
    std::uint16_t bits = 0;

    constexpr bool contains(CpuSetBit bit) const noexcept {
        return ((bits >> static_cast<unsigned>(bit)) & 1u) != 0;
    }

    bool operator==(const CpuSet&) const = default;
};

// "CpuSet{68000|CF_C}": the names of the set bits 0 to 9 from bit 0 up;
// "CpuSet{}" when none is set.
std::string cpu_set_debug_text(CpuSet set);

}  // namespace m68k
