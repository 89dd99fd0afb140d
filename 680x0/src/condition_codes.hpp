#pragma once

// Integer condition codes as spelled in conditional mnemonics.

#include <cstdint>
#include <optional>
#include <string_view>

namespace m68k {

// The 4-bit condition of a TRAPcc spelling (upper case): TRAPT 0, TRAPF 1,
// TRAPHI 2 .. TRAPLE 15, with HS = CC and LO = CS. Only words of five or six
// letters that begin with TRAP count; anything else is none.
std::optional<std::uint8_t> parse_trapcc_condition(std::string_view mnemonic) noexcept;

}  // namespace m68k
