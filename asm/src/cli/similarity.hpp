#pragma once

// Suggestions for mistyped option names and values, ranked by Jaro
// similarity over characters (code points, for well-formed UTF-8).

#include <optional>
#include <span>
#include <string_view>

namespace asm_tool {

// 1.0 for equal texts (two empty ones included), 0.0 when one is empty or no
// character matches.
double jaro_similarity(std::string_view a, std::string_view b);

// The candidate most similar to `typed`, when its similarity exceeds 0.7; of
// equally similar candidates the later one. Nothing for an empty `typed`.
std::optional<std::string_view> closest_match(std::string_view typed,
                                              std::span<const std::string_view> candidates);

}  // namespace asm_tool
