#pragma once

// Characters of text meant to be UTF-8, for columns, suggestions and
// messages: a character is a byte that is no continuation byte together with
// the continuation bytes after it. Well-formed text splits into its code
// points; a stray byte stands for itself. Validity is fs::check_utf8's job.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace asm_tool {

constexpr bool is_continuation_byte(char c) noexcept {
    return (static_cast<std::uint8_t>(c) & 0xC0u) == 0x80u;
}

// The end of the character that starts at `pos` (pos < text.size()).
constexpr std::size_t character_end(std::string_view text, std::size_t pos) noexcept {
    std::size_t end = pos + 1;
    while (end < text.size() && is_continuation_byte(text[end])) ++end;
    return end;
}

// Terminal columns taken by the text: one per character.
constexpr std::size_t character_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos = character_end(text, pos)) ++count;
    return count;
}

}  // namespace asm_tool
