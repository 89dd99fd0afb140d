/*
 * Checks the alphanumeric test against a table of sample characters from several scripts, with
 * punctuation, symbols and emoji as counterexamples.
 */
#include "atari-text/src/unicode_alnum.hpp"

#include <gtest/gtest.h>

namespace atari_text {
namespace {

TEST(UnicodeAlnum, LettersAndNumbersOfEveryScript) {
    struct AlnumCase {
        char32_t c;
        bool alphanumeric;
    };
    // U+10FFFF is the last Unicode code point, so it tries the lookup at the very end of the
    // range.
    const AlnumCase cases[] = {
        {U'a', true},      {U'Z', true},      {U'7', true},      {U'_', false},
        {U'*', false},     {U' ', false},     {U'\u00E9', true},  // é
        {U'\u00A7', false},                                       // §
        {U'\u00BD', true},                                        // ½, a number
        {U'\u0663', true},                                        // Arabic-Indic three
        {U'\u4E2D', true},                                        // a CJK ideograph
        {U'\u2014', false},                                       // em dash
        {U'\U0001F600', false},                                   // an emoji
        {U'\U00010FFF', false},    {U'\U0010FFFF', false},
    };
    for (const AlnumCase& c : cases) {
        // The trace prints the code point as a decimal number, so U+00E9 shows up as 233 in a
        // failure.
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(is_unicode_alphanumeric(c.c), c.alphanumeric);
    }
}

}  // namespace
}  // namespace atari_text
