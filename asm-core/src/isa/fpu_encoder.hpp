#pragma once

// The data of an FPU immediate operand in every size the 68881 reads: the
// integer sizes, single, double, the 96-bit extended and packed decimal
// formats, and raw bytes written as #{$...}.

#include <array>
#include <cstdint>
#include <optional>

#include "asm-core/src/isa/m68000_support.hpp"

namespace asm_core {

// Appends the data of a #imm or raw FPU immediate operand at `size` (none:
// extended, as the command word's source specifier says); any other
// operand appends nothing. A value not known yet (pass 1) is written as
// zeros of the size's length.
void emit_fpu_immediate(const EncodeCall& call, const Operand& operand,
                        std::optional<m68k::OpSize> size);

// The 96-bit extended format of a double: sign and exponent word, a zero
// word, the 64-bit mantissa with its explicit integer bit.
std::array<std::uint16_t, 6> extended_words(double value) noexcept;

// The 96-bit packed decimal format: the shortest decimal digits that read
// back as `value`, with a three-digit exponent. Finite values only.
std::array<std::uint32_t, 3> packed_decimal_longs(double value);

} // namespace asm_core
