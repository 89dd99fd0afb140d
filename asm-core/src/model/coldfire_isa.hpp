#pragma once

#include <cstdint>

namespace asm_core {

// The ColdFire instruction-set revision an assembly targets. The numbers are
// kept in the CPU target that PUSHCPU saves and in the settings settled
// encodings are checked against; a later revision has the larger number.
enum class ColdFireIsa : std::uint8_t {
    A = 0,
    APlus = 1,
    B = 2,
    C = 3,
};

} // namespace asm_core
