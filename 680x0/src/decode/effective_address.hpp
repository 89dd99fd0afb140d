#pragma once

// Decoding of one effective-address field (mode and register) into an
// operand, reading its extension words through the cursor.

#include <cstdint>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/decode_cursor.hpp"
#include "680x0/src/decode/decoded_instruction.hpp"

namespace m68k {

// immediate_bytes is the size of an immediate operand: 1 (a word whose low
// byte counts), 2 or 4. PC-relative targets are computed from the cursor's
// address, wrapping at 32 bits.
Operand decode_effective_address(DecodeCursor& cursor, unsigned mode, unsigned reg,
                                 unsigned immediate_bytes, CpuKind cpu) noexcept;

}  // namespace m68k
