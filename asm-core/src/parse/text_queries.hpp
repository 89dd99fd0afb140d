#pragma once

// Questions tools ask about a position in one line of source: whether it
// lies inside a register list, and whether it lies in the operation of a
// statement.

#include <cstdint>
#include <string_view>

#include "asm-core/src/parse/lexer_profile.hpp"

namespace asm_core {

// Whether the '/' or '\' at `position` separates registers of a register
// list: the line itself, or one of its instruction operands that starts at
// or before the position, reads as a list that ends after it.
bool register_list_contains_position(std::string_view text, std::uint32_t position,
                                     const SourceLexSettings& profile);

// Where `position` lies in the operation of the line's statement body: 1
// before the token where the statement ends, 0 elsewhere or when there is
// no statement, 2 when the position is not on a character boundary or the
// line does not parse without error.
std::uint8_t operation_operand_position(std::string_view text, std::uint32_t position,
                                        const SourceLexSettings& profile);

} // namespace asm_core
