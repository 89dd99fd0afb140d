#pragma once

// Character classes and blank trimming of the front end's line scans. ASCII
// only: the bytes of multi-byte UTF-8 characters never match.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace asm_core {

constexpr bool is_decimal_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool is_ascii_hex_digit(char c) noexcept {
    return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr bool is_ascii_alpha(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Space, tab, line feed, form feed and carriage return.
constexpr bool is_line_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr std::string_view skip_line_blanks(std::string_view text) noexcept {
    while (!text.empty() && is_line_blank(text.front())) text.remove_prefix(1);
    return text;
}

constexpr std::string_view trim_line_blanks(std::string_view text) noexcept {
    text = skip_line_blanks(text);
    while (!text.empty() && is_line_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The line feeds of a text, eight bytes at a time: the scans that size
// their lists by it read whole sources.
inline std::size_t count_line_feeds(std::string_view text) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        // A lane is zero exactly where the byte is a line feed; the high
        // bit of `zero` is set in such lanes alone (no carry crosses lanes).
        // Those bits moved to the bottom of their lanes add up in the top
        // lane of the product: at most eight, so no lane overflows.
        const std::uint64_t x = word ^ (ones * '\n');
        const std::uint64_t zero = ~(((x & lows) + lows) | x | lows);
        count += static_cast<std::size_t>(((zero >> 7) * ones) >> 56);
    }
    for (; i < text.size(); ++i) {
        count += text[i] == '\n' ? 1u : 0u;
    }
    return count;
}

} // namespace asm_core
