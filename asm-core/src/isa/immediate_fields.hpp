#pragma once

// Immediates that fill a field inside an instruction word or its extension
// (MOVEQ's byte, a static bit number, the adjustment of PACK ...): a value
// that is not constant there gets a relocation of the field's width, or,
// where no relocation fits the field, an error.

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/isa/m68000_support.hpp"

namespace asm_core {

// The immediate of a field `width` bytes wide at `field_offset` in the
// current section: its constant, or what the field holds in place while a
// relocation patches it (an address, an external, a difference). Another
// kind of operand is the "expected immediate #n" report and 0.
std::uint32_t relocatable_immediate(const EncodeCall& call, const Operand& operand,
                                    std::uint32_t field_offset, std::uint32_t width);

// The immediate of a field of `bits` bits that no relocation fits: the
// constant, or none (an error in the final pass when it is not constant).
// An empty `mnemonic` names the instruction as written.
std::optional<std::int64_t> constant_immediate(const EncodeCall& call, const Operand& operand,
                                               std::uint32_t bits, std::string_view mnemonic);

} // namespace asm_core
