#pragma once

// The CPU index of decoding, timing and listings, and the six facts about a
// CPU that the opcode classifier reads.

#include <array>
#include <cstdint>
#include <string_view>

namespace m68k {

// Only 0 to 6 exist. ColdFire stands for the full ISA_C instruction set
// wherever availability is tested.
enum class CpuKind : std::uint8_t {
    M68000 = 0,
    M68010 = 1,
    M68020 = 2,
    M68030 = 3,
    M68040 = 4,
    M68060 = 5,
    ColdFire = 6,
};

inline constexpr int cpu_kind_count = 7;

inline constexpr std::array<CpuKind, cpu_kind_count> all_cpu_kinds = {
    CpuKind::M68000, CpuKind::M68010, CpuKind::M68020, CpuKind::M68030,
    CpuKind::M68040, CpuKind::M68060, CpuKind::ColdFire,
};

// "68000" .. "68060", "ColdFire".
constexpr std::string_view cpu_kind_name(CpuKind kind) noexcept {
    constexpr std::array<std::string_view, cpu_kind_count> names = {
        "68000", "68010", "68020", "68030", "68040", "68060", "ColdFire",
    };
    const auto index = static_cast<std::uint8_t>(kind);
    return index < cpu_kind_count ? names[index] : "?";
}

struct CpuFeatures {
    bool not_68000 = false;    // 68010 to 68060 and ColdFire
    bool is_68020_up = false;  // 68020 to 68060, not ColdFire
    bool is_68030 = false;
    bool is_68040_up = false;  // 68040 and 68060
    bool is_68060 = false;
    bool is_coldfire = false;

    bool operator==(const CpuFeatures&) const = default;
};

constexpr CpuFeatures cpu_features(CpuKind kind) noexcept {
    const auto k = static_cast<std::uint8_t>(kind);
    return CpuFeatures{
        .not_68000 = k != 0,
        .is_68020_up = k >= 2 && k <= 5,
        .is_68030 = k == 3,
        .is_68040_up = k == 4 || k == 5,
        .is_68060 = k == 5,
        .is_coldfire = k == 6,
    };
}

}  // namespace m68k
