#include "atari-text/src/unicode_letter_digit.hpp"

#include <gtest/gtest.h>

namespace atari_text {
namespace {

TEST(UnicodeLetterDigit, AlphabeticAndNumbers) {
    struct LetterDigitCase {
        char32_t c;
        bool letter_or_digit;
        bool alphabetic;
    };
    const LetterDigitCase cases[] = {
        {U'a', true, true},           {U'Z', true, true},          {U'0', true, false},
        {U'9', true, false},          {U'_', false, false},        {U'$', false, false},
        {U'\u00E9', true, true},      // é
        {U'\u00BD', true, false},     // ½: an other number
        {U'\u0663', true, false},     // Arabic-Indic three: a decimal digit
        {U'\u2160', true, true},      // Roman numeral one: a letter number, Alphabetic
        {U'\u0345', true, true},      // a combining mark that is Alphabetic
        {U'\u0301', false, false},    // a combining accent that is not
        {U'\u24B6', true, true},      // circled A: a symbol that is Alphabetic
        {U'\u4E2D', true, true},      // a CJK ideograph, inside a range
        {U'\u00A0', false, false},    // no-break space
        {U'\u2014', false, false},    // em dash
        {U'\U0001F600', false, false},  // an emoji
        {U'\U0001D7CE', true, false},   // mathematical bold digit zero
        {U'\U0010FFFF', false, false},
    };
    for (const LetterDigitCase& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(is_unicode_letter_or_digit(c.c), c.letter_or_digit);
        EXPECT_EQ(is_unicode_alphabetic(c.c), c.alphabetic);
    }
}

}  // namespace
}  // namespace atari_text
