#pragma once

// Which way a numeric local-label reference ("1b", "1f") looks: the lexer
// reads it from the suffix and the expression keeps it until evaluation.

#include <cstdint>
#include <string_view>

namespace asm_core {

// Direction of a numeric local-label reference (suffix b or f).
enum class Direction : std::uint8_t {
    Backward = 0,
    Forward = 1,
};

std::string_view direction_name(Direction direction) noexcept;

}  // namespace asm_core
