#pragma once

// Character classes and blank trimming of the front end's line scans. ASCII
// only: the bytes of multi-byte UTF-8 characters never match.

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

} // namespace asm_core
