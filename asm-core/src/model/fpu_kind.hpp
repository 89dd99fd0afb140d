#pragma once

#include <cstdint>

namespace asm_core {

// The floating-point unit an assembly targets. The numbers are kept in the
// CPU target that PUSHCPU saves and in the settings settled encodings are
// checked against, and they are the FPU directive's operand order.
enum class FpuKind : std::uint8_t {
    None = 0,
    M68881 = 1,
    M68882 = 2,
    M68040 = 3,    // the 68040's integrated FPU
    M68060 = 4,    // the 68060's integrated FPU
    ColdFire = 5,  // the ColdFire FPU
};

} // namespace asm_core
