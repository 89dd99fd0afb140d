#pragma once

// Character classes of the lexer, one table lookup per byte. The direct
// reading of plain instruction lines takes names and numbers by the same
// classes, so that it ends them where the lexer ends a token.

#include <array>
#include <cstddef>
#include <cstdint>

namespace asm_core::lexer_chars {

enum CharClass : std::uint8_t {
    Letter = 1,
    Digit = 2,
    HexDigit = 4,
    IdentChar = 8,  // without the conditional '~'
    Blank = 16,     // space, tab, form feed
};

constexpr std::array<std::uint8_t, 256> make_char_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        if (letter) bits |= Letter;
        if (digit) bits |= Digit;
        if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= HexDigit;
        if (letter || digit || c == '_' || c == '.' || c == '?' || c == '@' || c == '!' ||
            c >= 0x80) {
            bits |= IdentChar;
        }
        if (c == ' ' || c == '\t' || c == '\f') {
            bits |= Blank;
        }
        classes[static_cast<std::size_t>(c)] = bits;
    }
    return classes;
}

inline constexpr std::array<std::uint8_t, 256> char_classes = make_char_classes();

constexpr bool has_class(char c, CharClass cls) noexcept {
    return (char_classes[static_cast<unsigned char>(c)] & cls) != 0;
}

}  // namespace asm_core::lexer_chars
