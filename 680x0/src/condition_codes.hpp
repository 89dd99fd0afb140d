#pragma once

// Integer condition codes as spelled in conditional mnemonics.

#include <cstdint>
#include <optional>
#include <string_view>

namespace m68k {

// The 4-bit condition of a TRAPcc spelling, as its row in the instruction
// table gives it: TRAPT 0, TRAPF 1, TRAPHI 2 .. TRAPLE 15, with HS = CC and
// LO = CS. Only the row's spelling itself counts (upper case, no size letter
// fused on); any other word is none.
std::optional<std::uint8_t> parse_trapcc_condition(std::string_view mnemonic) noexcept;

}  // namespace m68k
