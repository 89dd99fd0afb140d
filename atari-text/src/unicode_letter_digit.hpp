#pragma once

namespace atari_text {

// Whether a code point is a letter or digit in the Unicode sense: Alphabetic
// (letters, letter numbers and the marks that are part of a letter), or a
// decimal digit, letter number or other number. ASCII letters and digits
// included.
bool is_unicode_letter_or_digit(char32_t c);

// Whether a code point is Alphabetic (a letter in the Unicode sense).
bool is_unicode_alphabetic(char32_t c);

}  // namespace atari_text
