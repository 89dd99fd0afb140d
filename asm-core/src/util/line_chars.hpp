#pragma once

// Character classes and blank trimming of the front end's line scans. ASCII
// only: the bytes of multi-byte UTF-8 characters never match.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The line feeds of a text, sixteen or eight bytes at a time: the scans
// that size their lists by it read whole sources.
inline std::size_t count_line_feeds(std::string_view text) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A compare gives -1 in each lane holding a line feed, so subtracting
    // it counts the lane's feeds in a byte; 255 steps at most keep every
    // count in its byte before the lanes are added up.
    const __m128i feed = _mm_set1_epi8('\n');
    while (i + 16 <= text.size()) {
        const std::size_t steps = std::min<std::size_t>((text.size() - i) / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t step = 0; step < steps; ++step, i += 16) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, feed));
        }
        // Two sums of eight lanes, each below 2^16.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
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
