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

constexpr CpuSet operator|(CpuSet a, CpuSet b) noexcept {
    return CpuSet{static_cast<std::uint16_t>(a.bits | b.bits)};
}

// The bits `first` to `last`, both included.
constexpr CpuSet cpu_span(CpuSetBit first, CpuSetBit last) noexcept {
    const unsigned low = static_cast<unsigned>(first);
    const unsigned high = static_cast<unsigned>(last);
    return CpuSet{static_cast<std::uint16_t>(((1u << (high + 1u)) - 1u) & ~((1u << low) - 1u))};
}

constexpr CpuSet cpu_only(CpuSetBit bit) noexcept { return cpu_span(bit, bit); }

// The sets the instruction classes use, by name rather than by bits.
namespace cpu_sets {
inline constexpr CpuSet m680x0 = cpu_span(CpuSetBit::M68000, CpuSetBit::M68060);
inline constexpr CpuSet coldfire = cpu_span(CpuSetBit::CfA, CpuSetBit::CfC);
inline constexpr CpuSet all = m680x0 | coldfire;
inline constexpr CpuSet from_68010 = cpu_span(CpuSetBit::M68010, CpuSetBit::M68060);
inline constexpr CpuSet from_68020 = cpu_span(CpuSetBit::M68020, CpuSetBit::M68060);
inline constexpr CpuSet from_68030 = cpu_span(CpuSetBit::M68030, CpuSetBit::M68060);
inline constexpr CpuSet m68040_and_68060 = cpu_span(CpuSetBit::M68040, CpuSetBit::M68060);
inline constexpr CpuSet up_to_68040 = cpu_span(CpuSetBit::M68000, CpuSetBit::M68040);
inline constexpr CpuSet only_68020 = cpu_only(CpuSetBit::M68020);
inline constexpr CpuSet only_68030 = cpu_only(CpuSetBit::M68030);
inline constexpr CpuSet only_68060 = cpu_only(CpuSetBit::M68060);
// Every CPU but the 68000.
inline constexpr CpuSet not_68000 = from_68010 | coldfire;
inline constexpr CpuSet from_68020_and_coldfire = from_68020 | coldfire;
inline constexpr CpuSet coldfire_from_b = cpu_span(CpuSetBit::CfB, CpuSetBit::CfC);
inline constexpr CpuSet coldfire_aplus_and_c =
    cpu_only(CpuSetBit::CfAPlus) | cpu_only(CpuSetBit::CfC);
inline constexpr CpuSet coldfire_c = cpu_only(CpuSetBit::CfC);
inline constexpr CpuSet m680x0_and_coldfire_from_b = m680x0 | coldfire_from_b;
}  // namespace cpu_sets

static_assert(cpu_sets::all.bits == 0x03ff && cpu_sets::m680x0.bits == 0x003f);
static_assert(cpu_sets::coldfire.bits == 0x03c0 && cpu_sets::coldfire_aplus_and_c.bits == 0x0280);
static_assert(cpu_sets::not_68000.bits == 0x03fe && cpu_sets::up_to_68040.bits == 0x001f);

// "CpuSet{68000|CF_C}": the names of the set bits 0 to 9 from bit 0 up;
// "CpuSet{}" when none is set.
std::string cpu_set_debug_text(CpuSet set);

}  // namespace m68k
